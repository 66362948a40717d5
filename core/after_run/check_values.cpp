/*
 * Checks the cells of one CSV file row by row, without looking at other rows or files, and reports
 * what breaks a rule to a FindingSink. The tables at the top tie column names to value lists, date
 * forms, code lists and mandatory fields. ValueChecks::Impl resolves them once per header column
 * when it is built, so a row is then checked by cell position. Each filled cell passes a text or
 * number test chosen by its column type and then a content test; conditions that span several
 * cells of the row come last. Deviations that the default output itself writes are counted in
 * ClassicSightings unless the strict profile is on.
 */
#include "after_run/check_values.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <span>
#include <string_view>
#include <unordered_set>

#include "after_run/country_codes_bytes.h"
#include "after_run/currency_codes_bytes.h"
#include "fileset/csv_table.h"
#include "fileset/vat_keys.h"

namespace pc::detail {

namespace {

using List = std::span<const std::string_view>;

constexpr std::string_view kBonTyp[] = {"Beleg",          "AVTransfer",  "AVBestellung", "AVTraining", "AVBelegstorno",
                                        "AVBelegabbruch", "AVSachbezug", "AVSonstige",   "AVRechnung"};
constexpr std::string_view kGvTyp[] = {"Umsatz",
                                       "Pfand",
                                       "PfandRueckzahlung",
                                       "Rabatt",
                                       "Aufschlag",
                                       "ZuschussEcht",
                                       "ZuschussUnecht",
                                       "TrinkgeldAG",
                                       "TrinkgeldAN",
                                       "EinzweckgutscheinKauf",
                                       "EinzweckgutscheinEinloesung",
                                       "MehrzweckgutscheinKauf",
                                       "MehrzweckgutscheinEinloesung",
                                       "Forderungsentstehung",
                                       "Forderungsaufloesung",
                                       "Anzahlungseinstellung",
                                       "Anzahlungsaufloesung",
                                       "Anfangsbestand",
                                       "Privatentnahme",
                                       "Privateinlage",
                                       "Geldtransit",
                                       "Lohnzahlung",
                                       "Einzahlung",
                                       "Auszahlung",
                                       "DifferenzSollIst"};
constexpr std::string_view kZahlartTyp[] = {
    "Bar", "Unbar", "Keine", "ECKarte", "Kreditkarte", "ElZahlungsdienstleister", "Guthabenkarte"};
constexpr std::string_view kRefTyp[] = {"Transaktion", "ExterneRechnung", "ExternerLieferschein", "ExterneSonstige"};
// The German words are accepted beside the English ones.
constexpr std::string_view kPriceTyp[] = {"base_amount", "discount", "extra_amount",
                                          "Grundpreis",  "Rabatt",   "Zuschlag"};
constexpr std::string_view kSigAlgo[] = {
    "ecdsa-plain-SHA224",    "ecdsa-plain-SHA256",    "ecdsa-plain-SHA384",    "ecdsa-plain-SHA512",
    "ecdsa-plain-SHA3-224",  "ecdsa-plain-SHA3-256",  "ecdsa-plain-SHA3-384",  "ecdsa-plain-SHA3-512",
    "ecsdsa-plain-SHA224",   "ecsdsa-plain-SHA256",   "ecsdsa-plain-SHA384",   "ecsdsa-plain-SHA512",
    "ecsdsa-plain-SHA3-224", "ecsdsa-plain-SHA3-256", "ecsdsa-plain-SHA3-384", "ecsdsa-plain-SHA3-512"};
constexpr std::string_view kTimeFormat[] = {"unixTime", "utcTime", "utcTimeWithSeconds", "generalizedTime",
                                            "generalizedTimeWithMilliseconds"};
constexpr std::string_view kPdEncoding[] = {"UTF-8", "ASCII"};
constexpr std::string_view kProcessType[] = {"Kassenbeleg-V1", "Bestellung-V1", "SonstigerVorgang"};
constexpr std::string_view kFlag[] = {"0", "1"};
// What the default output writes as the price-finding TYP.
constexpr std::string_view kClassicPriceTyp[] = {"base", "extra"};

// Selects the test that check_content_as runs on a filled cell. Two values get no test there: free
// has no rule beyond its column type, and vat_key is judged as a number in check_range.
enum class Content {
  free,
  list,
  timestamp,
  utc_timestamp,
  day,
  day_or_timestamp,
  country,
  currency,
  vat_id,
  tse_serial,
  vat_key
};

// The list is read only when content is Content::list; for the other kinds it stays empty.
struct ContentRule {
  std::string_view column;
  Content content;
  List list = {};
};

// A rule is found by column name alone, whichever file the column stands in, so a file that reuses
// a name such as TYP or LAND gets the same test. A column without an entry stays Content::free.
constexpr ContentRule kContentRules[] = {
    {"BON_TYP", Content::list, kBonTyp},
    {"GV_TYP", Content::list, kGvTyp},
    {"ZAHLART_TYP", Content::list, kZahlartTyp},
    {"REF_TYP", Content::list, kRefTyp},
    {"TYP", Content::list, kPriceTyp},
    {"TSE_SIG_ALGO", Content::list, kSigAlgo},
    {"TSE_ZEITFORMAT", Content::list, kTimeFormat},
    {"TSE_PD_ENCODING", Content::list, kPdEncoding},
    {"TSE_TA_VORGANGSART", Content::list, kProcessType},
    {"KEINE_UST_ZUORDNUNG", Content::list, kFlag},
    {"BON_STORNO", Content::list, kFlag},
    {"INHAUS", Content::list, kFlag},
    {"P_STORNO", Content::list, kFlag},
    {"Z_ERSTELLUNG", Content::timestamp},
    {"BON_START", Content::timestamp},
    {"BON_ENDE", Content::timestamp},
    {"REF_DATUM", Content::day_or_timestamp},
    {"TSE_TA_START", Content::utc_timestamp},
    {"TSE_TA_ENDE", Content::utc_timestamp},
    {"Z_BUCHUNGSTAG", Content::day},
    {"LAND", Content::country},
    {"LOC_LAND", Content::country},
    {"AGENTUR_LAND", Content::country},
    {"KUNDE_LAND", Content::country},
    {"KASSE_BASISWAEH_CODE", Content::currency},
    {"ZAHLWAEH_CODE", Content::currency},
    {"ZAHLART_WAEH", Content::currency},
    {"USTID", Content::vat_id},
    {"LOC_USTID", Content::vat_id},
    {"AGENTUR_USTID", Content::vat_id},
    {"KUNDE_USTID", Content::vat_id},
    {"TSE_SERIAL", Content::tse_serial},
    {"UST_SCHLUESSEL", Content::vat_key},
    {"ZI_UST_SCHLUESSEL", Content::vat_key},
};

// Mandatory beyond the keys every row carries; conditions are in
// ValueChecks::Impl::check_conditions.
struct MandatoryColumns {
  OutFile file;
  // An initializer_list only refers to its elements. They live as long as kMandatory here because
  // the table is brace-initialised with static storage; filling an entry from a temporary list
  // later would leave it dangling.
  std::initializer_list<std::string_view> columns;
};

// Give each file one entry at most: listed_mandatory decides on the first entry it finds for the
// file and would not see a second one.
const MandatoryColumns kMandatory[] = {
    {OutFile::cashpointclosing,
     {"TAXONOMIE_VERSION", "Z_START_ID", "Z_ENDE_ID", "NAME", "STRASSE", "PLZ", "ORT", "LAND", "Z_SE_ZAHLUNGEN",
      "Z_SE_BARZAHLUNGEN"}},
    {OutFile::location, {"LOC_NAME", "LOC_STRASSE", "LOC_PLZ", "LOC_ORT", "LOC_LAND"}},
    {OutFile::cashregister, {"KASSE_SERIENNR", "KASSE_BASISWAEH_CODE"}},
    {OutFile::slaves, {"TERMINAL_ID", "TERMINAL_SERIENNR"}},
    {OutFile::pa, {"AGENTUR_ID", "AGENTUR_NAME", "AGENTUR_STRASSE", "AGENTUR_PLZ", "AGENTUR_ORT", "AGENTUR_LAND"}},
    {OutFile::tse,
     {"TSE_ID", "TSE_SERIAL", "TSE_SIG_ALGO", "TSE_ZEITFORMAT", "TSE_PD_ENCODING", "TSE_PUBLIC_KEY",
      "TSE_ZERTIFIKAT_I"}},
    {OutFile::vat, {"UST_SCHLUESSEL", "UST_SATZ", "UST_BESCHR"}},
    {OutFile::businesscases, {"GV_TYP", "UST_SCHLUESSEL", "Z_UMS_BRUTTO", "Z_UMS_NETTO", "Z_UST"}},
    {OutFile::payment, {"ZAHLART_TYP", "Z_ZAHLART_BETRAG"}},
    {OutFile::cash_per_currency, {"ZAHLART_WAEH", "ZAHLART_BETRAG_WAEH"}},
    {OutFile::transactions, {"BON_NR", "BON_TYP", "BON_STORNO", "BON_START", "BON_ENDE", "BEDIENER_ID", "UMS_BRUTTO"}},
    {OutFile::transactions_vat, {"UST_SCHLUESSEL", "BON_BRUTTO", "BON_NETTO", "BON_UST"}},
    {OutFile::datapayment, {"ZAHLART_TYP", "ZAHLWAEH_CODE", "BASISWAEH_BETRAG"}},
    {OutFile::lines, {"POS_ZEILE", "ARTIKELTEXT", "GV_TYP"}},
    {OutFile::lines_vat, {"POS_ZEILE", "UST_SCHLUESSEL"}},
    {OutFile::itemamounts, {"POS_ZEILE", "UST_SCHLUESSEL"}},
    {OutFile::subitems, {"POS_ZEILE", "ZI_ART_NR", "ZI_MENGE", "ZI_UST_SCHLUESSEL"}},
    {OutFile::transactions_tse, {"TSE_ID", "TSE_TA_VORGANGSART"}},
    {OutFile::references, {"REF_TYP", "REF_BON_ID"}},
};

// Left empty when the signature module failed (TSE_TA_FEHLER says why).
constexpr std::string_view kSignatureColumns[] = {"TSE_TANR", "TSE_TA_START", "TSE_TA_ENDE", "TSE_TA_SIGZ",
                                                  "TSE_TA_SIG"};

// Keep these in lower case, since is_placeholder lowers the value before it compares. The longest,
// "undefined", has the nine characters that is_placeholder uses as its limit, so a longer word
// needs that limit raised as well.
constexpr std::string_view kPlaceholders[] = {"none", "null", "nil", "nan", "undefined", "keine", "n/a"};

// Compares whole values and minds case: "beleg" is not found in kBonTyp.
bool in(List list, std::string_view value) { return std::find(list.begin(), list.end(), value) != list.end(); }

// The separator goes in front of each item but the first, so kFlag becomes "0, 1".
std::string joined(List list) {
  std::string out;
  for (auto v : list) out += (out.empty() ? "" : ", ") + std::string(v);
  return out;
}

// Plain ASCII ranges rather than std::isdigit, so the locale plays no part and a negative char
// from UTF-8 text is harmless.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Reads one code per line, skipping empty lines and those that begin with '#'. The set holds views
// into the text, which must therefore outlive it. Lines are taken as they stand, so a trailing
// blank or carriage return would become part of the code.
std::unordered_set<std::string_view> code_list(std::string_view text) {
  std::unordered_set<std::string_view> codes;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!line.empty() && line.front() != '#') codes.insert(line);
    // Without this stop, a last line that has no line break would loop for ever: npos + 1 wraps to
    // 0 and nothing would be removed.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return codes;
}

const std::unordered_set<std::string_view>& countries() {
  // Built on the first call and kept until the program ends; the language makes this
  // initialisation safe when several threads arrive at once.
  static const auto codes = code_list(embedded::k_country_codes);
  return codes;
}
const std::unordered_set<std::string_view>& currencies() {
  static const auto codes = code_list(embedded::k_currency_codes);
  return codes;
}

// `count` digits from `pos` as a number between `low` and `high`.
bool field(std::string_view s, std::size_t pos, std::size_t count, int low, int high) {
  // A text that is too short fails here, before a character is read.
  if (pos + count > s.size()) return false;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (!is_digit(s[i])) return false;
    // Callers ask for four digits at most, so the int cannot overflow.
    value = value * 10 + (s[i] - '0');
  }
  return value >= low && value <= high;
}

bool valid_day(std::string_view s) {
  // The order matters. The length is tested before single characters are read, and year and month
  // are proven to be digits before std::stoi sees them. The month is also known to be 1 to 12,
  // which keeps the index into kDays in range.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !field(s, 0, 4, 1, 9999) || !field(s, 5, 2, 1, 12)) return false;
  const int year = std::stoi(std::string(s.substr(0, 4)));
  const int month = std::stoi(std::string(s.substr(5, 2)));
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years are leap years only when 400 divides them: 2000 and 2024 are, 1900 and 2023 are
  // not. So 2024-02-29 passes and 2023-02-29 fails, because February gets its extra day in the
  // upper limit below.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return field(s, 8, 2, 1, kDays[month - 1] + (month == 2 && leap ? 1 : 0));
}

// YYYY-MM-DDThh:mm:ss, a fraction of a second, then Z or an offset; with
// `utc`, the time must end in Z.
bool valid_timestamp(std::string_view s, bool utc) {
  // Nineteen characters reach up to the seconds, so the fixed positions can be read. Seconds may
  // be 60, which admits a leap second.
  if (s.size() < 19 || !valid_day(s.substr(0, 10)) || s[10] != 'T' || !field(s, 11, 2, 0, 23) || s[13] != ':' ||
      !field(s, 14, 2, 0, 59) || s[16] != ':' || !field(s, 17, 2, 0, 60))
    return false;
  std::size_t pos = 19;
  if (pos < s.size() && s[pos] == '.') {
    // Steps over the point and remembers where the digits start. At least one digit must follow,
    // so "12:00:00." is refused; the number of digits has no upper limit.
    const std::size_t digits_from = ++pos;
    while (pos < s.size() && is_digit(s[pos])) ++pos;
    if (pos == digits_from) return false;
  }
  // Whatever is left must be the zone. When the text ends after the seconds, pos equals the size
  // and substr gives an empty view instead of throwing.
  const std::string_view zone = s.substr(pos);
  if (zone == "Z") return true;
  if (utc) return false;
  // A time without a zone, such as 2024-05-01T12:00:00, passes, but only here: with utc set, the
  // line before has refused it already.
  if (zone.empty()) return true;
  // An offset has the form +02:00, with a colon and exactly six characters; "+0200" fails on its
  // length before its parts are read.
  return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && field(zone, 1, 2, 0, 23) && zone[3] == ':' &&
         field(zone, 4, 2, 0, 59);
}

bool valid_vat_id(std::string_view s) {
  // Two capitals and 1 to 13 more characters. Only the shape is tested: DE123456789 passes on its
  // 11 characters, while neither the country prefix nor a check digit is looked at.
  if (s.size() < 3 || s.size() > 15 || !is_upper(s[0]) || !is_upper(s[1])) return false;
  return std::all_of(s.begin() + 2, s.end(), [](char c) {
    return is_digit(c) || is_upper(c) || (c >= 'a' && c <= 'z') || c == '+' || c == '*';
  });
}

bool is_hex(std::string_view s) {
  // The explicit test is needed because all_of is true for an empty range. The length is left
  // open.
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
  // Stays empty for a key the table does not hold, which check_rate takes to mean that there is no
  // rate to compare with.
  std::vector<std::string_view> rates;
  for (const auto& row : vat_key_rates())
    if (row.key == key && std::find(rates.begin(), rates.end(), row.rate) == rates.end()) rates.push_back(row.rate);
  return rates;
}

// The first control character other than tab and line breaks (the CSV
// quotes those), C1 controls included; npos when there is none.
std::size_t control_character(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Made unsigned because char may be signed; bytes from 0x80 on would otherwise be negative and
    // count as less than 0x20.
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c < 0x20 && c != '\t' && c != '\r' && c != '\n') || c == 0x7F) return i;
    // UTF-8 writes the C1 controls U+0080 to U+009F as C2 followed by 80 to 9F. So C2 85 is found,
    // while C2 A0, a no-break space, is ordinary text. The position returned is that of the C2
    // byte.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9F)
      return i;
  }
  return std::string_view::npos;
}

// The whole value has to be the placeholder, in any mix of case: "Keine" counts, "keine Angabe"
// does not. An empty value is no placeholder, so callers test for emptiness separately.
bool is_placeholder(std::string_view s) {
  if (s.size() > 9) return false;  // longer than any placeholder
  std::string lower(s);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return in(kPlaceholders, lower);
}

bool names_an_id_or_name(std::string_view column) {
  static constexpr std::string_view kOthers[] = {"ARTIKELTEXT", "KASSE_SERIENNR", "TERMINAL_SERIENNR", "TSE_SERIAL",
                                                 "ZI_ART_NR"};
  // The underscore in "_ID" is deliberate in its effect: USTID does not match, while TSE_ID does.
  // "NAME" has none and so takes in the bare column NAME as well as LOC_NAME.
  return column.ends_with("_ID") || column.ends_with("NAME") || in(kOthers, column);
}

// A whole number without grouping, as digits; empty when it is not one.
std::string whole_digits(std::string_view value, bool& negative) {
  // Splits off the sign and drops the points: "-1.234" gives "1234" with negative set to true.
  // Other characters are passed through unjudged, so the value must have passed german_decimals
  // with no decimals first, as it has when check_range calls this.
  negative = !value.empty() && value.front() == '-';
  if (negative) value.remove_prefix(1);
  std::string digits;
  for (char c : value)
    if (c != '.') digits.push_back(c);
  return digits;
}

}  // namespace

// Tells whether a header can be read by the positions of the spec: the same names in the same
// order, with nothing missing. Only the tse file may go on after them, and then only with
// certificate columns.
bool header_fits(const OutFileSpec& spec, const std::vector<std::string>& header) {
  if (header.size() < spec.columns.size()) return false;
  for (std::size_t i = 0; i < spec.columns.size(); ++i)
    if (header[i] != spec.columns[i].name) return false;
  if (header.size() > spec.columns.size() && spec.id != OutFile::tse) return false;
  // The extra columns continue the numbering of the certificate columns in the table. The first
  // one, where i equals spec.columns.size(), must bear the name for kTableCertificateColumns + 1,
  // the next one for one more, without gaps.
  for (std::size_t i = spec.columns.size(); i < header.size(); ++i)
    if (header[i] != certificate_column_name(kTableCertificateColumns + 1 + i - spec.columns.size())) return false;
  return true;
}

struct ValueChecks::Impl {
  // The rules for one column of the header, merged from the spec and the tables above. Its index
  // in columns is also the index of its cell in a row.
  struct ColumnCheck {
    std::string name;
    ColumnType type;
    Content content = Content::free;
    List list = {};
    bool mandatory = false;
  };

  // The spec, the sink and the sightings are held by reference, so they must outlive the
  // ValueChecks object.
  const OutFileSpec& spec;
  // Decides on digit grouping and on the price types in kClassicPriceTyp: when true they are
  // findings, when false they are only counted in sightings.
  bool strict;
  FindingSink& sink;
  ClassicSightings& sightings;
  std::vector<ColumnCheck> columns;

  Impl(const OutFileSpec& s, const std::vector<std::string>& header, bool strict_profile, FindingSink& findings,
       ClassicSightings& seen)
      : spec(s), strict(strict_profile), sink(findings), sightings(seen) {
    for (std::size_t i = 0; i < header.size(); ++i) {
      ColumnCheck column;
      column.name = header[i];
      // Columns beyond the spec, which header_fits allows in the tse file, have no type of their
      // own and are taken as text of up to 1000 characters.
      column.type = i < spec.columns.size() ? spec.columns[i].type : ColumnType{ColumnType::Kind::alphanumeric, 1000};
      for (const auto& rule : kContentRules)
        if (rule.column == column.name) {
          // The loop does not stop at a match, so if a name were listed twice in kContentRules its
          // last rule would win.
          column.content = rule.content;
          column.list = rule.list;
        }
      // Mandatory in three ways: the leading closing key columns by position, BON_ID by name in
      // whichever file has it, and the rest through kMandatory. Fields that are needed only
      // because of other cells are left to check_conditions.
      column.mandatory = i < kClosingKeyWidth || column.name == "BON_ID" || listed_mandatory(column.name);
      columns.push_back(std::move(column));
    }
  }

  bool listed_mandatory(std::string_view column) const {
    for (const auto& entry : kMandatory)
      if (entry.file == spec.id)
        return std::find(entry.columns.begin(), entry.columns.end(), column) != entry.columns.end();
    // A file without an entry has no mandatory columns beyond the key columns.
    return false;
  }

  // Gives nothing when the header lacks the name, so callers have to handle an absent column.
  std::optional<std::size_t> at(std::string_view name) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
      if (columns[i].name == name) return i;
    return std::nullopt;
  }

  void add(Rule rule, std::size_t line, std::string_view column, std::string_view value, std::string problem) {
    sink.add(rule, spec.name, line, column, value, std::move(problem));
  }

  // Runs the cell tests from left to right and then the conditions across the row. A row shorter
  // than the header is checked as far as it goes, and surplus cells are ignored.
  void check(std::size_t line, const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < columns.size() && i < cells.size(); ++i) {
      const ColumnCheck& column = columns[i];
      const std::string& value = cells[i];
      // Emptiness is settled first, so an empty cell yields one finding at most and the later
      // tests can count on a filled value.
      if (value.empty()) {
        if (column.mandatory) missing(line, column.name);
        continue;
      }
      if (column.type.kind == ColumnType::Kind::alphanumeric) check_text(line, column, value);
      else check_number(line, column, value);
      // Runs even when the text or number test has reported something, so one cell can give
      // several findings.
      check_content(line, column, value);
    }
    check_conditions(line, cells);
  }

  const std::string& cell(const std::vector<std::string>& cells, std::string_view name) const {
    // Lets the function return a reference even for an absent column or a short row; callers then
    // see an empty value, the same as for an empty cell.
    static const std::string kNone;
    const auto i = at(name);
    return i && *i < cells.size() ? cells[*i] : kNone;
  }

  void missing(std::size_t line, std::string_view column) {
    add(Rule::mandatory, line, column, "", sink.say("mandatory field is empty", "Pflichtfeld ist leer"));
  }

  void check_text(std::size_t line, const ColumnCheck& column, const std::string& value) {
    const std::size_t length = character_count(value);
    if (length > static_cast<std::size_t>(column.type.max_length))
      add(Rule::text_length, line, column.name, value,
          sink.say(
              std::to_string(length) + " characters, at most " + std::to_string(column.type.max_length) + " allowed",
              std::to_string(length) + " Zeichen, höchstens " + std::to_string(column.type.max_length) + " erlaubt"));
    // Only the first control character of a value is named, so a text full of them gives one
    // finding. Its byte is shown as two hex digits, for example 07.
    if (const auto at_byte = control_character(value); at_byte != std::string_view::npos) {
      char code[8];
      std::snprintf(code, sizeof code, "%02X", static_cast<unsigned char>(value[at_byte]));
      add(Rule::control_character, line, column.name, value,
          sink.say("control character (byte " + std::string(code) + ") in a text",
                   "Steuerzeichen (Byte " + std::string(code) + ") im Text"));
    }
    // A placeholder in an optional column is let through here. Columns that become mandatory
    // through a condition are handled in required.
    if (column.mandatory && names_an_id_or_name(column.name) && is_placeholder(value))
      add(Rule::placeholder, line, column.name, value,
          sink.say("a placeholder where an id or name is mandatory",
                   "Platzhalter, wo eine Kennung oder ein Name Pflicht ist"));
  }

  void check_number(std::size_t line, const ColumnCheck& column, const std::string& value) {
    const int decimals = german_decimals(value);
    // A negative result means the text is not a number at all. The tests below rely on a readable
    // number, hence the early return.
    if (decimals < 0) {
      add(Rule::number_form, line, column.name, value,
          sink.say("not a number in German form (1234,56)", "keine Zahl in deutscher Schreibweise (1234,56)"));
      return;
    }
    // With an accuracy of 2, "1,234" has three decimals and is reported.
    if (decimals > column.type.accuracy)
      add(Rule::number_decimals, line, column.name, value,
          column.type.has_accuracy ? sink.say(std::to_string(decimals) + " decimals, at most " +
                                                  std::to_string(column.type.accuracy) + " allowed",
                                              std::to_string(decimals) + " Nachkommastellen, höchstens " +
                                                  std::to_string(column.type.accuracy) + " erlaubt")
                                   : sink.say("not a whole number", "keine ganze Zahl"));
    // The value is known to be in German form here, where the comma marks the decimals, so a point
    // can only be grouping.
    if (value.find('.') != std::string::npos) {
      if (strict)
        add(Rule::number_grouping, line, column.name, value,
            sink.say("digit grouping in a number", "Tausenderpunkte in einer Zahl"));
      else ++sightings.grouped_numbers;
    }
    // Range limits apply to whole-number columns only. A value with decimals has been reported
    // above and is not judged twice.
    if (!column.type.has_accuracy && decimals == 0) check_range(line, column, value);
  }

  void check_range(std::size_t line, const ColumnCheck& column, const std::string& value) {
    bool negative = false;
    const std::string digits = whole_digits(value, negative);
    long long number = 0;
    // Two things must hold for the number to fit: no error, which rules out values above
    // 9223372036854775807, and an end pointer that shows every digit was consumed.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    const bool fits = ec == std::errc() && end == digits.data() + digits.size();
    // Zero is refused for these columns only. AGENTUR_ID is limited to the pa file because other
    // files may carry 0 there, a value for which known_agency looks up no agency.
    const bool positive_only =
        column.name == "Z_NR" || column.name == "REF_Z_NR" || (spec.id == OutFile::pa && column.name == "AGENTUR_ID");
    // Takes the first reason that applies, so a value gets one range finding at most. "-5" is
    // negative; "-0" counts as zero and is refused only where 1 or more is needed.
    std::string why;
    if (!fits) why = sink.say("does not fit in 64 bits", "passt nicht in 64 Bit");
    else if (negative && number != 0) why = sink.say("negative", "negativ");
    else if (positive_only && number == 0) why = sink.say("must be 1 or more", "muss 1 oder mehr sein");
    // VAT keys are judged only once the number itself is in order. Then 0 is refused, as is a key
    // below 1000 that defined_vat_key does not know; 1000 and above pass.
    if (!why.empty()) add(Rule::number_range, line, column.name, value, std::move(why));
    else if (column.content == Content::vat_key && (number == 0 || reserved_vat_key(number)))
      add(Rule::vat_key_reserved, line, column.name, value,
          sink.say("a VAT key the format keeps for later use", "ein für später vorbehaltener USt-Schlüssel"));
  }

  void check_content(std::size_t line, const ColumnCheck& column, const std::string& value) {
    check_content_as(line, column, value, column.content);
  }

  // The content is passed beside the column so that a column with two allowed forms can call this
  // again with one of them.
  void check_content_as(std::size_t line, const ColumnCheck& column, const std::string& value, Content content) {
    switch (content) {
      case Content::free:
      case Content::vat_key: return;
      case Content::list: return check_list(line, column, value);
      case Content::timestamp:
      case Content::utc_timestamp:
        if (!valid_timestamp(value, content == Content::utc_timestamp))
          add(Rule::date_time_form, line, column.name, value,
              content == Content::utc_timestamp
                  ? sink.say("not a UTC time (YYYY-MM-DDThh:mm:ss.fffZ)", "keine UTC-Zeit (JJJJ-MM-TTThh:mm:ss.fffZ)")
                  : sink.say("not an ISO 8601 time (YYYY-MM-DDThh:mm:ss with offset)",
                             "keine ISO-8601-Zeit (JJJJ-MM-TTThh:mm:ss mit Versatz)"));
        return;
      case Content::day_or_timestamp:
        // A value that is not a valid day is judged as a timestamp. So 2024-02-30 is reported as a
        // malformed time, not as a malformed day.
        if (value.size() != 10 || !valid_day(value)) check_content_as(line, column, value, Content::timestamp);
        return;
      case Content::day:
        if (!valid_day(value))
          add(Rule::date_time_form, line, column.name, value,
              sink.say("not a day (YYYY-MM-DD)", "kein Tag (JJJJ-MM-TT)"));
        return;
      case Content::country:
        // The lookup minds case, so a code in small letters is reported.
        if (!countries().count(value))
          add(Rule::country_code, line, column.name, value,
              sink.say("not an ISO 3166 three-letter country code", "kein dreibuchstabiger Ländercode nach ISO 3166"));
        return;
      case Content::currency:
        if (!currencies().count(value))
          add(Rule::currency_code, line, column.name, value,
              sink.say("not an ISO 4217 currency code", "kein Währungscode nach ISO 4217"));
        return;
      case Content::vat_id:
        // "KEINE" has the shape of an id; it says the company has none.
        if (is_placeholder(value))
          add(Rule::vat_id_form, line, column.name, value,
              sink.say("a placeholder, not a VAT id", "ein Platzhalter, keine USt-IdNr."));
        else if (!valid_vat_id(value))
          add(Rule::vat_id_form, line, column.name, value,
              sink.say("not a VAT id (two letters, then up to 13 characters)",
                       "keine USt-IdNr. (zwei Buchstaben, dann bis zu 13 Zeichen)"));
        return;
      case Content::tse_serial:
        if (!is_hex(value))
          add(Rule::tse_serial_form, line, column.name, value,
              sink.say("not hexadecimal (the hash of the module's public key)",
                       "nicht hexadezimal (Hashwert des öffentlichen Schlüssels)"));
        return;
    }
  }

  void check_list(std::size_t line, const ColumnCheck& column, const std::string& value) {
    if (in(column.list, value)) return;
    // The default profile accepts the classic words for the price type and counts them; the strict
    // profile falls through to the finding.
    if (column.name == "TYP" && !strict && in(kClassicPriceTyp, value)) {
      ++sightings.price_types;
      return;
    }
    add(Rule::value_list, line, column.name, value,
        sink.say("not one of: " + joined(column.list), "nicht eines von: " + joined(column.list)));
  }

  // Mandatory fields that depend on other fields of the row.
  void check_conditions(std::size_t line, const std::vector<std::string>& cells) {
    // Holds the conditions that a single cell cannot show. They run after the cell tests, so
    // required can leave out what those have named already.
    switch (spec.id) {
      case OutFile::cashpointclosing: return one_of(line, cells, "STNR", "USTID");
      case OutFile::pa: return one_of(line, cells, "AGENTUR_STNR", "AGENTUR_USTID");
      case OutFile::transactions:
        if (cell(cells, "BON_TYP") == "AVSonstige") required(line, cells, "BON_NAME");
        // One filled customer column is enough to make the name, id and type of the customer
        // mandatory.
        if (customer_recorded(cells))
          for (const auto* name : {"KUNDE_NAME", "KUNDE_ID", "KUNDE_TYP"}) required(line, cells, name);
        return;
      case OutFile::references:
        if (cell(cells, "REF_TYP") == "Transaktion")
          for (const auto* name : {"REF_Z_KASSE_ID", "REF_Z_NR"}) required(line, cells, name);
        if (cell(cells, "REF_TYP") == "ExterneSonstige") required(line, cells, "REF_NAME");
        return;
      case OutFile::transactions_tse:
        // An error text in TSE_TA_FEHLER lifts the demand for the signature columns.
        if (cell(cells, "TSE_TA_FEHLER").empty())
          for (auto name : kSignatureColumns) required(line, cells, name);
        return;
      case OutFile::vat: return check_rate(line, cells);
      default: return;
    }
  }

  void required(std::size_t line, const std::vector<std::string>& cells, std::string_view name) {
    const auto i = at(name);
    // A column the header lacks, or a cell the row does not reach, is passed over without a
    // finding.
    if (!i || *i >= cells.size()) return;
    const std::string& value = cells[*i];
    if (value.empty()) {
      if (!columns[*i].mandatory) missing(line, name);  // a mandatory column was named already
    } else if (!columns[*i].mandatory && names_an_id_or_name(name) && is_placeholder(value)) {
      add(Rule::placeholder, line, name, value,
          sink.say("a placeholder where an id or name is mandatory",
                   "Platzhalter, wo eine Kennung oder ein Name Pflicht ist"));
    }
  }

  // A placeholder ("KEINE", "None") is how a missing number often arrives:
  // it counts as empty, and in the tax number it is named as well (the VAT
  // id's own check names it there).
  void one_of(std::size_t line, const std::vector<std::string>& cells, std::string_view tax_number,
              std::string_view vat_id) {
    const std::string& number = cell(cells, tax_number);
    const std::string& id = cell(cells, vat_id);
    if (is_placeholder(number))
      add(Rule::placeholder, line, tax_number, number,
          sink.say("a placeholder where a tax number stands", "Platzhalter, wo eine Steuernummer steht"));
    // Both fields are measured alike. With STNR "KEINE" and USTID empty, the row gets a
    // placeholder finding for STNR and then a mandatory finding for "STNR / USTID" with the value
    // "KEINE / ".
    const auto given = [](const std::string& value) { return !value.empty() && !is_placeholder(value); };
    if (given(number) || given(id)) return;
    add(Rule::mandatory, line, std::string(tax_number) + " / " + std::string(vat_id),
        number.empty() && id.empty() ? std::string() : number + " / " + id,
        sink.say("neither a tax number nor a VAT id", "weder Steuernummer noch USt-IdNr."));
  }

  bool customer_recorded(const std::vector<std::string>& cells) const {
    // Goes by the name prefix, so a customer column added to the spec later counts without a
    // change here.
    for (std::size_t i = 0; i < columns.size() && i < cells.size(); ++i)
      if (columns[i].name.starts_with("KUNDE_") && !cells[i].empty()) return true;
    return false;
  }

  void check_rate(std::size_t line, const std::vector<std::string>& cells) {
    const std::string& key_text = cell(cells, "UST_SCHLUESSEL");
    const std::string& rate = cell(cells, "UST_SATZ");
    int key = 0;
    // An empty key or one that does not start with a number has no rate to look up; the cell tests
    // have reported it by now.
    if (std::from_chars(key_text.data(), key_text.data() + key_text.size(), key).ec != std::errc()) return;
    const auto rates = rates_of_key(key);
    // Rates are compared as text, so they must be spelled as in the rate table. Keys without known
    // rates, such as those an operator defines, are not compared, and an empty rate is left to the
    // mandatory test.
    if (!rates.empty() && !rate.empty() && std::find(rates.begin(), rates.end(), rate) == rates.end())
      add(Rule::vat_rate, line, "UST_SATZ", rate,
          sink.say("VAT key " + key_text + " stands for " + joined({rates.begin(), rates.size()}),
                   "USt-Schlüssel " + key_text + " steht für " + joined({rates.begin(), rates.size()})));
  }
};

ValueChecks::ValueChecks(const OutFileSpec& spec, const std::vector<std::string>& header, bool strict,
                         FindingSink& sink, ClassicSightings& sightings)
    : impl_(std::make_unique<Impl>(spec, header, strict, sink, sightings)) {}

// Defined here because Impl is complete only in this file, and unique_ptr needs the complete type
// to delete it.
ValueChecks::~ValueChecks() = default;

void ValueChecks::check(std::size_t line, const std::vector<std::string>& cells) { impl_->check(line, cells); }

}  // namespace pc::detail
