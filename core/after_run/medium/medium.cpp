/*
 * Settles names without opening a file: which files a medium holds, which foreign names may be
 * used, and where a folder's archive goes.
 */
#include "after_run/medium/medium.h"

#include <filesystem>

#include "after_run/medium/index_xml.h"
#include "fileset/file_table.h"
#include "platform/path.h"

namespace pc {

std::vector<std::string> medium_file_names() {
  std::vector<std::string> names;
  for (OutFile file : index_order()) names.emplace_back(spec_of(file).name);
  names.emplace_back(kIndexXmlName);
  names.emplace_back(kIndexDocumentType);
  return names;
}

bool is_plain_file_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The explicit length 3 keeps the NUL in the set; without it the literal would end there and NUL
  // would pass.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<std::string> archive_path_beside(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path = fs::absolute(folder.empty() ? fs::path(".") : platform::path_of(folder), ec).lexically_normal();
  if (ec) return std::nullopt;
  // "a/b/" normalises to "a/b/", whose file name is empty.
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
  if (!path.has_filename()) return std::nullopt;
  fs::path archive = path.filename();
  // Appended rather than put in place of an extension, so "out.v1" gives "out.v1.zip".
  archive += ".zip";
  return platform::utf8_of(path.parent_path() / archive);
}

}  // namespace pc
