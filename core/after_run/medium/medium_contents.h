// What the receiver's check learns of a medium in one pass over it, folder
// or archive alike: every name it holds, each plain file's size, SHA-256 and
// first line taken while the bytes stream past, and the whole bytes only of
// the few small files the check reads as a whole (SHA256SUMS, index.xml).
// Nothing else is held, so a medium built to swell costs its bytes read,
// never their memory; the twenty files are read again, one at a time, when
// the export check asks for them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fileset/sha256.h"

namespace pc {

enum class RefusedEntry {
  not_a_file_name,  // holds "/", "\" or "..", is absolute or empty
  link,             // a symbolic or hard link, not followed
  not_a_file,       // a folder, a device, a FIFO
  repeated,         // a second entry of a name already read
  unreadable,       // its bytes cannot be read (a CRC or size that does not match)
};

struct MediumFile {
  unsigned long long size = 0;
  std::string sha256;                // lower-case hex
  std::string head;                  // the bytes up to the first line feed, at most kHeadBytes
  std::optional<std::string> bytes;  // held only when asked for, and not beyond kMaxHeldBytes
};

struct MediumContents {
  std::map<std::string, MediumFile> files;                    // plain file name -> what was learnt
  std::vector<std::pair<std::string, RefusedEntry>> refused;  // in the order found
};

// Whether the bytes of the file of that name are held whole.
using HoldWhole = std::function<bool(const std::string& name)>;

inline constexpr std::size_t kHeadBytes = 64 * 1024;
inline constexpr std::size_t kMaxHeldBytes = 16 * 1024 * 1024;

// Takes one file's bytes piece by piece as they are read.
class StreamedFile {
 public:
  explicit StreamedFile(bool hold, std::size_t max_held = kMaxHeldBytes)
      : hash_(std::make_unique<Sha256>()), max_held_(max_held) {
    if (hold) file_.bytes.emplace();
  }
  void add(std::string_view piece) {
    hash_->add(piece.data(), piece.size());
    file_.size += piece.size();
    if (!head_done_) {
      const auto end = piece.find('\n');
      file_.head.append(piece.substr(0, std::min(end, kHeadBytes - file_.head.size())));
      head_done_ = end != std::string_view::npos || file_.head.size() >= kHeadBytes;
    }
    if (file_.bytes) {
      if (file_.bytes->size() + piece.size() > max_held_) too_large_ = true;
      else file_.bytes->append(piece);
    }
  }
  // A held file beyond its bound is given without its bytes.
  MediumFile finish() {
    file_.sha256 = hash_->hex();
    if (too_large_) file_.bytes.reset();
    return std::move(file_);
  }

 private:
  std::unique_ptr<Sha256> hash_;
  MediumFile file_;
  std::size_t max_held_;
  bool head_done_ = false;
  bool too_large_ = false;
};

}  // namespace pc
