#include "fileset/export_folder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "fileset/file_table.h"
#include "fileset/sha256.h"

namespace pc {

namespace {

namespace fs = std::filesystem;

constexpr const char* kMarkerTitle = "export complete";

std::string folder_of(const std::string& directory_prefix) {
  if (directory_prefix.size() > 1 && directory_prefix.back() == '/')
    return directory_prefix.substr(0, directory_prefix.size() - 1);
  return directory_prefix;
}

std::string with_slash(const std::string& directory) {
  return !directory.empty() && directory.back() == '/' ? directory : directory + "/";
}

// The lock's key within the process: the folder as the file system names it.
std::string canonical_key(const std::string& folder) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  return ec ? folder : canonical.string();
}

std::mutex& locks_mutex() {
  static std::mutex m;
  return m;
}

std::map<std::string, std::weak_ptr<const FolderLock>>& held_locks() {
  static std::map<std::string, std::weak_ptr<const FolderLock>> held;
  return held;
}

// A folder of that name vouches for nothing and is left alone; writing the
// file later names it.
void remove_name(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT)
    throw std::runtime_error("Cannot remove " + path + ": " + std::strerror(errno));
}

std::string local_timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  return text;
}

// The marker's text fields (ids, paths and reasons from the input) stay on
// one line and free of tabs, so that no text can pose as a line of its own.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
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
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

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
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    problem = errno == ENOENT ? "no " + std::string(kCompletionMarker) +
                                    ": the run that wrote these files did not finish (or wrote them before "
                                    "folders were marked complete)"
                              : std::string(kCompletionMarker) + " cannot be read: " + std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// The files a marker names, or why it cannot be read.
std::optional<std::map<std::string, WrittenFile>> read_marker(const std::string& path, std::string& problem) {
  const auto text = read_marker_text(path, problem);
  if (!text) return std::nullopt;
  const auto contents = parse_completion_marker(*text, problem);
  if (!contents) return std::nullopt;
  std::map<std::string, WrittenFile> files;
  for (const auto& file : contents->files) files[file.name] = file;
  return files;
}

}  // namespace

const std::vector<std::string_view>& audit_file_names() {
  static const std::vector<std::string_view> names = {"index.xml", "validation.log", "SHA256SUMS", "report.json",
                                                      kCompletionMarker};
  return names;
}

std::shared_ptr<const FolderLock> FolderLock::acquire(const std::string& folder, std::chrono::milliseconds patience) {
  const std::string key = canonical_key(folder);
  std::lock_guard<std::mutex> guard(locks_mutex());
  if (auto held = held_locks()[key].lock()) return held;

  const std::string path = with_slash(folder) + std::string(kFolderLock);
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    const int error = errno;
    if (error == ELOOP) throw std::runtime_error("Cannot lock " + folder + ": " + path + " is a symbolic link");
    throw std::runtime_error("Cannot lock " + folder + ": " + path + ": " + std::strerror(error));
  }
  const auto give_up = std::chrono::steady_clock::now() + patience;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= give_up) {
      ::close(fd);
      throw FolderInUse("Output directory is in use by another run: " + folder);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::shared_ptr<const FolderLock> lock(new FolderLock(key, fd));
  held_locks()[key] = lock;
  return lock;
}

FolderLock::~FolderLock() {
  // Released first, so that a run of this process waiting for the folder
  // gets it at once.
  ::close(fd_);
  std::lock_guard<std::mutex> guard(locks_mutex());
  auto it = held_locks().find(key_);
  if (it != held_locks().end() && it->second.expired()) held_locks().erase(it);
}

void refuse_links(const std::string& directory_prefix, const std::vector<std::string>& names) {
  for (const auto& name : names) {
    const std::string path = directory_prefix + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      throw std::runtime_error(path + " is a symbolic link: the run writes through none, and nothing was written");
  }
}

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

void remove_stale_audit_files(const std::string& directory_prefix) {
  for (auto name : audit_file_names()) remove_name(directory_prefix + std::string(name));
}

void write_completion_marker(const std::string& directory_prefix, const std::vector<WrittenFile>& files,
                             const RunVerdict& verdict) {
  std::string text = std::string(kMarkerTitle) + "\n";
  text += "version " + std::string(PC_VERSION) + "\n";
  text += "finished " + local_timestamp() + "\n";
  text += "exit_status " + std::to_string(verdict.exit_status) + "\n";
  for (const auto& file : files)
    text += "file " + std::to_string(file.size) + " " + file.sha256 + " " + file.name + "\n";
  // After the lines older readers know, which skip what they do not.
  text += verdict_lines(verdict);

  const std::string path = directory_prefix + std::string(kCompletionMarker);
  HashedFile marker;
  const std::string temporary = path + ".part-" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  if (!marker.create_new(temporary)) throw std::runtime_error("Cannot write " + path + ": " + temporary + " exists");
  try {
    marker.write(text);
    marker.close();
  } catch (const std::runtime_error&) {
    marker.abandon();
    ::unlink(temporary.c_str());
    throw;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    throw std::runtime_error("Cannot write " + path + ": " + std::strerror(error));
  }
  // The rename itself must survive a crash as well.
  const int dir = ::open(folder_of(directory_prefix).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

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
      problem = std::string(kCompletionMarker) + " has a line that cannot be read: " + escaped(line);
      return std::nullopt;
    }
  }
  return contents;
}

std::optional<MarkerContents> read_completion_marker(const std::string& directory_prefix) {
  std::string problem;
  const auto text = read_marker_text(directory_prefix + std::string(kCompletionMarker), problem);
  if (!text) return std::nullopt;
  return parse_completion_marker(*text, problem);
}

std::optional<std::string> incompleteness(const std::string& directory_prefix, bool compare_digests) {
  std::string problem;
  const auto files = read_marker(directory_prefix + std::string(kCompletionMarker), problem);
  if (!files) return problem;
  for (const auto& spec : output_file_specs()) {
    const std::string name(spec.name);
    const auto it = files->find(name);
    if (it == files->end()) return std::string(kCompletionMarker) + " does not name " + name;
    const std::string path = directory_prefix + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return name + " is missing";
    if (static_cast<std::uint64_t>(st.st_size) != it->second.size)
      return name + " has " + std::to_string(st.st_size) + " bytes where the run wrote " +
             std::to_string(it->second.size);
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
