// Whether index.xml describes the files beside it. A description can follow
// its document type to the letter and still lead an auditor's tool astray:
// a table missing, a URL that reaches outside the medium, columns that are
// not the file's, a decimal symbol the numbers are not written with. Each
// table is held against the file its URL names, as the tool would import it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

struct DescriptionProblem {
  enum class Kind {
    no_table,         // the description holds no table at all
    url_not_a_name,   // a URL with a path, "..", a scheme or nothing
    url_unknown,      // a URL naming no file of the twenty
    described_twice,  // a second table for the same file
    not_described,    // a file of the twenty without a table
    symbol,           // a symbol (decimal, grouping, delimiters) other than the files are written with
    not_variable,     // a table not described as variable length
    columns,          // the columns differ from the file's header
  };
  Kind kind;
  std::size_t line = 0;  // of the table in index.xml; 0: the document
  std::string table;     // the URL (or the file not described)
  std::string element;   // for `symbol`: the element ("DecimalSymbol")
  std::string found;     // what index.xml says
  std::string expected;  // what the files are written with (for `columns`, the file's header)
};

// The header line of a file of the medium, or nothing when the medium does
// not hold it readably (that is named elsewhere).
using HeaderOf = std::function<std::optional<std::string>(const std::string& file)>;

// What keeps the well-formed `xml` from describing the twenty files whose
// headers `header_of` gives; empty when it cannot be parsed (named elsewhere)
// or describes them.
std::vector<DescriptionProblem> description_problems(std::string_view xml, const HeaderOf& header_of);

}  // namespace pc
