// The command line of parser_console.
#pragma once

#include <string>
#include <vector>

namespace pc {

struct CommandLineOptions {
  std::vector<std::string> JSON;
  std::string outdir = "./";
  bool checkonly = false;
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

// Checks, then converts; 0 on success, 1 when a file is unreadable or the run
// fails.
int runCommandlineParser(const CommandLineOptions& options);

}  // namespace pc
