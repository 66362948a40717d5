// The VAT keys of the German cash-register export and the rates they stand
// for, in one table. A key names a rate by law, not by number: keys 1 to 3
// follow the rates in force on the day of the case (the 2020 cut, the
// yearly average rate of key 3), and when a rate changes, the old one moves
// to a two-digit historic key whose last digit is the key it replaced.
// Deriving net and VAT from a gross, checking a closing's own rate table and
// warning about a historic key used before it existed all read this table,
// so a new rate is one row here.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace pc {

// A day as yyyymmdd (20240315), comparable as a number.
using CalendarDay = int;

struct VatKeyRate {
  int key;
  std::string_view rate;  // as the export writes it: "19,00"
  double percent;         // 19.0
  CalendarDay from;       // first day the key stands for this rate (0: always)
  CalendarDay until;      // last day (0: open-ended)
  // A historic key: the first day it may be used, the day its rate stopped
  // being the current one (0 for the current keys).
  CalendarDay historic_from = 0;
};

// Every row of the table, ordered by key, then by period.
std::span<const VatKeyRate> vat_key_rates();

// Whether the export defines `key` (the current keys, the historic keys);
// keys of 1000 and above are the operator's own and are not in the table.
bool defined_vat_key(long long key);

// The rate `key` stands for on `day`; nothing when the table knows no rate
// for that key on that day (an unknown key, or a day outside every period).
std::optional<double> vat_rate_on(long long key, CalendarDay day);

// The first day a historic key may be used (the day its rate stopped being
// the current one); nothing for a current key or an unknown one.
std::optional<CalendarDay> historic_key_from(long long key);

// The day of an ISO 8601 date or timestamp ("2024-03-15", "2024-03-15T10:00:00+01:00");
// nothing when `text` does not begin with a valid calendar day.
std::optional<CalendarDay> calendar_day(std::string_view text);

}  // namespace pc
