/*
 * Creates uniquely named, locked files beside their targets and either renames them into place or
 * removes them. A TemporaryFile runs through construction, writes and one commit; destruction
 * without a commit deletes the name. The cleanup function recognizes leftovers by the same name
 * pattern and uses the lock to tell whether a writer is still alive.
 */
#include "fileset/temporary_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "fileset/folder_path.h"
#include "platform/files.h"
#include "platform/path.h"

namespace pc {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPartSuffix = ".part-";
constexpr int kAttempts = 100;

std::string random_letters(std::size_t count) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[16];
  if (!platform::random_bytes(bytes, sizeof bytes)) {
    std::random_device device;
    for (auto& b : bytes) b = static_cast<unsigned char>(device());
  }
  std::string text;
  // The alphabet has 62 characters, so a byte of 63 gives index 1, 'B'. Beyond 16 letters the
  // bytes would repeat.
  for (std::size_t i = 0; i < count; ++i) text += kAlphabet[bytes[i % sizeof bytes] % (sizeof kAlphabet - 1)];
  return text;
}

std::string folder_of(const std::string& path) {
  const fs::path parent = platform::path_of(path).parent_path();
  // A bare file name has an empty parent, which stands for the current folder.
  return parent.empty() ? "." : platform::utf8_of(parent);
}

// Removes `path` when it is a regular file whose lock is free, holding the
// lock while the name goes.
bool remove_if_abandoned(const std::string& path) {
  platform::File file = platform::open_reading(path);
  if (!file.is_open()) return false;
  return file.kind() == platform::Kind::file && file.try_lock() == 0 && platform::remove_name(path) == 0;
}

}  // namespace

// Ownership of the descriptor passes to the caller, who has to close it.
int detail::create_exclusive(const std::string& path) {
  return platform::open_writing(path, platform::Create::exclusive).release();
}

std::string temporary_name(const std::string& target) { return target + std::string(kPartSuffix) + random_letters(6); }

bool is_temporary_of(std::string_view name, std::string_view target_name) {
  // For the target "a.xml", ".a.xml.part-x1" matches once its dot is dropped. If this fails, the
  // plain test below still runs, since a target's own name may begin with a dot.
  if (!name.empty() && name.front() == '.' && name.substr(1).rfind(target_name, 0) == 0 &&
      is_temporary_of(name.substr(1), target_name))
    return true;
  if (name.rfind(target_name, 0) != 0) return false;
  const std::string_view rest = name.substr(target_name.size());
  if (rest.rfind(kPartSuffix, 0) != 0 || rest.size() == kPartSuffix.size()) return false;
  for (char c : rest.substr(kPartSuffix.size()))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  return true;
}

std::vector<std::string> remove_abandoned_temporaries(const std::string& directory,
                                                      const std::vector<std::string>& target_names) {
  std::vector<std::string> removed;
  std::vector<std::string> names;
  if (!platform::list_folder(directory.empty() ? "." : directory, names)) return removed;
  for (const std::string& name : names) {
    if (name.find(kPartSuffix) == std::string_view::npos) continue;
    for (const auto& target : target_names) {
      if (!is_temporary_of(name, target)) continue;
      const std::string path = in_folder(directory.empty() ? "." : directory, name);
      if (remove_if_abandoned(path)) removed.push_back(path);
      // One match settles the name, so a file fitting two targets is not tried twice.
      break;
    }
  }
  return removed;
}

TemporaryFile::TemporaryFile(std::string target, std::string label)
    : target_(std::move(target)), label_(label.empty() ? target_ : std::move(label)) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    path_ = temporary_name(target_);
    file_ = platform::open_writing(path_, platform::Create::exclusive);
    if (file_.is_open()) break;
    // Only a name already taken is worth another random name; other errors would most likely
    // recur.
    if (errno != EEXIST) break;
  }
  if (!file_.is_open()) {
    const int error = errno;
    path_.clear();
    fail(error);
  }
  // Nobody else knows the name yet: the lock is free.
  file_.try_lock();
}

// A closed file means commit got through, so there is nothing to remove. Otherwise the name goes
// before the lock does, so no other run can find it unlocked.
TemporaryFile::~TemporaryFile() {
  if (!file_.is_open()) return;
  platform::remove_name(path_);
  file_.close();
}

void TemporaryFile::fail(int error) {
  throw std::runtime_error("Cannot write " + label_ + ": " + std::strerror(error));
}

void TemporaryFile::write(std::string_view bytes) {
  if (const int error = file_.write_all(bytes.data(), bytes.size())) fail(error);
}

void TemporaryFile::commit() {
  // The bytes are synced before the rename; in the reverse order a crash could leave the target's
  // name on incomplete content.
  if (const int error = file_.sync()) fail(error);
  if (const int error = platform::replace_name(path_, target_)) fail(error);
  if (const int error = file_.close()) fail(error);
  // The rename itself must survive a crash as well.
  platform::sync_folder(folder_of(target_));
}

}  // namespace pc
