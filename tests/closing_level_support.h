// A closing with full master data, two signature modules and a full cash
// statement, and a helper that writes a document's closing-level records the
// way a run does, keeping the console, the run log and the cash scratch
// totals for the test to read.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_value.h"
#include "records/cash_statement.h"
#include "records/document_context.h"
#include "records/master_data.h"
#include "records/scratch_totals.h"
#include "records/signature_modules.h"
#include "report/run_log.h"
#include "test_support.h"

namespace pc::test {

// The Base64 body of a PEM file on one line, as a closing carries it.
inline std::string pem_body(const std::string& path) {
  std::string text = read_file(path), body;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (line.rfind("-----", 0) != 0) body += line;
    start = end + 1;
  }
  return body;
}

inline std::string fixture(const std::string& name) { return std::string(PC_FIXTURES_DIR) + "/" + name; }
inline std::string ec_certificate() { return pem_body(fixture("ec_certificate.pem")); }
inline std::string rsa_certificate() { return pem_body(fixture("rsa_certificate.pem")); }

// minimal_closing() with every closing-level list filled and every value
// distinct, so that a value taken from the wrong key shows.
inline std::string full_closing() {
  std::string doc = minimal_closing();
  replace_all(doc, R"("location": {"cash_register": {"id": "KASSE-01", "software": {}, "vat_definitions": []}})",
              R"("location": {
        "name": "Filiale Markt",
        "address": {"street": "Marktplatz 1", "postal_code": "04103", "city": "Leipzig-Mitte", "country_code": "DE"},
        "vat_id_number": "DE999999999",
        "cash_register": {
          "id": "KASSE-01", "brand": "R-Brand", "model": "R-Modell", "serial_number": "R-SN",
          "base_currency_code": "CHF",
          "software": {"brand": "R-Software", "version": "R-1.2"},
          "slaves": [
            {"slave_id": "T-1", "brand": "T1-Brand", "model": "T1-Modell", "serial_number": "T1-SN",
             "software": {"brand": "T1-Software", "version": "T1-1.0"}},
            {"slave_id": "T-2", "software": {}},
            {"slave_id": "T-3", "brand": "T3-Brand", "software": {"version": "T3-2.0"}}
          ],
          "purchaser_agencies": [
            {"id": 11, "name": "Agentur A",
             "address": {"street": "A-Weg 1", "postal_code": "11111", "city": "A-Stadt", "country_code": "AUT"},
             "tax_number": "A-STNR", "vat_id_number": "ATU1"},
            {"id": 12, "address": {}},
            {"id": 13, "name": "Agentur C", "address": {"city": "C-Stadt"}}
          ],
          "vat_definitions": [
            {"id": 1, "percentage": 19, "description": "Regelsatz 19,0%"},
            {"id": 2, "percentage": 7.5, "description": "7,0%, ermäßigt"},
            {"id": 3, "percentage": 1234.5, "description": "hoch"}
          ]
        }
      })");
  replace_all(doc, R"("security": {"tse": {"modules": []}})",
              R"("security": {"tse": {"process_data_encoding": "UTF-8", "modules": [
    {"id": 1, "serial_number": "S-1", "signature_algorithm": "ecdsa-plain-SHA256", "log_time_format": "unixTime",
     "certificate": "@EC@"},
    {"id": "M-2", "serial_number": "S-2", "signature_algorithm": "ecdsa-plain-SHA384", "log_time_format": "utcTime",
     "certificate": "@RSA@"}
  ]}})");
  replace_all(doc, "@EC@", ec_certificate());
  replace_all(doc, "@RSA@", rsa_certificate());
  replace_all(
      doc,
      R"("cash_statement": {"business_cases": [], "payment": {"full_amount": 1234.5, "cash_amount": 100, "payment_types": []}})",
      R"("cash_statement": {
    "business_cases": [
      {"type": "Umsatz", "name": "Waren", "purchaser_agency_id": 11, "amounts_per_vat_id": [
        {"id": 1, "incl_vat": 1234.5, "excl_vat": 1037.39, "vat": 197.11},
        {"id": 2, "incl_vat": 10.7, "excl_vat": 10, "vat": 0.7}]},
      {"type": "Pfand", "amounts_per_vat_id": [{"id": 5, "incl_vat": 5, "excl_vat": 4.5, "vat": 0.5}]},
      {"type": "Rabatt", "amounts_per_vat_id": []},
      {"name": "ohne Typ", "amounts_per_vat_id": [{"id": 7, "incl_vat": -0.001, "excl_vat": "2.5", "vat": 0}]}
    ],
    "payment": {
      "full_amount": 1234.5, "cash_amount": 100,
      "cash_amounts_by_currency": [{"currency_code": "EUR", "amount": 62.5}, {"currency_code": "CHF", "amount": 37.5}],
      "payment_types": [
        {"type": "Bar", "name": "Bargeld", "amount": 62.5},
        {"type": "Unbar", "name": "Karte", "amount": 20},
        {"type": "bar", "amount": 1},
        {"type": "Bar", "name": "Franken", "amount": 37.5}
      ]
    }
  })");
  return doc;
}

// The rows of full_closing(), without the closing key.
inline std::vector<std::string> full_location_rows() {
  return {"Filiale Markt;Marktplatz 1;04103;Leipzig-Mitte;DE;DE999999999"};
}
inline std::vector<std::string> full_payment_rows() {
  return {"Bar;Bargeld;62,50", "Unbar;Karte;20,00", "bar;;1,00", "Bar;Franken;37,50"};
}

struct ClosingLevelOutput {
  std::string json_path;
  std::string directory;  // ends in "/"
  std::string console;
  std::string log;

  // The records of an output file after its header, each without the
  // closing key of minimal_closing() (a row with another key stays whole).
  std::vector<std::string> rows(const std::string& file) const {
    static const std::string key = "KASSE-01;2026-12-14T20:00:00+01:00;7;";
    auto lines = csv_lines(directory + file);
    std::vector<std::string> out;
    for (std::size_t i = 1; i < lines.size(); ++i)
      out.push_back(lines[i].rfind(key, 0) == 0 ? lines[i].substr(key.size()) : lines[i]);
    return out;
  }
  std::string cash_totals() const { return read_file(directory + scratch::kCashFile); }
};

// The closing-level blocks of one document, in the order of a run, with a
// fresh output file set and scratch totals. The run log receives what a
// command-line run would (warnings).
inline ClosingLevelOutput convert_closing_level(const TempDir& tmp, const std::string& json) {
  ClosingLevelOutput out;
  out.json_path = tmp / "c.json";
  out.directory = tmp / "out/";
  write_file(out.json_path, json);
  std::filesystem::create_directories(out.directory);

  runlog::reset();
  runlog::attach_file(out.directory + "_Parsing.log");
  ::testing::internal::CaptureStdout();
  {
    auto doc = Document::parse_file(out.json_path);
    auto ctx = read_document_context(doc->root(), out.json_path);
    OutputFiles files;
    scratch::RunTotals totals(out.directory);
    files.open(out.directory);
    if (ctx) {
      totals.start(*ctx);
      write_master_data(*ctx, files);
      write_signature_modules(*ctx, files);
      write_business_cases(*ctx, files);
      write_cash_per_currency(*ctx, files);
      write_payment_types(*ctx, files, totals);
    }
    files.close();
  }
  out.console = ::testing::internal::GetCapturedStdout();
  runlog::reset();
  out.log = read_file(out.directory + "_Parsing.log");
  return out;
}

// A change of the document text: every `from` becomes `to`.
using Edit = std::pair<std::string, std::string>;

inline std::string edited(std::string doc, const std::vector<Edit>& edits) {
  for (const auto& [from, to] : edits) {
    EXPECT_NE(doc.find(from), std::string::npos) << "edit does not apply: " << from;
    replace_all(doc, from, to);
  }
  return doc;
}

// The expected rows of one output file.
struct FileRows {
  std::string file;
  std::vector<std::string> rows;
};

// What a failing entry must leave behind: the rows of the files concerned,
// the console lines (whole lines) and the run log messages, with @PATH@
// standing for the document's path.
struct FailureCase {
  const char* name;
  std::vector<Edit> edits;
  std::vector<FileRows> files;
  std::vector<std::string> console_lines;
  std::vector<std::string> log_messages;
};

inline std::ostream& operator<<(std::ostream& os, const FailureCase& c) { return os << c.name; }

inline void expect_failure_handled(const FailureCase& c) {
  TempDir tmp;
  auto out = convert_closing_level(tmp, edited(full_closing(), c.edits));
  auto with_path = [&](std::string text) {
    replace_all(text, "@PATH@", out.json_path);
    return text;
  };
  for (const auto& f : c.files) EXPECT_EQ(out.rows(f.file), f.rows) << f.file;
  for (const auto& line : c.console_lines)
    EXPECT_NE(("\n" + out.console).find("\n" + with_path(line) + "\n"), std::string::npos)
        << "missing console line: " << with_path(line) << "\nconsole:\n"
        << out.console;
  for (const auto& message : c.log_messages)
    EXPECT_NE(out.log.find(" - " + with_path(message) + "\n"), std::string::npos)
        << "missing log record: " << with_path(message) << "\nlog:\n"
        << out.log;
}

}  // namespace pc::test
