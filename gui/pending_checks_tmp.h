// Temporary: the output check and the subsetting are being added to the core
// on another branch with these declarations. This header and its .cpp go
// away once they are in.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "parser_console.h"

namespace pc {

const std::array<std::string_view, 20>& files_to_subset();
std::optional<std::string> check_csvs(const std::string& lan_selection, const std::string& d, bool sub);

struct SubsetRequest {
  std::string subdir;
  std::string mode;
  std::string first_bound;
  std::string second_bound;
  std::string OUT_PATH;
};
RunResult runSubParser(const SubsetRequest& arglist2);

}  // namespace pc
