// The signing arithmetic is written out with OpenSSL's big numbers and curve
// points, because the OpenSSL of the build machines draws every ECDSA nonce
// at random: k from HMAC over key and message (RFC 6979, section 3.2), then
// r = x(kG) mod n and s = k^-1 (e + r d) mod n.
#include "tse_signer.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <stdexcept>
#include <vector>

namespace pc::tools {

namespace {

using Bytes = std::vector<unsigned char>;

struct BnCtx {
  BN_CTX* ctx = BN_CTX_new();
  ~BnCtx() { BN_CTX_free(ctx); }
};

// Sole owner of a big number. Copying is deleted because two owners would free the same BIGNUM,
// and the number is wiped on release since some of them hold the nonce or values derived from the
// secret.
struct Bn {
  BIGNUM* n = BN_new();
  ~Bn() { BN_clear_free(n); }
  Bn() = default;
  Bn(const Bn&) = delete;
  Bn& operator=(const Bn&) = delete;
};

// Joins the parts in the order given and authenticates them in one call; the result is as long as
// the digest.
Bytes hmac(const EVP_MD* md, const Bytes& key, std::initializer_list<const Bytes*> parts) {
  Bytes data;
  for (const Bytes* p : parts) data.insert(data.end(), p->begin(), p->end());
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()), data.data(), data.size(), out, &length);
  return Bytes(out, out + length);
}

// The leftmost `bits` bits of `octets` as a number.
void bits2int(const Bytes& octets, int bits, BIGNUM* out) {
  BN_bin2bn(octets.data(), static_cast<int>(octets.size()), out);
  // A 48-byte digest with a 256-bit order gives 384 - 256 = 128, so the low 128 bits are shifted
  // out. A digest shorter than the order gives a negative value and is used whole.
  const int extra = static_cast<int>(octets.size()) * 8 - bits;
  if (extra > 0) BN_rshift(out, out, extra);
}

// Fills up with leading zeros to a fixed width; a plain conversion would drop them and shift
// everything that follows.
Bytes padded(const BIGNUM* value, int length) {
  Bytes out(static_cast<std::size_t>(length));
  BN_bn2binpad(value, out.data(), length);
  return out;
}

}  // namespace

// Owns the OpenSSL handles. Their free functions accept null, so the destructor also works when
// take threw halfway.
struct TestModuleSigner::Impl {
  EVP_PKEY* key = nullptr;
  EC_GROUP* group = nullptr;
  BIGNUM* secret = nullptr;
  ~Impl() {
    EVP_PKEY_free(key);
    EC_GROUP_free(group);
    BN_clear_free(secret);
  }
  void take(EVP_PKEY* k) {
    // Stored before any check, so that the key is freed by the destructor even when the checks
    // below throw. A null key from a failed read or generation ends in the same exception.
    key = k;
    char name[80] = {};
    std::size_t length = 0;
    if (!key || EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &length) <= 0 ||
        EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &secret) <= 0)
      throw std::runtime_error("not an elliptic-curve private key");
    group = EC_GROUP_new_by_curve_name(OBJ_txt2nid(name));
    if (!group) throw std::runtime_error(std::string("unknown curve ") + name);
  }
};

TestModuleSigner::TestModuleSigner() : impl_(std::make_unique<Impl>()) {}
// Defaulted here and not in the header, because unique_ptr needs the complete Impl to destroy it.
TestModuleSigner::~TestModuleSigner() = default;
TestModuleSigner::TestModuleSigner(TestModuleSigner&&) noexcept = default;
TestModuleSigner& TestModuleSigner::operator=(TestModuleSigner&&) noexcept = default;

TestModuleSigner TestModuleSigner::from_pem(std::string_view pem) {
  // The BIO reads straight from the caller's memory, so pem has to outlive it, which it does: the
  // BIO is freed before returning.
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  TestModuleSigner signer;
  signer.impl_->take(key);
  return signer;
}

TestModuleSigner TestModuleSigner::generate(const std::string& curve) {
  TestModuleSigner signer;
  signer.impl_->take(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve.c_str()));
  return signer;
}

std::string TestModuleSigner::sign(std::string_view message, std::string_view digest) const {
  const EVP_MD* md = EVP_get_digestbyname(std::string(digest).c_str());
  if (!md) throw std::runtime_error("unknown digest " + std::string(digest));
  BnCtx bc;
  const BIGNUM* n = EC_GROUP_get0_order(impl_->group);
  const int qlen = BN_num_bits(n);
  // Order length in whole bytes, rounded up: 256 bits give 32, 521 bits give 66.
  const int rolen = (qlen + 7) / 8;
  unsigned char h[EVP_MAX_MD_SIZE];
  unsigned int hlen = 0;
  EVP_Digest(message.data(), message.size(), h, &hlen, md, nullptr);
  const Bytes h1(h, h + hlen);
  Bn e, k, r, s, x, t;
  bits2int(h1, qlen, e.n);
  // The nonce derivation wants the digest reduced below n, so t holds that; e stays as it is and
  // is reduced later in the modular addition.
  BN_nnmod(t.n, e.n, n, bc.ctx);
  const Bytes x_octets = padded(impl_->secret, rolen);
  const Bytes h_octets = padded(t.n, rolen);
  Bytes v(hlen, 0x01), key(hlen, 0x00);
  const Bytes zero{0x00}, one{0x01};
  // Two rounds feed secret and digest into key and v, told apart by the bytes 0x00 and 0x01. The
  // order of these updates is fixed by RFC 6979; changing it would still give valid signatures,
  // but different ones for the same message.
  key = hmac(md, key, {&v, &zero, &x_octets, &h_octets});
  v = hmac(md, key, {&v});
  key = hmac(md, key, {&v, &one, &x_octets, &h_octets});
  v = hmac(md, key, {&v});
  EC_POINT* point = EC_POINT_new(impl_->group);
  while (true) {
    Bytes candidate;
    // One HMAC may be shorter than the order: with SHA-256 and a 48-byte order two rounds give 64
    // bytes, of which bits2int keeps the leftmost 384 bits.
    while (static_cast<int>(candidate.size()) < rolen) {
      v = hmac(md, key, {&v});
      candidate.insert(candidate.end(), v.begin(), v.end());
    }
    bits2int(candidate, qlen, k.n);
    // k must lie in 1..n-1. A candidate outside is dropped instead of reduced, since reducing
    // would make some nonces more likely than others.
    if (!BN_is_zero(k.n) && BN_cmp(k.n, n) < 0) {
      EC_POINT_mul(impl_->group, point, k.n, nullptr, nullptr, bc.ctx);
      EC_POINT_get_affine_coordinates(impl_->group, point, x.n, nullptr, bc.ctx);
      BN_nnmod(r.n, x.n, n, bc.ctx);
      BN_mod_mul(t.n, r.n, impl_->secret, n, bc.ctx);
      BN_mod_add(t.n, t.n, e.n, n, bc.ctx);
      // x is reused for the inverse of k; its coordinate is already taken up in r.
      BN_mod_inverse(x.n, k.n, n, bc.ctx);
      BN_mod_mul(s.n, x.n, t.n, n, bc.ctx);
      // A zero r or s makes no valid signature, so another k is drawn.
      if (!BN_is_zero(r.n) && !BN_is_zero(s.n)) break;
    }
    key = hmac(md, key, {&v, &zero});
    v = hmac(md, key, {&v});
  }
  EC_POINT_free(point);
  // Both halves have the same fixed width, 32 + 32 bytes for a 256-bit order, so a reader can
  // split the signature in the middle.
  const Bytes rb = padded(r.n, rolen), sb = padded(s.n, rolen);
  std::string out(rb.begin(), rb.end());
  out.append(sb.begin(), sb.end());
  return out;
}

std::string TestModuleSigner::point() const {
  // Large enough for an uncompressed point on a 521-bit curve: 1 + 2 * 66 = 133 bytes.
  unsigned char buffer[160];
  std::size_t length = 0;
  EVP_PKEY_get_octet_string_param(impl_->key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, buffer, sizeof buffer, &length);
  return std::string(reinterpret_cast<const char*>(buffer), length);
}

std::string TestModuleSigner::spki() const {
  unsigned char* der = nullptr;
  // With der null, OpenSSL allocates the output itself, so it is copied and then released with
  // OPENSSL_free.
  const int length = i2d_PUBKEY(impl_->key, &der);
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return out;
}

// Unlike sign, this does not repeat byte for byte: the validity starts at the current time and
// runs 365 days. X509_sign comes last because its signature covers the fields set before it.
std::string TestModuleSigner::certificate(const std::string& common_name) const {
  X509* cert = X509_new();
  // The field counts from zero, so 2 means X.509 version 3.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), 0);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600L * 24 * 365);
  X509_set_pubkey(cert, impl_->key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(common_name.c_str()), -1,
                             -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, impl_->key, EVP_sha256());
  unsigned char* der = nullptr;
  const int length = i2d_X509(cert, &der);
  std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  X509_free(cert);
  return out;
}

// Written without a cipher, so from_pem can read it back without a passphrase. data points into
// the BIO's own buffer and must be copied before BIO_free.
std::string TestModuleSigner::private_pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, impl_->key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return out;
}

}  // namespace pc::tools
