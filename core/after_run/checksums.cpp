/*
 * Computes SHA-256 digests of memory and files, and writes and reads lists that pair a digest with
 * a file name. Writing hashes each named file below a directory and puts one line per file into
 * the list; reading takes such a text apart without opening the files it names. Digests are in
 * lower-case hex on both sides, so they can be compared as strings. Failures to hash or to read a
 * file are thrown as std::runtime_error.
 */
#include "after_run/checksums.h"

#include <openssl/evp.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "after_run/medium.h"
#include "fileset/text_file.h"

namespace pc {

namespace {

// SHA-256 gives 32 bytes, written as two hex digits each.
constexpr std::size_t kDigestHexLength = 64;

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// An incremental SHA-256 through OpenSSL's EVP interface.
class Sha256 {
 public:
  Sha256() : context_(EVP_MD_CTX_new()) {
    if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
      throw std::runtime_error("SHA-256 is not available");
  }
  void add(const void* data, std::size_t size) {
    if (EVP_DigestUpdate(context_.get(), data, size) != 1) throw std::runtime_error("SHA-256 failed");
  }
  // Finishes the digest, so call it once and add nothing afterwards.
  std::string hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context_.get(), digest, &size) != 1) throw std::runtime_error("SHA-256 failed");
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < size; ++i) {
      // The high half of the byte comes first: 0xAF becomes "af".
      out.push_back(kDigits[digest[i] >> 4]);
      out.push_back(kDigits[digest[i] & 0x0f]);
    }
    return out;
  }

 private:
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context_;
};

std::string lower_hex(std::string_view text) {
  std::string out;
  for (char c : text) {
    // One foreign character empties the result, which read_checksum_list then sees as a wrong
    // length.
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.add(bytes.data(), bytes.size());
  return digest.hex();
}

std::string file_sha256_hex(const std::string& path) {
  std::error_code ec;
  // On some platforms fopen opens a directory and only the read fails, so this is caught
  // beforehand.
  if (std::filesystem::is_directory(path, ec)) throw std::runtime_error("Cannot read " + path + ": Is a directory");
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) throw std::runtime_error("Cannot read " + path + ": " + std::strerror(errno));
  Sha256 digest;
  char buffer[1 << 16];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) digest.add(buffer, n);
  // fread returns 0 both at the end and on an error; without this test a partly read file would
  // get a digest.
  if (std::ferror(file.get())) throw std::runtime_error("Cannot read " + path + " completely");
  return digest.hex();
}

std::string checksum_list_text(const std::string& directory, const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names)
    text += file_sha256_hex((std::filesystem::path(directory) / name).string()) + "  " + name + "\n";
  return text;
}

std::string write_checksum_list(const std::string& directory, const std::vector<std::string>& names) {
  const std::string path = (std::filesystem::path(directory) / std::string(kChecksumListName)).string();
  write_text_file(path, checksum_list_text(directory, names));
  return path;
}

ChecksumList read_checksum_list(std::string_view text) {
  ChecksumList list;
  std::size_t number = 0;
  while (!text.empty()) {
    // Counts blank lines too, so the numbers match the file.
    ++number;
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    const std::string digest = lower_hex(line.substr(0, kDigestHexLength));
    // After the digest come a space, then a second space or an asterisk, then a name of at least
    // one character. The length is tested before the separators are read.
    const bool well_formed = digest.size() == kDigestHexLength && line.size() > kDigestHexLength + 2 &&
                             line[kDigestHexLength] == ' ' &&
                             (line[kDigestHexLength + 1] == ' ' || line[kDigestHexLength + 1] == '*');
    if (!well_formed) {
      list.unreadable_lines.push_back(number);
      continue;
    }
    list.entries.push_back({number, std::string(line.substr(kDigestHexLength + 2)), digest});
  }
  return list;
}

}  // namespace pc
