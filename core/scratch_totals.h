// The scratch totals files of the current closing: bar_check.log (cash) and
// full_check.log (all receipts), one number per line in its text form. Each
// number is appended on its own, so whatever was fed before a process ends at
// once is on disk.
#pragma once

#include <string>

#include "json_value.h"

namespace pc::scratch {

inline constexpr const char* kCashFile = "bar_check.log";
inline constexpr const char* kFullFile = "full_check.log";

// Starts both files afresh for a closing: the cash and the full amount of its
// cash statement, each as the first and only line.
void start(const std::string& directory_prefix, Value cash_amount, Value full_amount);
void append_cash(const std::string& directory_prefix, Value amount);
void append_full(const std::string& directory_prefix, Value amount);

}  // namespace pc::scratch
