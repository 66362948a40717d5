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

std::string index_xml_text(const DataSupplier& supplier);

// Writes index.xml into `directory` and gives its path. Throws
// std::runtime_error naming the file when it cannot be written.
std::string write_index_xml(const std::string& directory, const DataSupplier& supplier);

}  // namespace pc
