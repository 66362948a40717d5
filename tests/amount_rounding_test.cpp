#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fileset/field_format.h"
#include "json/json_value.h"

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

// Amounts written from their JSON text must be exactly what the double's
// rounding gives. Compared over millions of number texts: prices with
// their usual places, more places than written (rounding, ties, carries
// into new digits), negatives, zeros, whole numbers, 15 to 17 digits (the
// edge of the text path), exponents and sizes far past it.
std::string random_number(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> pick(0, 99);
  std::string t;
  if (pick(rng) < 30) t.push_back('-');
  const int int_digits = pick(rng) < 40 ? 1 : 1 + pick(rng) % 17;
  for (int i = 0; i < int_digits; ++i) {
    char c = static_cast<char>('0' + pick(rng) % 10);
    if (i == 0 && int_digits > 1 && c == '0') c = '1';
    if (pick(rng) < 15) c = '9';  // carries
    t.push_back(c);
  }
  const int frac_digits = pick(rng) < 20 ? 0 : pick(rng) % 9;
  if (frac_digits > 0) t.push_back('.');
  for (int i = 0; i < frac_digits; ++i) {
    const int r = pick(rng);
    t.push_back(r < 20 ? '5' : r < 35 ? '0' : r < 45 ? '9' : static_cast<char>('0' + pick(rng) % 10));
  }
  if (pick(rng) < 3) t += "e" + std::to_string(pick(rng) % 40 - 20);
  return t;
}

TEST(AmountFromText, GivesTheDoublesRoundingOnMillionsOfNumbers) {
  std::mt19937_64 rng(20261215);
  constexpr int kBatches = 20;
  constexpr int kPerBatch = 100000;
  std::size_t compared = 0, differences = 0;
  for (int batch = 0; batch < kBatches; ++batch) {
    std::string json = "[";
    for (int i = 0; i < kPerBatch; ++i) {
      if (i) json.push_back(',');
      json += random_number(rng);
    }
    json += ",-0,-0.0,0.0,0,0.005,-0.005,0.015,2.675,-2.675,1.005,999999.995,999999999999.995]";
    auto doc = Document::parse(json);
    for (Value v : doc->root().elements()) {
      for (int decimals : {0, 2, 3}) {
        std::string fast;
        append_amount(fast, v, decimals);
        const std::string general = detail::format_float_by_value(v, decimals);
        const std::string formatted = format_float(v, decimals);
        ++compared;
        if ((fast != general || formatted != general) && ++differences <= 10)
          ADD_FAILURE() << v.raw() << " with " << decimals << " places: " << fast << " and " << formatted
                        << " instead of " << general;
      }
    }
  }
  EXPECT_EQ(differences, 0u);
  EXPECT_GE(compared, 6000000u);
}

}  // namespace
}  // namespace pc
