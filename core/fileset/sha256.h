// SHA-256 through OpenSSL, the one digest of the export: the completion
// marker names each file by it, SHA256SUMS lists it, and the file set takes
// it while it writes.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace pc {

// An incremental SHA-256.
class Sha256 {
 public:
  // Throws std::runtime_error when the digest is not available.
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(const void* data, std::size_t size);
  // The digest of everything added, in lower-case hex; once.
  std::string hex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The SHA-256 digest of `bytes` in lower-case hex.
std::string sha256_hex(std::string_view bytes);

// The SHA-256 digest of the file at `path`, read in pieces. Throws
// std::runtime_error naming the file when it cannot be read.
std::string file_sha256_hex(const std::string& path);

}  // namespace pc
