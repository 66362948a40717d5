/*
 * Builds the text of index.xml from the file table and writes it into the export's folder. Two
 * facts come from CSV files already in that folder: the supplier's name and address, and the
 * number of certificate columns. index_xml_text puts these together with the file table by plain
 * appending, table by table and column by column. write_index_xml has to run once tse.csv is
 * complete, or its further certificate columns go undescribed. File, table and column names go in
 * unescaped, so they must hold no character that XML reserves.
 */
#include "after_run/medium/index_xml.h"

#include <algorithm>

#include "fileset/csv_table.h"
#include "fileset/file_columns.h"
#include "fileset/folder_path.h"
#include "fileset/text_file.h"
#include "report/run_result.h"

namespace pc {

namespace {

// Element text with the five characters XML reserves escaped. Control
// characters other than tab, line feed and carriage return cannot stand in
// XML 1.0 at all, not even as references; they become blanks.
std::string escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // An XML parser turns a literal CR LF into a single line feed. Written as references, the
      // three characters survive, so a delimiter made of them reaches the reader unchanged.
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      // The cast keeps bytes from 0x80 up, the parts of a UTF-8 character, from counting as
      // negative where char is signed and being blanked as control characters.
      default: out.push_back(static_cast<unsigned char>(c) < 0x20 ? ' ' : c);
    }
  }
  return out;
}

// Non-empty parts joined by `separator`.
std::string joined(std::initializer_list<std::string_view> parts, std::string_view separator) {
  std::string out;
  for (auto part : parts) {
    if (part.empty()) continue;
    // Tests what has been written, not the position of the part, so {"", "Berlin"} gives "Berlin"
    // without a leading separator.
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

void append_column(std::string& xml, const Column& column) {
  xml += "        <VariableColumn>\n          <Name>";
  xml += column.name;
  xml += "</Name>\n";
  const ColumnType& type = column.type;
  if (type.kind == ColumnType::Kind::alphanumeric) {
    xml += "          <AlphaNumeric/>\n          <MaxLength>" + std::to_string(type.max_length) + "</MaxLength>\n";
  } else if (type.has_accuracy) {
    xml += "          <Numeric>\n            <Accuracy>" + std::to_string(type.accuracy) +
           "</Accuracy>\n          </Numeric>\n";
  } else {
    xml += "          <Numeric/>\n";
  }
  xml += "        </VariableColumn>\n";
}

void append_table(std::string& xml, const OutFileSpec& spec, std::size_t certificate_columns) {
  xml += "    <Table>\n";
  xml += "      <URL>" + std::string(spec.name) + "</URL>\n";
  xml += "      <Name>" + std::string(spec.table_name) + "</Name>\n";
  xml += "      <Description>" + std::string(spec.name) + "</Description>\n";
  xml += "      <UTF8/>\n";
  xml += "      <DecimalSymbol>,</DecimalSymbol>\n";
  xml += "      <DigitGroupingSymbol>.</DigitGroupingSymbol>\n";
  // Line 1 is the header.
  xml += "      <Range>\n        <From>2</From>\n      </Range>\n";
  xml += "      <VariableLength>\n";
  xml += "        <ColumnDelimiter>" + escaped(kSeparator) + "</ColumnDelimiter>\n";
  xml += "        <RecordDelimiter>" + escaped(kEndLine) + "</RecordDelimiter>\n";
  xml += "        <TextEncapsulator>\"</TextEncapsulator>\n";
  for (const Column& column : spec.columns) append_column(xml, column);
  if (spec.id == OutFile::tse) {
    // With two columns in the table and four in tse.csv this adds numbers 3 and 4; with two it
    // adds none. They must follow spec.columns, since a reader matches columns to fields by their
    // order.
    for (std::size_t n = kTableCertificateColumns + 1; n <= certificate_columns; ++n) {
      const std::string name = certificate_column_name(n);
      append_column(xml, Column{name, certificate_column_type()});
    }
  }
  xml += "      </VariableLength>\n";
  xml += "    </Table>\n";
}

}  // namespace

DataSupplier data_supplier_of(const std::string& directory) {
  DataSupplier supplier;
  // Set before anything is read, so that it is there on each early return and after a CsvError.
  supplier.comment = std::string("parser_console ") + kProgramVersion;
  const std::string path = in_folder(directory, spec_of(OutFile::cashpointclosing).name);
  try {
    const std::string text = read_table_file(path);
    CsvTable table(text);
    std::vector<std::string> row;
    if (!table.next_row(row)) return supplier;
    // Looks a column up by its header name; a column the file lacks gives an empty cell. The index
    // comes from the header, so the row must be at least as wide. The views point into `row` and
    // must be copied before it changes.
    auto cell = [&](ColumnOf<OutFile::cashpointclosing> column) -> std::string_view {
      const auto i = find_column(table.header(), column.name);
      return i ? std::string_view(row[*i]) : std::string_view();
    };
    supplier.name = cell("NAME");
    // Joined first, so that no comma parts postal code and city: "Hauptstr. 1", "10115", "Berlin"
    // and "DEU" give "Hauptstr. 1, 10115 Berlin, DEU".
    const std::string town = joined({cell("PLZ"), cell("ORT")}, " ");
    supplier.location = joined({cell("STRASSE"), town, cell("LAND")}, ", ");
  } catch (const CsvError&) {
    // Without a readable closing the description still serves; it names no supplier.
  }
  return supplier;
}

std::size_t certificate_columns_of(const std::string& directory) {
  const std::string path = in_folder(directory, spec_of(OutFile::tse).name);
  std::size_t columns = 0;
  try {
    const std::string text = read_table_file(path);
    CsvTable table(text);
    for (const auto& name : table.header())
      if (name.starts_with(kCertificateColumnPrefix)) ++columns;
  } catch (const CsvError&) {
    // Without a readable tse.csv the table's columns are described.
  }
  return std::max(columns, kTableCertificateColumns);
}

std::string index_xml_text(const DataSupplier& supplier, std::size_t certificate_columns) {
  std::string xml;
  xml.reserve(64 * 1024);
  xml += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<!DOCTYPE DataSet SYSTEM \"" + std::string(kIndexDocumentType) + "\">\n";
  xml += "<DataSet>\n";
  xml += "  <Version>1.0</Version>\n";
  xml += "  <DataSupplier>\n";
  xml += "    <Name>" + escaped(supplier.name) + "</Name>\n";
  xml += "    <Location>" + escaped(supplier.location) + "</Location>\n";
  xml += "    <Comment>" + escaped(supplier.comment) + "</Comment>\n";
  xml += "  </DataSupplier>\n";
  xml += "  <Media>\n";
  xml += "    <Name>CD Nummer 1</Name>\n";
  // The count goes to each table, but append_table uses it for tse alone.
  for (OutFile file : index_order()) append_table(xml, spec_of(file), certificate_columns);
  xml += "  </Media>\n";
  xml += "</DataSet>\n";
  return xml;
}

std::string write_index_xml(const std::string& directory, const DataSupplier& supplier) {
  const std::string path = in_folder(directory, kIndexXmlName);
  write_text_file(path, index_xml_text(supplier, certificate_columns_of(directory)));
  return path;
}

}  // namespace pc
