// The signature checks read what a module wrote: serials in hexadecimal
// compared without regard to case, and counters as plain decimal digits.
// Both the check of transactions_tse.csv and the reading of the module's
// own export read them the same way, so they read them here.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc::detail {

// `text` with A-Z as a-z; other bytes, UTF-8 ones included, as they are.
inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Decimal digits and nothing else, as a number; nothing when empty, signed
// or too large for 64 bits.
inline std::optional<std::uint64_t> whole_decimal(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// As whole_decimal, without leading zeros: the form a module writes its
// numbers in.
inline std::optional<std::uint64_t> whole_decimal_as_written(std::string_view text) {
  if (text.size() > 1 && text.front() == '0') return std::nullopt;
  return whole_decimal(text);
}

}  // namespace pc::detail
