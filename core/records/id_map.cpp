#include "records/id_map.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "fileset/field_format.h"
#include "json/text_form.h"

namespace pc {

namespace {

// A number's value as text that is equal exactly when the values are equal:
// whole values as their exact integer digits, others as shortest round-trip
// digits.
std::string numeric_key(double d) {
  if (d == 0.0) return "0";
  if (std::isfinite(d) && d == std::floor(d)) {
    if (std::fabs(d) < 9007199254740992.0) {
      // Every receipt's id passes here; exact as an integer below 2^53.
      char digits[24];
      auto end = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(d)).ptr;
      return std::string(digits, end);
    }
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.0f", d);
    return buf;
  }
  return text_form(d);
}

std::string canonical_integer(std::string_view raw) {
  if (raw == "-0") return "0";
  return std::string(raw);
}

}  // namespace

namespace detail {

std::string id_key(Value id) {
  switch (id.kind()) {
    case Kind::String: return "s" + std::string(id.raw());
    case Kind::Null: return "z";
    // A truth value is no number: a receipt whose id is true is not the
    // one a reference to 1 names.
    case Kind::True: return "t";
    case Kind::False: return "f";
    case Kind::Integer: {
      // Whole numbers within 2^53 meet floats through the double; larger
      // ones keep every digit.
      double d = number_value(id.raw());
      if (std::fabs(d) < 9007199254740992.0) return "n" + numeric_key(d);
      return "n" + canonical_integer(id.raw());
    }
    case Kind::Float: return "n" + numeric_key(number_value(id.raw()));
    case Kind::Array:
    case Kind::Object: break;
  }
  throw FieldError("id cannot serve as a key: " + text_form(id));
}

}  // namespace detail

void IdMap::set(Value id, Value number) { entries_[detail::id_key(id)] = text_form(number); }

std::optional<std::string> IdMap::find(Value id) const {
  auto it = entries_.find(detail::id_key(id));
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void ReceiptIndex::start_closing(ClosingPlace place) { closings_.push_back(std::move(place)); }

void ReceiptIndex::add(Value id) {
  if (closings_.empty() || id.is_array() || id.is_object()) return;
  receipts_[detail::id_key(id)] = static_cast<std::uint32_t>(closings_.size() - 1);
}

const ClosingPlace* ReceiptIndex::find(Value id) const {
  if (id.is_array() || id.is_object()) return nullptr;
  auto it = receipts_.find(detail::id_key(id));
  if (it == receipts_.end()) return nullptr;
  return &closings_[it->second];
}

}  // namespace pc
