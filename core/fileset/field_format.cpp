#include "fileset/field_format.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "json/text_form.h"

namespace pc {

namespace {

bool needs_quoting(std::string_view text) {
  // A text that begins with a double quote would be read as a quoted cell,
  // losing its quotes or running on into the next field.
  if (!text.empty() && text.front() == '"') return true;
  // Every field of every record passes here; find_first_of would search the
  // three marks once per character.
  for (char c : text)
    if (c == ';' || c == '\n' || c == '\r') return true;
  return false;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string german_of_fixed(std::string_view digits);

// Digits with "," as thousands mark and "." as decimal point, then both marks
// exchanged in one pass: the German amount form.
std::string german_fixed(double d, int decimals) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  // Fixed notation rounds from the exact binary value, ties to even, as
  // printf's %.*f does. A double has at most 309 integer digits.
  char buffer[400];
  std::string plain;
  std::string_view digits;
  if (auto r = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed, decimals);
      r.ec == std::errc()) {
    digits = std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer));
  } else {
    int needed = std::snprintf(nullptr, 0, "%.*f", decimals, d);
    plain.assign(static_cast<std::size_t>(needed), '\0');
    std::snprintf(plain.data(), plain.size() + 1, "%.*f", decimals, d);
    digits = plain;
  }

  return german_of_fixed(digits);
}

std::string german_of_fixed(std::string_view digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3 + 1);
  if (!digits.empty() && digits[0] == '-') {
    out.push_back('-');
    digits.remove_prefix(1);
  }
  auto point = digits.find('.');
  std::string_view int_part = digits.substr(0, point);
  for (std::size_t i = 0; i < int_part.size(); ++i) {
    if (i > 0 && (int_part.size() - i) % 3 == 0) out.push_back('.');
    out.push_back(int_part[i]);
  }
  if (point != std::string_view::npos) {
    out.push_back(',');
    out += digits.substr(point + 1);
  }
  return out;
}

// Digits past which a decimal text may not name the double it reads as
// closely enough for its own rounding to be the double's.
constexpr std::size_t kExactDigits = 15;
// Bounds of the digit buffer below; wider amounts take the general path.
constexpr int kMostPlaces = 24;

// The German amount form of a JSON number's text (`integer`: of kind
// Integer) with `decimals` places, when the text alone decides it: no
// exponent, at most kExactDigits significant digits in the text and in the
// figure written, and, when places are cut, no tie (a tie is decided by the
// binary value). False otherwise, with nothing appended.
bool append_german_from_text(std::string& out, std::string_view t, bool integer, int decimals) {
  const bool negative = !t.empty() && t[0] == '-';
  if (negative) t.remove_prefix(1);
  const std::size_t point = t.find('.');
  const std::string_view int_part = t.substr(0, point);
  const std::string_view frac = point == std::string_view::npos ? std::string_view() : t.substr(point + 1);
  if (int_part.empty() || decimals < 0 || decimals > kMostPlaces ||
      int_part.size() > static_cast<std::size_t>(kMostPlaces))
    return false;
  for (char c : int_part)
    if (c < '0' || c > '9') return false;
  for (char c : frac)
    if (c < '0' || c > '9') return false;  // an exponent
  std::size_t significant = int_part.size() + frac.size();
  for (std::size_t i = 0; i < int_part.size() + frac.size(); ++i) {
    const char c = i < int_part.size() ? int_part[i] : frac[i - int_part.size()];
    if (c != '0') break;
    --significant;
  }
  if (significant > kExactDigits) return false;
  // Places beyond the text show the double's own digits once the written
  // figure has more digits than it holds exactly.
  const std::size_t int_significant = int_part == "0" ? 0 : int_part.size();
  if (int_significant + static_cast<std::size_t>(decimals) > kExactDigits) return false;

  // The kept digits, rounded half away from zero unless it is a tie.
  const auto places = static_cast<std::size_t>(decimals);
  char digits[64];
  std::size_t n = 0;
  for (char c : int_part) digits[n++] = c;
  for (std::size_t i = 0; i < places; ++i) digits[n++] = i < frac.size() ? frac[i] : '0';
  if (frac.size() > places) {
    const char first_cut = frac[places];
    bool rest_zero = true;
    for (std::size_t i = places + 1; i < frac.size(); ++i) rest_zero = rest_zero && frac[i] == '0';
    if (first_cut == '5' && rest_zero) return false;
    if (first_cut >= '5') {
      std::size_t i = n;
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i == 0) {
        std::memmove(digits + 1, digits, n++);
        digits[0] = '1';
      } else {
        ++digits[i - 1];
      }
    }
  }
  const std::size_t int_digits = n - places;
  bool zero = true;
  for (std::size_t i = 0; i < n; ++i) zero = zero && digits[i] == '0';
  // A whole -0 is plain zero; a fractional one keeps its sign, as the
  // double -0.0 and any negative amount rounded to zero do.
  if (negative && !(integer && zero)) out.push_back('-');
  for (std::size_t i = 0; i < int_digits; ++i) {
    if (i > 0 && (int_digits - i) % 3 == 0) out.push_back('.');
    out.push_back(digits[i]);
  }
  if (places > 0) {
    out.push_back(',');
    // A byte at a time: for the few places an amount has, a block copy
    // (which the compiler makes a "rep movsb" here) costs more to start.
    for (std::size_t i = 0; i < places; ++i) out.push_back(digits[int_digits + i]);
  }
  return true;
}

// The decimals an amount of a column of `accuracy` shows at least.
constexpr int kAmountDecimals = 2;
constexpr int kQuantityAccuracy = 3;
int least_decimals(int accuracy) {
  return accuracy == kQuantityAccuracy ? accuracy : std::min(accuracy, kAmountDecimals);
}

std::string plain_of_fixed(std::string text, int accuracy);

// Fixed notation at the column's accuracy, rounded from the exact binary
// value as german_fixed does; the zeros the value does not need are dropped
// down to least_decimals, and a value that rounds to zero loses its sign.
std::string plain_fixed(double d, int accuracy) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buffer[400];
  std::string text;
  if (auto r = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::fixed, accuracy);
      r.ec == std::errc()) {
    text.assign(buffer, r.ptr);
  } else {
    int needed = std::snprintf(nullptr, 0, "%.*f", accuracy, d);
    text.assign(static_cast<std::size_t>(needed), '\0');
    std::snprintf(text.data(), text.size() + 1, "%.*f", accuracy, d);
  }
  return plain_of_fixed(std::move(text), accuracy);
}

std::string plain_of_fixed(std::string text, int accuracy) {
  const auto point = text.find('.');
  if (point != std::string::npos) {
    const std::size_t keep = point + 1 + static_cast<std::size_t>(least_decimals(accuracy));
    while (text.size() > keep && text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    else text[point] = ',';
  }
  if (text[0] == '-' && text.find_first_not_of("-0,") == std::string::npos) text.erase(0, 1);
  return text;
}

// A decimal number's text as its digits: the value is `digits` (no leading
// zeros; empty for zero) times ten to `exponent`.
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  long exponent = 0;
};

// The digits of a JSON number or of a text parse_decimal takes as a number
// (blanks around it, a "+", no digit before the point); nothing for nan,
// inf and anything else.
std::optional<DecimalDigits> decimal_digits(std::string_view t) {
  while (!t.empty() && is_blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_blank(t.back())) t.remove_suffix(1);
  DecimalDigits d;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    d.negative = t[0] == '-';
    t.remove_prefix(1);
  }
  std::size_t i = 0, seen = 0;
  auto take = [&](bool fraction) {
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i, ++seen) {
      if (!(d.digits.empty() && t[i] == '0')) d.digits.push_back(t[i]);
      if (fraction) --d.exponent;
    }
  };
  take(false);
  if (i < t.size() && t[i] == '.') {
    ++i;
    take(true);
  }
  if (seen == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    bool minus = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) minus = t[i++] == '-';
    if (i == t.size()) return std::nullopt;
    long e = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) e = std::min(e * 10 + (t[i] - '0'), 100000L);
    d.exponent += minus ? -e : e;
  }
  if (i != t.size()) return std::nullopt;
  // Zeros at the end of the digits are a power of ten.
  while (!d.digits.empty() && d.digits.back() == '0') {
    d.digits.pop_back();
    ++d.exponent;
  }
  return d;
}

// Whether the figure of `d` with `places` decimals may hold more digits than
// a double keeps exactly: more than kExactDigits significant digits in the
// number or in the figure written.
bool beyond_double(const DecimalDigits& d, int places) {
  if (d.digits.empty()) return false;
  if (d.digits.size() > kExactDigits) return true;
  const long integer_digits = std::max(0L, static_cast<long>(d.digits.size()) + d.exponent);
  return integer_digits + places > static_cast<long>(kExactDigits);
}

// False when a glance at the text shows that a double keeps its figure with
// `places` decimals (no exponent, few digits), so that nearly every amount
// is passed without the allocation decimal_digits makes.
bool may_be_beyond_double(std::string_view t, int places) {
  std::size_t digits = 0, integer_digits = 0;
  bool fraction = false;
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      ++digits;
      if (!fraction) ++integer_digits;
    } else if (c == '.') {
      fraction = true;
    } else if (c == 'e' || c == 'E') {
      return true;
    }
  }
  return digits > kExactDigits || integer_digits + static_cast<std::size_t>(std::max(places, 0)) > kExactDigits;
}

// The figure of `d` with `places` decimals in fixed notation ("-1234.50"),
// rounded from the exact decimal value, ties to even: what to_chars gives
// for a double, without the double.
std::string fixed_of_digits(const DecimalDigits& d, int places, bool keep_negative_zero) {
  std::string n = d.digits;
  const long shift = d.exponent + places;
  if (shift >= 0) {
    if (!n.empty()) n.append(static_cast<std::size_t>(shift), '0');
  } else {
    const auto cut = static_cast<std::size_t>(-shift);
    const std::string dropped = cut >= n.size() ? std::string(cut - n.size(), '0') + n : n.substr(n.size() - cut);
    n = cut >= n.size() ? std::string() : n.substr(0, n.size() - cut);
    const bool rest_zero = dropped.find_first_not_of('0', 1) == std::string::npos;
    const bool odd = !n.empty() && (n.back() - '0') % 2 == 1;
    if (dropped[0] > '5' || (dropped[0] == '5' && (!rest_zero || odd))) {
      std::size_t i = n.size();
      while (i > 0 && n[i - 1] == '9') n[--i] = '0';
      if (i == 0) n.insert(n.begin(), '1');
      else ++n[i - 1];
    }
  }
  const auto width = static_cast<std::size_t>(places) + 1;
  if (n.size() < width) n.insert(0, width - n.size(), '0');
  if (places > 0) n.insert(n.size() - static_cast<std::size_t>(places), 1, '.');
  const bool zero = d.digits.empty();
  if (d.negative && (!zero || keep_negative_zero)) n.insert(n.begin(), '-');
  return n;
}

// The figure of a number or numeric text that may hold more digits than a
// double keeps, in fixed notation from its text; nothing when the double
// holds it (or it is no such number).
std::optional<std::string> fixed_from_text(Value v, int places) {
  if ((!v.is_number() && !v.is_string()) || !may_be_beyond_double(v.raw(), places)) return std::nullopt;
  const auto d = decimal_digits(v.raw());
  if (!d || !beyond_double(*d, places)) return std::nullopt;
  // A whole -0 is plain zero, a fractional one keeps its sign, as the double does.
  return fixed_of_digits(*d, places, v.kind() != Kind::Integer);
}

// The number a value stands for as an amount, or nothing for a text that is
// not one (written unchanged). Throws FieldError as format_float documents.
std::optional<double> amount_value(Value v) {
  switch (v.kind()) {
    case Kind::True: return 1.0;
    case Kind::False: return 0.0;
    case Kind::Integer: {
      double d = number_value(v.raw());
      if (std::isinf(d)) throw FieldError("number too large for an amount: " + std::string(v.raw()));
      // A whole -0 is plain zero; only a computed or fractional -0.0 keeps its sign.
      return d == 0.0 ? 0.0 : d;
    }
    case Kind::Float: {
      // A written number beyond the double range (1e400) would otherwise
      // come out as "inf": the figure of the document would be lost.
      double d = number_value(v.raw());
      if (std::isinf(d)) throw FieldError("number too large for an amount: " + std::string(v.raw()));
      return d;
    }
    case Kind::String: {
      double d = 0.0;
      if (parse_decimal(v.raw(), d)) return d;
      return std::nullopt;
    }
    case Kind::Null: throw FieldError(v.is_absent() ? "amount is missing" : "amount is None");
    case Kind::Array:
    case Kind::Object: break;
  }
  throw FieldError("amount is not a number: " + text_form(v));
}

}  // namespace

void append_amount(std::string& out, Value v, int decimals) {
  const Kind kind = v.kind();
  if ((kind == Kind::Integer || kind == Kind::Float) &&
      append_german_from_text(out, v.raw(), kind == Kind::Integer, decimals))
    return;
  append_fixed(out, detail::format_float_by_value(v, decimals));
}

bool parse_decimal(std::string_view t, double& out) {
  while (!t.empty() && is_blank(t.front())) t.remove_prefix(1);
  while (!t.empty() && is_blank(t.back())) t.remove_suffix(1);
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  if (iequals(t, "nan")) {
    out = std::nan("");
    return true;
  }
  if (iequals(t, "inf") || iequals(t, "infinity")) {
    out = negative ? -HUGE_VAL : HUGE_VAL;
    return true;
  }
  // Check the shape first: from_chars alone would also take "1e" or "e5".
  std::size_t i = 0, int_digits = 0, frac_digits = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++int_digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  if (i != t.size()) return false;
  std::string normalized(t);
  if (int_digits == 0) normalized.insert(0, "0");
  double d = 0.0;
  auto [ptr, ec] = std::from_chars(normalized.data(), normalized.data() + normalized.size(), d);
  if (ec == std::errc::result_out_of_range) {
    d = number_value(normalized);  // decides between inf and 0
  } else if (ec != std::errc() || ptr != normalized.data() + normalized.size()) {
    return false;
  }
  out = negative ? -d : d;
  return true;
}

void append_fixed(std::string& out, std::string_view text) {
  if (!needs_quoting(text)) {
    out += text;
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '\n') out.push_back(';');
    else if (c == '"') out += "\"\"";
    else out.push_back(c);
  }
  out.push_back('"');
}

std::string fix_string(std::string_view text) {
  std::string out;
  append_fixed(out, text);
  return out;
}

std::string fix_string(Value v) {
  if (v.is_string()) return fix_string(v.raw());
  return fix_string(text_form(v));
}

std::string format_float(double d, int decimals) { return german_fixed(d, decimals); }

std::string detail::format_float_by_value(Value v, int decimals) {
  if (const auto d = amount_value(v)) {
    if (!std::isfinite(*d)) return german_fixed(*d, decimals);
    if (auto exact = fixed_from_text(v, decimals)) return german_of_fixed(*exact);
    return german_fixed(*d, decimals);
  }
  return std::string(v.raw());
}

std::string format_float(Value v, int decimals) {
  const Kind kind = v.kind();
  std::string out;
  if ((kind == Kind::Integer || kind == Kind::Float) &&
      append_german_from_text(out, v.raw(), kind == Kind::Integer, decimals))
    return out;
  return detail::format_float_by_value(v, decimals);
}

bool holds_more_than_a_double(std::string_view number_text) {
  if (!may_be_beyond_double(number_text, 0)) return false;
  const auto d = decimal_digits(number_text);
  return d && d->digits.size() > kExactDigits;
}

bool holds_more_than_a_double(Value v) { return (v.is_number() || v.is_string()) && holds_more_than_a_double(v.raw()); }

std::string format_plain(double d, int accuracy) { return plain_fixed(d, accuracy); }

std::string format_plain(Value v, int accuracy) {
  if (const auto d = amount_value(v)) {
    if (!std::isfinite(*d)) return plain_fixed(*d, accuracy);
    if (auto exact = fixed_from_text(v, accuracy)) return plain_of_fixed(std::move(*exact), accuracy);
    return plain_fixed(*d, accuracy);
  }
  return std::string(v.raw());
}

std::string format_amount(Value v, int decimals, Profile profile, int accuracy) {
  return profile == Profile::strict ? format_plain(v, accuracy) : format_float(v, decimals);
}

std::string format_amount(double d, int decimals, Profile profile, int accuracy) {
  return profile == Profile::strict ? format_plain(d, accuracy) : format_float(d, decimals);
}

std::string format_bool(Value v) {
  std::string text = text_form(v);
  if (iequals(text, "TRUE") || iequals(text, "WAHR")) return "1";
  if (iequals(text, "FALSE") || iequals(text, "FALSCH") || iequals(text, "UNWAHR")) return "0";
  return text;
}

Value relace_by_default(Value v, Value fallback) {
  if (v.is_string() && (v.raw().empty() || v.raw() == " ")) return fallback;
  return v;
}

double convert2float(std::string_view text) {
  // The German marks swapped and the grouping dropped: "1.234,50" reads as
  // "1234.50".
  std::string plain;
  plain.reserve(text.size());
  for (char c : text) {
    if (c == ',') plain.push_back('.');
    else if (c != '.') plain.push_back(c);
  }
  double d = 0.0;
  if (!parse_decimal(plain, d)) throw FieldError("not an amount: " + std::string(text));
  return d;
}

double convert2float(Value v) { return convert2float(text_form(v)); }

double convert_and_sum(const std::vector<std::string>& cells) {
  double sum = 0.0;
  for (const auto& cell : cells) {
    // An empty cell stands for a value that was never written.
    if (cell.find_first_not_of(" \t") == std::string::npos) continue;
    double d = convert2float(cell);
    if (std::isnan(d)) continue;
    sum += d;
  }
  return sum;
}

}  // namespace pc
