#include "date_text.h"

#include <cctype>
#include <charconv>
#include <cstdio>

namespace pc::gui {

std::string date_text(const wxDateTime& date) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d/%02d/%4d", static_cast<int>(date.GetDay()),
                static_cast<int>(date.GetMonth()) + 1, date.GetYear());
  return buf;
}

std::optional<long long> whole_number(const std::string& text) {
  auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  // from_chars takes a minus sign but no plus sign.
  if (begin < end && text[begin] == '+') {
    ++begin;
    if (begin < end && text[begin] == '-') return std::nullopt;
  }
  long long value = 0;
  const char* last = text.data() + end;
  const auto [ptr, ec] = std::from_chars(text.data() + begin, last, value);
  if (begin == end || ec != std::errc() || ptr != last) return std::nullopt;
  return value;
}

}  // namespace pc::gui
