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

struct Column {
  std::string_view name;
  ColumnType type;
};

struct OutFileSpec {
  OutFile id;
  std::string_view name;            // file name in the output directory
  std::string_view table_name;      // the table's name in index.xml ("Stamm_Abschluss")
  std::string_view header;          // column names joined by ";"
  std::span<const Column> columns;  // in file order; the header is made from their names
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
