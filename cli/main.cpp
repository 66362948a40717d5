/*
 * Parses the arguments, runs the conversion or check, and turns an exception escaping that run
 * into exit status 1.
 */
#include <cstdio>
#include <exception>
#include <new>

#include "command_line.h"
#include "interruption.h"

int main(int argc, char** argv) {
  auto parsed = pc::cmdline_parser{}.parse_args(argc, argv);
  if (parsed.exit_status >= 0) return parsed.exit_status;
  pc::catch_interruptions();
  try {
    return pc::runCommandlineParser(parsed.options);
  } catch (const std::bad_alloc&) {
    // Flushed first, so the error line follows the output already printed.
    std::fflush(stdout);
    std::fprintf(stderr, "parser_console: out of memory\n");
    return 1;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "parser_console: %s\n", e.what());
    return 1;
  }
}
