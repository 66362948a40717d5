// The log message a signature module signs when it finishes a transaction,
// rebuilt from what the export keeps of it: one row of transactions_tse.csv,
// the module's row of tse.csv and the register's serial as client id. The
// module signs the DER encoding of the message's fields one after the other,
// without the outer SEQUENCE and without the signature itself, so that is
// what signed_log_bytes gives; a module's TAR export holds the whole
// message, which read_log_message takes apart again.
//
// Times come in several forms: the export writes them as UTC text
// (2024-11-14T05:41:52.000Z), the module signs them in the form its
// TSE_ZEITFORMAT names (seconds since 1970, UTCTime, GeneralizedTime).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// A point in time read from ISO 8601 text: milliseconds since 1970 in UTC
// when the text names its offset (Z, +01:00), else as the local clock read.
struct TimePoint {
  std::int64_t millis = 0;
  bool has_offset = false;
};

// YYYY-MM-DDThh:mm[:ss[.fff...]] with an optional Z or +hh:mm / -hh:mm /
// +hhmm; nothing when the text is not such a time.
std::optional<TimePoint> read_iso_time(std::string_view text);

// The same instant as UTC text with milliseconds: 2024-11-14T05:41:52.000Z.
std::string utc_text(std::int64_t millis);

enum class LogTimeFormat { unix_time, utc_time, utc_time_with_seconds, generalized_time, generalized_time_millis };

// By its TSE_ZEITFORMAT name; nothing for a name not covered.
std::optional<LogTimeFormat> log_time_format(std::string_view name);

// A signature algorithm the check can verify: its name in TSE_SIG_ALGO,
// the hash (an OpenSSL digest name) and the content of its OID.
struct SignatureAlgorithm {
  std::string_view name;
  std::string_view digest;
  std::string oid;  // DER content bytes, without tag and length
};

// ecdsa-plain-SHA224 ... SHA512 and SHA3-224 ... SHA3-512; nothing for
// another name (the Schnorr variants ecsdsa-plain-* among them).
std::optional<SignatureAlgorithm> signature_algorithm(std::string_view name);

// The fields of a finished transaction's log message.
struct LogMessage {
  int version = 2;  // 3 writes finishTransaction and signatureCreationTime
  std::string operation = "FinishTransaction";
  std::string client_id;
  std::string process_data;
  std::string process_type;  // empty: absent
  std::uint64_t transaction_number = 0;
  std::string serial;  // the raw bytes of the serial (32 for SHA-256)
  std::string algorithm_oid;
  std::uint64_t signature_counter = 0;
  std::string log_time;   // the complete DER field (tag, length, value)
  std::string signature;  // only in a TAR export's message
};

// The DER field of a log time in `format`; `with_seconds` false writes a
// UTCTime without its seconds, as some modules sign utcTime.
std::string log_time_field(std::int64_t millis, LogTimeFormat format, bool with_seconds = true);

// What the module signed: the DER fields of the message up to the log time.
std::string signed_log_bytes(const LogMessage& message);

// The whole message as a module's export stores it (an outer SEQUENCE with
// the signature as last field).
std::string log_message_der(const LogMessage& message);

// A module's stored message taken apart: its fields, the bytes it signed,
// and the log time as milliseconds (when it is one of the covered forms).
struct ReadLogMessage {
  LogMessage message;
  std::string signed_bytes;
  std::optional<std::int64_t> log_millis;
};
std::optional<ReadLogMessage> read_log_message(std::string_view der);

// Hexadecimal text (either case) as bytes; nothing when it is not.
std::optional<std::string> hex_bytes(std::string_view hex);
std::string hex_text(std::string_view bytes);  // lower case

// Base64 (with padding, no line breaks) as bytes; nothing when it is not.
std::optional<std::string> base64_bytes(std::string_view text);
std::string base64_text(std::string_view bytes);

namespace detail {

// DER: a tag, its length in short or long form, the content.
std::string der_field(unsigned char tag, std::string_view content);
// INTEGER content: minimal two's complement of a non-negative number.
std::string der_unsigned(std::uint64_t value);

// One field read from DER: its tag, its content, and where the next begins.
struct DerField {
  unsigned char tag = 0;
  std::string_view content;
  std::string_view whole;  // tag and length included
};
// The first field of `der`, and `der` moved past it; nothing when the bytes
// do not hold a complete field of definite length.
std::optional<DerField> next_der_field(std::string_view& der);

}  // namespace detail

}  // namespace pc
