// The document type shipped with the program: built in byte for byte, written
// beside index.xml, and every index.xml the program writes is valid against
// it when a validator loads it from beside the file, as an auditor's tool
// does. Faulty descriptions are rejected, so the check is not a formality.
#include "after_run/medium/document_type.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>

#include <filesystem>
#include <memory>
#include <string>

#include "after_run/medium/index_xml.h"
#include "parser_console.h"
#include "run_support.h"
#include "test_support.h"

namespace pc {
namespace {

using test::read_file;
using test::replace_all;
using test::TempDir;

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

void collect_complaint(void* out, xmlErrorPtr error) {
  if (error && error->message) *static_cast<std::string*>(out) += error->message;
}

// Reads `path` as a validating parser does: the document type named in the
// file is loaded from beside it and every element checked against it. True
// when the file is valid; the parser's complaints land in `complaints`.
bool valid_beside_its_document_type(const std::string& path, std::string& complaints) {
  xmlParserCtxtPtr context = xmlNewParserCtxt();
  if (!context) return false;
  xmlSetStructuredErrorFunc(&complaints, &collect_complaint);
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlCtxtReadFile(context, path.c_str(), nullptr, XML_PARSE_DTDLOAD | XML_PARSE_DTDVALID | XML_PARSE_NONET));
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  const bool valid = doc && context->valid == 1 && doc->extSubset != nullptr;
  xmlFreeParserCtxt(context);
  return valid;
}

TEST(DocumentTypeTest, IsTheShippedFileByteForByte) {
  EXPECT_EQ(document_type_text(), read_file(PC_DATA_DIR "/gdpdu-01-09-2004.dtd"));
}

TEST(DocumentTypeTest, IsWrittenBesideIndexXmlUnderTheNameItNames) {
  TempDir dir;
  const std::string path = write_document_type(dir.path().string());
  EXPECT_EQ(path, dir / std::string(kIndexDocumentType));
  EXPECT_EQ(read_file(path), document_type_text());
  EXPECT_THROW(write_document_type(dir / "missing/folder"), std::runtime_error);
}

struct SupplierCase {
  const char* name;
  DataSupplier supplier;
};

std::ostream& operator<<(std::ostream& os, const SupplierCase& c) { return os << c.name; }

class WrittenIndexXmlTest : public ::testing::TestWithParam<SupplierCase> {};

TEST_P(WrittenIndexXmlTest, IsValidAgainstTheDocumentTypeBesideIt) {
  TempDir dir;
  write_index_xml(dir.path().string(), GetParam().supplier);
  write_document_type(dir.path().string());
  std::string complaints;
  EXPECT_TRUE(valid_beside_its_document_type(dir / "index.xml", complaints)) << complaints;
  EXPECT_EQ(index_xml_problems(read_file(dir / "index.xml")).size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Suppliers, WrittenIndexXmlTest,
    ::testing::Values(SupplierCase{"Plain", {"Bäckerei Sonnenschein", "Lindenweg 4, 04109 Leipzig, DEU", "x 1.0"}},
                      SupplierCase{"Empty", {"", "", ""}},
                      SupplierCase{"MarkupAndControlCharacters",
                                   {"Müller & Söhne <Backwaren> \"Brot\" 'fein'", "Weg\x01 1\t2\r\n3", "]]> &amp;"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WrittenIndexXmlTest, OfTheBundledExampleIsValid) {
  TempDir dir;
  const std::string out = dir / "out";
  ASSERT_TRUE(
      test::convert({PC_EXAMPLES_DIR "/closing_example.json", PC_EXAMPLES_DIR "/closing_example_day2.json"}, out)
          .result.ok);
  write_index_xml(out, data_supplier_of(out));
  write_document_type(out);
  std::string complaints;
  EXPECT_TRUE(valid_beside_its_document_type(out + "/index.xml", complaints)) << complaints;
}

struct FaultCase {
  const char* name;
  const char* from;  // replaced wherever it stands in a valid index.xml
  const char* to;
};

std::ostream& operator<<(std::ostream& os, const FaultCase& c) { return os << c.name; }

class FaultyIndexXmlTest : public ::testing::TestWithParam<FaultCase> {};

// Each fault is one an import would trip over. A Media without its Name is
// found only because the document type writes the content model of Media
// deterministically; with the published form validators skip Media's
// children.
TEST_P(FaultyIndexXmlTest, IsRejectedWithTheLineOfTheFault) {
  std::string xml = index_xml_text({"Bäckerei", "Leipzig", "x"});
  ASSERT_NE(xml.find(GetParam().from), std::string::npos);
  replace_all(xml, GetParam().from, GetParam().to);
  const auto problems = index_xml_problems(xml);
  ASSERT_FALSE(problems.empty());
  EXPECT_GT(problems.front().line, 0u) << problems.front().message;

  TempDir dir;
  test::write_file(dir / "index.xml", xml);
  write_document_type(dir.path().string());
  std::string complaints;
  EXPECT_FALSE(valid_beside_its_document_type(dir / "index.xml", complaints)) << "a validator agrees";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FaultyIndexXmlTest,
    ::testing::Values(FaultCase{"MediaWithoutName", "<Name>CD Nummer 1</Name>\n", ""},
                      FaultCase{"MaxLengthOfANumber", "<Numeric/>\n", "<Numeric/>\n<MaxLength>3</MaxLength>\n"},
                      FaultCase{"DecimalSymbolAlone", "<DigitGroupingSymbol>.</DigitGroupingSymbol>", ""},
                      FaultCase{"ColumnWithoutType", "<AlphaNumeric/>\n          <MaxLength>50</MaxLength>\n", ""},
                      FaultCase{"UnknownElement", "<UTF8/>", "<UTF8/><Latin1/>"},
                      FaultCase{"TableWithoutURL", "<URL>cashpointclosing.csv</URL>", ""},
                      FaultCase{"WrongRoot", "DataSet>", "Daten>"},
                      FaultCase{"NotWellFormed", "</DataSupplier>", "</DataSuppliers>"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FaultyIndexXmlTest, WithoutMarkupIsNotWellFormed) {
  const auto problems = index_xml_problems("not xml at all");
  ASSERT_FALSE(problems.empty());
}

}  // namespace
}  // namespace pc
