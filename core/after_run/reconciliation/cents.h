// The rounding both reconciliation checks compare by. The sum check and the
// business-case cross-check stand in two files; a total must round the same
// way in both, or the two would disagree on what counts as a difference.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace pc::detail::reconciliation {

// Correctly rounded from the exact binary value, ties to even: the same
// rounding as the amounts in the output files.
inline std::string two_decimals(double d) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.2f", d);
  return buf;
}

inline double round2(double d) {
  if (!std::isfinite(d)) return d;
  return std::strtod(two_decimals(d).c_str(), nullptr);
}

inline long long cents(double rounded) { return std::llround(rounded * 100.0); }

}  // namespace pc::detail::reconciliation
