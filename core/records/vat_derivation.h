// Net amount and VAT of a gross amount by VAT key, for VAT entries that give
// only the gross.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "fileset/profile.h"
#include "fileset/vat_keys.h"
#include "json/json_value.h"

namespace pc {

// The gross factor (1 + rate) of every VAT key of the German cash-register
// export: the current keys 1 to 8 and the historic and temporary ones.
const std::map<int, double>& vat_types();

// A VAT key outside the table whose last character is 0, 8 or 9: no rate
// can be derived from it, so the receipt or sub-item it belongs to is left
// out whole. It once ended the process.
class UnusableVatKey : public FieldError {
 public:
  using FieldError::FieldError;
};

struct NetAndVat {
  double net;
  double vat;
};

// Splits `gross` by the factor of `key`, each part rounded to 2 decimals.
// A key that is not a number of vat_types is warned about and replaced by
// the last character of its text form; when that is 0, 8 or 9, calcVat
// throws UnusableVatKey after naming it. Throws FieldError when the last
// character is no digit or the gross is not a JSON number. Prints
// "vatERROR: " when the rounded parts do not add up to the gross.
NetAndVat calcVat(Value key, Value gross);

// The rates a strict run derives with, per closing: the closing's own
// vat_definitions where they give a key's rate (the rate its register
// used), else the rate the key stood for on the closing's day. Never the
// rate of the key's last digit.
struct VatRates {
  std::map<long long, double> defined;  // key -> percent, from vat_definitions
  std::optional<CalendarDay> day;       // the closing's business day (else its creation day)
  // The percent `key` (a whole number, or a text of digits) stands for in
  // this closing; nothing when neither source gives one.
  std::optional<double> percent_of(Value key) const;
};

// Throws UnusableVatKey naming the key and the day when an entry of the
// list that gives only its gross has a key `rates` know no rate for.
void check_known_rates(Value amounts_per_vat_id, const VatRates& rates);

// Gross, net and VAT of a VAT entry that gives all four keys, or only `id`
// and `incl_vat` (net and VAT then derived from the gross). Gives false for
// any other entry, after naming it. Net and VAT are written as `profile`
// writes an amount into a column of `accuracy` decimals.
struct VatSplit {
  Value key;
  Value gross;
  std::string net;  // classic: in German amount form
  std::string vat;
};
// Strict derives with `rates` when given (checked before with
// check_known_rates); classic always with calcVat.
bool read_vat_entry(Value entry, VatSplit& split, Profile profile = Profile::classic, int accuracy = 2,
                    const VatRates* rates = nullptr);

// Throws UnusableVatKey, after the same messages as calcVat, when an entry
// of the list that gives only its gross has a key no rate can be derived
// from. A caller checks a receipt's or sub-item's entries this way before
// writing any of its rows, so that it is left out whole.
void check_derivable_vat_keys(Value amounts_per_vat_id);

// `d` rounded to 2 decimals from its exact binary value, an exact tie to the
// even digit.
double round_to_cents(double d);

}  // namespace pc
