#include "records/signature_modules.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <climits>
#include <cstdint>
#include <memory>

#include "fileset/c_handle.h"
#include "json/text_form.h"
#include "records/entry_checks.h"

namespace pc {

namespace {

constexpr std::string_view kModulesPath = "security.tse.modules";

using BioPtr = CHandle<BIO, BIO_free>;
using X509Ptr = CHandle<X509, X509_free>;

// A certificate needs no password: OpenSSL's default would prompt for one on
// the terminal if a text ever claimed to be encrypted.
int no_password(char*, int, int, void*) { return 0; }

bool is_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

void erase_all(std::string& text, std::string_view part) {
  for (auto pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos)) text.erase(pos, part.size());
}

// Byte offset of the character at `index` (counted in characters, not
// bytes) of a UTF-8 text, or the text's size when it is shorter.
std::size_t offset_of_character(std::string_view utf8, std::size_t index) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    if (seen == index) return i;
    ++seen;
  }
  return utf8.size();
}

// Classic writes the certificate in two columns: the first kCertificateColumnWidth
// characters, then all the rest. Strict cuts it into pieces of that many
// characters, one per certificate column of tse.csv, the unused ones empty.
void append_certificate(Record& r, std::string_view certificate, const DocumentContext& ctx) {
  if (ctx.profile != Profile::strict) {
    const std::size_t split = offset_of_character(certificate, kCertificateColumnWidth);
    r.text(certificate.substr(0, split))   // TSE_ZERTIFIKAT_I
        .text(certificate.substr(split));  // TSE_ZERTIFIKAT_II
    return;
  }
  const std::size_t needed = certificate_columns_for(certificate_characters(certificate));
  if (needed > ctx.certificate_columns)
    throw EntryError("the certificate needs " + std::to_string(needed) + " certificate columns, tse.csv has " +
                     std::to_string(ctx.certificate_columns));
  for (std::size_t n = 0; n < ctx.certificate_columns; ++n) {
    const std::size_t piece = offset_of_character(certificate, kCertificateColumnWidth);
    r.text(certificate.substr(0, piece));  // TSE_ZERTIFIKAT_I, _II, ...
    certificate.remove_prefix(piece);
  }
}

}  // namespace

namespace {

std::string public_key_of(std::string_view CertString);

}  // namespace

std::size_t certificate_characters(std::string_view certificate) {
  std::size_t characters = 0;
  for (unsigned char c : certificate)
    if ((c & 0xC0) != 0x80) ++characters;
  return characters;
}

std::string GetPublicKeyFromPEMstring(std::string_view CertString) {
  // A cash register keeps its signature module for years, so the closings
  // of a run nearly always name the same certificate: its key is read once.
  // The result depends on the text alone.
  struct Cached {
    std::string certificate;
    std::string key;
    bool filled = false;
  };
  thread_local Cached cached;
  if (!cached.filled || cached.certificate != CertString) {
    cached.key = public_key_of(CertString);
    cached.certificate.assign(CertString);
    cached.filled = true;
  }
  return cached.key;
}

namespace {

std::string public_key_of(std::string_view CertString) {
  if (!is_ascii(CertString)) return {};
  std::string pem = "-----BEGIN CERTIFICATE-----\n";
  for (std::size_t pos = 0; pos < CertString.size(); pos += 64) {
    pem.append(CertString.substr(pos, 64));
    pem.push_back('\n');
  }
  pem += "-----END CERTIFICATE-----";
  if (pem.size() > INT_MAX) return {};

  std::string key;
  BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  X509Ptr certificate(in ? PEM_read_bio_X509(in.get(), nullptr, no_password, nullptr) : nullptr);
  EVP_PKEY* public_key = certificate ? X509_get0_pubkey(certificate.get()) : nullptr;  // owned by the certificate
  if (public_key) {
    BioPtr out(BIO_new(BIO_s_mem()));
    BUF_MEM* written = nullptr;
    if (out && PEM_write_bio_PUBKEY(out.get(), public_key) == 1 && BIO_get_mem_ptr(out.get(), &written) == 1 && written)
      key.assign(written->data, written->length);
  }
  // What failed is answered by the empty key; leave no errors queued for
  // the next OpenSSL call of the process.
  ERR_clear_error();
  return key;
}

}  // namespace

std::string GetPublicKeyStringFromPEMstring(std::string_view PublicPEMString) {
  if (!is_valid_utf8(PublicPEMString)) return {};
  std::string text(PublicPEMString);
  erase_all(text, "-----BEGIN PUBLIC KEY-----");
  erase_all(text, "-----END PUBLIC KEY-----");
  erase_all(text, "\n");
  return text;
}

void write_signature_modules(const DocumentContext& ctx, OutputFiles& files) {
  Value tse;
  Value modules;
  try {
    tse = object_at(ctx.security, "tse");
    modules = list_at(tse, "modules");
  } catch (const EntryError& e) {
    report_skipped(OutFile::tse, kModulesPath, ctx, e.what());
    return;
  }
  if (modules.size() == 0) return;

  Value encoding;
  try {
    encoding = required_at(tse, "process_data_encoding");
  } catch (const EntryError& e) {
    // Every row of the closing needs it, so no module can be written.
    report_skipped(OutFile::tse, kModulesPath, ctx, e.what());
    return;
  }

  std::size_t index = 0;
  for (Value module : modules.elements()) {
    write_or_skip(OutFile::tse, entry_name(kModulesPath, index++), ctx, [&] {
      expect_object(module);
      const Value id = required_at(module, "id");
      const Value serial_number = required_at(module, "serial_number");
      const Value signature_algorithm = required_at(module, "signature_algorithm");
      const Value log_time_format = required_at(module, "log_time_format");
      const std::string_view certificate = text_at(module, "certificate").raw();

      Record r(OutFile::tse, ctx.closing_key, ctx.profile);
      r.text(id)                                                                           // TSE_ID
          .text(serial_number)                                                             // TSE_SERIAL
          .text(signature_algorithm)                                                       // TSE_SIG_ALGO
          .text(log_time_format)                                                           // TSE_ZEITFORMAT
          .text(encoding)                                                                  // TSE_PD_ENCODING
          .text(GetPublicKeyStringFromPEMstring(GetPublicKeyFromPEMstring(certificate)));  // TSE_PUBLIC_KEY
      append_certificate(r, certificate, ctx);
      files.write(r);
    });
  }
}

}  // namespace pc
