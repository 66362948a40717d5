#include "date_text.h"

#include <cctype>
#include <cstdio>

namespace pc::gui {

std::string date_text(const wxDateTime& date) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%4d", static_cast<int>(date.GetDay()),
                static_cast<int>(date.GetMonth()) + 1, date.GetYear());
  return buf;
}

std::optional<WholeNumber> whole_number(const std::string& text) {
  auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  WholeNumber number;
  if (begin < end && (text[begin] == '+' || text[begin] == '-')) {
    number.negative = text[begin] == '-';
    ++begin;
  }
  if (begin == end) return std::nullopt;
  for (std::size_t i = begin; i < end; ++i)
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
  while (begin + 1 < end && text[begin] == '0') ++begin;
  number.digits = text.substr(begin, end - begin);
  if (number.digits == "0") number.negative = false;
  return number;
}

bool operator>(const WholeNumber& a, const WholeNumber& b) {
  if (a.negative != b.negative) return b.negative;
  // Same sign: compare the magnitudes, longer digits first.
  const bool larger_magnitude = a.digits.size() != b.digits.size() ? a.digits.size() > b.digits.size()
                                                                    : a.digits > b.digits;
  const bool equal = a.digits == b.digits;
  if (equal) return false;
  return a.negative ? !larger_magnitude : larger_magnitude;
}

}  // namespace pc::gui
