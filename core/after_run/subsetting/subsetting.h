// The subsetting: cuts a finished output file set down to a range of Z
// numbers or of dates, both ends included, and writes the twenty reduced
// files into a sub-folder (or over the source files). Each file is written
// under a temporary name and renamed into place, so a failure never leaves a
// half-written file.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "report/run_result.h"

namespace pc {

// The range kinds of a subset request: Z numbers, the date each closing was
// created (Z_ERSTELLUNG), or its business day (Z_BUCHUNGSTAG, or the
// creation date where cashpointclosing.csv leaves it empty).
inline constexpr std::string_view kSubsetByZNumber = "ZNR";
inline constexpr std::string_view kSubsetByDate = "Date";
inline constexpr std::string_view kSubsetByBusinessDay = "BusinessDate";

struct SubsetRequest {  // arglist2
  std::string subdir;   // empty: the source directory itself
  std::string mode;     // "ZNR", "Date" or "BusinessDate"
  std::string first_bound;
  std::string second_bound;
  std::string OUT_PATH;  // the source directory
};

// (true, "\nSubsetting in " + sub-folder + "/", sub-folder), or (false, "Could not subset
// the following file: " + source file) after the first file that fails; the
// files before it stay written. A sub-folder that cannot be created ends the
// process with exit status 2. A range that keeps no closing still writes the
// twenty files, with their header lines alone, and sets `empty_subset`; the
// message then says so (kEmptySubsetMessage).
RunResult runSubParser(const SubsetRequest& arglist2);

inline constexpr const char* kEmptySubsetMessage = "No closing lies in the range: the subset is empty";

// The range rules, shared with the front ends' validation.

// A whole number: decimal digits with an optional sign, white space around
// allowed. Nothing when the text is not one or lies beyond 64 bits.
std::optional<long long> read_whole_number(std::string_view text);

// A date from the first three runs of decimal digits in `text`: day, month,
// year for a bound (DD/MM/YYYY), year, month, day for a Z_ERSTELLUNG cell
// (the time of day and the time zone after them play no part). Nothing when
// there are fewer than three runs or they form no calendar date (years 1 to
// 9999).
std::optional<std::chrono::year_month_day> read_day_month_year(std::string_view text);
std::optional<std::chrono::year_month_day> read_year_month_day(std::string_view text);

}  // namespace pc
