// The number grammar the tape builder checks every number against; the
// literals of the conversion use it as well.
#include "json/reader_internal.h"

namespace pc::detail {

Kind classify_number(std::string_view t) {
  std::size_t i = 0;
  auto digit = [&](std::size_t k) { return k < t.size() && t[k] >= '0' && t[k] <= '9'; };
  if (i < t.size() && t[i] == '-') ++i;
  if (!digit(i)) fail("invalid number: " + std::string(t));
  if (t[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  Kind kind = Kind::Integer;
  if (i < t.size() && t[i] == '.') {
    kind = Kind::Float;
    ++i;
    if (!digit(i)) fail("invalid number: " + std::string(t));
    while (digit(i)) ++i;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    kind = Kind::Float;
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digit(i)) fail("invalid number: " + std::string(t));
    while (digit(i)) ++i;
  }
  if (i != t.size()) fail("invalid number: " + std::string(t));
  return kind;
}

}  // namespace pc::detail
