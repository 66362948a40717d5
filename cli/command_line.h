// The command line of parser_console.
#pragma once

#include <string>
#include <vector>

namespace pc {

struct CommandLineOptions {
  std::vector<std::string> JSON;
  std::string outdir = "./";
  bool checkonly = false;
  // After the conversion: the sub-folder for the subset, and its range, a
  // pair of Z numbers or of dates (DD/MM/YYYY), both ends included. Empty
  // when no subset is asked for.
  std::string subset_dir;
  std::vector<std::string> subset_znr;
  std::vector<std::string> subset_dates;           // by creation date (Z_ERSTELLUNG)
  std::vector<std::string> subset_business_dates;  // by business day (Z_BUCHUNGSTAG)
  // The form of the export: "classic" (the default) or "strict".
  std::string profile = "classic";
  // For the auditor, after the conversion and after the subsetting: write
  // index.xml, check the files against their column types (validation.log).
  bool index_xml = false;
  bool validate = false;
  // Where to write the run report (JSON); empty: no report.
  std::string report;
  // Where to write the hand-over report (HTML); empty: none. With an
  // archive, a copy goes into the medium as summary.html too.
  std::string summary;
  // The hand-over report's language: "de" (the default) or "en".
  std::string lang = "de";
  // The archive (.zip or .tar) that receives the last folder written: the
  // subset folder when there is one, else the output directory. Empty: none.
  std::string archive;
  // Converts nothing: checks the medium in this folder or archive instead.
  std::string validate_only;
  // The signature module's own TAR export, held against the signature rows
  // by the export check (which it turns on). Empty: none.
  std::string tse_export;
  // No progress line on the terminal and no "Now working on json_file" line
  // per file.
  bool quiet = false;
  // Threads of the conversion: 1 converts on one; more build the receipts
  // on a second thread while the first converts them.
};

// The option table. parse_args gives the option values, or the exit status
// when the program is to end at once (0 after --help or --version, 2 after a
// usage error, with the usage and an error line on standard error).
class cmdline_parser {
 public:
  struct Parsed {
    CommandLineOptions options;
    int exit_status = -1;  // -1: go on and convert
  };
  Parsed parse_args(int argc, const char* const* argv) const;
};

// Checks, converts, prints the output check's verdict and, when asked,
// Checks, converts, prints the output check's verdict and, when asked,
// writes index.xml, checks the export, subsets, archives and writes the run
// report; 0 on success, 1 when a file is unreadable, the run fails, the
// subsetting fails, the export check finds something or a file of the
// medium, the archive or the report cannot be written, 2 after a condition
// that once ended the process at once. With --validate-only it checks that
// medium instead: 0 when clean, 1 on a finding or when the medium cannot be
// read.
int runCommandlineParser(const CommandLineOptions& options);

}  // namespace pc
