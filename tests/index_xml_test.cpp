// index.xml read back with a real XML parser: well-formed, every file and
// column in order, and the types of the column table.
#include "after_run/medium/index_xml.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

#include "fileset/output_files.h"
#include "parser_console.h"
#include "test_support.h"

namespace pc {
namespace {

using test::TempDir;

// Lets a unique_ptr own the parsed tree, so it is released on every way out of a test, including a
// failed ASSERT.
struct XmlDocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

// The result is empty when libxml2 cannot parse the text, so tests assert it before walking the
// tree. The node pointers returned by the helpers below belong to this document and are valid only
// while it lives.
XmlDoc parse(const std::string& text) {
  // No network and no document type loading: the check is for well-formedness.
  return XmlDoc(xmlReadMemory(text.data(), static_cast<int>(text.size()), "index.xml", nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
}

std::string name_of(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

// Skips text nodes and comments, so line breaks and indentation between elements do not shift the
// positions that callers rely on.
std::vector<const xmlNode*> elements(const xmlNode* parent) {
  std::vector<const xmlNode*> found;
  for (const xmlNode* n = parent->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE) found.push_back(n);
  return found;
}

// Searches direct children and returns the first match, or null if there is none. The parent
// itself must not be null.
const xmlNode* child(const xmlNode* parent, const std::string& name) {
  for (const xmlNode* n : elements(parent))
    if (name_of(n) == name) return n;
  return nullptr;
}

// Accepting null lets callers pass the result of child() straight in: a missing element then shows
// up as a failed comparison with "(missing)" instead of a crash.
std::string text_of(const xmlNode* node) {
  if (!node) return "(missing)";
  // libxml2 returns a newly allocated string with entities already resolved. It is copied and then
  // freed with the library's own function.
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = reinterpret_cast<const char*>(content);
  xmlFree(content);
  return text;
}

// A column's type as index.xml states it: "A50", "N", "N2".
std::string stated_type(const xmlNode* column) {
  // The type starts at the second child element; the first is not checked here. AlphaNumeric must
  // be empty and followed by a MaxLength of 50 to give "A50", while Numeric must come last, either
  // empty for "N" or holding one Accuracy of 2 for "N2".
  const auto parts = elements(column);
  if (parts.size() >= 3 && name_of(parts[1]) == "AlphaNumeric" && name_of(parts[2]) == "MaxLength" &&
      elements(parts[1]).empty())
    return "A" + text_of(parts[2]);
  if (parts.size() == 2 && name_of(parts[1]) == "Numeric") {
    const auto accuracy = elements(parts[1]);
    if (accuracy.empty()) return "N";
    if (accuracy.size() == 1 && name_of(accuracy[0]) == "Accuracy") return "N" + text_of(accuracy[0]);
  }
  // Any other shape yields a text that no table type can equal, so the comparison fails and shows
  // it.
  return "(unexpected form)";
}

// Spells a type from the column table the same way as stated_type, so the two sides can be
// compared as plain strings.
std::string table_type(const ColumnType& type) {
  if (type.kind == ColumnType::Kind::alphanumeric) return "A" + std::to_string(type.max_length);
  return type.has_accuracy ? "N" + std::to_string(type.accuracy) : "N";
}

TEST(IndexXmlTest, DescribesTheSupplierAndTheDocumentType) {
  // The ampersand, angle brackets and quotes have to be escaped on writing, and the umlauts have
  // to survive as UTF-8. Comparing the parsed text with these fields below proves the round trip.
  const DataSupplier supplier{"Müller & Söhne <Backwaren> \"Brot\"", "Lindenweg 4, 04109 Leipzig, DEU",
                              "parser_console 1.2.9"};
  const std::string text = index_xml_text(supplier);
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // check.
  EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE DataSet SYSTEM "
                       "\"gdpdu-01-09-2004.dtd\">\n",
                       0),
            0u);
  const XmlDoc doc = parse(text);
  ASSERT_TRUE(doc) << "not well-formed";
  ASSERT_TRUE(doc->intSubset);
  // The DTD node begins with the same fields as an ordinary node, which is why its name can be
  // read through the cast.
  EXPECT_EQ(name_of(reinterpret_cast<xmlNode*>(doc->intSubset)), "DataSet");
  EXPECT_STREQ(reinterpret_cast<const char*>(doc->intSubset->SystemID), "gdpdu-01-09-2004.dtd");

  const xmlNode* root = xmlDocGetRootElement(doc.get());
  EXPECT_EQ(name_of(root), "DataSet");
  EXPECT_EQ(text_of(child(root, "Version")), "1.0");
  const xmlNode* data_supplier = child(root, "DataSupplier");
  ASSERT_TRUE(data_supplier);
  EXPECT_EQ(text_of(child(data_supplier, "Name")), supplier.name);
  EXPECT_EQ(text_of(child(data_supplier, "Location")), supplier.location);
  EXPECT_EQ(text_of(child(data_supplier, "Comment")), supplier.comment);
  const xmlNode* media = child(root, "Media");
  ASSERT_TRUE(media);
  EXPECT_EQ(text_of(child(media, "Name")), "CD Nummer 1");
}

TEST(IndexXmlTest, ControlCharactersInTheSupplierKeepTheDocumentWellFormed) {
  // XML 1.0 does not allow \x01 and \x1f at all, not even as character references. Each becomes a
  // space, which together with the space before "Nord" makes three, while tab and line feed are
  // legal and stay.
  const XmlDoc doc = parse(index_xml_text({std::string("Kiosk\x01\x1f Nord\tSüd\nOst"), "", ""}));
  ASSERT_TRUE(doc) << "not well-formed";
  EXPECT_EQ(text_of(child(child(xmlDocGetRootElement(doc.get()), "DataSupplier"), "Name")), "Kiosk   Nord\tSüd\nOst");
}

struct DescribedFile {
  const char* url;
  const char* logical_name;
};

TEST(IndexXmlTest, EveryFileAndColumnInOrderWithTheTypesOfTheColumnTable) {
  // The order of this list is part of the check: the table at position t in the index must match
  // entry t here.
  const DescribedFile expected_files[] = {
      {"cashpointclosing.csv", "Stamm_Abschluss"},
      {"location.csv", "Stamm_Orte"},
      {"cashregister.csv", "Stamm_Kassen"},
      {"slaves.csv", "Stamm_Terminals"},
      {"pa.csv", "Stamm_Agenturen"},
      {"tse.csv", "Stamm_TSE"},
      {"vat.csv", "Stamm_USt"},
      {"businesscases.csv", "Z_GV_Typ"},
      {"payment.csv", "Z_Zahlart"},
      {"cash_per_currency.csv", "Z_Waehrungen"},
      {"transactions.csv", "Bonkopf"},
      {"datapayment.csv", "Bonkopf_Zahlarten"},
      {"lines.csv", "Bonpos"},
      {"itemamounts.csv", "Bonpos_Preisfindung"},
      {"subitems.csv", "Bonpos_Zusatzinfo"},
      {"transactions_tse.csv", "TSE_Transaktionen"},
      {"transactions_vat.csv", "Bonkopf_USt"},
      {"lines_vat.csv", "Bonpos_USt"},
      {"allocation_groups.csv", "Bonkopf_AbrKreis"},
      {"references.csv", "Bon_Referenzen"},
  };
  const XmlDoc doc = parse(index_xml_text({"Bäckerei", "Leipzig", "x"}));
  ASSERT_TRUE(doc);
  const xmlNode* media = child(xmlDocGetRootElement(doc.get()), "Media");
  ASSERT_TRUE(media);
  std::vector<const xmlNode*> tables;
  for (const xmlNode* n : elements(media))
    if (name_of(n) == "Table") tables.push_back(n);
  // Has to stop the test on a mismatch, because the loop below indexes expected_files by table
  // position.
  ASSERT_EQ(tables.size(), std::size(expected_files));

  for (std::size_t t = 0; t < tables.size(); ++t) {
    const xmlNode* table = tables[t];
    const std::string url = expected_files[t].url;
    SCOPED_TRACE(url);
    std::vector<std::string> table_elements;
    for (const xmlNode* n : elements(table)) table_elements.push_back(name_of(n));
    // Comparing the whole list of names fixes the order of the elements as well as their presence,
    // and rejects extra ones.
    EXPECT_EQ(table_elements, (std::vector<std::string>{"URL", "Name", "Description", "UTF8", "DecimalSymbol",
                                                        "DigitGroupingSymbol", "Range", "VariableLength"}));
    EXPECT_EQ(text_of(child(table, "URL")), url);
    EXPECT_EQ(text_of(child(table, "Name")), expected_files[t].logical_name);
    EXPECT_EQ(text_of(child(table, "Description")), url);
    EXPECT_EQ(text_of(child(table, "DecimalSymbol")), ",");
    EXPECT_EQ(text_of(child(table, "DigitGroupingSymbol")), ".");
    // Data starts at record 2 because the first line of each file holds the column names.
    EXPECT_EQ(text_of(child(child(table, "Range"), "From")), "2");
    const xmlNode* variable = child(table, "VariableLength");
    ASSERT_TRUE(variable);
    EXPECT_EQ(text_of(child(variable, "ColumnDelimiter")), ";");
    // An XML parser turns a literal CR LF into a single LF, so this passes only if the carriage
    // return was written as a character reference.
    EXPECT_EQ(text_of(child(variable, "RecordDelimiter")), "\r\n");
    EXPECT_EQ(text_of(child(variable, "TextEncapsulator")), "\"");

    const OutFileSpec* spec = nullptr;
    // Finds the column table's entry by file name, and the assertion below stops the test if there
    // is none.
    for (const auto& s : output_file_specs())
      if (s.name == url) spec = &s;
    ASSERT_TRUE(spec);
    // Each column becomes one string such as "Z_NR N", so a single comparison covers names, types,
    // order, and missing or extra columns.
    std::vector<std::string> stated, expected;
    for (const xmlNode* n : elements(variable))
      if (name_of(n) == "VariableColumn") stated.push_back(text_of(child(n, "Name")) + " " + stated_type(n));
    for (const Column& column : spec->columns)
      expected.push_back(std::string(column.name) + " " + table_type(column.type));
    EXPECT_EQ(stated, expected);
  }
}

// A few types as the published description gives them, so a slip in the
// column table shows here and not only at the audit.
struct TypeCase {
  OutFile file;
  const char* column;
  const char* type;
};

TEST(IndexXmlTest, ColumnTableHoldsThePublishedTypes) {
  // Written out by hand rather than derived from the table. The test above compares the index with
  // the column table, and would still pass if a wrong type stood in both.
  const TypeCase cases[] = {
      {OutFile::cashpointclosing, "Z_KASSE_ID", "A50"},
      {OutFile::cashpointclosing, "Z_ERSTELLUNG", "A30"},
      {OutFile::cashpointclosing, "Z_NR", "N"},
      {OutFile::cashpointclosing, "NAME", "A60"},
      {OutFile::cashpointclosing, "ORT", "A62"},
      {OutFile::cashpointclosing, "Z_SE_BARZAHLUNGEN", "N2"},
      {OutFile::tse, "TSE_ZERTIFIKAT_II", "A1000"},
      {OutFile::vat, "UST_SATZ", "N2"},
      {OutFile::businesscases, "Z_UST", "N5"},
      {OutFile::transactions, "BON_ID", "A40"},
      {OutFile::transactions, "UMS_BRUTTO", "N2"},
      {OutFile::transactions, "BON_NOTIZ", "A255"},
      {OutFile::lines, "POS_ZEILE", "A50"},
      {OutFile::lines, "MENGE", "N3"},
      {OutFile::lines, "STK_BR", "N5"},
      {OutFile::subitems, "ZI_UST_SCHLUESSEL", "N"},
      {OutFile::transactions_tse, "TSE_TA_SIGZ", "N"},
      {OutFile::transactions_tse, "TSE_VORGANGSDATEN", "A1000"},
      {OutFile::references, "REF_Z_NR", "N"},
      {OutFile::allocation_groups, "ABRECHNUNGSKREIS", "A50"},
  };
  for (const auto& c : cases) {
    // This text stays if no column has the name, so a renamed or missing column fails with a clear
    // message.
    std::string found = "(no such column)";
    for (const Column& column : spec_of(c.file).columns)
      if (column.name == c.column) found = table_type(column.type);
    EXPECT_EQ(found, c.type) << spec_of(c.file).name << " " << c.column;
  }
}

struct SupplierCase {
  const char* name;
  std::string cashpointclosing;  // empty: no file
  const char* supplier_name;
  const char* location;
};

class DataSupplierTest : public ::testing::TestWithParam<SupplierCase> {};

TEST_P(DataSupplierTest, ComesFromTheFirstClosing) {
  TempDir dir;
  const auto& c = GetParam();
  // The case supplies the rows alone; the header line comes from the file's spec, so the columns
  // follow its order. An empty string skips the write and tests a directory without the file.
  if (!c.cashpointclosing.empty())
    test::write_file(dir / "cashpointclosing.csv",
                     std::string(spec_of(OutFile::cashpointclosing).header) + "\r\n" + c.cashpointclosing);
  const DataSupplier supplier = data_supplier_of(dir.path().string());
  EXPECT_EQ(supplier.name, c.supplier_name);
  EXPECT_EQ(supplier.location, c.location);
  // The comment is the same in all cases, as it comes from the program's name and version and not
  // from the closing.
  EXPECT_EQ(supplier.comment, std::string("parser_console ") + kProgramVersion);
}

// The location joins street, then postcode and town, then country. When street and postcode are
// empty, their separators vanish too, giving "Leipzig, DEU". The quoted name keeps its semicolon
// but loses its quotes, and the second closing in FirstOfTwo is ignored. Without any closing row,
// name and location are empty.
INSTANTIATE_TEST_SUITE_P(
    Closings, DataSupplierTest,
    ::testing::Values(
        SupplierCase{"FirstOfTwo",
                     "K1;2026-12-14T20:00:00+01:00;7;2026-12-14;2.3;B-1;B-9;Bäckerei Sonnenschein;Lindenweg 4;04109;"
                     "Leipzig;DEU;231/123/45678;DE123456789;1.234,50;100,00\r\n"
                     "K1;2026-12-15T20:00:00+01:00;8;2026-12-15;2.3;B-1;B-9;Andere GmbH;Weg 1;01067;Dresden;DEU;;;"
                     "0,00;0,00\r\n",
                     "Bäckerei Sonnenschein", "Lindenweg 4, 04109 Leipzig, DEU"},
        SupplierCase{"EmptyPartsLeftOut",
                     "K1;2026-12-14T20:00:00+01:00;7;2026-12-14;2.3;B-1;B-9;\"Kiosk; Nord\";;;Leipzig;DEU;;;0,00;"
                     "0,00\r\n",
                     "Kiosk; Nord", "Leipzig, DEU"},
        SupplierCase{"HeaderOnly", "\r\n", "", ""}, SupplierCase{"NoFile", "", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The function returns the path it wrote, and the file must hold exactly the text that
// index_xml_text builds. A target directory that does not exist is not created but reported by an
// exception.
TEST(IndexXmlTest, WrittenIntoTheDirectory) {
  TempDir dir;
  const std::string path = write_index_xml(dir.path().string(), {"A", "B", "C"});
  EXPECT_EQ(path, dir / "index.xml");
  EXPECT_EQ(test::read_file(path), index_xml_text({"A", "B", "C"}));
  EXPECT_THROW(write_index_xml(dir / "missing/folder", {}), std::runtime_error);
}

}  // namespace
}  // namespace pc
