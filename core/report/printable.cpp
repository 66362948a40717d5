/*
 * Makes text fit for display by replacing control characters and malformed bytes with visible
 * escapes. needs_escaping scans first, and printable rebuilds the text only when that scan finds
 * something. Both walk the bytes with the same tests, ASCII directly and the rest through
 * utf8_length, so a change to what counts as printable has to be made in both.
 */
#include "report/printable.h"

#include <cstdint>
#include <cstdio>

namespace pc {

namespace {

// The length of the well-formed UTF-8 sequence at `at`, or 0.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  std::uint32_t code;
  // Leads 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 only codes beyond
  // U+10FFFF, so they are refused here. The mask keeps the lead's payload bits: C3 A9 gives 3,
  // then 3 * 64 + 0x29 = 0xE9.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, code = lead & 0x1F;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, code = lead & 0x0F;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, code = lead & 0x07;
  else return 0;
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // The lead alone does not rule out every overlong form: E0 80 80 decodes to 0, below the 0x800
  // where three bytes begin. Surrogates are refused too.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// Call only where utf8_length gave 2, since the second byte is read unchecked. After lead 0xC2 the
// code equals that byte, so C2 9B is U+009B.
bool is_c1_control(std::string_view text, std::size_t at) {
  return static_cast<unsigned char>(text[at]) == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

void append_hex(std::string& out, const char* form, unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, form, value);
  out += buf;
}

}  // namespace

bool needs_escaping(std::string_view text, bool keep_line_breaks) {
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      if ((c < 0x20 && !(keep_line_breaks && (c == '\n' || c == '\t'))) || c == 0x7F) return true;
      ++at;
      continue;
    }
    const std::size_t length = utf8_length(text, at);
    if (length == 0 || (length == 2 && is_c1_control(text, at))) return true;
    at += length;
  }
  return false;
}

std::string printable(std::string_view text, bool keep_line_breaks) {
  if (!needs_escaping(text, keep_line_breaks)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c < 0x80) {
      if ((c == '\n' || c == '\t') && keep_line_breaks) out += static_cast<char>(c);
      else if (c == '\n') out += "\\n";
      else if (c == '\r') out += "\\r";
      else if (c == '\t') out += "\\t";
      else if (c < 0x20 || c == 0x7F) append_hex(out, "\\x%02x", c);
      else out += static_cast<char>(c);
      ++at;
      continue;
    }
    const std::size_t length = utf8_length(text, at);
    if (length == 0) {
      append_hex(out, "\\x%02x", c);
      // Only the bad byte is consumed, so the next one is judged afresh: E2 followed by "A" shows
      // as "\xe2A".
      ++at;
    } else if (length == 2 && is_c1_control(text, at)) {
      append_hex(out, "\\u%04x", static_cast<unsigned char>(text[at + 1]));
      at += 2;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

}  // namespace pc
