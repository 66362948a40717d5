/*
 * Turns parsed JSON values and computed doubles into text in two notations, a Python-like text
 * form and plain JSON. Both writers switch on the kind of the value, append to a string owned by
 * the caller and recurse into arrays and objects. In the text form a float goes from its source
 * text to a double and from there to its shortest digits, which are laid out in fixed or exponent
 * style; the JSON writer copies the source number untouched. A UTF-8 check stands apart from both.
 */
#include "json/text_form.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace pc {

namespace {

// Decimal exponent of the first significant digit of a JSON number text,
// used only to tell overflow from underflow when from_chars gives up.
long magnitude(std::string_view t) {
  std::size_t i = (!t.empty() && t[0] == '-') ? 1 : 0;
  long before_point = 0;
  long leading_fraction_zeros = 0;
  bool seen_nonzero = false;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    // Zeros before the first nonzero digit do not count, later ones do: "100" gives before_point
    // 3, "0.5" gives 0.
    if (t[i] != '0' || seen_nonzero) {
      seen_nonzero = true;
      ++before_point;
    }
    ++i;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      if (!seen_nonzero && t[i] == '0') ++leading_fraction_zeros;
      else seen_nonzero = true;
      ++i;
    }
  }
  long exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    // The copy gives strtol the terminating zero that a string_view need not have. An exponent too
    // long for a long saturates there and is then clamped.
    std::string digits(t.substr(i + 1));
    exponent = std::strtol(digits.c_str(), nullptr, 10);
    // Far beyond any double's range either way; keeps the sum below from overflowing.
    exponent = std::clamp(exponent, -100000L, 100000L);
  }
  // Relative to the decimal point: "123.4" has three digits before it and gives 2, "0.00012" has
  // three zeros after it and gives -4. "0.05e-400" gives -2 - 400 = -402, so number_value settles
  // on zero.
  long base = before_point > 0 ? before_point - 1 : -(leading_fraction_zeros + 1);
  return base + exponent;
}

void append_quoted_repr(std::string& out, std::string_view s) {
  // Single quotes unless the text holds a single quote and no double quote.
  const bool has_single = s.find('\'') != std::string_view::npos;
  const bool has_double = s.find('"') != std::string_view::npos;
  // The text it's goes out in double quotes. A text with both kinds of quote keeps single quotes
  // outside and gets a backslash before each single quote inside.
  const char quote = (has_single && !has_double) ? '"' : '\'';
  out.push_back(quote);
  // Read as unsigned, bytes from 0x80 up pass through and UTF-8 sequences stay whole; as signed
  // char they could be negative and fall under the control character test.
  for (unsigned char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c == static_cast<unsigned char>(quote)) {
          out.push_back('\\');
          out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back(quote);
}

void append_nested(std::string& out, Value v);

// Expects an array or an object: whatever is not an array is written as an object.
void append_compact(std::string& out, Value v) {
  if (v.is_array()) {
    out.push_back('[');
    bool first = true;
    for (Value e : v.elements()) {
      if (!first) out += ", ";
      first = false;
      append_nested(out, e);
    }
    out.push_back(']');
    return;
  }
  out.push_back('{');
  bool first = true;
  // A key given twice is shown once, at its first place, with its last value.
  std::vector<std::string_view> seen;
  for (auto m : v.members()) {
    bool duplicate = false;
    for (auto k : seen)
      if (k == m.key) duplicate = true;
    if (duplicate) continue;
    seen.push_back(m.key);
    if (!first) out += ", ";
    first = false;
    append_quoted_repr(out, m.key);
    out += ": ";
    // The lookup returns the last value of a repeated key, so {"a":1,"b":2,"a":3} becomes {'a': 3,
    // 'b': 2}.
    append_nested(out, v[m.key]);
  }
  out.push_back('}');
}

// Strings are quoted only inside a container: "x" alone gives x, but ["x"] gives ['x'].
void append_nested(std::string& out, Value v) {
  if (v.is_string()) append_quoted_repr(out, v.raw());
  else append_text_form(out, v);
}

}  // namespace

double number_value(std::string_view t) {
  double d = 0.0;
  const char* first = t.data();
  const char* last = t.data() + t.size();
  // from_chars does not take a leading "-" for granted on every library; strip it.
  bool negative = !t.empty() && t[0] == '-';
  if (negative) ++first;
  auto [ptr, ec] = std::from_chars(first, last, d, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // from_chars reports the same error for too large and too small and leaves d unset. "1e999"
    // has magnitude 999 and becomes infinity, "1e-999" has -999 and becomes zero.
    d = magnitude(t) > 0 ? HUGE_VAL : 0.0;
  } else if (ec != std::errc() || ptr != last) {
    // Text that is no number, or has something left over after one, gives NaN instead of an
    // exception.
    d = std::nan("");
  }
  // The sign is put back on zero too, so "-0.0" stays a negative zero.
  return negative ? -d : d;
}

void append_text_form(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "nan";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-inf" : "inf";
    return;
  }
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  // sci is [-]D[.DDD]e(+|-)XX with the shortest round-trip digits.
  bool negative = false;
  if (!sci.empty() && sci[0] == '-') {
    negative = true;
    sci.remove_prefix(1);
  }
  auto e_pos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_pos))
    if (c != '.') digits.push_back(c);
  int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  if (negative) out.push_back('-');
  // Fixed notation covers exponents -4 to 15: 1e15 is written 1000000000000000.0, while 1e16
  // becomes 1e+16 and 0.00001 becomes 1e-05.
  if (exponent >= -4 && exponent < 16) {
    if (exponent >= 0) {
      const auto int_len = static_cast<std::size_t>(exponent) + 1;
      // 1500 arrives as digits "15" with exponent 3, so int_len is 4: two zeros are filled in and
      // the result is 1500.0.
      if (digits.size() <= int_len) {
        out += digits;
        out.append(int_len - digits.size(), '0');
        out += ".0";
      } else {
        // 12.34 arrives as "1234" with exponent 1, so the point goes after two digits.
        out += digits.substr(0, int_len);
        out.push_back('.');
        out += digits.substr(int_len);
      }
    } else {
      out += "0.";
      // 0.00012 has exponent -4 and digits "12", so three zeros go between the point and the
      // digits.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return;
  }
  out.push_back(digits[0]);
  if (digits.size() > 1) {
    out.push_back('.');
    out += digits.substr(1);
  }
  char exp_buf[16];
  std::snprintf(exp_buf, sizeof exp_buf, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  out += exp_buf;
}

std::string text_form(double d) {
  std::string out;
  append_text_form(out, d);
  return out;
}

void append_text_form(std::string& out, Value v) {
  switch (v.kind()) {
    case Kind::Null: out += "None"; return;
    case Kind::True: out += "True"; return;
    case Kind::False: out += "False"; return;
    case Kind::String: out += v.raw(); return;
    // Copied as text and never turned into a double, so integers of any length keep every digit.
    case Kind::Integer: {
      auto raw = v.raw();
      // "-0" and "-00…" cannot occur beyond "-0"; a negative zero is plain 0.
      if (raw == "-0") out += "0";
      else out += raw;
      return;
    }
    case Kind::Float: append_text_form(out, number_value(v.raw())); return;
    case Kind::Array:
    case Kind::Object: append_compact(out, v); return;
  }
}

std::string text_form(Value v) {
  std::string out;
  append_text_form(out, v);
  return out;
}

namespace {

void append_json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

}  // namespace

void append_json_text(std::string& out, Value v) {
  switch (v.kind()) {
    case Kind::Null: out += "null"; return;
    case Kind::True: out += "true"; return;
    case Kind::False: out += "false"; return;
    case Kind::Integer:
    case Kind::Float: out += v.raw(); return;
    case Kind::String: append_json_string(out, v.raw()); return;
    case Kind::Array: {
      out.push_back('[');
      bool first = true;
      for (Value e : v.elements()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_text(out, e);
      }
      out.push_back(']');
      return;
    }
    case Kind::Object: {
      out.push_back('{');
      bool first = true;
      // A repeated key is written each time it occurs, unlike in append_compact, where it is
      // merged.
      for (auto m : v.members()) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, m.key);
        out.push_back(':');
        append_json_text(out, m.value);
      }
      out.push_back('}');
      return;
    }
  }
}

std::string json_text(Value v) {
  std::string out;
  append_json_text(out, v);
  return out;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    // The smallest code point that needs this many bytes. C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    unsigned min;
    unsigned code;
    if ((c & 0xE0) == 0xC0) len = 2, min = 0x80, code = c & 0x1F;
    else if ((c & 0xF0) == 0xE0) len = 3, min = 0x800, code = c & 0x0F;
    else if ((c & 0xF8) == 0xF0) len = 4, min = 0x10000, code = c & 0x07;
    else return false;
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      code = (code << 6) | (cc & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and code points past U+10FFFF.
    if (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
    i += len;
  }
  return true;
}

}  // namespace pc
