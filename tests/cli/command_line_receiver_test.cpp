// The receiver's check run as the built program on media that try to stall
// or mislead it: a FIFO and a link to /dev/zero in the folder end in
// findings, not a hang; SIGTERM ends a long check at once with 128 + the
// signal; an empty subset's folder and archive are no passing export.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "cli_support.h"
#include "test_support.h"

namespace pc {
namespace {

namespace fs = std::filesystem;

using test::run_cli;
using test::TempDir;

const std::string kExamples =
    "'" PC_EXAMPLES_DIR "/closing_example.json' '" PC_EXAMPLES_DIR "/closing_example_day2.json'";

// FIFOs, /dev/zero, timeout(1), fork and /proc: what these cases stage is
// Linux's alone.
#ifndef _WIN32
struct StallCase {
  const char* name;
  void (*make)(const std::string& folder);
  const char* finding;
};

std::ostream& operator<<(std::ostream& os, const StallCase& c) { return os << c.name; }

class ReceiverStall : public ::testing::TestWithParam<StallCase> {};

// Run under `timeout`: a check that waited on the FIFO or read /dev/zero
// without end would be stopped with 124 and fail here.
TEST_P(ReceiverStall, EndsWithAFindingInsteadOfWaiting) {
  const StallCase& c = GetParam();
  TempDir tmp;
  ASSERT_EQ(run_cli(tmp, kExamples + " -o out --index-xml").status, 0);
  c.make(tmp / "out");
  const std::string command = "cd '" + tmp.path().string() +
                              "' && timeout -s KILL 60 '" PARSER_CONSOLE_BIN
                              "' --validate-only out >stdout.txt 2>stderr.txt </dev/null";
  const int raw = std::system(command.c_str());
  test::Outcome o{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, test::read_file(tmp / "stdout.txt"),
                  test::read_file(tmp / "stderr.txt")};
  EXPECT_EQ(o.status, 1) << o.out << o.err;
  EXPECT_NE(o.out.find(c.finding), std::string::npos) << o.out;
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ReceiverStall,
    ::testing::Values(
        StallCase{"Fifo", [](const std::string& f) { ASSERT_EQ(::mkfifo((f + "/pipe.csv").c_str(), 0644), 0); },
                  "\nerror; medium; pipe.csv; -; -; \"pipe.csv\"; not a file (a folder, FIFO or device); not read\n"},
        StallCase{"FifoInPlaceOfAFile",
                  [](const std::string& f) {
                    fs::remove(f + "/lines.csv");
                    ASSERT_EQ(::mkfifo((f + "/lines.csv").c_str(), 0644), 0);
                  },
                  "\nerror; file-unreadable; lines.csv; "},
        StallCase{"LinkToDevZero", [](const std::string& f) { fs::create_symlink("/dev/zero", f + "/zero.bin"); },
                  "\nerror; medium; zero.bin; -; -; \"zero.bin\"; a link; not followed\n"},
        StallCase{"LinkToDevZeroInPlaceOfAFile",
                  [](const std::string& f) {
                    fs::remove(f + "/SHA256SUMS");
                    fs::create_symlink("/dev/zero", f + "/SHA256SUMS");
                  },
                  "\nerror; medium; SHA256SUMS; -; -; \"SHA256SUMS\"; a link; not followed\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A check busy with a large medium (a sparse file of 4 GiB to hash) ends at
// the first SIGTERM.
TEST(ReceiverInterruption, SigtermEndsTheCheckAtOnceWithItsStatus) {
  TempDir tmp;
  ASSERT_EQ(run_cli(tmp, kExamples + " -o out --index-xml").status, 0);
  {
    const int fd = ::open((tmp / "out/big.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 4LL << 30), 0);
    ::close(fd);
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    const std::string medium = tmp / "out";
    ::execl(PARSER_CONSOLE_BIN, PARSER_CONSOLE_BIN, "--validate-only", medium.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Once the check reads big.bin, its handlers are in place and it is busy.
  const std::string fds = "/proc/" + std::to_string(child) + "/fd";
  bool reading = false;
  for (int waited = 0; waited < 1200 && !reading; ++waited) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator(fds, ec)) {
      std::error_code link_ec;
      if (fs::read_symlink(fd.path(), link_ec).filename() == "big.bin") reading = true;
    }
    if (!reading) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  if (!reading) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    FAIL() << "the check never opened big.bin";
  }
  ::kill(child, SIGTERM);
  int status = 0;
  pid_t ended = 0;
  for (int waited = 0; waited < 600 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (ended == 0) {
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    ADD_FAILURE() << "the check went on after SIGTERM";
  }
  ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal's default, not by the program";
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
}

#endif

// A range that keeps no closing still writes the twenty files, with their
// header lines; handed over, that medium must not pass.
TEST(ReceiverEmptySubset, FolderAndArchiveHoldNoClosing) {
  TempDir tmp;
  auto made = run_cli(tmp, kExamples + " -o out --subset-dir sub --subset-znr 9000 9001 --archive sub.zip");
  EXPECT_EQ(made.status, 1) << made.out << made.err;
  ASSERT_TRUE(fs::exists(tmp / "sub.zip")) << made.out;
  for (const char* medium : {"sub", "sub.zip"}) {
    auto o = run_cli(tmp, std::string("--validate-only ") + medium);
    EXPECT_EQ(o.status, 1) << medium << "\n" << o.out << o.err;
    EXPECT_NE(o.out.find("\nerror; medium; cashpointclosing.csv; -; -; \"\"; the medium holds no closing"),
              std::string::npos)
        << medium << "\n"
        << o.out;
  }
}

}  // namespace
}  // namespace pc
