// index.xml: the machine-readable description of the twenty files through
// which auditors' tools import the export. It names each file, its
// delimiters and number symbols, and every column with its type.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "fileset/file_table.h"

namespace pc {

inline constexpr std::string_view kIndexXmlName = "index.xml";
// The document type the description refers to; the program writes it
// beside index.xml (see document_type.h).
inline constexpr std::string_view kIndexDocumentType = "gdpdu-01-09-2004.dtd";

// Who supplies the data: the company of the first closing converted.
struct DataSupplier {
  std::string name;
  std::string location;  // street, postal code and city, country
  std::string comment;   // the program and its version
};

// The supplier from the first record of cashpointclosing.csv in `directory`;
// name and location stay empty when there is none or the file cannot be read.
DataSupplier data_supplier_of(const std::string& directory);

// The description of the twenty files; Stamm_TSE declares
// `certificate_columns` certificate columns, the table's two and the further
// ones an export with longer certificates appends to tse.csv.
std::string index_xml_text(const DataSupplier& supplier, std::size_t certificate_columns = kTableCertificateColumns);

// The certificate columns the header of tse.csv in `directory` has (at
// least the table's two; the two when it cannot be read).
std::size_t certificate_columns_of(const std::string& directory);

// Writes index.xml into `directory`, describing the certificate columns its
// tse.csv has, and gives its path. Throws std::runtime_error naming the file
// when it cannot be written.
std::string write_index_xml(const std::string& directory, const DataSupplier& supplier);

}  // namespace pc
