/*
 * Decides whether an export folder is complete and who may write into it. A run takes a
 * FolderLock, and after its files are written it leaves a completion marker with their sizes and
 * digests and the run's verdict. The marker is line-based text: verdict_lines writes what
 * read_marker_line takes apart, so the two must change together. incompleteness() later compares
 * the files with that marker. Files left from an earlier audit are removed only when their content
 * has the form this tool writes and they are none of the inputs.
 */
#include "fileset/export_folder.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "fileset/file_table.h"
#include "fileset/folder_path.h"
#include "fileset/sha256.h"
#include "fileset/temporary_file.h"
#include "platform/files.h"
#include "platform/path.h"
#include "platform/process.h"

namespace pc {

namespace {

namespace fs = std::filesystem;

// The marker's first line, which parse_completion_marker and has_the_tools_form both look for;
// changing it makes existing markers unreadable.
constexpr const char* kMarkerTitle = "export complete";

// The lock's key within the process: the folder as the file system names it.
std::string canonical_key(const std::string& folder) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(fs::absolute(platform::path_of(folder), ec), ec);
  // When the path cannot be resolved, the name as given serves as key, so two spellings of one
  // folder would then have two keys.
  return ec ? folder : platform::utf8_of(canonical);
}

// Guards held_locks(); hold it for every look at or change to that map.
std::mutex& locks_mutex() {
  static std::mutex m;
  return m;
}

// Weak pointers, so that the map does not keep a folder locked after its last user has let go.
std::map<std::string, std::weak_ptr<const FolderLock>>& held_locks() {
  static std::map<std::string, std::weak_ptr<const FolderLock>> held;
  return held;
}

// A folder of that name vouches for nothing and is left alone; writing the
// file later names it.
void remove_name(const std::string& path) {
  const platform::Kind kind = platform::kind_of_name(path);
  if (kind == platform::Kind::missing || kind == platform::Kind::folder) return;
  // ENOENT is no failure: the file went away between the look and the removal, which is the result
  // wanted.
  if (const int error = platform::remove_name(path); error != 0 && error != ENOENT)
    throw std::runtime_error("Cannot remove " + path + ": " + std::strerror(error));
}

std::string local_timestamp() {
  const std::time_t now = std::time(nullptr);
  const std::tm local = platform::local_time(now);
  char text[64];
  platform::format_time(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", local);
  return text;
}

// The marker's text fields (ids, paths and reasons from the input) stay on
// one line and free of tabs, so that no text can pose as a line of its own.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      // The backslash itself is doubled, so a text that already holds a backslash followed by t is
      // not read back as a tab.
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end stays as it is. Otherwise the letter after it decides, and
    // a character without a meaning of its own stands for itself, which also covers the doubled
    // backslash.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

// Splits at real tabs first and unescapes each piece afterwards, so a tab inside a field, written
// as an escape, does not split it. Gives at least one field, and empty fields are kept.
std::vector<std::string> tab_fields(std::string_view text) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  for (;;) {
    const std::size_t tab = text.find('\t', from);
    fields.push_back(unescaped(text.substr(from, tab == std::string_view::npos ? std::string_view::npos : tab - from)));
    if (tab == std::string_view::npos) return fields;
    from = tab + 1;
  }
}

std::string verdict_lines(const RunVerdict& verdict) {
  std::string text;
  for (const auto& [kind, count] : verdict.left_out_counts)
    text += "left_out_count " + escaped(kind) + " " + std::to_string(count) + "\n";
  for (const auto& item : verdict.left_out)
    text += "left_out " + escaped(item.kind) + "\t" + escaped(item.z_kasse_id) + "\t" + escaped(item.z_nr) + "\t" +
            escaped(item.document) + "\t" + escaped(item.file) + "\t" + escaped(item.where) + "\t" +
            escaped(item.reason) + "\n";
  for (const auto& what : verdict.serious) text += "serious " + escaped(what) + "\n";
  return text;
}

// One line of the marker into `contents`; false when it cannot be read.
bool read_marker_line(const std::string& line, MarkerContents& contents) {
  // The prefixes end in a blank, so "left_out " does not match a line that begins with
  // "left_out_count".
  auto starts = [&line](std::string_view prefix) { return line.rfind(prefix, 0) == 0; };
  if (starts("file ")) {
    std::istringstream fields(line.substr(5));
    WrittenFile file;
    if (!(fields >> file.size >> file.sha256 >> file.name)) return false;
    contents.files.push_back(file);
  } else if (starts("exit_status ")) {
    std::istringstream fields(line.substr(12));
    if (!(fields >> contents.verdict.exit_status)) return false;
  } else if (starts("left_out_count ")) {
    std::istringstream fields(line.substr(15));
    std::string kind;
    std::size_t count = 0;
    if (!(fields >> kind >> count)) return false;
    contents.verdict.left_out_counts.emplace_back(unescaped(kind), count);
  } else if (starts("left_out ")) {
    const auto f = tab_fields(std::string_view(line).substr(9));
    // The seven fields are those verdict_lines writes, in the same order; any other number makes
    // the whole marker unreadable.
    if (f.size() != 7) return false;
    contents.verdict.left_out.push_back({f[0], f[1], f[2], f[3], f[4], f[5], f[6]});
  } else if (starts("serious ")) {
    contents.verdict.serious.push_back(unescaped(std::string_view(line).substr(8)));
  }
  // Other lines (version, finished, and what later versions add) are for
  // reading.
  return true;
}

// The marker's text, or why it cannot be read.
std::optional<std::string> read_marker_text(const std::string& path, std::string& problem) {
  platform::File file = platform::open_reading(path);
  if (!file.is_open()) {
    // Missing is told apart from unreadable, since a missing marker usually means an unfinished
    // run rather than trouble with the file.
    problem = errno == ENOENT ? "no " + std::string(kCompletionMarker) +
                                    ": the run that wrote these files did not finish (or wrote them before "
                                    "folders were marked complete)"
                              : std::string(kCompletionMarker) + " cannot be read: " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buf[4096];
  long long n;
  while ((n = file.read(buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  return text;
}

// The files a marker names, or why it cannot be read.
std::optional<std::map<std::string, WrittenFile>> read_marker(const std::string& path, std::string& problem) {
  const auto text = read_marker_text(path, problem);
  if (!text) return std::nullopt;
  const auto contents = parse_completion_marker(*text, problem);
  if (!contents) return std::nullopt;
  std::map<std::string, WrittenFile> files;
  // Keyed by name for the lookups in incompleteness(); if a name stands twice, the later line
  // wins.
  for (const auto& file : contents->files) files[file.name] = file;
  return files;
}

// Up to `limit` bytes of a regular file (no link followed), or nothing.
std::optional<std::string> head_of(const std::string& path, std::size_t limit) {
  platform::File file = platform::open_reading(path);
  if (!file.is_open()) return std::nullopt;
  std::optional<std::string> text;
  // Asks the opened file for its kind, not the name, so the answer belongs to what is then read.
  if (file.kind() == platform::Kind::file) {
    text.emplace();
    char buf[1 << 16];
    long long n;
    while (text->size() < limit && (n = file.read(buf, sizeof buf)) > 0) text->append(buf, static_cast<std::size_t>(n));
  }
  return text;
}

bool is_digest_line(std::string_view line) {
  // 67 is the shortest possible line: 64 hex digits, two blanks and a name of one character. A
  // slash refuses the line, since the list names files of its own folder without a path.
  if (line.size() < 67 || line.substr(64, 2) != "  " || line.find('/') != std::string_view::npos) return false;
  return line.substr(0, 64).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool is_digest_list(std::string_view text) {
  // The line end required here also makes sure that each search for '\n' in the loop below finds
  // one.
  if (text.empty() || text.back() != '\n') return false;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    if (!is_digest_line(text.substr(at, end - at))) return false;
    at = end + 1;
  }
  return true;
}

bool is_number(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The check's log ends with a tally per file: "<file>: <n> rows, <m> findings".
bool is_tally_line(std::string_view line) {
  const std::size_t colon = line.find(": ");
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view rest = line.substr(colon + 2);
  for (const auto& [rows, findings] :
       {std::pair<std::string_view, std::string_view>{" rows, ", " findings"}, {" Zeilen, ", " Beanstandungen"}}) {
    // Takes "a.csv: 12 rows, 0 findings" apart: the rest is 19 characters long, the rows word
    // begins at 2 and ends at 9, and the ending starts at 10, which leaves "12" and "0" to be
    // tested as numbers.
    const std::size_t a = rest.find(rows);
    if (a == std::string_view::npos || rest.size() < findings.size() ||
        rest.substr(rest.size() - findings.size()) != findings)
      continue;
    const std::size_t b = a + rows.size();
    // The two words can overlap in a blank, as in "5 rows, findings": the first ends at 8 while
    // the ending starts at 7. Without this test the length below would wrap around.
    if (b > rest.size() - findings.size()) continue;
    if (is_number(rest.substr(0, a)) && is_number(rest.substr(b, rest.size() - findings.size() - b))) return true;
  }
  return false;
}

bool is_check_log(std::string_view text) {
  // An empty log counts as the tool's own form.
  if (text.empty()) return true;
  if (text.back() != '\n') return false;
  // Looks for the line break before the final one, so that only the last line is tested. A text of
  // one character is kept out because size minus 2 would wrap around.
  const std::size_t start = text.size() < 2 ? std::string_view::npos : text.rfind('\n', text.size() - 2);
  const std::size_t from = start == std::string_view::npos ? 0 : start + 1;
  return is_tally_line(text.substr(from, text.size() - 1 - from));
}

bool is_run_report(const std::string& text) {
  // Parsing without exceptions gives a discarded value for broken JSON, which is no object and so
  // fails the test below.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  return json.is_object() && json.contains("report_version") && json.contains("program") &&
         json.contains("exit_status");
}

// Whether `path` holds what this tool writes under `name`, in form: what
// else stands at such a name (a closing called report.json, a user's own
// notes) is none of the tool's business.
bool has_the_tools_form(const std::string& path, std::string_view name) {
  constexpr std::size_t kLargestReport = std::size_t{256} << 20;
  // For index.xml the first 4096 bytes are enough, as its declaration and document type stand at
  // the top; the other files are judged whole, up to 256 MiB.
  const std::size_t limit = name == "report.json" ? kLargestReport : name == "index.xml" ? 4096 : kLargestReport;
  // One byte more than the limit is asked for, so that a file of exactly the limit can be told
  // from a larger one.
  const auto text = head_of(path, limit + 1);
  if (!text) return false;
  // Answered before the size test, since an index.xml longer than the part read is normal.
  if (name == "index.xml")
    return text->rfind("<?xml", 0) == 0 && text->find("<!DOCTYPE DataSet SYSTEM") != std::string::npos;
  if (text->size() > limit) return false;
  if (name == "SHA256SUMS") return is_digest_list(*text);
  if (name == "validation.log") return is_check_log(*text);
  if (name == "report.json") return is_run_report(*text);
  return name == kCompletionMarker && text->rfind(std::string(kMarkerTitle) + "\n", 0) == 0;
}

bool is_input(const std::string& path, const std::vector<std::string>& inputs) {
  for (const auto& input : inputs) {
    std::error_code ec;
    // Compares the files themselves, not their names, so an input given by another spelling or
    // through a link is recognised. An error, such as an input that no longer exists, counts as no
    // match.
    if (fs::equivalent(platform::path_of(path), platform::path_of(input), ec)) return true;
  }
  return false;
}

bool is_stale_audit_file(const std::string& path, std::string_view name, const std::vector<std::string>& inputs) {
  // Links and folders under such a name are never stale files of the tool and stay where they are.
  if (platform::kind_of_name(path) != platform::Kind::file) return false;
  return !is_input(path, inputs) && has_the_tools_form(path, name);
}

}  // namespace

const std::vector<std::string_view>& audit_file_names() {
  static const std::vector<std::string_view> names = {"index.xml", "validation.log", "SHA256SUMS", "report.json",
                                                      kCompletionMarker};
  return names;
}

// Gives the lock on the folder, shared with any part of this process that already holds it. Throws
// FolderInUse when the locks cannot be had within the patience, and runtime_error when the folder
// or the lock file cannot be opened.
std::shared_ptr<const FolderLock> FolderLock::acquire(const std::string& folder, std::chrono::milliseconds patience) {
  const std::string key = canonical_key(folder);
  // Held until the lock is in the map, waiting included, so two threads cannot both find the
  // folder free and lock it separately. Other threads asking for any folder wait meanwhile.
  std::lock_guard<std::mutex> guard(locks_mutex());
  if (auto held = held_locks()[key].lock()) return held;

  // The folder's own descriptor carries the lock that counts: removing
  // .export-lock cannot let a second run in. The file is still made and
  // locked, for runs of earlier versions that know only it.
  platform::File dir = platform::open_folder(folder_name(folder));
  if (!dir.is_open()) throw std::runtime_error("Cannot lock " + folder + ": " + std::strerror(errno));
  const std::string path = folder_prefix(folder) + std::string(kFolderLock);
  platform::File file = platform::open_writing(path, platform::Create::keep);
  if (!file.is_open()) {
    // Kept at once, because building the message may change errno.
    const int error = errno;
    if (error == ELOOP) throw std::runtime_error("Cannot lock " + folder + ": " + path + " is a symbolic link");
    throw std::runtime_error("Cannot lock " + folder + ": " + path + ": " + std::strerror(error));
  }
  // One deadline for both locks together: with a patience of 200 ms, 150 ms spent on the folder
  // leaves 50 ms for the file. Each lock is tried at least once, even with a patience of zero.
  const auto give_up = std::chrono::steady_clock::now() + patience;
  for (platform::File* locked : {&dir, &file}) {
    while (const int error = locked->try_lock()) {
      if (error != EWOULDBLOCK || std::chrono::steady_clock::now() >= give_up)
        throw FolderInUse("Output directory is in use by another run: " + folder);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  std::shared_ptr<const FolderLock> lock(new FolderLock(key, std::move(file), std::move(dir)));
  held_locks()[key] = lock;
  return lock;
}

FolderLock::~FolderLock() {
  // Released first, so that a run of this process waiting for the folder
  // gets it at once.
  file_.close();
  dir_.close();
  std::lock_guard<std::mutex> guard(locks_mutex());
  auto it = held_locks().find(key_);
  // Another thread may have locked the folder again since the descriptors were closed and put its
  // own lock under this key. That entry has not expired and must stay, or a later acquire would
  // not find it.
  if (it != held_locks().end() && it->second.expired()) held_locks().erase(it);
}

// Call it before the first file is written, as its message promises that nothing was. It looks at
// the names themselves, so a link is refused even when its target is missing.
void refuse_links(const std::string& directory_prefix, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    const std::string path = directory_prefix + name;
    if (platform::kind_of_name(path) == platform::Kind::link)
      throw std::runtime_error(path + " is a symbolic link: the run writes through none, and nothing was written");
  }
}

// The names a conversion may write: the output tables, the logs and the completion marker. A new
// output file that is not in the table list has to be added here.
std::vector<std::string> conversion_file_names() {
  std::vector<std::string> names;
  for (const auto& spec : output_file_specs()) names.emplace_back(spec.name);
  for (const char* name : {"bar_check.log", "full_check.log", "_Parsing.log", "sum_check.log"})
    names.emplace_back(name);
  names.emplace_back(kCompletionMarker);
  return names;
}

void remove_completion_marker(const std::string& directory_prefix) {
  remove_name(directory_prefix + std::string(kCompletionMarker));
}

// Goes by both name and content: a user's own report.json that lacks the expected fields is kept,
// and so is an input that happens to stand under one of these names.
void remove_stale_audit_files(const std::string& directory_prefix, const std::vector<std::string>& inputs) {
  for (auto name : audit_file_names()) {
    const std::string path = directory_prefix + std::string(name);
    if (is_stale_audit_file(path, name, inputs)) remove_name(path);
  }
}

// Call it last, when the files have their final content: sizes and digests are taken from the
// caller as they are and not checked against the folder here.
void write_completion_marker(const std::string& directory_prefix, const std::vector<WrittenFile>& files,
                             const RunVerdict& verdict) {
  std::string text = std::string(kMarkerTitle) + "\n";
  text += "version " + std::string(PC_VERSION) + "\n";
  text += "finished " + local_timestamp() + "\n";
  text += "exit_status " + std::to_string(verdict.exit_status) + "\n";
  // Size and digest come before the name, the order in which read_marker_line takes the fields.
  for (const auto& file : files)
    text += "file " + std::to_string(file.size) + " " + file.sha256 + " " + file.name + "\n";
  // After the lines older readers know, which skip what they do not.
  text += verdict_lines(verdict);

  const std::string path = directory_prefix + std::string(kCompletionMarker);
  // The text is put together in full first and goes through a temporary file, so no half-written
  // marker stands under the final name.
  TemporaryFile marker(path);
  marker.write(text);
  marker.commit();
}

// Refuses the whole marker at the first known line it cannot read, rather than giving part of a
// verdict. `problem` is set only when nothing is returned.
std::optional<MarkerContents> parse_completion_marker(std::string_view text, std::string& problem) {
  std::istringstream in{std::string(text)};
  std::string line;
  if (!std::getline(in, line) || line != kMarkerTitle) {
    problem = std::string(kCompletionMarker) + " is not a completion marker";
    return std::nullopt;
  }
  MarkerContents contents;
  while (std::getline(in, line)) {
    if (!read_marker_line(line, contents)) {
      // Escaped again for the message, so that control characters in a damaged line do not break
      // up the log.
      problem = std::string(kCompletionMarker) + " has a line that cannot be read: " + escaped(line);
      return std::nullopt;
    }
  }
  return contents;
}

// A missing marker and an unreadable one look the same to the caller; incompleteness() is the one
// that gives the reason.
std::optional<MarkerContents> read_completion_marker(const std::string& directory_prefix) {
  std::string problem;
  const auto text = read_marker_text(directory_prefix + std::string(kCompletionMarker), problem);
  if (!text) return std::nullopt;
  return parse_completion_marker(*text, problem);
}

// Gives the first reason why the folder is not complete, or nothing when it is. Goes through the
// tables the tool is known to write, so further files named in the marker are not compared.
std::optional<std::string> incompleteness(const std::string& directory_prefix, bool compare_digests) {
  std::string problem;
  const auto files = read_marker(directory_prefix + std::string(kCompletionMarker), problem);
  if (!files) return problem;
  for (const auto& spec : output_file_specs()) {
    const std::string name(spec.name);
    const auto it = files->find(name);
    // Asked before the file itself: a table the marker does not name has no size or digest to
    // compare with.
    if (it == files->end()) return std::string(kCompletionMarker) + " does not name " + name;
    const std::string path = directory_prefix + name;
    std::uint64_t size = 0;
    if (!platform::size_of_target(path, size)) return name + " is missing";
    // The size comes before the digest because it needs no reading of the file and already shows a
    // cut-off table.
    if (size != it->second.size)
      return name + " has " + std::to_string(size) + " bytes where the run wrote " + std::to_string(it->second.size);
    // Without digests, a file whose content changed but kept its length passes; callers that need
    // certainty ask for the comparison.
    if (!compare_digests) continue;
    try {
      if (file_sha256_hex(path) != it->second.sha256) return name + " differs from what the run wrote (SHA-256)";
    } catch (const std::runtime_error& e) {
      return name + " cannot be read: " + e.what();
    }
  }
  return std::nullopt;
}

}  // namespace pc
