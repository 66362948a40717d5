// A test module's signer: signs log messages with a private key the way a
// signature module does (ECDSA, plain r || s), for the bundled examples, the
// benchmark's generated closings and the tests. It never serves a real
// register: the keys it is given are test keys.
//
// The nonce is derived from the key and the message (RFC 6979) instead of
// drawn at random, so the same message always gets the same signature and
// generated files can be compared by checksum.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace pc::tools {

class TestModuleSigner {
 public:
  // From a PEM private key (EC); throws std::runtime_error when it is none.
  static TestModuleSigner from_pem(std::string_view pem);
  // A new key on `curve` (prime256v1, brainpoolP384r1, ...), for tests.
  static TestModuleSigner generate(const std::string& curve);
  ~TestModuleSigner();
  TestModuleSigner(TestModuleSigner&&) noexcept;
  TestModuleSigner& operator=(TestModuleSigner&&) noexcept;

  // The signature over `message` with the digest named (SHA256, SHA384 ...),
  // as r || s of the curve's length each.
  std::string sign(std::string_view message, std::string_view digest) const;

  // The public key: raw uncompressed point, SubjectPublicKeyInfo (DER), and
  // a self-signed certificate for it (DER).
  std::string point() const;
  std::string spki() const;
  std::string certificate(const std::string& common_name) const;
  std::string private_pem() const;

 private:
  TestModuleSigner();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace pc::tools
