// Builds and reads the DER of a signature module's log message by hand: the
// message has fifteen flat fields of five kinds, which a few lines of code
// write exactly as the module does (minimal INTEGERs, short and long
// lengths), where a general ASN.1 template would need the whole module's
// grammar spelled out first.
#include "after_run/export_check/tse_message.h"

#include <array>
#include <cstdio>

namespace pc {

namespace {

// Reads exactly `count` decimal digits starting at `at`, taking no sign or blank. A range past the
// end returns false before `value` is touched; a non-digit returns false with `value` half built,
// so callers use it only on true. The bounds test here lets them probe any offset without checking
// the length first.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as months 10 and 11 of the year before, so a leap day is the last
  // day of its year and needs no special case. 1970-01-01 becomes year 1969: era 4, yoe 369, doy
  // 306, doe 135080, and 4 * 146097 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Division in C++ rounds toward zero; the shift by 399 makes it round down, so yoe stays within
  // 0 to 399 for negative years too.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  int year, month, day, hour, minute, second, millis;
};

// The inverse of days_from_civil, with the time of day split off first. Both divisions round down,
// so times before 1970 keep fields that are not negative: -1 ms gives second -1 and 999 ms, then
// day -1 and 86399 s, which is 1969-12-31 23:59:59.999.
Civil civil_from_millis(std::int64_t millis) {
  std::int64_t seconds = millis >= 0 ? millis / 1000 : (millis - 999) / 1000;
  const int ms = static_cast<int>(millis - seconds * 1000);
  std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const int of_day = static_cast<int>(seconds - days * 86400);
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out of the day count before dividing by 365; without that the last days of
  // a 400-year era would land in a year too far.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts from March = 0, so 10 and 11 are January and February, which belong to the next
  // calendar year; the next line adds that year back.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
  return {
      static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), of_day / 3600, of_day / 60 % 60, of_day % 60, ms};
}

// Room for seven fields at the widest an int prints (11 characters) and the
// format's own few, so no time is ever cut short.
std::string printed(const char* format, const Civil& c, int year) {
  char buffer[7 * 11 + 16];
  std::snprintf(buffer, sizeof buffer, format, year, c.month, c.day, c.hour, c.minute, c.second, c.millis);
  return buffer;
}

// Universal ASN.1 tags; 0x30 includes the bit 0x20 that marks a constructed field. The message's
// own context tags, 0x80 to 0x86, stand as literals where they are used.
constexpr unsigned char kInteger = 0x02;
constexpr unsigned char kOctets = 0x04;
constexpr unsigned char kOid = 0x06;
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kUtcTime = 0x17;
constexpr unsigned char kGeneralizedTime = 0x18;

// 0.4.0.127.0.7.3.7.1.1: a transaction log.
const std::string kTransactionLogOid("\x04\x00\x7f\x00\x07\x03\x07\x01\x01", 9);

// Reads the content of an INTEGER, big-endian. A set top bit would mean a negative number and is
// refused. Nine bytes pass only when the first is zero, since a 64-bit value with its top bit set
// needs that extra byte: 00 FF FF FF FF FF FF FF FF is the largest value taken.
std::optional<std::uint64_t> read_unsigned(std::string_view content) {
  if (content.empty() || content.size() > 9 || (static_cast<unsigned char>(content[0]) & 0x80)) return std::nullopt;
  if (content.size() == 9 && content[0] != 0) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : content) value = value << 8 | static_cast<unsigned char>(c);
  return value;
}

// A time field as the module wrote it, in milliseconds.
std::optional<std::int64_t> read_log_time(const detail::DerField& field) {
  const std::string_view t = field.content;
  if (field.tag == kInteger) {
    const auto seconds = read_unsigned(t);
    if (!seconds) return std::nullopt;
    return static_cast<std::int64_t>(*seconds) * 1000;
  }
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, ms = 0;
  std::size_t at = 0;
  if (field.tag == kUtcTime) {
    if (!digits(t, 0, 2, y)) return std::nullopt;
    // Two-digit years follow the X.509 rule: 49 is 2049, 50 is 1950.
    y += y < 50 ? 2000 : 1900;
    at = 2;
  } else if (field.tag == kGeneralizedTime) {
    if (!digits(t, 0, 4, y)) return std::nullopt;
    at = 4;
  } else {
    return std::nullopt;
  }
  if (!digits(t, at, 2, mo) || !digits(t, at + 2, 2, d) || !digits(t, at + 4, 2, h) || !digits(t, at + 6, 2, mi))
    return std::nullopt;
  at += 8;
  // Seconds may be absent, and a fraction is looked for only after seconds; it must have exactly
  // three digits, so `ms` needs no scaling.
  if (at < t.size() && t[at] != 'Z') {
    if (!digits(t, at, 2, s)) return std::nullopt;
    at += 2;
    if (at < t.size() && t[at] == '.') {
      if (!digits(t, at + 1, 3, ms)) return std::nullopt;
      at += 4;
    }
  }
  // Exactly one character, the Z, must be left: a local time, a numeric offset or trailing bytes
  // make the time unreadable.
  if (at + 1 != t.size() || t[at] != 'Z') return std::nullopt;
  return (days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 + h * 3600 + mi * 60 + s) *
             1000 +
         ms;
}

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Must agree with the order of kBase64, which base64_text writes with. The padding sign also gives
// -1, so base64_bytes deals with it before calling this.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// Needs at least date, hour and minute, 16 characters; seconds, fraction and zone may follow.
// Without a zone the clock time is counted as if it were UTC and has_offset is not set here, so a
// caller can tell that the instant is not settled.
std::optional<TimePoint> read_iso_time(std::string_view text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // The length is tested before the first index into `text`; the fixed separators up to position
  // 13 rely on it.
  if (!digits(text, 0, 4, y) || text.size() < 16 || text[4] != '-' || !digits(text, 5, 2, mo) || text[7] != '-' ||
      !digits(text, 8, 2, d) || (text[10] != 'T' && text[10] != ' ') || !digits(text, 11, 2, h) || text[13] != ':' ||
      !digits(text, 14, 2, mi))
    return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59) return std::nullopt;
  std::size_t at = 16;
  int ms = 0;
  if (at < text.size() && text[at] == ':') {
    // Second 60 is let through for a leap second; the sum below carries it into the next minute.
    if (!digits(text, at + 1, 2, s) || s > 60) return std::nullopt;
    at += 3;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
      std::size_t count = 0;
      // Takes any number of decimals but keeps three, cut and not rounded: .1239 gives 123. The
      // loop after it fills up short ones, so .5 gives 500.
      for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++count)
        if (count < 3) ms = ms * 10 + (text[at] - '0');
      if (count == 0) return std::nullopt;
      for (; count < 3; ++count) ms *= 10;
    }
  }
  TimePoint point;
  std::int64_t offset_minutes = 0;
  if (at < text.size()) {
    if (text[at] == 'Z' && at + 1 == text.size()) {
      point.has_offset = true;
    } else if (text[at] == '+' || text[at] == '-') {
      int oh = 0, om = 0;
      const std::string_view zone = text.substr(at + 1);
      if (!digits(zone, 0, 2, oh)) return std::nullopt;
      // The empty branches accept +hh:mm and +hhmm, with digits() filling `om` as a side effect of
      // the test. What is left must be +hh alone, where `om` stays 0.
      if (zone.size() == 5 && zone[2] == ':' && digits(zone, 3, 2, om)) {
      } else if (zone.size() == 4 && digits(zone, 2, 2, om)) {
      } else if (zone.size() != 2) {
        return std::nullopt;
      }
      offset_minutes = (text[at] == '-' ? -1 : 1) * (oh * 60 + om);
      point.has_offset = true;
    } else {
      return std::nullopt;
    }
  }
  // The offset is subtracted because local time is UTC plus offset: 12:00+02:00 has an offset of
  // 120 minutes and becomes 10:00 UTC.
  const std::int64_t seconds = days_from_civil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400 +
                               h * 3600 + mi * 60 + s - offset_minutes * 60;
  point.millis = seconds * 1000 + ms;
  return point;
}

std::string utc_text(std::int64_t millis) {
  const Civil c = civil_from_millis(millis);
  return printed("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", c, c.year);
}

// Names are matched exactly, case included; another name gives nothing rather than a default
// format.
std::optional<LogTimeFormat> log_time_format(std::string_view name) {
  if (name == "unixTime") return LogTimeFormat::unix_time;
  if (name == "utcTime") return LogTimeFormat::utc_time;
  if (name == "utcTimeWithSeconds") return LogTimeFormat::utc_time_with_seconds;
  if (name == "generalizedTime") return LogTimeFormat::generalized_time;
  if (name == "generalizedTimeWithMilliseconds") return LogTimeFormat::generalized_time_millis;
  return std::nullopt;
}

std::optional<SignatureAlgorithm> signature_algorithm(std::string_view name) {
  // 0.4.0.127.0.7.1.1.4.1.<n>: ecdsa-plain-signatures with the hash n.
  struct Known {
    std::string_view name, digest;
    unsigned char last;
  };
  // The digest names must be among those digest_named fetches in tse_key.cpp, or
  // TseVerifier::verify returns false for every signature of that algorithm.
  static constexpr Known kKnown[] = {
      {"ecdsa-plain-SHA224", "SHA224", 2},      {"ecdsa-plain-SHA256", "SHA256", 3},
      {"ecdsa-plain-SHA384", "SHA384", 4},      {"ecdsa-plain-SHA512", "SHA512", 5},
      {"ecdsa-plain-SHA3-224", "SHA3-224", 8},  {"ecdsa-plain-SHA3-256", "SHA3-256", 9},
      {"ecdsa-plain-SHA3-384", "SHA3-384", 10}, {"ecdsa-plain-SHA3-512", "SHA3-512", 11},
  };
  // The result carries the OID as DER content without tag and length; signed_log_bytes adds those.
  // The length 9 is given because the prefix holds a zero byte, at which a plain C string would
  // end.
  for (const auto& known : kKnown)
    if (known.name == name)
      return SignatureAlgorithm{known.name, known.digest,
                                std::string("\x04\x00\x7f\x00\x07\x01\x01\x04\x01", 9) + static_cast<char>(known.last)};
  return std::nullopt;
}

// Writes the whole field, tag and length included, as LogMessage::log_time holds it. Parts finer
// than the format are cut, not rounded. `with_seconds` matters for utc_time alone; the other
// formats fix their own precision.
std::string log_time_field(std::int64_t millis, LogTimeFormat format, bool with_seconds) {
  const Civil c = civil_from_millis(millis);
  switch (format) {
    case LogTimeFormat::unix_time: {
      // Rounds down as civil_from_millis does. A time before 1970 becomes 0, since der_unsigned
      // cannot write a negative number; 1999 ms gives second 1, the field 02 01 01.
      const std::int64_t seconds = millis >= 0 ? millis / 1000 : (millis - 999) / 1000;
      return detail::der_field(kInteger, detail::der_unsigned(static_cast<std::uint64_t>(seconds < 0 ? 0 : seconds)));
    }
    case LogTimeFormat::utc_time:
      return detail::der_field(kUtcTime, with_seconds ? printed("%02d%02d%02d%02d%02d%02dZ", c, c.year % 100)
                                                      : printed("%02d%02d%02d%02d%02dZ", c, c.year % 100));
    case LogTimeFormat::utc_time_with_seconds:
      return detail::der_field(kUtcTime, printed("%02d%02d%02d%02d%02d%02dZ", c, c.year % 100));
    case LogTimeFormat::generalized_time:
      return detail::der_field(kGeneralizedTime, printed("%04d%02d%02d%02d%02d%02dZ", c, c.year));
    case LogTimeFormat::generalized_time_millis:
      return detail::der_field(kGeneralizedTime, printed("%04d%02d%02d%02d%02d%02d.%03dZ", c, c.year));
  }
  return {};
}

// Joins the fields in the order the signature covers, without the outer SEQUENCE header and
// without the signature. Order, tags and lengths all count: one changed byte gives another digest,
// and verification fails.
std::string signed_log_bytes(const LogMessage& m) {
  std::string out;
  out.reserve(160 + m.process_data.size() + m.client_id.size());
  out += detail::der_field(kInteger, detail::der_unsigned(static_cast<std::uint64_t>(m.version)));
  out += detail::der_field(kOid, kTransactionLogOid);
  out += detail::der_field(0x80, m.operation);
  out += detail::der_field(0x81, m.client_id);
  out += detail::der_field(0x82, m.process_data);
  // An empty process type is left out altogether, while empty process data or an empty client is
  // still written as a field of length zero, such as 82 00.
  if (!m.process_type.empty()) out += detail::der_field(0x83, m.process_type);
  out += detail::der_field(0x85, detail::der_unsigned(m.transaction_number));
  out += detail::der_field(kOctets, m.serial);
  out += detail::der_field(kSequence, detail::der_field(kOid, m.algorithm_oid));
  out += detail::der_field(kInteger, detail::der_unsigned(m.signature_counter));
  // Already a complete field, so it is appended without another der_field around it.
  out += m.log_time;
  return out;
}

std::string log_message_der(const LogMessage& message) {
  return detail::der_field(kSequence, signed_log_bytes(message) + detail::der_field(kOctets, message.signature));
}

// Returns nothing unless the whole structure fits. The strings are copied out of `der`, so the
// result outlives the buffer it was read from.
std::optional<ReadLogMessage> read_log_message(std::string_view der) {
  auto outer = detail::next_der_field(der);
  // next_der_field moves `der` past the field it read, so anything left in it is trailing data
  // after the message.
  if (!outer || outer->tag != kSequence || !der.empty()) return std::nullopt;
  std::string_view rest = outer->content;
  std::vector<detail::DerField> fields;
  while (!rest.empty()) {
    auto field = detail::next_der_field(rest);
    if (!field) return std::nullopt;
    fields.push_back(*field);
  }
  // version, type, operation, client, data, [type], [external], number,
  // [internal], serial, algorithm, [audit], counter, time, signature.
  if (fields.size() < 11 || fields[0].tag != kInteger || fields[1].tag != kOid) return std::nullopt;
  ReadLogMessage read;
  LogMessage& m = read.message;
  const auto version = read_unsigned(fields[0].content);
  if (!version || fields[1].content != kTransactionLogOid) return std::nullopt;
  m.version = static_cast<int>(*version);
  std::size_t i = 2;
  // Moves on only when the tag fits, so an absent optional field costs nothing and a present one
  // can be skipped by dropping the result. The pointers stay valid because `fields` no longer
  // grows.
  const auto take = [&](unsigned char tag) -> const detail::DerField* {
    if (i < fields.size() && fields[i].tag == tag) return &fields[i++];
    return nullptr;
  };
  const auto* operation = take(0x80);
  const auto* client = take(0x81);
  const auto* data = take(0x82);
  if (!operation || !client || !data) return std::nullopt;
  m.operation = std::string(operation->content);
  m.client_id = std::string(client->content);
  m.process_data = std::string(data->content);
  if (const auto* type = take(0x83)) m.process_type = std::string(type->content);
  take(0x84);
  const auto* number = take(0x85);
  take(0x86);
  const auto* serial = take(kOctets);
  const auto* algorithm = take(kSequence);
  if (!number || !serial || !algorithm) return std::nullopt;
  // Audit data is an OCTET STRING before the counter; the counter an INTEGER.
  take(kOctets);
  const auto* counter = take(kInteger);
  // Just time and signature may remain; an unknown or misplaced field stops `i` early and is
  // refused here.
  if (!counter || i + 2 != fields.size()) return std::nullopt;
  const detail::DerField& time = fields[i];
  const detail::DerField& signature = fields[i + 1];
  if (signature.tag != kOctets) return std::nullopt;
  const auto transaction = read_unsigned(number->content);
  const auto count = read_unsigned(counter->content);
  std::string_view algorithm_fields = algorithm->content;
  const auto oid = detail::next_der_field(algorithm_fields);
  if (!transaction || !count || !oid || oid->tag != kOid) return std::nullopt;
  m.transaction_number = *transaction;
  m.serial = std::string(serial->content);
  m.algorithm_oid = std::string(oid->content);
  m.signature_counter = *count;
  // Kept with its tag and length, so that signed_log_bytes can repeat the module's time byte for
  // byte whatever its format.
  m.log_time = std::string(time.whole);
  m.signature = std::string(signature.content);
  // An unreadable time leaves log_millis empty but does not reject the message; its signature can
  // still be checked.
  read.log_millis = read_log_time(time);
  // Both views point into the same buffer, so their distance is the length of everything before
  // the signature's tag. The original bytes are kept because a message rebuilt by signed_log_bytes
  // would lack the optional fields skipped above.
  const std::size_t signed_length = static_cast<std::size_t>(signature.whole.data() - outer->content.data());
  read.signed_bytes = std::string(outer->content.substr(0, signed_length));
  return read;
}

// Takes both letter cases. An empty text gives an empty string, an odd length or another character
// nothing.
std::optional<std::string> hex_bytes(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  const auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = nibble(hex[i]);
    const int low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high << 4 | low));
  }
  return out;
}

std::string hex_text(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    // The cast matters where char is signed: byte AB would otherwise be negative and index before
    // the table. As unsigned it gives 10 and 11, "ab".
    out.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    out.push_back(kDigits[static_cast<unsigned char>(c) & 15]);
  }
  return out;
}

// Strict: the length must be a multiple of four, and line breaks or blanks are refused. Empty text
// is a success with no bytes, so callers that need content test for that too, as TseKey::read
// does.
std::optional<std::string> base64_bytes(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return text.empty() ? std::optional<std::string>("") : std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // Padding counts only as the third or fourth character of the last group; elsewhere it falls
      // through to base64_value and is refused.
      if (c == '=' && i + 4 == text.size() && j >= 2) {
        v[j] = 0;
        ++pad;
        continue;
      }
      // Refuses a character after padding, as in "AB=C".
      if (pad > 0) return std::nullopt;
      v[j] = base64_value(c);
      if (v[j] < 0) return std::nullopt;
    }
    // Four values of 6 bits make 24 bits, and each padding sign drops one byte. "TWE=" is 19, 22,
    // 4, 0, together 0x4D6100; with one pad the bytes 4D 61 are written, "Ma".
    const unsigned triple = static_cast<unsigned>(v[0] << 18 | v[1] << 12 | v[2] << 6 | v[3]);
    out.push_back(static_cast<char>(triple >> 16));
    if (pad < 2) out.push_back(static_cast<char>(triple >> 8 & 0xff));
    if (pad < 1) out.push_back(static_cast<char>(triple & 0xff));
  }
  return out;
}

std::string base64_text(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // The last group may hold one or two bytes; the missing ones count as zero bits and show as
    // padding, so "Ma" becomes "TWE=".
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    unsigned triple = static_cast<unsigned char>(bytes[i]) << 16;
    if (n > 1) triple |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (n > 2) triple |= static_cast<unsigned char>(bytes[i + 2]);
    out.push_back(kBase64[triple >> 18 & 63]);
    out.push_back(kBase64[triple >> 12 & 63]);
    out.push_back(n > 1 ? kBase64[triple >> 6 & 63] : '=');
    out.push_back(n > 2 ? kBase64[triple & 63] : '=');
  }
  return out;
}

namespace detail {

// Lengths below 128 take one byte. Longer ones take a byte 0x80 plus the number of length bytes,
// then the length, highest byte first: 200 is 81 C8, 300 is 82 01 2C.
std::string der_field(unsigned char tag, std::string_view content) {
  std::string out;
  out.reserve(content.size() + 6);
  out.push_back(static_cast<char>(tag));
  const std::size_t length = content.size();
  if (length < 0x80) {
    out.push_back(static_cast<char>(length));
  } else {
    std::array<unsigned char, 8> bytes{};
    int count = 0;
    // Collects the length lowest byte first; the loop below writes the bytes in reverse.
    for (std::size_t rest = length; rest > 0; rest >>= 8) bytes[static_cast<std::size_t>(count++)] = rest & 0xff;
    out.push_back(static_cast<char>(0x80 | count));
    while (count > 0) out.push_back(static_cast<char>(bytes[static_cast<std::size_t>(--count)]));
  }
  out += content;
  return out;
}

std::string der_unsigned(std::uint64_t value) {
  std::string out;
  // Runs at least once, so 0 is written as one zero byte and not as empty content, which
  // read_unsigned refuses.
  do {
    out.insert(out.begin(), static_cast<char>(value & 0xff));
    value >>= 8;
  } while (value > 0);
  // A set top bit would read as negative, so 128 becomes 00 80, while 127 stays 7F.
  if (static_cast<unsigned char>(out.front()) & 0x80) out.insert(out.begin(), '\0');
  return out;
}

// Takes one field off the front of `der`. On failure `der` is unchanged. The field's content and
// whole are views into the caller's buffer and copy nothing, so that buffer must outlive them.
std::optional<DerField> next_der_field(std::string_view& der) {
  if (der.size() < 2) return std::nullopt;
  const auto tag = static_cast<unsigned char>(der[0]);
  if ((tag & 0x1f) == 0x1f) return std::nullopt;  // multi-byte tags are not used here
  std::size_t length = static_cast<unsigned char>(der[1]);
  std::size_t header = 2;
  if (length & 0x80) {
    const std::size_t count = length & 0x7f;
    if (count == 0 || count > 4 || der.size() < 2 + count) return std::nullopt;  // indefinite or too long
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | static_cast<unsigned char>(der[2 + i]);
    header += count;
  }
  // The header is known to fit by now, so the subtraction cannot wrap; adding header and length
  // instead could overflow where size_t has 32 bits.
  if (der.size() - header < length) return std::nullopt;
  DerField field{tag, der.substr(header, length), der.substr(0, header + length)};
  der.remove_prefix(header + length);
  return field;
}

}  // namespace detail

}  // namespace pc
