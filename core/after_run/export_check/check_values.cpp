/*
 * Judges one row of an export file at a time, cell by cell, and reports what breaks the table's
 * rules as findings in German or English. The constructor pairs each header column with the
 * table's rule at the same position, so the header should have passed header_fits first; otherwise
 * a rule would meet another column's cells. For each row, check first judges the filled cells by
 * type and then by content, and names empty mandatory ones. check_conditions then applies the
 * rules that need several cells of the row. Nothing is remembered between rows except the counters
 * in ClassicSightings, which take the place of findings where the profile is not strict.
 */
#include "after_run/export_check/check_values.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "after_run/export_check/country_codes_bytes.h"
#include "after_run/export_check/currency_codes_bytes.h"
#include "fileset/csv_table.h"
#include "fileset/file_columns.h"
#include "fileset/vat_keys.h"

namespace pc::detail {

namespace {

using List = std::span<const std::string_view>;

// What the default output writes as the price-finding TYP.
constexpr std::string_view kClassicPriceTyp[] = {"base", "extra"};

// What the conditions of the table read in their row.
constexpr ColumnHandle kReceiptType = column_in("BON_TYP", {OutFile::transactions});
constexpr ColumnHandle kReferenceType = column_in("REF_TYP", {OutFile::references});
constexpr ColumnHandle kSignatureError = column_in("TSE_TA_FEHLER", {OutFile::transactions_tse});
constexpr ColumnHandle kRateKey = column_in("UST_SCHLUESSEL", {OutFile::vat});

// The column each condition reads, to make sure at the start of a file
// that it is there.
const ColumnHandle* read_by(Condition condition) {
  // Must stay in step with holds: a condition that reads a named column there needs its handle
  // here, or the constructor cannot notice that the file lacks it. customer_recorded and
  // tax_number_or_vat_id find their columns through the rules themselves, so they fall to the
  // default.
  switch (condition) {
    case Condition::other_receipt: return &kReceiptType;
    case Condition::reference_to_receipt:
    case Condition::other_external_reference: return &kReferenceType;
    case Condition::signature_without_error: return &kSignatureError;
    default: return nullptr;
  }
}

// Entries must be lower case, because is_placeholder lowers the value before it compares. An entry
// longer than nine characters would also need a higher length limit there.
constexpr std::string_view kPlaceholders[] = {"none", "null", "nil", "nan", "undefined", "keine", "n/a"};

bool in(List list, std::string_view value) { return std::find(list.begin(), list.end(), value) != list.end(); }

std::string joined(List list) {
  std::string out;
  for (auto v : list) out += (out.empty() ? "" : ", ") + std::string(v);
  return out;
}

// Plain comparisons do not depend on the locale and take bytes above 0x7F, which may be negative
// as char and which std::isdigit must not be given.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// The set holds views into `text`, so the text must outlive it. Empty lines and lines starting
// with # are skipped; other lines go in whole, without trimming, and a repeated code is kept once.
std::unordered_set<std::string_view> code_list(std::string_view text) {
  std::unordered_set<std::string_view> codes;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!line.empty() && line.front() != '#') codes.insert(line);
    // The last line may lack a line break. Leaving here matters, since npos + 1 wraps to 0 and
    // remove_prefix would then take nothing off, so the loop would never end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return codes;
}

const std::unordered_set<std::string_view>& countries() {
  // Built at the first call and kept until the program ends, so the text is split only once
  // however many cells are looked up.
  static const auto codes = code_list(embedded::k_country_codes);
  return codes;
}
const std::unordered_set<std::string_view>& currencies() {
  static const auto codes = code_list(embedded::k_currency_codes);
  return codes;
}

// `count` digits from `pos` as a number between `low` and `high`.
bool field(std::string_view s, std::size_t pos, std::size_t count, int low, int high) {
  // A field that runs past the end is no match rather than an error. Callers ask for at most four
  // digits, so the value cannot overflow an int.
  if (pos + count > s.size()) return false;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!is_digit(s[i])) return false;
    value = value * 10 + (s[i] - '0');
  }
  return value >= low && value <= high;
}

bool valid_day(std::string_view s) {
  // The order matters: the length is settled before any character is indexed, and the digits and
  // ranges of year and month before they are converted below. Without that, stoi could throw and
  // month - 1 could fall outside kDays.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !field(s, 0, 4, 1, 9999) || !field(s, 5, 2, 1, 12)) return false;
  const int year = std::stoi(std::string(s.substr(0, 4)));
  const int month = std::stoi(std::string(s.substr(5, 2)));
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Years divisible by 100 are leap years only when 400 divides them too: 2000-02-29 is accepted,
  // while for 1900 February ends at 28 and 1900-02-29 is refused.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return field(s, 8, 2, 1, kDays[month - 1] + (month == 2 && leap ? 1 : 0));
}

// YYYY-MM-DDThh:mm:ss, a fraction of a second, then Z or an offset; with
// `utc`, the time must end in Z.
bool valid_timestamp(std::string_view s, bool utc) {
  // The 19 characters up to the seconds are fixed, and the length test comes first so that every
  // index below exists. Seconds run to 60 to let a leap second through.
  if (s.size() < 19 || !valid_day(s.substr(0, 10)) || s[10] != 'T' || !field(s, 11, 2, 0, 23) || s[13] != ':' ||
      !field(s, 14, 2, 0, 59) || s[16] != ':' || !field(s, 17, 2, 0, 60))
    return false;
  std::size_t pos = 19;
  // The fraction may have any number of digits, but a point needs at least one: "12:00:00.5Z"
  // passes and "12:00:00.Z" does not.
  if (pos < s.size() && s[pos] == '.') {
    const std::size_t digits_from = ++pos;
    while (pos < s.size() && is_digit(s[pos])) ++pos;
    if (pos == digits_from) return false;
  }
  const std::string_view zone = s.substr(pos);
  // Z satisfies both forms. After it, `utc` refuses whatever is left, even +00:00; without `utc`,
  // a time that ends here with no zone passes, and so does an offset such as +02:00.
  if (zone == "Z") return true;
  if (utc) return false;
  if (zone.empty()) return true;
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && field(zone, 1, 2, 0, 23) && zone[3] == ':' &&
         field(zone, 4, 2, 0, 59);
}

bool valid_vat_id(std::string_view s) {
  // Two capital letters and 1 to 13 further characters make 3 to 15 in all. The letters are not
  // looked up in the country list; only the shape is judged.
  if (s.size() < 3 || s.size() > 15 || !is_upper(s[0]) || !is_upper(s[1])) return false;
  return std::all_of(s.begin() + 2, s.end(), [](char c) {
    return is_digit(c) || is_upper(c) || (c >= 'a' && c <= 'z') || c == '+' || c == '*';
  });
}

bool is_hex(std::string_view s) {
  // The test for empty is needed because all_of is true for an empty range. The length is left
  // open, so an odd number of digits passes.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

// Keys 1 to 8 and the historic two-digit keys name rates; 9 to 999 are
// otherwise kept for later versions of the format; from 1000 the operator
// defines them.
bool reserved_vat_key(long long key) { return key < 1000 && !defined_vat_key(key); }

// Every rate a key has stood for, oldest first, each once.
std::vector<std::string_view> rates_of_key(int key) {
  std::vector<std::string_view> rates;
  // A key can have several rows in the table, and the same rate may recur among them. An empty
  // result means that the table knows no rate for the key, which check_rate takes as nothing to
  // compare.
  for (const auto& row : vat_key_rates())
    if (row.key == key && std::find(rates.begin(), rates.end(), row.rate) == rates.end()) rates.push_back(row.rate);
  return rates;
}

// The first control character other than tab and line breaks (the CSV
// quotes those), C1 controls included; npos when there is none.
std::size_t control_character(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Without the cast, bytes above 0x7F could be negative and count as smaller than 0x20, so
    // every umlaut would be reported.
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) return i;
    // In UTF-8 the C1 controls U+0080 to U+009F are the byte 0xC2 followed by 0x80 to 0x9F. The
    // second byte decides: C2 85 is a control character, C2 A0 is a no-break space and passes. The
    // position returned is that of the 0xC2.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9F)
      return i;
  }
  return std::string_view::npos;
}

bool is_placeholder(std::string_view s) {
  // This also spares long texts the copy and the lowering below.
  if (s.size() > 9) return false;  // longer than any placeholder
  std::string lower(s);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return in(kPlaceholders, lower);
}

// A whole number without grouping, as digits; empty when it is not one.
std::string whole_digits(std::string_view value, bool& negative) {
  // Takes the sign off and drops the grouping points: "-1.234" gives "1234" with `negative` set. A
  // decimal comma would stay in the result, so callers pass only values without decimals.
  negative = !value.empty() && value.front() == '-';
  if (negative) value.remove_prefix(1);
  std::string digits;
  for (char c : value)
    if (c != '.') digits.push_back(c);
  return digits;
}

}  // namespace

bool header_fits(const OutFileSpec& spec, const std::vector<std::string>& header) {
  // Too few columns are refused before the loop indexes the header by the table's positions. Names
  // must then agree exactly and in order.
  if (header.size() < spec.columns.size()) return false;
  for (std::size_t i = 0; i < spec.columns.size(); ++i)
    if (header[i] != spec.columns[i].name) return false;
  if (header.size() > spec.columns.size() && spec.id != OutFile::tse) return false;
  // Numbering goes on where the table's certificate columns stop: the first appended column has i
  // equal to spec.columns.size() and so gets number kTableCertificateColumns + 1, the next one
  // more. A gap or a swap in the appended names fails.
  for (std::size_t i = spec.columns.size(); i < header.size(); ++i)
    if (header[i] != certificate_column_name(kTableCertificateColumns + 1 + i - spec.columns.size())) return false;
  return true;
}

// Every finding's words in both languages; the checks below name an entry
// and its figures.
class ValueWording {
 public:
  // The language is fixed for the life of the object; the constructor of Impl takes it from the
  // sink.
  explicit ValueWording(bool german) : german_(german) {}

  std::string mandatory_empty() const { return say("mandatory field is empty", "Pflichtfeld ist leer"); }
  std::string too_long(std::size_t length, int allowed) const {
    return say(std::to_string(length) + " characters, at most " + std::to_string(allowed) + " allowed",
               std::to_string(length) + " Zeichen, höchstens " + std::to_string(allowed) + " erlaubt");
  }
  std::string control_character(const std::string& code) const {
    return say("control character (byte " + code + ") in a text", "Steuerzeichen (Byte " + code + ") im Text");
  }
  std::string placeholder_for_id() const {
    return say("a placeholder where an id or name is mandatory",
               "Platzhalter, wo eine Kennung oder ein Name Pflicht ist");
  }
  std::string not_a_number() const {
    return say("not a number in German form (1234,56)", "keine Zahl in deutscher Schreibweise (1234,56)");
  }
  std::string too_many_decimals(int found, int allowed) const {
    return say(std::to_string(found) + " decimals, at most " + std::to_string(allowed) + " allowed",
               std::to_string(found) + " Nachkommastellen, höchstens " + std::to_string(allowed) + " erlaubt");
  }
  std::string not_whole() const { return say("not a whole number", "keine ganze Zahl"); }
  std::string grouping() const { return say("digit grouping in a number", "Tausenderpunkte in einer Zahl"); }
  std::string too_big() const { return say("does not fit in 64 bits", "passt nicht in 64 Bit"); }
  std::string negative() const { return say("negative", "negativ"); }
  std::string below_one() const { return say("must be 1 or more", "muss 1 oder mehr sein"); }
  std::string reserved_key() const {
    return say("a VAT key the format keeps for later use", "ein für später vorbehaltener USt-Schlüssel");
  }
  std::string not_utc_time() const {
    return say("not a UTC time (YYYY-MM-DDThh:mm:ss.fffZ)", "keine UTC-Zeit (JJJJ-MM-TTThh:mm:ss.fffZ)");
  }
  std::string not_iso_time() const {
    return say("not an ISO 8601 time (YYYY-MM-DDThh:mm:ss with offset)",
               "keine ISO-8601-Zeit (JJJJ-MM-TTThh:mm:ss mit Versatz)");
  }
  std::string not_a_day() const { return say("not a day (YYYY-MM-DD)", "kein Tag (JJJJ-MM-TT)"); }
  std::string not_a_country() const {
    return say("not an ISO 3166 three-letter country code", "kein dreibuchstabiger Ländercode nach ISO 3166");
  }
  std::string not_a_currency() const { return say("not an ISO 4217 currency code", "kein Währungscode nach ISO 4217"); }
  std::string placeholder_vat_id() const {
    return say("a placeholder, not a VAT id", "ein Platzhalter, keine USt-IdNr.");
  }
  std::string not_a_vat_id() const {
    return say("not a VAT id (two letters, then up to 13 characters)",
               "keine USt-IdNr. (zwei Buchstaben, dann bis zu 13 Zeichen)");
  }
  std::string not_hex_serial() const {
    return say("not hexadecimal (the hash of the module's public key)",
               "nicht hexadezimal (Hashwert des öffentlichen Schlüssels)");
  }
  std::string not_in_list(const std::string& values) const {
    return say("not one of: " + values, "nicht eines von: " + values);
  }
  std::string placeholder_tax_number() const {
    return say("a placeholder where a tax number stands", "Platzhalter, wo eine Steuernummer steht");
  }
  std::string no_tax_number() const {
    return say("neither a tax number nor a VAT id", "weder Steuernummer noch USt-IdNr.");
  }
  std::string rate_of_key(const std::string& key, const std::string& rates) const {
    return say("VAT key " + key + " stands for " + rates, "USt-Schlüssel " + key + " steht für " + rates);
  }

 private:
  // Callers often pass views of temporary strings, so the chosen text is copied into a string of
  // its own before those temporaries go.
  std::string say(std::string_view english, std::string_view german) const {
    return std::string(german_ ? german : english);
  }
  bool german_;
};

struct ValueChecks::Impl {
  // A column of the header with the table's rules for it; a certificate
  // column beyond the table's has only its type.
  struct ColumnCheck {
    std::string name;
    Column rule;
  };

  // The spec, the sink and the sightings are held by reference and must outlive the checks.
  const OutFileSpec& spec;
  bool strict;
  FindingSink& sink;
  ClassicSightings& sightings;
  ValueWording say;
  // In header order, so one index names a column here and its cell in a row.
  std::vector<ColumnCheck> columns;

  Impl(const OutFileSpec& s, const std::vector<std::string>& header, bool strict_profile, FindingSink& findings,
       ClassicSightings& seen)
      : spec(s), strict(strict_profile), sink(findings), sightings(seen), say(findings.german()) {
    for (std::size_t i = 0; i < header.size(); ++i) {
      ColumnCheck column{header[i], i < spec.columns.size() ? spec.columns[i] : Column{{}, certificate_column_type()}};
      // Stops at the start of a file when the table ties a condition to a column this file does
      // not have. Without this, cell would return an empty string for every row and the condition
      // would be judged on it in silence.
      if (const ColumnHandle* read = read_by(column.rule.condition); read && !read->in(spec.id))
        throw std::logic_error(std::string(spec.name) + ": a condition reads a column the file lacks");
      columns.push_back(std::move(column));
    }
  }

  void add(Rule rule, std::size_t line, std::string_view column, std::string_view value, std::string problem) {
    sink.add(rule, spec.name, line, column, value, std::move(problem));
  }

  void check(std::size_t line, const std::vector<std::string>& cells) {
    // Cells beyond the header and columns beyond the row's end are passed over here; a missing
    // cell, unlike an empty one, gives no finding.
    for (std::size_t i = 0; i < columns.size() && i < cells.size(); ++i) {
      const ColumnCheck& column = columns[i];
      const std::string& value = cells[i];
      // An empty cell is judged only for being mandatory. Skipping the rest keeps an empty
      // optional date or number from being reported for its form.
      if (value.empty()) {
        if (column.rule.mandatory) missing(line, column.name);
        continue;
      }
      // Form and content are judged independently, so one cell can give several findings.
      if (column.rule.type.kind == ColumnType::Kind::alphanumeric) check_text(line, column, value);
      else check_number(line, column, value);
      check_content(line, column, value);
    }
    check_conditions(line, cells);
  }

  const std::string& cell(const std::vector<std::string>& cells, const ColumnHandle& handle) const {
    // Static because a reference to it is returned. A column the file lacks and a cell the row
    // lacks both read as empty, which signature_without_error takes to mean that no error was
    // recorded.
    static const std::string kNone;
    return handle.in(spec.id) && handle.at(spec.id) < cells.size() ? cells[handle.at(spec.id)] : kNone;
  }

  void missing(std::size_t line, std::string_view column) {
    add(Rule::mandatory, line, column, "", say.mandatory_empty());
  }

  void check_text(std::size_t line, const ColumnCheck& column, const std::string& value) {
    const std::size_t length = character_count(value);
    if (length > static_cast<std::size_t>(column.rule.type.max_length))
      add(Rule::text_length, line, column.name, value, say.too_long(length, column.rule.type.max_length));
    // Only the first control character of a cell is named, by its byte in hexadecimal; for a C1
    // control that is the leading byte, C2.
    if (const auto at_byte = control_character(value); at_byte != std::string_view::npos) {
      char code[8];
      std::snprintf(code, sizeof code, "%02X", static_cast<unsigned char>(value[at_byte]));
      add(Rule::control_character, line, column.name, value, say.control_character(code));
    }
    // Only columns that are mandatory in every row are judged here. Those mandatory under a
    // condition are left to required, so that a placeholder is not named twice.
    if (column.rule.mandatory && column.rule.names_an_id_or_name() && is_placeholder(value))
      add(Rule::placeholder, line, column.name, value, say.placeholder_for_id());
  }

  void check_number(std::size_t line, const ColumnCheck& column, const std::string& value) {
    const ColumnType& type = column.rule.type;
    const int decimals = german_decimals(value);
    // The checks below rely on a well-formed number, so a value that is none gets this one finding
    // and no more from this method.
    if (decimals < 0) {
      add(Rule::number_form, line, column.name, value, say.not_a_number());
      return;
    }
    if (decimals > type.accuracy)
      add(Rule::number_decimals, line, column.name, value,
          type.has_accuracy ? say.too_many_decimals(decimals, type.accuracy) : say.not_whole());
    // The form has been accepted by now, so a point can only be digit grouping. The strict profile
    // reports each such number; otherwise they are only counted.
    if (value.find('.') != std::string::npos) {
      if (strict) add(Rule::number_grouping, line, column.name, value, say.grouping());
      else ++sightings.grouped_numbers;
    }
    // Only whole numbers without decimals may go on. With "12,5" the conversion in check_range
    // would stop at the comma and the value would be called too big for 64 bits.
    if (!type.has_accuracy && decimals == 0) check_range(line, column, value);
  }

  void check_range(std::size_t line, const ColumnCheck& column, const std::string& value) {
    bool negative = false;
    const std::string digits = whole_digits(value, negative);
    long long number = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Conversion fails on overflow, so 9.223.372.036.854.775.808, one more than the largest value,
    // does not fit. The sign is already off, so a number that far below zero is reported as too
    // big, not as negative.
    const bool fits = ec == std::errc() && end == digits.data() + digits.size();
    std::string why;
    // At most one reason is given, and the size comes first because `number` means nothing when
    // the conversion failed. "-0" is not negative, but it is still below one where the column must
    // be positive.
    if (!fits) why = say.too_big();
    else if (negative && number != 0) why = say.negative();
    else if (column.rule.positive && number == 0) why = say.below_one();
    // The key is looked at only once the number has passed the range, so a negative key is named
    // as negative and not as reserved. Zero is refused as a key even where the column does not ask
    // for a positive number.
    if (!why.empty()) add(Rule::number_range, line, column.name, value, std::move(why));
    else if (column.rule.content == Content::vat_key && (number == 0 || reserved_vat_key(number)))
      add(Rule::vat_key_reserved, line, column.name, value, say.reserved_key());
  }

  void check_content(std::size_t line, const ColumnCheck& column, const std::string& value) {
    check_content_as(line, column, value, column.rule.content);
  }

  void check_content_as(std::size_t line, const ColumnCheck& column, const std::string& value, Content content) {
    switch (content) {
      case Content::free:
      case Content::vat_key:
      case Content::vat_rate: return;  // the rate: with its row's key, in check_conditions
      case Content::list: return check_list(line, column, value);
      case Content::timestamp:
      case Content::utc_timestamp:
        if (!valid_timestamp(value, content == Content::utc_timestamp))
          add(Rule::date_time_form, line, column.name, value,
              content == Content::utc_timestamp ? say.not_utc_time() : say.not_iso_time());
        return;
      case Content::day_or_timestamp:
        // Whatever is not a valid day is judged as a timestamp, and the message follows from that:
        // 2024-02-30 fails as a day, is too short for a timestamp and is reported as no ISO 8601
        // time. The content passed on differs, so this goes one level deep.
        if (value.size() != 10 || !valid_day(value)) check_content_as(line, column, value, Content::timestamp);
        return;
      case Content::day:
        if (!valid_day(value)) add(Rule::date_time_form, line, column.name, value, say.not_a_day());
        return;
      case Content::country:
        if (!countries().count(value)) add(Rule::country_code, line, column.name, value, say.not_a_country());
        return;
      case Content::currency:
        if (!currencies().count(value)) add(Rule::currency_code, line, column.name, value, say.not_a_currency());
        return;
      case Content::vat_id:
        // "KEINE" has the shape of an id; it says the company has none.
        if (is_placeholder(value)) add(Rule::vat_id_form, line, column.name, value, say.placeholder_vat_id());
        else if (!valid_vat_id(value)) add(Rule::vat_id_form, line, column.name, value, say.not_a_vat_id());
        return;
      case Content::tse_serial:
        if (!is_hex(value)) add(Rule::tse_serial_form, line, column.name, value, say.not_hex_serial());
        return;
    }
  }

  void check_list(std::size_t line, const ColumnCheck& column, const std::string& value) {
    if (in(column.rule.list, value)) return;
    // Compares the address of the list, not its entries: only a column whose rule points to
    // kPriceTypes itself may hold "base" or "extra" outside the strict profile. Another list with
    // equal entries gets no such allowance.
    if (column.rule.list.data() == std::data(columns::kPriceTypes) && !strict && in(kClassicPriceTyp, value)) {
      ++sightings.price_types;
      return;
    }
    add(Rule::value_list, line, column.name, value, say.not_in_list(joined(column.rule.list)));
  }

  bool holds(Condition condition, const std::vector<std::string>& cells) const {
    // tax_number_or_vat_id gives false here because it concerns a pair of columns, which
    // check_conditions hands to one_of.
    switch (condition) {
      case Condition::other_receipt: return cell(cells, kReceiptType) == "AVSonstige";
      case Condition::customer_recorded: return customer_recorded(cells);
      case Condition::reference_to_receipt: return cell(cells, kReferenceType) == "Transaktion";
      case Condition::other_external_reference: return cell(cells, kReferenceType) == "ExterneSonstige";
      case Condition::signature_without_error: return cell(cells, kSignatureError).empty();
      default: return false;
    }
  }

  // Mandatory fields that depend on other fields of the row, then the
  // rules that read two fields of it.
  void check_conditions(std::size_t line, const std::vector<std::string>& cells) {
    // The pair is collected in table order, and one_of takes the first as the tax number and the
    // second as the VAT id. Swapping the two in the table would swap their treatment.
    std::vector<std::size_t> tax_columns;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const Column& rule = columns[i].rule;
      if (rule.condition == Condition::tax_number_or_vat_id) tax_columns.push_back(i);
      else if (rule.condition != Condition::none && holds(rule.condition, cells)) required(line, cells, i);
    }
    if (tax_columns.size() == 2) one_of(line, cells, tax_columns[0], tax_columns[1]);
    for (std::size_t i = 0; i < columns.size() && i < cells.size(); ++i)
      if (columns[i].rule.content == Content::vat_rate) check_rate(line, cells, i);
  }

  void required(std::size_t line, const std::vector<std::string>& cells, std::size_t i) {
    // A cell the row does not have is passed over, as in check.
    if (i >= cells.size()) return;
    const ColumnCheck& column = columns[i];
    const std::string& value = cells[i];
    // The condition is known to hold by now. Both branches leave out columns that are mandatory
    // anyway, since check and check_text have judged those.
    if (value.empty()) {
      if (!column.rule.mandatory) missing(line, column.name);  // a mandatory column was named already
    } else if (!column.rule.mandatory && column.rule.names_an_id_or_name() && is_placeholder(value)) {
      add(Rule::placeholder, line, column.name, value, say.placeholder_for_id());
    }
  }

  // A placeholder ("KEINE", "None") is how a missing number often arrives:
  // it counts as empty, and in the tax number it is named as well (the VAT
  // id's own check names it there).
  void one_of(std::size_t line, const std::vector<std::string>& cells, std::size_t tax_number, std::size_t vat_id) {
    static const std::string kNone;
    const std::string& number = tax_number < cells.size() ? cells[tax_number] : kNone;
    const std::string& id = vat_id < cells.size() ? cells[vat_id] : kNone;
    const std::string& number_name = columns[tax_number].name;
    if (is_placeholder(number)) add(Rule::placeholder, line, number_name, number, say.placeholder_tax_number());
    // With "KEINE" as tax number and a real VAT id, only the placeholder is named. With "KEINE"
    // and an empty id, the row gets a second finding for the missing pair, which shows "KEINE / "
    // as its value. When both are empty, the value shown is empty as well.
    const auto given = [](const std::string& value) { return !value.empty() && !is_placeholder(value); };
    if (given(number) || given(id)) return;
    add(Rule::mandatory, line, number_name + " / " + columns[vat_id].name,
        number.empty() && id.empty() ? std::string() : number + " / " + id, say.no_tax_number());
  }

  bool customer_recorded(const std::vector<std::string>& cells) const {
    // One filled cell about the customer is enough to make every column with this condition
    // required in the row. A placeholder counts as filled here.
    for (std::size_t i = 0; i < columns.size() && i < cells.size(); ++i)
      if (columns[i].rule.about_customer && !cells[i].empty()) return true;
    return false;
  }

  void check_rate(std::size_t line, const std::vector<std::string>& cells, std::size_t at) {
    const std::string& key_text = cell(cells, kRateKey);
    const std::string& rate = cells[at];
    int key = 0;
    // A key that is empty or does not start with a number leaves nothing to look up; its form is
    // the business of the key column's own check. The same happens in a file other than vat.csv,
    // where cell finds no key column.
    if (std::from_chars(key_text.data(), key_text.data() + key_text.size(), key).ec != std::errc()) return;
    const auto rates = rates_of_key(key);
    // Rates are compared as text, so the cell must be written just as in the table. A key may
    // match any rate it has stood for, whatever the date, and a key without rates in the table is
    // accepted with any rate.
    if (!rates.empty() && !rate.empty() && std::find(rates.begin(), rates.end(), rate) == rates.end())
      add(Rule::vat_rate, line, columns[at].name, rate,
          say.rate_of_key(key_text, joined({rates.begin(), rates.size()})));
  }
};

ValueChecks::ValueChecks(const OutFileSpec& spec, const std::vector<std::string>& header, bool strict,
                         FindingSink& sink, ClassicSightings& sightings)
    : impl_(std::make_unique<Impl>(spec, header, strict, sink, sightings)) {}

// Defined here, where Impl is complete: the header only declares it, and unique_ptr cannot delete
// an incomplete type.
ValueChecks::~ValueChecks() = default;

void ValueChecks::check(std::size_t line, const std::vector<std::string>& cells) { impl_->check(line, cells); }

}  // namespace pc::detail
