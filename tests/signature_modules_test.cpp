/*
 * Checks how signing certificates become rows of tse.csv, first through the two key functions
 * alone and then through whole conversions. GetPublicKeyFromPEMstring turns the Base64 body of a
 * certificate into the PEM text of its public key, and GetPublicKeyStringFromPEMstring strips that
 * to the bare key the table carries. The later tests edit a full closing, convert it into a
 * TempDir and compare complete rows. They lean on the sizes of the fixture certificates, one below
 * and one above a thousand characters, so a replaced fixture must keep that relation.
 */
#include "records/signature_modules.h"

#include <gtest/gtest.h>

#include "closing_level_support.h"

namespace pc {
namespace {

using test::convert_closing_level;
using test::ec_certificate;
using test::edited;
using test::FailureCase;
using test::fixture;
using test::full_closing;
using test::full_payment_rows;
using test::pem_body;
using test::read_file;
using test::rsa_certificate;
using test::TempDir;

struct KeyFixture {
  const char* name;
  const char* certificate_file;
  const char* public_key_file;
};

// GoogleTest prints a failing case's parameter through this operator; without it the report would
// show the struct's raw bytes.
inline std::ostream& operator<<(std::ostream& os, const KeyFixture& c) { return os << c.name; }

class PublicKeyTest : public ::testing::TestWithParam<KeyFixture> {};

// The expected keys were written by the openssl command from the same
// certificates (tests/fixtures/make_certificates.sh).
TEST_P(PublicKeyTest, IsTheCertificatesSubjectPublicKeyInfo) {
  const std::string certificate = pem_body(fixture(GetParam().certificate_file));
  const std::string expected_pem = read_file(fixture(GetParam().public_key_file));
  const std::string pem = GetPublicKeyFromPEMstring(certificate);
  // Compared with the whole file, so the BEGIN and END lines and the line breaks of the PEM text
  // count as well.
  EXPECT_EQ(pem, expected_pem);
  EXPECT_EQ(GetPublicKeyStringFromPEMstring(pem), pem_body(fixture(GetParam().public_key_file)));
}

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(Keys, PublicKeyTest,
                         ::testing::Values(KeyFixture{"EllipticCurve", "ec_certificate.pem", "ec_public_key.pem"},
                                           KeyFixture{"Rsa", "rsa_certificate.pem", "rsa_public_key.pem"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct UnreadableCase {
  const char* name;
  std::string certificate;
};

inline std::ostream& operator<<(std::ostream& os, const UnreadableCase& c) { return os << c.name; }

class UnreadableCertificateTest : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableCertificateTest, GivesNoKey) {
  EXPECT_EQ(GetPublicKeyFromPEMstring(GetParam().certificate), "");
  // The empty result of the first function goes straight into the second, so the two can be
  // chained without a check in between.
  EXPECT_EQ(GetPublicKeyStringFromPEMstring(GetPublicKeyFromPEMstring(GetParam().certificate)), "");
}

// Works on its own copy. insert throws std::out_of_range for a text shorter than 100 characters,
// so it needs a certificate-sized input.
std::string with_umlaut(std::string text) { return text.insert(100, "ä"); }

// Each case fails at a different stage. The 300 characters of CutShort are 75 whole Base64 groups,
// or 225 bytes, so they still decode and it is the certificate inside that ends too early.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableCertificateTest,
    ::testing::Values(UnreadableCase{"Empty", ""}, UnreadableCase{"NotBase64", "this is *not* Base64 at all!"},
                      UnreadableCase{"Base64OfSomethingElse",
                                     "SGVsbG8sIG5vIGNlcnRpZmljYXRlIGhlcmUu"},  // "Hello, no certificate here."
                      UnreadableCase{"CutShort", ec_certificate().substr(0, 300)},
                      UnreadableCase{"CharacterOutsideAscii", with_umlaut(ec_certificate())}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PublicKeyString, StripsThePemLinesWhereverTheyAreAndRefusesWhatIsNotUtf8) {
  EXPECT_EQ(GetPublicKeyStringFromPEMstring(""), "");
  // Both blocks lose their BEGIN and END lines and their line feeds, and what remains is joined
  // without a separator: AB, CD and EF give ABCDEF.
  EXPECT_EQ(GetPublicKeyStringFromPEMstring("-----BEGIN PUBLIC KEY-----\nAB\nCD\n-----END PUBLIC KEY-----\n"
                                            "-----BEGIN PUBLIC KEY-----\nEF\n-----END PUBLIC KEY-----\n"),
            "ABCDEF");
  // C3 A4 is a valid two-byte character. It is kept although it is no Base64, so the function
  // checks the encoding and not the alphabet.
  EXPECT_EQ(GetPublicKeyStringFromPEMstring("-----BEGIN PUBLIC KEY-----\nAB\xC3\xA4\n"), "AB\xC3\xA4");
  // E4 opens a three-byte sequence in UTF-8, and the line feed after it cannot continue one.
  EXPECT_EQ(GetPublicKeyStringFromPEMstring("-----BEGIN PUBLIC KEY-----\nAB\xE4\n"), "");
  // C0 AF would spell the slash, 2F, in two bytes where one is enough.
  EXPECT_EQ(GetPublicKeyStringFromPEMstring("AB\xC0\xAF"), "") << "overlong form";
  // ED A0 80 would be U+D800, which UTF-8 excludes.
  EXPECT_EQ(GetPublicKeyStringFromPEMstring("AB\xED\xA0\x80"), "") << "surrogate";
  EXPECT_EQ(GetPublicKeyStringFromPEMstring("AB\xE2\x82"), "") << "cut short";
}

TEST(SignatureModules, OneRowPerModuleWithItsKeyAndTheCertificateInTwoColumns) {
  TempDir tmp;
  auto out = convert_closing_level(tmp, full_closing());
  const std::string ec = ec_certificate();
  const std::string rsa = rsa_certificate();
  // These sizes are preconditions: the first certificate must fit one column and the second must
  // need both. rsa.substr(1000) below would throw for a text of fewer than 1000 characters.
  ASSERT_LT(ec.size(), 1000u);
  ASSERT_GT(rsa.size(), 1000u);
  // The first row ends in a semicolon because its second certificate column is empty.
  EXPECT_EQ(out.rows("tse.csv"),
            (std::vector<std::string>{
                "1;S-1;ecdsa-plain-SHA256;unixTime;UTF-8;" + pem_body(fixture("ec_public_key.pem")) + ";" + ec + ";",
                "M-2;S-2;ecdsa-plain-SHA384;utcTime;UTF-8;" + pem_body(fixture("rsa_public_key.pem")) + ";" +
                    rsa.substr(0, 1000) + ";" + rsa.substr(1000)}));
  EXPECT_EQ(out.console, "");
}

// A certificate text and the two cells it must be cut into; second_column is empty when the first
// holds everything.
struct SplitCase {
  const char* name;
  std::string certificate;
  std::string first_column;
  std::string second_column;
};

inline std::ostream& operator<<(std::ostream& os, const SplitCase& c) { return os << c.name; }

class CertificateSplitTest : public ::testing::TestWithParam<SplitCase> {};

// None of these is a readable certificate: the key column stays empty and
// the certificate columns carry the text unchanged.
TEST_P(CertificateSplitTest, FirstThousandCharactersThenTheRest) {
  TempDir tmp;
  std::string doc = edited(full_closing(), {{ec_certificate(), "@CERT@"}});
  // The text lands unescaped between the quotes of a JSON string, so a case must not contain a
  // quote, a backslash or a control character.
  test::replace_all(doc, "@CERT@", GetParam().certificate);
  auto out = convert_closing_level(tmp, doc);
  auto rows = out.rows("tse.csv");
  // Two rows, because the closing's second module is left as it was; only the first carries the
  // case's text.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0],
            "1;S-1;ecdsa-plain-SHA256;unixTime;UTF-8;;" + GetParam().first_column + ";" + GetParam().second_column);
  EXPECT_EQ(out.console, "");
}

// The closing Z shows on which side of the cut the last character falls: with 1000 characters it
// stays in the first column, with 1001 it stands alone in the second. In NonAsciiAtTheBorder the
// first 1000 characters take 1001 bytes, so a cut by bytes would tear the ä apart. An empty
// certificate still gives a row, unlike a missing or null one in the failure cases below.
INSTANTIATE_TEST_SUITE_P(
    Cases, CertificateSplitTest,
    ::testing::Values(SplitCase{"Empty", "", "", ""},
                      SplitCase{"Exactly1000", std::string(999, 'A') + "Z", std::string(999, 'A') + "Z", ""},
                      SplitCase{"Exactly1001", std::string(1000, 'A') + "Z", std::string(1000, 'A'), "Z"},
                      SplitCase{"Of2500", std::string(1000, 'A') + std::string(1500, 'B'), std::string(1000, 'A'),
                                std::string(1500, 'B')},
                      // Characters, not bytes: the two-byte ä is the 1000th.
                      SplitCase{"NonAsciiAtTheBorder", std::string(999, 'A') + "äZ", std::string(999, 'A') + "ä", "Z"}),
    [](const auto& info) { return std::string(info.param.name); });

class SignatureModuleFailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SignatureModuleFailureTest, SkipsWhatCannotBeReadWithAMessageAndGoesOn) {
  test::expect_failure_handled(GetParam());
}

std::string first_module_row() {
  return "1;S-1;ecdsa-plain-SHA256;unixTime;UTF-8;" + pem_body(fixture("ec_public_key.pem")) + ";" + ec_certificate() +
         ";";
}

// Needs a certificate of at least 1000 characters, since substr(1000) throws on a shorter one.
std::string second_module_row() {
  const std::string rsa = rsa_certificate();
  return "M-2;S-2;ecdsa-plain-SHA384;utcTime;UTF-8;" + pem_body(fixture("rsa_public_key.pem")) + ";" +
         rsa.substr(0, 1000) + ";" + rsa.substr(1000);
}

// A fault in one module costs that module's row alone, while a fault in what the modules share,
// the encoding or the list itself, leaves tse.csv without rows; payment.csv keeps its rows where
// it is checked. ModuleThatIsNoObject puts 7 in front, so the number is modules[0] and both real
// modules move up one place and are still written.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignatureModuleFailureTest,
    ::testing::Values(
        FailureCase{"ModuleWithoutCertificate",
                    {{R"("unixTime",
     "certificate": ")" + ec_certificate() +
                          "\"",
                      R"("unixTime")"}},
                    {{"tse.csv", {second_module_row()}}, {"payment.csv", full_payment_rows()}},
                    {"Error: tse.csv: skipped security.tse.modules[0] of @PATH@: certificate is missing"},
                    {"tse.csv: skipped security.tse.modules[0] of @PATH@: certificate is missing"}},
        FailureCase{"NullCertificate",
                    {{"\"" + ec_certificate() + "\"", "null"}},
                    {{"tse.csv", {second_module_row()}}},
                    {"Error: tse.csv: skipped security.tse.modules[0] of @PATH@: certificate is null, not a text"},
                    {"tse.csv: skipped security.tse.modules[0] of @PATH@: certificate is null, not a text"}},
        FailureCase{"ModuleWithoutId",
                    {{R"({"id": 1, "serial_number")", R"({"serial_number")"}},
                    {{"tse.csv", {second_module_row()}}},
                    {"Error: tse.csv: skipped security.tse.modules[0] of @PATH@: id is missing"},
                    {}},
        FailureCase{"ModuleThatIsNoObject",
                    {{R"("modules": [)", R"("modules": [7, )"}},
                    {{"tse.csv", {first_module_row(), second_module_row()}}},
                    {"Error: tse.csv: skipped security.tse.modules[0] of @PATH@: the entry is a number, not an object"},
                    {}},
        FailureCase{"NoProcessDataEncoding",
                    {{R"("process_data_encoding": "UTF-8", )", ""}},
                    {{"tse.csv", {}}, {"payment.csv", full_payment_rows()}},
                    {"Error: tse.csv: skipped security.tse.modules of @PATH@: process_data_encoding is missing"},
                    {"tse.csv: skipped security.tse.modules of @PATH@: process_data_encoding is missing"}},
        FailureCase{"SecurityWithoutModuleList",
                    {{R"("modules": [)", R"("module_list": [)"}},
                    {{"tse.csv", {}}, {"payment.csv", full_payment_rows()}},
                    {"Error: tse.csv: skipped security.tse.modules of @PATH@: modules is missing"},
                    {"tse.csv: skipped security.tse.modules of @PATH@: modules is missing"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The counterpart of NoProcessDataEncoding above: the encoding is demanded only when there is a
// module to write.
TEST(SignatureModules, AnEmptyModuleListNeedsNoEncoding) {
  TempDir tmp;
  auto out = convert_closing_level(tmp, test::minimal_closing());  // "tse": {"modules": []}, no process_data_encoding
  EXPECT_EQ(out.rows("tse.csv"), std::vector<std::string>{});
  EXPECT_EQ(out.console, "");
}

}  // namespace
}  // namespace pc
