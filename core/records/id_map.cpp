#include "records/id_map.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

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

// The value of a text of at most `max_digits` digits without a leading
// zero (but "0" itself): each such text has a value of its own.
std::optional<std::uint64_t> plain_count(std::string_view text, std::size_t max_digits) {
  if (text.empty() || text.size() > max_digits || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

constexpr std::uint32_t kOtherNumber = 0x80000000u;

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

TableKey id_table_key(Value id) {
  switch (id.kind()) {
    case Kind::String:
      // 18 digits stay below 2^60, so the code keeps them all.
      if (auto value = plain_count(id.raw(), 18)) return {(*value << 2) | kDigitsTag, {}};
      break;
    case Kind::Integer:
    case Kind::Float: {
      // Exactly the numbers whose id_key is their integer digits.
      const double d = number_value(id.raw());
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9007199254740992.0)
        return {(static_cast<std::uint64_t>(static_cast<std::int64_t>(d)) << 2) | kNumberTag, {}};
      break;
    }
    default: break;
  }
  return hashed_key(id_key(id));
}

}  // namespace detail

void IdMap::set(Value id, Value number) {
  const detail::TableKey key = detail::id_table_key(id);
  std::string owned;
  std::string_view text;
  if (number.kind() == Kind::String || number.kind() == Kind::Integer) {
    text = number.raw();
  } else {
    owned = text_form(number);
    text = owned;
  }
  // Nine digits stay below the top bit.
  if (auto count = plain_count(text, 9)) {
    entries_.put(key, static_cast<std::uint32_t>(*count));
    return;
  }
  entries_.put(key, kOtherNumber | static_cast<std::uint32_t>(other_numbers_.size()));
  other_numbers_.push_back(owned.empty() ? text_form(number) : std::move(owned));
}

std::optional<std::string> IdMap::find(Value id) const {
  const std::optional<std::uint32_t> entry = entries_.find(detail::id_table_key(id));
  if (!entry) return std::nullopt;
  if (*entry & kOtherNumber) return other_numbers_[*entry & ~kOtherNumber];
  return std::to_string(*entry);
}

void ReceiptIndex::start_closing(ClosingPlace place) { closings_.push_back(std::move(place)); }

void ReceiptIndex::add(Value id) {
  if (closings_.empty() || id.is_array() || id.is_object()) return;
  receipts_.put(detail::id_table_key(id), static_cast<std::uint32_t>(closings_.size() - 1));
}

const ClosingPlace* ReceiptIndex::find(Value id) const {
  if (id.is_array() || id.is_object()) return nullptr;
  const std::optional<std::uint32_t> closing = receipts_.find(detail::id_table_key(id));
  return closing ? &closings_[*closing] : nullptr;
}

}  // namespace pc
