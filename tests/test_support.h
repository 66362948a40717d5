// Small helpers shared by the tests: scratch directories, file contents and
// a minimal closing document to vary.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files.h"
#include "records/scratch_totals.h"

namespace pc::test {

namespace fs = std::filesystem;

// A fresh directory below the system's temp folder, removed at the end. Its
// random name comes from the platform layer, and create_directory() refuses a
// name that is taken, so the suites build and run alike on every system.
class TempDir {
 public:
  TempDir() {
    for (int attempt = 0; attempt < 100; ++attempt) {
      unsigned char bytes[6];
      if (!platform::random_bytes(bytes, sizeof bytes)) break;
      char name[24];
      std::snprintf(name, sizeof name, "pc_test_%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3],
                    bytes[4], bytes[5]);
      const fs::path candidate = fs::temp_directory_path() / name;
      if (fs::create_directory(candidate)) {
        path_ = candidate;
        return;
      }
    }
    throw std::runtime_error("no scratch directory can be made");
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A scratch totals file as the run reads it back: after a flush.
inline std::string flushed(scratch::RunTotals& totals, const std::string& path) {
  totals.flush();
  return read_file(path);
}

inline void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Lines of a CSV output file, without their CR LF.
inline std::vector<std::string> csv_lines(const std::string& path) {
  std::string text = read_file(path);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

inline std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + part.size())) ++n;
  return n;
}

inline void replace_all(std::string& text, const std::string& from, const std::string& to) {
  for (auto pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

// The head of receipt 58303 of the bundled example, as it stands and
// without its user: a receipt that cannot be converted.
inline const std::string kExampleHeadWithUser = R"("timestamp_end": "2024-11-14T07:49:10+01:00",
          "closing_cash_register": {
            "id": "HB-KN-KASSE-01"
          },
          "user": {
            "id": "B04",
            "name": "Jonas Weißgerber"
          },)";
inline const std::string kExampleHeadWithoutUser = R"("timestamp_end": "2024-11-14T07:49:10+01:00",
          "closing_cash_register": {
            "id": "HB-KN-KASSE-01"
          },)";

// A closing with everything the closing-level records need, with empty
// lists of VAT keys, signature modules, business cases and payment types,
// and no transactions.
// Tests change it by replacing parts of the text.
inline std::string minimal_closing(int number = 7) {
  return R"({"cash_point_closing": {
  "number": )" +
         std::to_string(number) + R"(,
  "taxonomy_version": "2.3",
  "head": {
    "creation_date": "2026-12-14T20:00:00+01:00",
    "business_date": "2026-12-14",
    "first_id": "B-1",
    "last_id": "B-9",
    "company": {
      "name": "Bäckerei Sonnenschein",
      "address": {"street": "Lindenweg 4", "postal_code": "04109", "city": "Leipzig", "country_code": "DEU"},
      "tax_number": "231/123/45678",
      "vat_id_number": "DE123456789",
      "location": {"cash_register": {"id": "KASSE-01", "software": {}, "vat_definitions": []}}
    }
  },
  "security": {"tse": {"modules": []}},
  "cash_statement": {"business_cases": [], "payment": {"full_amount": 1234.5, "cash_amount": 100, "payment_types": []}},
  "transactions": []
}})";
}

}  // namespace pc::test
