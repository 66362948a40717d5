// The output check: how many of the twenty files of a finished output
// directory hold nothing but their header line, as a one-line verdict (two
// lines in some wordings) in the user's language.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "fileset/file_table.h"

namespace pc {

// What a run tallied of each file as it wrote it (OutputFiles::counted_lines):
// the lines the check counts, or nothing for a file it must read.
using CountedLines = std::array<std::optional<std::size_t>, kOutFileCount>;

// The verdict on a finished output directory `d`, in "DE" or "ENG"; std::nullopt for any other language code.
// With `counted`, the files the run just wrote there are not read again
// where the run's tally tells their count.
std::optional<std::string> check_csvs(const std::string& lan_selection, const std::string& d, bool sub,
                                      const CountedLines* counted = nullptr);

}  // namespace pc
