// The medium handed to an auditor: which files a folder of the export must
// hold to be handed over, in which order they are listed and archived, and
// where a folder's archive goes when no name is given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// The list of the medium's files with their SHA-256 checksums.
inline constexpr std::string_view kChecksumListName = "SHA256SUMS";

// The files every medium holds besides SHA256SUMS: the twenty files in the
// order of index.xml, then index.xml and the document type it names.
std::vector<std::string> medium_file_names();

// A name that stands for a file directly in the medium's folder: not empty,
// not "." or "..", no "/", "\" or NUL. Names read from an archive or from
// SHA256SUMS must pass before they are used, so that no name reaches outside
// the folder.
bool is_plain_file_name(std::string_view name);

// `<folder>.zip` beside the folder ("out/" gives "out.zip" in the folder
// above), as an absolute path; nothing for a folder without a name (the
// root).
std::optional<std::string> archive_path_beside(const std::string& folder);

}  // namespace pc
