// The run's named defaults. Fixed values: there is no configuration file.
#pragma once

#include <array>
#include <string_view>

#include "json/json_value.h"

namespace pc::defaults {

inline Value empty() {  // DEFAULT_EMPTY, the default of optional keys
  static const Value v = literal_text("");
  return v;
}
inline Value pos_id() {  // DEFAULT_POS_ID of a document without a cash register id
  static const Value v = literal_text("defaultPOS");
  return v;
}
inline Value quant_measure() {  // DEFAULT_QUANT_MEASUR
  static const Value v = literal_text("stück");
  return v;
}
inline Value quant_factor() {  // DEFAULT_QUANT_FACTOR, a number
  static const Value v = literal_number("1.0");
  return v;
}
inline Value currency() {  // DEFAULT_CURRENCY
  static const Value v = literal_text("EUR");
  return v;
}
inline Value amount() {  // DEFAULT_AMOUNT, a text
  static const Value v = literal_text("0.0");
  return v;
}
inline Value no_vat_id() {  // what an empty VAT id is written as
  static const Value v = literal_text("KEINE");
  return v;
}

inline Value own_company() {  // AGENTUR_ID of a business case sold on the company's own account
  static const Value v = literal_number("0");
  return v;
}

// The payment type as the export's list spells it: an older input dialect
// wrote "GuthabenKarte".
inline std::string_view official_payment_type(std::string_view type) {
  return type == "GuthabenKarte" ? std::string_view("Guthabenkarte") : type;
}

// While false, receipts whose first line is an order are left out (BESTELLUNG).
inline constexpr bool kKeepOrders = false;
// Business-case types that produce line records (BONPOS_TYPES).
inline constexpr std::array<std::string_view, 3> kLineBusinessCaseTypes{"Umsatz", "Pfand", "PfandRueckzahlung"};

}  // namespace pc::defaults
