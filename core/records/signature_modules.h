// The signature modules (TSE) of a closing: one tse.csv row per module, with
// the module's public key taken from its X.509 certificate.
#pragma once

#include <string>
#include <string_view>

#include "fileset/output_files.h"
#include "records/document_context.h"

namespace pc {

// `CertString` is the Base64 text of a certificate's DER form, without PEM
// lines. Gives the certificate's public key as PEM SubjectPublicKeyInfo
// (label PUBLIC KEY, lines of 64 characters, each ended by a line feed), or
// the empty byte string when the text is not readable as a certificate
// (characters outside ASCII, bad Base64, something else than a certificate)
// or its key cannot be written in that form.
std::string GetPublicKeyFromPEMstring(std::string_view CertString);

// The Base64 of a PEM public key on one line: the PUBLIC KEY begin and end
// lines and every line feed removed. Empty for an empty input and for bytes
// that are not UTF-8 text.
std::string GetPublicKeyStringFromPEMstring(std::string_view PublicPEMString);

// The number of characters of a certificate's text (UTF-8).
std::size_t certificate_characters(std::string_view certificate);

// Writes the tse.csv rows of security.tse.modules. A module that cannot be
// read is reported and left out; the others are written. Under the strict
// profile each certificate fills ctx.certificate_columns columns in pieces of
// kCertificateColumnWidth characters; one that needs more is reported and
// left out.
void write_signature_modules(const DocumentContext& ctx, OutputFiles& files);

}  // namespace pc
