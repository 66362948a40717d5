#include "command_line.h"

#include <CLI/CLI.hpp>

#include <iostream>

#include "console.h"
#include "parser_console.h"
#include "readability_check.h"

namespace pc {

cmdline_parser::Parsed cmdline_parser::parse_args(int argc, const char* const* argv) const {
  Parsed parsed;
  CommandLineOptions& o = parsed.options;
  CLI::App app{"convert JSON files to CSV files", "parser_console"};
  app.add_option("JSON", o.JSON, "One or more JSON file(s) to convert to CSV")->required();
  app.add_option("-o,--outdir", o.outdir, "directory to write output files to, default: ./ (current directory)")
      ->option_text("DIRECTORY");
  app.add_flag("-c,--checkonly", o.checkonly, "did only check JSON file(s) are readable but did not call parser");
  app.set_version_flag("-V,--version", std::string("parser_console version ") + kProgramVersion);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    parsed.exit_status = app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    parsed.exit_status = app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    parsed.exit_status = app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << app.help() << "parser_console: error: " << e.what() << "\n";
    parsed.exit_status = 2;
  }
  return parsed;
}

int runCommandlineParser(const CommandLineOptions& options) {
  if (!checkCommandlineJsonFiles(options.JSON)) return 1;
  if (options.checkonly) return 0;
  auto result = runParser({options.JSON, options.outdir});
  if (result.ok) return 0;
  console_line(result.message);
  return 1;
}

}  // namespace pc
