// The document type index.xml names, gdpdu-01-09-2004.dtd: the grammar by
// which auditors' tools read the description. The program carries the file
// in itself (built in from data/), writes it beside every index.xml, and
// checks an index.xml against it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

// The document type as shipped in data/gdpdu-01-09-2004.dtd, byte for byte.
std::string_view document_type_text();

// Writes the document type into `directory` and gives its path. Throws
// std::runtime_error naming the file when it cannot be written.
std::string write_document_type(const std::string& directory);

struct XmlProblem {
  std::size_t line = 0;  // 0: the document as a whole
  std::string message;
};

// What keeps `xml` from being a valid index.xml: not well-formed, or not
// following the document type (checked against the shipped one, whatever
// file the document names). Empty when it is valid. Nothing is read from
// disk or the network.
std::vector<XmlProblem> index_xml_problems(std::string_view xml);

}  // namespace pc
