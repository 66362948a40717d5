// The progress line of the command line: on a terminal only, wiped at the
// end, never in redirected output, and off with --quiet together with the
// per-file lines.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "cli_support.h"

namespace pc::test {
namespace {

// Runs parser_console with standard error on a pseudo-terminal and standard
// output in a file; gives what each received.
Outcome run_on_terminal(const TempDir& dir, const std::vector<std::string>& args) {
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    // forkpty gave the child the terminal on all three; only standard error keeps it.
    const std::string out = dir / "stdout.txt";
    std::freopen(out.c_str(), "w", stdout);
    std::freopen("/dev/null", "r", stdin);
    std::vector<char*> argv{const_cast<char*>(PARSER_CONSOLE_BIN)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(PARSER_CONSOLE_BIN, argv.data());
    _exit(127);
  }
  Outcome outcome;
  char buffer[4096];
  for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) outcome.err.append(buffer, n);
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = read_file(dir / "stdout.txt");
  return outcome;
}

const std::string kDay1 = PC_EXAMPLES_DIR "/closing_example.json";
const std::string kDay2 = PC_EXAMPLES_DIR "/closing_example_day2.json";
const std::string kWipe = "\r\033[K";

TEST(CommandLineProgress, OnATerminalAProgressLineIsDrawnAndWipedAndTheConsoleIsUnchanged) {
  TempDir dir;
  const Outcome redirected = run_cli(dir, "'" + kDay1 + "' '" + kDay2 + "' -o out1");
  const Outcome shown = run_on_terminal(dir, {kDay1, kDay2, "-o", "out1"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.err.find(kWipe + "file 1 of 2"), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find(kWipe + "file 2 of 2"), std::string::npos) << shown.err;
  // Wiped at the end: nothing of it stays on the screen.
  ASSERT_GE(shown.err.size(), kWipe.size());
  EXPECT_EQ(shown.err.substr(shown.err.size() - kWipe.size()), kWipe);
  EXPECT_EQ(shown.out, redirected.out);
  EXPECT_EQ(redirected.err.find('\r'), std::string::npos) << redirected.err;
}

TEST(CommandLineProgress, QuietDropsTheProgressLineAndThePerFileLines) {
  TempDir dir;
  const Outcome normal = run_cli(dir, "'" + kDay1 + "' '" + kDay2 + "' -o out");
  const Outcome quiet = run_on_terminal(dir, {kDay1, kDay2, "-o", "out", "--quiet"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err, "");
  std::string expected = normal.out;
  replace_all(expected, "Now working on json_file :" + kDay1 + "\n", "");
  replace_all(expected, "Now working on json_file :" + kDay2 + "\n", "");
  EXPECT_EQ(quiet.out, expected);
  EXPECT_EQ(run_cli(dir, "-q '" + kDay1 + "' -o out").out.find("Now working on"), std::string::npos);
}

TEST(CommandLineProgress, AWarningOnTheTerminalStartsOnAWipedLine) {
  TempDir dir;
  std::string json = read_file(kDay1);
  replace_all(json, kExampleHeadWithUser, kExampleHeadWithoutUser);
  write_file(dir / "c.json", json);
  const Outcome shown = run_on_terminal(dir, {dir / "c.json", "-o", "out"});
  const auto warning = shown.err.find("WARNING: ");
  ASSERT_NE(warning, std::string::npos) << shown.err;
  ASSERT_GE(warning, kWipe.size());
  EXPECT_EQ(shown.err.substr(warning - kWipe.size(), kWipe.size()), kWipe) << shown.err;
}

}  // namespace
}  // namespace pc::test
