// Runs the built parser_console in a test directory, capturing its output.
// The tests write their arguments as a POSIX shell reads them; on Windows
// they are split the same way and quoted anew for cmd.exe and the C runtime,
// so one table of cases serves both systems.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace pc::test {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// What the system says when a file to be written is a folder: the cases are
// written with Linux's words and read with these.
inline constexpr const char* kFolderInTheWay = kWindows ? "Permission denied" : "Is a directory";

inline std::string in_system_words(std::string message) {
  replace_all(message, "Is a directory", kFolderInTheWay);
  return message;
}

// Makes a symbolic link; false where the system (or wine) makes none, so a
// test of links can be skipped there instead of failing.
inline bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link) {
  std::error_code ec;
  std::filesystem::create_symlink(target, link, ec);
  return !ec;
}

namespace detail {

// The words of `args` as a POSIX shell splits them: blanks separate, quotes
// (single or double) group, a backslash outside single quotes escapes.
inline std::vector<std::string> shell_words(const std::string& args) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const char c = args[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else if (c == '\\' && quote == '"' && i + 1 < args.size()) {
        word += args[++i];
      } else {
        word += c;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
      in_word = true;
    } else if (c == '\\' && i + 1 < args.size()) {
      word += args[++i];
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

// One word quoted as the C runtime splits a command line: backslashes are
// literal unless a double quote follows them.
inline std::string windows_quoted(const std::string& word) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : word) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    quoted.append(backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, '\\');
  return quoted + "\"";
}

}  // namespace detail

// `args` is shell-quoted by the caller; the program runs with `dir` as its
// working directory and no standard input.
inline Outcome run_cli(const TempDir& dir, const std::string& args) {
  Outcome o;
#ifdef _WIN32
  // _wsystem hands the line to cmd.exe /c, which takes off one outer pair of
  // quotes; the line is widened from UTF-8 so that names with umlauts reach
  // the program.
  std::string line =
      "cd /d " + detail::windows_quoted(dir.path().string()) + " && " + detail::windows_quoted(PARSER_CONSOLE_BIN);
  for (const auto& word : detail::shell_words(args)) line += " " + detail::windows_quoted(word);
  line +=
      " >" + detail::windows_quoted(dir / "stdout.txt") + " 2>" + detail::windows_quoted(dir / "stderr.txt") + " <NUL";
  const std::u8string utf8(line.begin(), line.end());
  const std::wstring wide = L"\"" + std::filesystem::path(utf8).wstring() + L"\"";
  o.status = _wsystem(wide.c_str());
#else
  std::string cmd = "cd '" + dir.path().string() + "' && '" PARSER_CONSOLE_BIN "' " + args + " >'" +
                    (dir / "stdout.txt") + "' 2>'" + (dir / "stderr.txt") + "' </dev/null";
  int raw = std::system(cmd.c_str());
  o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
  o.out = read_file(dir / "stdout.txt");
  o.err = read_file(dir / "stderr.txt");
  if (kWindows) {
    // The console's text ends its lines with CR LF there; the cases compare
    // what is said, not how the system ends a line.
    replace_all(o.out, "\r\n", "\n");
    replace_all(o.err, "\r\n", "\n");
  }
  return o;
}

}  // namespace pc::test
