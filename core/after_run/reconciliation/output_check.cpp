#include "after_run/reconciliation/output_check.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "fileset/export_folder.h"
#include "platform/files.h"
#include "report/console.h"

namespace pc {

namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// Counts the lines that hold something other than white space and do not
// begin with "#" (the very first character, before any trimming). A line
// ends at LF, CR LF or CR. Gives nothing, with `why` set, when the file
// cannot be read.
std::optional<std::size_t> count_lines(const std::string& path, std::string& why) {
  if (platform::kind_of_target(path) == platform::Kind::folder) {
    why = "Is a directory";
    return std::nullopt;
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  std::size_t count = 0;
  bool in_line = false;      // the current line has at least one character
  bool commented = false;    // its first character is "#"
  bool has_content = false;  // it holds something other than white space
  bool after_cr = false;     // an LF right after CR belongs to the same line end
  auto end_line = [&] {
    if (has_content && !commented) ++count;
    in_line = commented = has_content = false;
  };
  char buf[1 << 16];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    for (std::size_t i = 0; i < n; ++i) {
      if (in_line && has_content) {
        // The line counts whatever follows: only its end matters, so jump
        // there (the output files run to hundreds of megabytes).
        const char* from = buf + i;
        const char* lf = static_cast<const char*>(std::memchr(from, '\n', n - i));
        const char* cr =
            static_cast<const char*>(std::memchr(from, '\r', static_cast<std::size_t>((lf ? lf : buf + n) - from)));
        const char* end = cr ? cr : lf;
        if (!end) break;
        i = static_cast<std::size_t>(end - buf);
      }
      const char c = buf[i];
      if (c == '\n') {
        if (!after_cr) end_line();
        after_cr = false;
        continue;
      }
      after_cr = false;
      if (c == '\r') {
        end_line();
        after_cr = true;
        continue;
      }
      if (!in_line) {
        in_line = true;
        commented = c == '#';
      }
      if (!is_white(c)) has_content = true;
    }
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    why = "read error";
    return std::nullopt;
  }
  if (in_line) end_line();
  return count;
}

}  // namespace

namespace {

// The verdict on the number of header-only files; empty for a language
// other than "DE" and "ENG".
std::string counts_verdict(const std::string& lan_selection, long n, bool sub) {
  const std::string digits = std::to_string(n);
  if (lan_selection == "DE") {
    if (n == 0) return "0 leere Dateien erstellt. Sieht gut aus!";
    if (!sub)
      return digits +
             " leere Datei(en) (nur mit Kopfzeile) erstellt. Muss nicht bedeuten, dass etwas schief gegangen ist.\n";
    return digits +
           " leere Datei(en) (nur mit Kopfzeile) erstellt.\nWenn Anzahl zu der vor dem Unterteilen sich stark "
           "unterscheidet, evtl ausgewählten Bereich überprüfen!.\n";
  }
  if (lan_selection == "ENG") {
    if (n == 0) return "0 empty files created. Looks good!";
    if (!sub)
      return digits + " empty files (only header) created. Does not necessarily imply that something went wrong.\n";
    return digits +
           " empty files (only header) created. If number differs files before subset, check subsetting range!.\n";
  }
  return {};
}

// What the run that wrote the folder says it lost, by its marker; nothing
// when it lost nothing (or left out orders alone, on purpose).
std::optional<std::string> losses_of(const std::string& prefix, bool german) {
  const auto marker = read_completion_marker(prefix);
  if (!marker) return std::nullopt;
  const RunVerdict& verdict = marker->verdict;
  const auto lost = static_cast<std::size_t>(std::count_if(verdict.left_out.begin(), verdict.left_out.end(),
                                                           [](const auto& item) { return item.kind != "order"; }));
  std::vector<std::string> parts;
  if (lost > 0)
    parts.push_back(german ? "die Umwandlung hat " + std::to_string(lost) + (lost == 1 ? " Datensatz" : " Datensätze") +
                                 " ausgelassen"
                           : "the conversion left out " + std::to_string(lost) + (lost == 1 ? " record" : " records"));
  const std::size_t serious = verdict.serious.size();
  if (serious > 0)
    parts.push_back(std::to_string(serious) +
                    (german ? (serious == 1 ? " schwerwiegendes Problem" : " schwerwiegende Probleme")
                            : (serious == 1 ? " serious problem" : " serious problems")));
  if (parts.empty() && verdict.exit_status != 0)
    parts.push_back((german ? "die Umwandlung endete mit dem Status " : "the conversion ended with exit status ") +
                    std::to_string(verdict.exit_status));
  if (parts.empty()) return std::nullopt;
  std::string text = parts.front();
  for (std::size_t i = 1; i < parts.size(); ++i) text += "; " + parts[i];
  return text;
}

// The last line when the folder is incomplete or its run lost something:
// never the all-clear.
std::string incomplete_verdict(bool german, long n) {
  const std::string digits = std::to_string(n);
  return german ? digits + " leere Dateien erstellt, aber der Export ist unvollständig: siehe oben."
                : digits + " empty files created, but the export is incomplete: see above.";
}

// The run's tally for the file `name`, if it has one.
std::optional<std::size_t> tallied(const CountedLines* counted, std::string_view name) {
  if (!counted) return std::nullopt;
  for (const auto& spec : output_file_specs())
    if (spec.name == name) return (*counted)[static_cast<std::size_t>(spec.id)];
  return std::nullopt;
}

}  // namespace

std::optional<std::string> check_csvs(const std::string& lan_selection, const std::string& d, bool sub,
                                      const CountedLines* counted) {
  const std::string prefix = platform::kind_of_target(d) == platform::Kind::folder ? d + "/" : d;

  std::vector<std::pair<std::string_view, std::size_t>> names;
  for (std::string_view name : files_to_subset()) {
    const std::string path = prefix + std::string(name);
    if (auto count = tallied(counted, name)) {
      names.emplace_back(name, *count);
      continue;
    }
    std::string why;
    auto count = count_lines(path, why);
    if (!count) console_line("Cannot read " + path + " (" + why + "), counted as header-only");
    names.emplace_back(name, count.value_or(0));
  }

  auto sorted = names;
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  for (const auto& [name, count] : sorted) console_line(std::string(name) + ": " + std::to_string(count));

  const auto n = std::count_if(names.begin(), names.end(), [](const auto& e) { return e.second <= 1; });
  std::string verdict = counts_verdict(lan_selection, n, sub);
  if (verdict.empty()) return std::nullopt;
  // A folder that no finished run vouches for, or whose run lost something,
  // says so before anything else, and the verdict does not end content.
  const bool german = lan_selection == "DE";
  std::optional<std::string> why = incompleteness(prefix, false);
  if (!why) why = losses_of(prefix, german);
  if (!why) return verdict;
  return (german ? "Export unvollständig: " : "Export incomplete: ") + *why + "\n" + incomplete_verdict(german, n);
}

}  // namespace pc
