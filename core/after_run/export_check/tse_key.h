// A signature module's public key as the export gives it, and the checks
// made with it: the module's serial is the SHA-256 of the key's raw point,
// and every signature of the module verifies against it.
//
// The export names the key in one of three forms: TSE_PUBLIC_KEY as Base64
// of the raw uncompressed point (04 X Y) or of a SubjectPublicKeyInfo, or
// only the certificate (TSE_ZERTIFIKAT_I, _II, ...). A raw point does not
// name its curve: the certificate does, or else the curves of that length
// are tried and the one the point lies on is taken. Reading a key costs far
// more than one verification, so a module's key is read once.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

class TseKey {
 public:
  // Reads the key; `why` tells in English why it could not be read.
  static std::optional<TseKey> read(std::string_view public_key_base64, std::string_view certificate_base64,
                                    std::string& why);

  // The raw uncompressed point, and its SHA-256 in lower-case hex.
  const std::string& point() const { return point_; }
  std::string serial_hex() const;
  // Bytes of r and of s in a plain signature.
  std::size_t scalar_bytes() const { return scalar_bytes_; }
  // The curve's short name (prime256v1, brainpoolP384r1, ...).
  const std::string& curve() const { return curve_; }
  // The key of the certificate differs from TSE_PUBLIC_KEY.
  bool certificate_disagrees() const { return certificate_disagrees_; }

  struct Impl;
  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  std::shared_ptr<Impl> impl_;
  std::string point_;
  std::size_t scalar_bytes_ = 0;
  std::string curve_;
  bool certificate_disagrees_ = false;
};

// A signature as DER: plain r || s of twice `scalar_bytes` is put into an
// ECDSA-Sig-Value, a DER signature is taken as it is; nothing when the bytes
// are neither.
std::optional<std::string> signature_der(std::string_view signature, std::size_t scalar_bytes);

// Verifies signatures of one or more keys. Each thread uses its own: it
// keeps a verification context per key and one per digest.
class TseVerifier {
 public:
  TseVerifier();
  ~TseVerifier();
  TseVerifier(const TseVerifier&) = delete;
  TseVerifier& operator=(const TseVerifier&) = delete;

  // True when `signature_der` is a signature of `key` over `message` with
  // the digest named (an OpenSSL name: SHA256, SHA3-384 ...).
  bool verify(const TseKey& key, std::string_view digest, std::string_view message, std::string_view signature_der);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Whether OpenSSL knows the digest.
bool digest_available(std::string_view digest);

}  // namespace pc
