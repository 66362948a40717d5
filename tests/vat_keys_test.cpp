/*
 * Checks the lookups around VAT keys: the rate a key has on a day, the first day a historic key
 * may be used, which keys are defined, and which texts count as a day. calendar_day turns text
 * into a number of the form YYYYMMDD, which vat_rate_on then takes; a day or rate that does not
 * exist is std::nullopt.
 */
#include "fileset/vat_keys.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace pc {
namespace {

struct RateCase {
  std::string name;
  long long key;
  std::string day;
  std::optional<double> percent;
};

TEST(VatKeys, RateInForceOnTheDayOfTheCase) {
  // The time-of-day row shows that a full timestamp counts by its date part:
  // 2020-12-31T23:59:59+01:00 is still in the 5 percent period.
  const RateCase cases[] = {
      {"general rate before the 2020 cut", 1, "2020-06-30", 19.0},
      {"general rate during the cut", 1, "2020-11-14", 16.0},
      {"general rate after the cut", 1, "2021-01-01", 19.0},
      {"reduced rate during the cut", 2, "2020-12-31T23:59:59+01:00", 5.0},
      {"average rate 2021", 3, "2021-12-31", 10.7},
      {"average rate 2022", 3, "2022-06-01", 9.5},
      {"average rate 2024", 3, "2024-03-15", 8.4},
      {"average rate 2025 stays until changed", 3, "2026-12-15", 7.8},
      {"historic key keeps its rate", 21, "2023-05-01", 16.0},
      {"key 8 before it existed", 8, "2022-12-31", std::nullopt},
      {"reserved key", 9, "2024-01-01", std::nullopt},
      {"operator's own key", 1000, "2024-01-01", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto day = calendar_day(c.day);
    // ASSERT rather than EXPECT, because the next line dereferences day.
    ASSERT_TRUE(day) << c.name;
    EXPECT_EQ(vat_rate_on(c.key, *day), c.percent) << c.name;
  }
}

TEST(VatKeys, HistoricKeysAndTheFirstDayTheyMayBeUsed) {
  EXPECT_EQ(historic_key_from(21), std::optional<CalendarDay>(20210101));
  EXPECT_EQ(historic_key_from(43), std::optional<CalendarDay>(20250101));
  EXPECT_EQ(historic_key_from(1), std::nullopt);
  EXPECT_EQ(historic_key_from(14), std::nullopt);
  EXPECT_TRUE(defined_vat_key(33));
  EXPECT_FALSE(defined_vat_key(14));
  EXPECT_FALSE(defined_vat_key(1000));
}

TEST(VatKeys, CalendarDayAcceptsOnlyRealDays) {
  EXPECT_EQ(calendar_day("2024-02-29"), std::optional<CalendarDay>(20240229));
  EXPECT_EQ(calendar_day("2023-02-29"), std::nullopt);
  EXPECT_EQ(calendar_day("2024-13-01"), std::nullopt);
  // Trailing text is refused here, although a time part after the date is accepted in the rate
  // test above.
  EXPECT_EQ(calendar_day("2024-01-01x"), std::nullopt);
  EXPECT_EQ(calendar_day("24-01-01"), std::nullopt);
}

}  // namespace
}  // namespace pc
