#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>

#include "fileset/field_format.h"

namespace pc {
namespace {

// German amount form of printf's %.*f: the rounding every amount column has
// always had (from the exact binary value, ties to even).
std::string reference_form(double d, int decimals) {
  char plain[512];
  std::snprintf(plain, sizeof plain, "%.*f", decimals, d);
  std::string digits = plain, out;
  if (digits[0] == '-') {
    out.push_back('-');
    digits.erase(0, 1);
  }
  auto point = digits.find('.');
  std::string int_part = digits.substr(0, point);
  for (std::size_t i = 0; i < int_part.size(); ++i) {
    if (i > 0 && (int_part.size() - i) % 3 == 0) out.push_back('.');
    out.push_back(int_part[i]);
  }
  if (point != std::string::npos) out += "," + digits.substr(point + 1);
  return out;
}

class AmountRoundingTest : public ::testing::TestWithParam<double> {};

TEST_P(AmountRoundingTest, RoundsAsPrintfDoes) {
  for (int decimals : {0, 2, 3}) {
    EXPECT_EQ(format_float(GetParam(), decimals), reference_form(GetParam(), decimals))
        << GetParam() << " with " << decimals << " decimals";
  }
}

INSTANTIATE_TEST_SUITE_P(Amounts, AmountRoundingTest,
                         ::testing::Values(0.0, -0.0, 0.005, 0.015, 0.125, 0.375, 1.005, 2.675, -2.675, -0.004, 1234.5,
                                           999999.995, 1e15 + 0.5, 123456789012345678.0, 1e22, 1e308, -1e308,
                                           std::numeric_limits<double>::max(),
                                           std::numeric_limits<double>::denorm_min(), 2.5, 3.5, 0.5, -0.5));

}  // namespace
}  // namespace pc
