// OpenSSL does the curve arithmetic: keys are read with d2i_PUBKEY (a
// SubjectPublicKeyInfo), EVP_PKEY_fromdata (a raw point on a named curve,
// which also refuses a point off the curve) or from an X.509 certificate.
//
// A module signs a hundred thousand receipts with one key, and verifying
// is u1 G + u2 Q: OpenSSL keeps a table of multiples of G, and with a table
// of multiples of Q, made once per key, a verification costs little more
// than half of OpenSSL's own. The table is made with
// EC_GROUP_precompute_mult on a copy of the curve whose generator is Q; that
// call is deprecated in OpenSSL 3, which offers no other way to it, so this
// file alone allows deprecated calls. Where a table cannot be made,
// EVP_PKEY_verify does the work.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "after_run/export_check/tse_key.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>

#include <map>

#include "after_run/export_check/tse_message.h"
#include "fileset/c_handle.h"
#include "fileset/sha256.h"

namespace pc {

struct TseKey::Impl {
  EVP_PKEY* key = nullptr;
  EC_GROUP* curve = nullptr;   // the key's curve, with OpenSSL's table of G
  EC_GROUP* of_key = nullptr;  // the same curve with Q as generator and its table
  ~Impl() {
    EVP_PKEY_free(key);
    EC_GROUP_free(curve);
    EC_GROUP_free(of_key);
  }
  // Makes the table of Q; leaves both groups empty when it cannot.
  void make_table(const std::string& curve_name, const std::string& point) {
    const int nid = OBJ_txt2nid(curve_name.c_str());
    BN_CTX* ctx = BN_CTX_new();
    curve = nid == NID_undef ? nullptr : EC_GROUP_new_by_curve_name(nid);
    EC_POINT* q = curve ? EC_POINT_new(curve) : nullptr;
    bool made = q && ctx &&
                EC_POINT_oct2point(curve, q, reinterpret_cast<const unsigned char*>(point.data()), point.size(), ctx);
    if (made) of_key = EC_GROUP_dup(curve);
    made = made && of_key &&
           EC_GROUP_set_generator(of_key, q, EC_GROUP_get0_order(curve), EC_GROUP_get0_cofactor(curve)) &&
           EC_GROUP_precompute_mult(of_key, ctx);
    EC_POINT_free(q);
    BN_CTX_free(ctx);
    if (!made) {
      EC_GROUP_free(curve);
      EC_GROUP_free(of_key);
      curve = of_key = nullptr;
    }
  }
};

namespace {

using Pkey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Pkey no_key() { return Pkey(nullptr, EVP_PKEY_free); }

Pkey from_spki(std::string_view der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return Pkey(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())), EVP_PKEY_free);
}

Pkey from_point(std::string_view point, const std::string& curve) {
  OSSL_PARAM_BLD* build = OSSL_PARAM_BLD_new();
  if (!build) return no_key();
  OSSL_PARAM_BLD_push_utf8_string(build, OSSL_PKEY_PARAM_GROUP_NAME, curve.c_str(), 0);
  OSSL_PARAM_BLD_push_octet_string(build, OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(build);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  if (params && ctx && EVP_PKEY_fromdata_init(ctx) > 0)
    if (EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) <= 0) key = nullptr;
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  OSSL_PARAM_BLD_free(build);
  return Pkey(key, EVP_PKEY_free);
}

Pkey from_certificate(std::string_view base64) {
  const auto der = base64_bytes(base64);
  if (!der || der->empty()) return no_key();
  const auto* p = reinterpret_cast<const unsigned char*>(der->data());
  X509* certificate = d2i_X509(nullptr, &p, static_cast<long>(der->size()));
  if (!certificate) return no_key();
  EVP_PKEY* key = X509_get_pubkey(certificate);
  X509_free(certificate);
  return Pkey(key, EVP_PKEY_free);
}

std::string curve_of(EVP_PKEY* key) {
  char name[80] = {};
  std::size_t length = 0;
  if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &length) <= 0) return {};
  return std::string(name, length);
}

std::string point_of(EVP_PKEY* key) {
  unsigned char buffer[160];
  std::size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, buffer, sizeof buffer, &length) <= 0)
    return {};
  return std::string(reinterpret_cast<const char*>(buffer), length);
}

// The curves a raw point of this many bytes may lie on.
std::vector<std::string> curves_of_length(std::size_t bytes) {
  if (bytes == 65) return {"prime256v1", "brainpoolP256r1"};
  if (bytes == 97) return {"secp384r1", "brainpoolP384r1"};
  if (bytes == 129) return {"brainpoolP512r1"};
  if (bytes == 133) return {"secp521r1"};
  return {};
}

using FreeDigest = Deleter<EVP_MD_free>;

// Fetched once: an implicit fetch per digest serializes threads. Freed at
// exit before OpenSSL's own clean-up, which was set up by the first fetch.
const EVP_MD* digest_named(std::string_view name) {
  static const std::map<std::string, std::unique_ptr<EVP_MD, FreeDigest>, std::less<>> digests = [] {
    std::map<std::string, std::unique_ptr<EVP_MD, FreeDigest>, std::less<>> found;
    for (const char* n : {"SHA224", "SHA256", "SHA384", "SHA512", "SHA3-224", "SHA3-256", "SHA3-384", "SHA3-512"})
      found[n].reset(EVP_MD_fetch(nullptr, n, nullptr));
    return found;
  }();
  const auto it = digests.find(name);
  return it == digests.end() ? nullptr : it->second.get();
}

}  // namespace

bool digest_available(std::string_view digest) { return digest_named(digest) != nullptr; }

std::optional<TseKey> TseKey::read(std::string_view public_key_base64, std::string_view certificate_base64,
                                   std::string& why) {
  Pkey certified = from_certificate(certificate_base64);
  Pkey key = no_key();
  if (!public_key_base64.empty()) {
    const auto bytes = base64_bytes(public_key_base64);
    if (!bytes || bytes->empty()) {
      why = "TSE_PUBLIC_KEY is not Base64";
      return std::nullopt;
    }
    if (bytes->front() == 0x30) {
      key = from_spki(*bytes);
    } else if (bytes->front() == 0x04) {
      const std::string from_certificate = certified ? curve_of(certified.get()) : std::string();
      std::vector<std::string> curves = curves_of_length(bytes->size());
      if (!from_certificate.empty()) curves.insert(curves.begin(), from_certificate);
      for (const auto& curve : curves)
        if ((key = from_point(*bytes, curve))) break;
    }
    if (!key) {
      why = "TSE_PUBLIC_KEY is neither a point of a known curve nor a SubjectPublicKeyInfo";
      return std::nullopt;
    }
  } else if (certified) {
    key = std::move(certified);
    certified = no_key();
  } else {
    why = certificate_base64.empty() ? "no TSE_PUBLIC_KEY and no certificate"
                                     : "no TSE_PUBLIC_KEY and the certificate cannot be read";
    return std::nullopt;
  }
  if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) {
    why = "the key is not an elliptic-curve key";
    return std::nullopt;
  }
  TseKey result;
  result.point_ = point_of(key.get());
  result.curve_ = curve_of(key.get());
  result.scalar_bytes_ = static_cast<std::size_t>((EVP_PKEY_get_bits(key.get()) + 7) / 8);
  if (certified) result.certificate_disagrees_ = point_of(certified.get()) != result.point_;
  result.impl_ = std::make_shared<Impl>();
  result.impl_->key = key.release();
  if (result.point_.empty()) {
    why = "the key's point cannot be written";
    return std::nullopt;
  }
  result.impl_->make_table(result.curve_, result.point_);
  return result;
}

std::string TseKey::serial_hex() const { return sha256_hex(point_); }

std::optional<std::string> signature_der(std::string_view signature, std::size_t scalar_bytes) {
  if (signature.size() == 2 * scalar_bytes && scalar_bytes > 0) {
    BIGNUM* r =
        BN_bin2bn(reinterpret_cast<const unsigned char*>(signature.data()), static_cast<int>(scalar_bytes), nullptr);
    BIGNUM* s = BN_bin2bn(reinterpret_cast<const unsigned char*>(signature.data() + scalar_bytes),
                          static_cast<int>(scalar_bytes), nullptr);
    ECDSA_SIG* sig = ECDSA_SIG_new();
    if (!r || !s || !sig || !ECDSA_SIG_set0(sig, r, s)) {
      BN_free(r);
      BN_free(s);
      ECDSA_SIG_free(sig);
      return std::nullopt;
    }
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    if (length <= 0) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
    OPENSSL_free(der);
    return out;
  }
  if (!signature.empty() && signature.front() == 0x30) return std::string(signature);
  return std::nullopt;
}

struct TseVerifier::Impl {
  std::map<const void*, EVP_PKEY_CTX*> contexts;
  BN_CTX* bn = BN_CTX_new();
  BIGNUM *e = BN_new(), *w = BN_new(), *u1 = BN_new(), *u2 = BN_new(), *x = BN_new();
  ~Impl() {
    for (auto& [key, ctx] : contexts) EVP_PKEY_CTX_free(ctx);
    for (BIGNUM* n : {e, w, u1, u2, x}) BN_free(n);
    BN_CTX_free(bn);
  }
  // ECDSA verification with the tables of G and Q: with w = s^-1,
  // X = (e w) G + (r w) Q, valid when x(X) mod n = r.
  bool with_tables(const TseKey::Impl& key, const unsigned char* hash, unsigned length, std::string_view der) {
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size()));
    if (!sig) return false;
    const BIGNUM *r = nullptr, *s = nullptr;
    ECDSA_SIG_get0(sig, &r, &s);
    const BIGNUM* n = EC_GROUP_get0_order(key.curve);
    bool valid = !BN_is_zero(r) && !BN_is_negative(r) && BN_cmp(r, n) < 0 && !BN_is_zero(s) && !BN_is_negative(s) &&
                 BN_cmp(s, n) < 0;
    EC_POINT* a = valid ? EC_POINT_new(key.curve) : nullptr;
    EC_POINT* b = valid ? EC_POINT_new(key.curve) : nullptr;
    if (valid) {
      const int bits = BN_num_bits(n);
      BN_bin2bn(hash, static_cast<int>(length), e);
      if (static_cast<int>(length) * 8 > bits) BN_rshift(e, e, static_cast<int>(length) * 8 - bits);
      valid = BN_mod_inverse(w, s, n, bn) && BN_mod_mul(u1, e, w, n, bn) && BN_mod_mul(u2, r, w, n, bn) &&
              EC_POINT_mul(key.curve, a, u1, nullptr, nullptr, bn) &&
              EC_POINT_mul(key.of_key, b, u2, nullptr, nullptr, bn) && EC_POINT_add(key.curve, a, a, b, bn) &&
              !EC_POINT_is_at_infinity(key.curve, a) && EC_POINT_get_affine_coordinates(key.curve, a, x, nullptr, bn) &&
              BN_nnmod(x, x, n, bn) && BN_cmp(x, r) == 0;
    }
    EC_POINT_free(a);
    EC_POINT_free(b);
    ECDSA_SIG_free(sig);
    return valid;
  }
  EVP_PKEY_CTX* context(const TseKey& key) {
    auto& ctx = contexts[key.impl().get()];
    if (!ctx) {
      ctx = EVP_PKEY_CTX_new(key.impl()->key, nullptr);
      if (ctx && EVP_PKEY_verify_init(ctx) <= 0) {
        EVP_PKEY_CTX_free(ctx);
        ctx = nullptr;
      }
    }
    return ctx;
  }
};

TseVerifier::TseVerifier() : impl_(std::make_unique<Impl>()) {}
TseVerifier::~TseVerifier() = default;

bool TseVerifier::verify(const TseKey& key, std::string_view digest, std::string_view message,
                         std::string_view signature) {
  const EVP_MD* md = digest_named(digest);
  if (!md) return false;
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(message.data(), message.size(), hash, &length, md, nullptr) <= 0) return false;
  if (key.impl()->of_key) return impl_->with_tables(*key.impl(), hash, length, signature);
  EVP_PKEY_CTX* ctx = impl_->context(key);
  if (!ctx) return false;
  return EVP_PKEY_verify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(), hash,
                         length) == 1;
}

}  // namespace pc
