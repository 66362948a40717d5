/*
 * Computes SHA-256 through an OpenSSL context owned by a Sha256 object, for bytes in memory or for
 * a file read in pieces of 64 KiB. Both free functions take the same path: construct, add, then
 * hex once. A failing OpenSSL call is thrown as std::runtime_error, so no caller gets a digest of
 * partial data.
 */
#include "fileset/sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "fileset/stop_request.h"
#include "platform/files.h"

namespace pc {

struct Sha256::Context {
  // The allocation may yield null; the Sha256 constructor tests for that before using md.
  Context() : md(EVP_MD_CTX_new()) {}
  ~Context() { EVP_MD_CTX_free(md); }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  EVP_MD_CTX* md;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  if (!context_->md || EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::add(const void* data, std::size_t size) {
  if (EVP_DigestUpdate(context_->md, data, size) != 1) throw std::runtime_error("SHA-256 failed");
}

std::string Sha256::hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // Finalizing ends the context, which is not initialized again, so nothing may be added
  // afterwards.
  if (EVP_DigestFinal_ex(context_->md, digest, &size) != 1) throw std::runtime_error("SHA-256 failed");
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * size);
  for (unsigned int i = 0; i < size; ++i) {
    // High half first: the byte 0xaf becomes "af".
    out.push_back(kDigits[digest[i] >> 4]);
    out.push_back(kDigits[digest[i] & 0x0f]);
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.add(bytes.data(), bytes.size());
  return digest.hex();
}

std::string file_sha256_hex(const std::string& path) {
  if (platform::kind_of_target(path) == platform::Kind::folder)
    throw std::runtime_error("Cannot read " + path + ": Is a directory");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw std::runtime_error("Cannot read " + path + ": " + std::strerror(errno));
  Sha256 digest;
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
    leave_if_stop_requested();
    digest.add(buffer, n);
  }
  // fread returns 0 at the end and on an error alike; without this test a broken read would pass
  // as a shorter file.
  if (std::ferror(file.get())) throw std::runtime_error("Cannot read " + path + " completely");
  return digest.hex();
}

}  // namespace pc
