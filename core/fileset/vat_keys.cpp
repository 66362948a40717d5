// The rows are the law's dates: keys 1 and 2 stood for 16 % and 5 % from
// July to December 2020; key 3, the average rate for farmers, has changed
// every year since 2022. The last rate of a current key stays in force until
// the table learns a new one, as the law does until it changes.
#include "fileset/vat_keys.h"

#include <algorithm>
#include <array>

namespace pc {

namespace {

// The periods of one key must not overlap, because look-ups take the first row that fits. When a
// rate changes, the old row's last day is the day before the new row's first. Historic rows have
// no period: key 21 gives 16.0 on any day, and its first permitted day is reported separately by
// historic_key_from.
constexpr std::array kRates{
    VatKeyRate{1, "19,00", 19.0, 0, 20200630},
    VatKeyRate{1, "16,00", 16.0, 20200701, 20201231},
    VatKeyRate{1, "19,00", 19.0, 20210101, 0},
    VatKeyRate{2, "7,00", 7.0, 0, 20200630},
    VatKeyRate{2, "5,00", 5.0, 20200701, 20201231},
    VatKeyRate{2, "7,00", 7.0, 20210101, 0},
    VatKeyRate{3, "10,70", 10.7, 0, 20211231},
    VatKeyRate{3, "9,50", 9.5, 20220101, 20221231},
    VatKeyRate{3, "9,00", 9.0, 20230101, 20231231},
    VatKeyRate{3, "8,40", 8.4, 20240101, 20241231},
    VatKeyRate{3, "7,80", 7.8, 20250101, 0},
    VatKeyRate{4, "5,50", 5.5, 0, 0},
    VatKeyRate{5, "0,00", 0.0, 0, 0},
    VatKeyRate{6, "0,00", 0.0, 0, 0},
    VatKeyRate{7, "0,00", 0.0, 0, 0},
    VatKeyRate{8, "0,00", 0.0, 20230101, 0},
    VatKeyRate{11, "19,00", 19.0, 0, 0, 20200701},
    VatKeyRate{12, "7,00", 7.0, 0, 0, 20200701},
    VatKeyRate{13, "10,70", 10.7, 0, 0, 20220101},
    VatKeyRate{21, "16,00", 16.0, 0, 0, 20210101},
    VatKeyRate{22, "5,00", 5.0, 0, 0, 20210101},
    VatKeyRate{23, "9,50", 9.5, 0, 0, 20230101},
    VatKeyRate{33, "9,00", 9.0, 0, 0, 20240101},
    VatKeyRate{43, "8,40", 8.4, 0, 0, 20250101},
};

// Both ends are inclusive: key 1 gives 16.0 on 20201231 and 19.0 on 20210101.
bool covers(const VatKeyRate& row, CalendarDay day) {
  return (row.from == 0 || day >= row.from) && (row.until == 0 || day <= row.until);
}

// By the century rule, 1900 is no leap year but 2000 is.
bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be 1 to 12, as it indexes the table.
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
  // Checked before any character is read, so a short text yields nothing instead of reading past
  // its end.
  if (text.size() < at + count) return std::nullopt;
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

}  // namespace

std::span<const VatKeyRate> vat_key_rates() { return kRates; }

bool defined_vat_key(long long key) {
  return std::any_of(kRates.begin(), kRates.end(), [key](const VatKeyRate& row) { return row.key == key; });
}

// Key 2 on 20200701 skips the row ending 20200630 and returns 5.0 from the next; key 8 has no rate
// before 20230101.
std::optional<double> vat_rate_on(long long key, CalendarDay day) {
  for (const auto& row : kRates)
    if (row.key == key && covers(row, day)) return row.percent;
  return std::nullopt;
}

std::optional<CalendarDay> historic_key_from(long long key) {
  for (const auto& row : kRates)
    if (row.key == key && row.historic_from != 0) return row.historic_from;
  return std::nullopt;
}

std::optional<CalendarDay> calendar_day(std::string_view text) {
  const auto year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
  // A parsed day proves at least ten characters, so reading positions 4 and 7 stays inside the
  // text.
  if (!year || !month || !day || text[4] != '-' || text[7] != '-') return std::nullopt;
  // Whatever follows the separator is not examined; "2024-03-150" is refused because a digit
  // follows the day.
  if (text.size() > 10 && text[10] != 'T' && text[10] != ' ') return std::nullopt;
  // The month's range is tested first because days_in_month relies on it.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  // 2024, 3 and 15 give 20240000 + 300 + 15 = 20240315.
  return *year * 10000 + *month * 100 + *day;
}

}  // namespace pc
