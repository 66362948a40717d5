/*
 * Compares each table of an index.xml with the file its URL names. The text is parsed into a tree,
 * and one checker object takes the tables in document order, adding what it finds to the caller's
 * list. It remembers which files were described, so the files left without a table can be named
 * only after the last table. Headers come through the caller's function, so nothing here opens a
 * file.
 */
#include "after_run/medium/index_description.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <map>
#include <memory>
#include <set>

#include "after_run/medium/medium.h"
#include "fileset/c_handle.h"
#include "fileset/file_table.h"

namespace pc {

namespace {

using DocFree = Deleter<xmlFreeDoc>;

bool named(const xmlNode* node, std::string_view name) {
  return node && node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(node->name);
}

// Looks at direct children only and gives the first match. A null parent gives null, so lookups
// can be chained without a test in between.
const xmlNode* child(const xmlNode* parent, std::string_view name) {
  for (const xmlNode* node = parent ? parent->children : nullptr; node; node = node->next)
    if (named(node, name)) return node;
  return nullptr;
}

// A missing element and an empty one both give an empty string. libxml2 allocates the content, so
// it is copied and then released with xmlFree.
std::string text_of(const xmlNode* node) {
  if (!node) return {};
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

// What index_xml.cpp writes into every table, with the defaults a reader
// assumes when an element is left out.
struct Symbol {
  std::string_view parent;  // "" for the table itself
  std::string_view element;
  std::string_view written;
};
// The found text must match exactly. An XML parser turns a literal CR LF into a single LF, so the
// record delimiter matches only when its CR is written as a character reference.
constexpr Symbol kSymbols[] = {
    {"", "DecimalSymbol", ","},
    {"", "DigitGroupingSymbol", "."},
    {"VariableLength", "ColumnDelimiter", ";"},
    {"VariableLength", "RecordDelimiter", "\r\n"},
    {"VariableLength", "TextEncapsulator", "\""},
};

// "A;B" followed by a CR gives "A" and "B". An empty line gives one empty name, not an empty list.
std::vector<std::string> split_header(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::vector<std::string> names;
  std::size_t start = 0;
  for (;;) {
    const auto end = line.find(';', start);
    names.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return names;
    start = end + 1;
  }
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ";") + name;
  return out;
}

// The columns a table declares, in order: keys and plain columns alike.
std::vector<std::string> declared_columns(const xmlNode* variable) {
  std::vector<std::string> names;
  for (const xmlNode* node = variable->children; node; node = node->next)
    if (named(node, "VariableColumn") || named(node, "VariablePrimaryKey"))
      names.push_back(text_of(child(node, "Name")));
  return names;
}

// The colon test also refuses a scheme that comes without a slash, as in "file:a.csv".
bool is_url_a_name(const std::string& url) { return is_plain_file_name(url) && url.find(':') == std::string::npos; }

class TableCheck {
 public:
  TableCheck(const HeaderOf& header_of, std::vector<DescriptionProblem>& problems)
      : header_of_(header_of), problems_(problems) {
    for (const auto& spec : output_file_specs()) twenty_.insert(std::string(spec.name));
  }

  void check(const xmlNode* table) {
    // The kind given here is only a placeholder; add() sets the real one on its own copy, so one
    // base serves several problems of the same table.
    DescriptionProblem base{DescriptionProblem::Kind::no_table,
                            static_cast<std::size_t>(xmlGetLineNo(table)),
                            text_of(child(table, "URL")),
                            "",
                            "",
                            ""};
    // Counted before any test, so a table with an unusable URL still keeps finish() from reporting
    // that there is no table at all.
    ++tables_;
    if (!is_url_a_name(base.table)) return add(base, DescriptionProblem::Kind::url_not_a_name);
    if (!twenty_.count(base.table)) return add(base, DescriptionProblem::Kind::url_unknown);
    // Entered before the symbols and columns are compared, so a file whose table has faults there
    // is not also reported as not described. A second table for it gets no further checks.
    if (!described_.insert(base.table).second) return add(base, DescriptionProblem::Kind::described_twice);
    check_symbols(table, base);
    const xmlNode* variable = child(table, "VariableLength");
    if (!variable) return add(base, DescriptionProblem::Kind::not_variable);
    const auto header = header_of_(base.table);
    // Without a header there is nothing to compare the columns with; the symbol problems found
    // above stay in the list.
    if (!header) return;
    const std::string declared = joined(declared_columns(variable));
    const std::string written = joined(split_header(*header));
    if (declared != written) {
      base.found = declared;
      base.expected = written;
      add(base, DescriptionProblem::Kind::columns);
    }
  }

  // Must run once, after the last table. A description without tables gives one problem instead of
  // one for each file.
  void finish() {
    if (tables_ == 0) return problems_.push_back({DescriptionProblem::Kind::no_table, 0, "", "", "", ""});
    for (OutFile file : index_order()) {
      const std::string name(spec_of(file).name);
      if (!described_.count(name)) problems_.push_back({DescriptionProblem::Kind::not_described, 0, name, "", "", ""});
    }
  }

 private:
  void add(DescriptionProblem problem, DescriptionProblem::Kind kind) {
    problem.kind = kind;
    problems_.push_back(std::move(problem));
  }

  void check_symbols(const xmlNode* table, const DescriptionProblem& base) {
    for (const Symbol& symbol : kSymbols) {
      const xmlNode* parent = symbol.parent.empty() ? table : child(table, symbol.parent);
      const xmlNode* element = child(parent, symbol.element);
      // An element left out is no problem, since a reader then assumes the default. This also
      // covers a table without VariableLength, where the lookup in a null parent gives null.
      if (!element) continue;
      const std::string found = text_of(element);
      if (found == symbol.written) continue;
      DescriptionProblem problem = base;
      problem.element = symbol.element;
      problem.found = found;
      problem.expected = symbol.written;
      add(problem, DescriptionProblem::Kind::symbol);
    }
  }

  // Both references belong to the caller and must outlive this object.
  const HeaderOf& header_of_;
  std::vector<DescriptionProblem>& problems_;
  std::set<std::string> twenty_;
  std::set<std::string> described_;
  std::size_t tables_ = 0;
};

}  // namespace

std::vector<DescriptionProblem> description_problems(std::string_view xml, const HeaderOf& header_of) {
  if (xml.size() > static_cast<std::size_t>(INT_MAX)) return {};
  // Nothing is loaded from anywhere, no entity expanded; faults of form are
  // named by the check against the document type.
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "index.xml", nullptr,
                                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!doc) return {};
  std::vector<DescriptionProblem> problems;
  TableCheck tables(header_of, problems);
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  for (const xmlNode* media = root ? root->children : nullptr; media; media = media->next) {
    if (!named(media, "Media")) continue;
    for (const xmlNode* table = media->children; table; table = table->next)
      if (named(table, "Table")) tables.check(table);
  }
  // Called after all Media elements, which share one checker: a file described under two of them
  // counts as described twice.
  tables.finish();
  return problems;
}

}  // namespace pc
