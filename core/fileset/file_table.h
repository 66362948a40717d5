// The one table of the twenty files of the output file set: each file's
// name, the table name auditors' tools know it by, its columns with their
// types, and the three orders in which the files are handled (creation,
// index.xml, output check and subsetting). Everything else that names a file
// or a column takes it from here.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace pc {

// In order of creation.
enum class OutFile {
  lines,
  lines_vat,
  subitems,
  location,
  cashpointclosing,
  cashregister,
  slaves,
  pa,
  vat,
  tse,
  businesscases,
  cash_per_currency,
  payment,
  transactions,
  transactions_tse,
  references,
  transactions_vat,
  datapayment,
  itemamounts,
  allocation_groups,
};
inline constexpr std::size_t kOutFileCount = 20;

// Every record begins with the closing key: Z_KASSE_ID, Z_ERSTELLUNG, Z_NR.
inline constexpr std::size_t kClosingKeyWidth = 3;

// What a column may hold, as the export's description states it for the
// auditors' tools: text of at most `max_length` characters, or a number in
// German form with at most `accuracy` decimals. A numeric column without an
// accuracy of its own holds whole numbers.
struct ColumnType {
  enum class Kind { alphanumeric, numeric };
  Kind kind;
  int max_length = 0;         // alphanumeric only
  int accuracy = 0;           // numeric only
  bool has_accuracy = false;  // numeric: whether the description names the accuracy
};

// What a column's values must be beyond their type: one of a closed list,
// a date or time, a code of a published list, an id of a fixed form.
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
  vat_key,
  vat_rate,  // the rate its row's VAT key stands for
};

// When a column that is not always mandatory must be filled, as a named
// predicate on its row; the export check holds what each one means.
enum class Condition {
  none,
  other_receipt,             // BON_TYP is AVSonstige
  customer_recorded,         // any column about the customer is filled
  reference_to_receipt,      // REF_TYP is Transaktion
  other_external_reference,  // REF_TYP is ExterneSonstige
  signature_without_error,   // TSE_TA_FEHLER is empty
  tax_number_or_vat_id,      // one of the row's two columns with this condition
};

struct Column {
  std::string_view name;
  ColumnType type;
  Content content = Content::free;
  std::span<const std::string_view> list = {};  // Content::list: the values allowed
  bool mandatory = false;
  Condition condition = Condition::none;  // mandatory only when this holds
  bool identifies = false;                // an id or a name: a placeholder there is named
  bool positive = false;                  // a whole number of 1 or more
  bool about_customer = false;

 private:
  // Defined before its callers: some compilers cannot call a member template
  // in a constant expression when its definition comes later in the class.
  template <typename F>
  constexpr Column with(F change) const {
    Column copy = *this;
    change(copy);
    return copy;
  }

 public:
  constexpr Column required() const {
    return with([](Column& c) { c.mandatory = true; });
  }
  constexpr Column optional() const {
    return with([](Column& c) { c.mandatory = false; });
  }
  constexpr Column required_when(Condition when) const {
    return with([when](Column& c) { c.condition = when; });
  }
  constexpr Column holding(Content what) const {
    return with([what](Column& c) { c.content = what; });
  }
  constexpr Column one_of(std::span<const std::string_view> values) const {
    return with([values](Column& c) {
      c.content = Content::list;
      c.list = values;
    });
  }
  constexpr Column naming() const {
    return with([](Column& c) { c.identifies = true; });
  }
  constexpr Column at_least_one() const {
    return with([](Column& c) { c.positive = true; });
  }
  constexpr Column customer() const {
    return with([](Column& c) { c.about_customer = true; });
  }

  // Ids and names by their ending, and the columns marked naming().
  constexpr bool names_an_id_or_name() const { return identifies || name.ends_with("_ID") || name.ends_with("NAME"); }
};

// What a file's rows describe, and so which key they carry after the
// closing key.
enum class Level { closing, receipt, line };

struct OutFileSpec {
  OutFile id;
  std::string_view name;            // file name in the output directory
  std::string_view table_name;      // the table's name in index.xml ("Stamm_Abschluss")
  std::string_view header;          // column names joined by ";"
  std::span<const Column> columns;  // in file order; the header is made from their names
  Level level = Level::closing;
  // The columns after the closing key that tell its rows apart (none: one
  // row per closing, or a list without a key).
  std::span<const std::string_view> row_key = {};
};

inline constexpr std::string_view kSeparator = ";";   // DEFAULT_SEPERATOR
inline constexpr std::string_view kEndLine = "\r\n";  // DEFAULT_ENDLINE

// The twenty files in order of creation.
const std::array<OutFileSpec, kOutFileCount>& output_file_specs();
const OutFileSpec& spec_of(OutFile id);

// The twenty files in the order index.xml describes them (master data,
// closing totals, receipts), which the export check follows too.
const std::array<OutFile, kOutFileCount>& index_order();

// A signature module's certificate fills TSE_ZERTIFIKAT_I, _II, _III, ... in
// pieces of this many characters. The table holds the first two; an export
// whose certificates need more appends the further columns to tse.csv, of
// the same type, and declares them in index.xml.
inline constexpr std::size_t kCertificateColumnWidth = 1000;
inline constexpr std::size_t kTableCertificateColumns = 2;
inline constexpr std::string_view kCertificateColumnPrefix = "TSE_ZERTIFIKAT_";
// kCertificateColumnPrefix and the Roman numeral of `n`, counted from 1.
std::string certificate_column_name(std::size_t n);
// The columns a row of `file` is known by, as findings name them
// ("BON_ID / POS_ZEILE"): its row key, or the closing key where it has none.
std::string key_columns(OutFile file);
// The closing key's columns, as findings name them.
std::string closing_key_columns();
// The accuracy of the numeric column `name` of `file` (0 for any other).
int column_accuracy(OutFile file, std::string_view name);

// The certificate columns a certificate of `characters` needs: one per
// started piece, at least the table's two.
std::size_t certificate_columns_for(std::size_t characters);
// The type of every certificate column.
ColumnType certificate_column_type();

// files_to_subset: the twenty file names in the order the output check and
// the subsetting handle them.
const std::array<std::string_view, kOutFileCount>& files_to_subset();

}  // namespace pc
