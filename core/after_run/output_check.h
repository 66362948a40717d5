// The output check: how many of the twenty files of a finished output
// directory hold nothing but their header line, as a one-line verdict (two
// lines in some wordings) in the user's language.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "fileset/file_table.h"

namespace pc {

// The verdict on a finished output directory `d`, in "DE" or "ENG"; std::nullopt for any other language code.
std::optional<std::string> check_csvs(const std::string& lan_selection, const std::string& d, bool sub);

}  // namespace pc
