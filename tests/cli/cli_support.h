// Runs the built parser_console in a test directory, capturing its output.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "test_support.h"

namespace pc::test {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// `args` is shell-quoted by the caller; the program runs with `dir` as its
// working directory and no standard input.
inline Outcome run_cli(const TempDir& dir, const std::string& args) {
  std::string cmd = "cd '" + dir.path().string() + "' && '" PARSER_CONSOLE_BIN "' " + args + " >'" +
                    (dir / "stdout.txt") + "' 2>'" + (dir / "stderr.txt") + "' </dev/null";
  int raw = std::system(cmd.c_str());
  Outcome o;
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  o.out = read_file(dir / "stdout.txt");
  o.err = read_file(dir / "stderr.txt");
  return o;
}

}  // namespace pc::test
