#include "records/vat_derivation.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "fileset/field_format.h"
#include "json/text_form.h"
#include "records/transaction_context.h"
#include "report/console.h"
#include "report/run_log.h"
#include "report/warnings.h"

namespace pc {

namespace {

// The factor of a key given as a JSON number equal to one of the table's
// keys (1 and 1.0 alike).
std::optional<double> factor_of_number(Value key) {
  if (!key.is_number()) return std::nullopt;
  const double d = number_value(key.raw());
  if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1000.0) return std::nullopt;
  auto it = vat_types().find(static_cast<int>(d));
  if (it == vat_types().end()) return std::nullopt;
  return it->second;
}

// A key outside the table whose last character is no rate's: 0, 8 or 9.
bool ends_in_no_rate(const std::string& key_text) {
  const char last = key_text.empty() ? '\0' : key_text.back();
  return last == '0' || last == '8' || last == '9';
}

// The factor of a key outside the table: its last character, when that is
// one of the digits 1 to 7.
double factor_of_last_character(Value key, Value gross) {
  const std::string key_text = text_form(key);
  runlog::warning("Invalid Vat Id: " + key_text +
                  " Reommended to look into this if problems occur. Will try last character.");
  const char last = key_text.empty() ? '\0' : key_text.back();
  if (last >= '1' && last <= '7') return vat_types().at(last - '0');
  if (ends_in_no_rate(key_text)) {
    console_line("ID: " + key_text + "x\tincl_vat: " + text_form(gross));
    runlog::warning("Invalid Vat Id: " + key_text + " not to work with. Will close");
    throw UnusableVatKey("VAT key " + key_text + " has no rate");
  }
  throw FieldError("VAT key " + key_text + " does not end in a digit");
}

// Whether an entry gives only its gross, so that net and VAT are derived.
bool is_derived(Value entry) {
  return entry.is_object() && entry.contains("id") && entry.contains("incl_vat") &&
         !(entry.contains("excl_vat") && entry.contains("vat"));
}

// A key as a whole number: a JSON number without a fraction, or a text of
// digits.
std::optional<long long> whole_key(Value key) {
  if (key.is_number()) {
    const double d = number_value(key.raw());
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 1e9) return std::nullopt;
    return static_cast<long long>(d);
  }
  if (!key.is_string() || key.raw().empty() || key.raw().size() > 9) return std::nullopt;
  long long k = 0;
  for (char c : key.raw()) {
    if (c < '0' || c > '9') return std::nullopt;
    k = k * 10 + (c - '0');
  }
  return k;
}

// Net and VAT of `gross` at `percent`, each rounded once from the exact
// quotient, as calcVat rounds.
NetAndVat split_at(double gross, double percent) {
  const double net_raw = gross * 100.0 / (100.0 + percent);
  return {round_to_cents(net_raw), round_to_cents(gross - net_raw)};
}

}  // namespace

std::optional<double> VatRates::percent_of(Value key) const {
  const auto k = whole_key(key);
  if (!k) return std::nullopt;
  if (auto it = defined.find(*k); it != defined.end()) return it->second;
  if (!day) return std::nullopt;
  return vat_rate_on(*k, *day);
}

void check_known_rates(Value amounts_per_vat_id, const VatRates& rates) {
  if (!amounts_per_vat_id.is_array()) return;
  for (Value entry : amounts_per_vat_id.elements()) {
    if (!is_derived(entry) || rates.percent_of(entry["id"])) continue;
    std::string day = "an unknown day";
    if (rates.day) {
      char text[16];
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", *rates.day / 10000, *rates.day / 100 % 100, *rates.day % 100);
      day = text;
    }
    throw UnusableVatKey(
        "VAT key " + text_form(entry["id"]) + " has no rate on " + day +
        " (neither vat_definitions nor the table of keys gives one), so its net and VAT cannot be derived");
  }
}

const std::map<int, double>& vat_types() {
  static const std::map<int, double> table{
      {1, 1.19},  {2, 1.07},  {3, 1.107}, {4, 1.055}, {5, 1.0},    {6, 1.0},    {7, 1.0},   {8, 1.0},
      {11, 1.19}, {12, 1.07}, {21, 1.16}, {22, 1.05}, {13, 1.107}, {23, 1.095}, {33, 1.09}, {43, 1.084},
  };
  return table;
}

double round_to_cents(double d) {
  if (!std::isfinite(d)) return d;
  // printf rounds from the exact binary value, ties to even; reading the
  // digits back gives the nearest double to the rounded decimal.
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.2f", d);
  return std::strtod(buf, nullptr);
}

NetAndVat calcVat(Value key, Value gross) {
  const auto listed = factor_of_number(key);
  const double factor = listed ? *listed : factor_of_last_character(key, gross);
  if (!gross.is_number()) throw FieldError("gross amount is not a number: " + text_form(gross));

  const double gross_value = number_value(gross.raw());
  const double net_raw = gross_value / factor;
  // The VAT comes from the unrounded net, so both parts are rounded once.
  const double vat_raw = gross_value - net_raw;
  const NetAndVat split{round_to_cents(net_raw), round_to_cents(vat_raw)};
  if (round_to_cents(split.net + split.vat) != gross_value)
    console_line("vatERROR: " + text_form(gross) + " = " + text_form(split.net) + " + " + text_form(split.vat));
  return split;
}

void check_derivable_vat_keys(Value amounts_per_vat_id) {
  if (!amounts_per_vat_id.is_array()) return;
  for (Value entry : amounts_per_vat_id.elements()) {
    if (!is_derived(entry)) continue;
    const Value id = entry["id"];
    if (factor_of_number(id)) continue;
    if (ends_in_no_rate(text_form(id))) factor_of_last_character(id, entry["incl_vat"]);
  }
}

bool read_vat_entry(Value entry, VatSplit& split, Profile profile, int accuracy, const VatRates* rates) {
  // Each member is looked up once: this runs for every VAT entry of every line.
  expect_keyed(entry, "VAT entry");
  const Value id = entry["id"];
  const Value gross = entry["incl_vat"];
  if (id.is_absent() || gross.is_absent()) {
    warn_invalid_json("Vat type not complete: " + text_form(entry));
    return false;
  }
  const Value net = entry["excl_vat"];
  const Value vat = entry["vat"];
  if (!net.is_absent() && !vat.is_absent()) {
    split = {id, gross, format_amount(net, 2, profile, accuracy), format_amount(vat, 2, profile, accuracy)};
    return true;
  }
  if (holds_more_than_a_double(gross))
    throw FieldError("gross amount " + json_text(gross) +
                     " holds more digits than a computed net and VAT keep; they cannot be derived from it exactly");
  const auto percent = profile == Profile::strict && rates ? rates->percent_of(id) : std::nullopt;
  if (percent && !gross.is_number()) throw FieldError("gross amount is not a number: " + text_form(gross));
  const auto derived = percent ? split_at(number_value(gross.raw()), *percent) : calcVat(id, gross);
  split = {id, gross, format_amount(derived.net, 2, profile, accuracy),
           format_amount(derived.vat, 2, profile, accuracy)};
  return true;
}

}  // namespace pc
