// Net amount and VAT of a gross amount by VAT key, for VAT entries that give
// only the gross.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "json/json_value.h"

namespace pc {

// The gross factor (1 + rate) of every VAT key of the German cash-register
// export: the current keys 1 to 8 and the historic and temporary ones.
const std::map<int, double>& vat_types();

struct NetAndVat {
  double net;
  double vat;
};

// Splits `gross` by the factor of `key`, each part rounded to 2 decimals.
// A key that is not a number of vat_types is warned about and replaced by
// the last character of its text form; when that is 0, 8 or 9 the process
// ends with exit status 2. Throws FieldError when the last character is no
// digit or the gross is not a JSON number. Prints "vatERROR: " when the
// rounded parts do not add up to the gross.
NetAndVat calcVat(Value key, Value gross);

// Gross, net and VAT of a VAT entry that gives all four keys, or only `id`
// and `incl_vat` (net and VAT then derived from the gross). Gives false for
// any other entry, after naming it.
struct VatSplit {
  Value key;
  Value gross;
  std::string net;  // in German amount form
  std::string vat;
};
bool read_vat_entry(Value entry, VatSplit& split);

// `d` rounded to 2 decimals from its exact binary value, an exact tie to the
// even digit.
double round_to_cents(double d);

}  // namespace pc
