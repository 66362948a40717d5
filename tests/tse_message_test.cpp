// The log message a module signs, rebuilt from the fields a receipt's QR code
// (and the export) keeps, against real signatures of published modules: the
// message bytes must be the module's to the byte, or no signature verifies.
#include "after_run/export_check/tse_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "after_run/export_check/check_signatures.h"
#include "after_run/export_check/tse_key.h"

namespace pc {
namespace {

// Splits at each semicolon and keeps empty fields, so positions stay fixed: "a;;b" gives "a", ""
// and "b", and an empty text gives one empty field. The last field has no semicolon after it; the
// count passed to substr is then far too large and is clamped to the end of the text.
std::vector<std::string> fields_of(const std::string& qr) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const auto end = qr.find(';', start);
    fields.push_back(qr.substr(start, end - start));
    if (end == std::string::npos) return fields;
    start = end + 1;
  }
}

// `serial` and `curve` are not part of the QR code: they are what the key read from its last field
// must yield.
struct QrCase {
  const char* name;
  std::string qr;
  std::string serial;
  std::string curve;
};

// V0;client;type;data;number;counter;start;end;algorithm;format;signature;key
const QrCase kQrCases[] = {
    {"P256UtcTimeKeyAsSpki",
     "V0;220130d5-9060-4e26-b75c-35968f49aae3;Kassenbeleg-V1;Beleg^7.50_0.00_0.00_0.00_0.00^7.50:Bar;11;21;2020-05-"
     "22T11:"
     "33:01.000Z;2020-05-22T11:33:02.000Z;ecdsa-plain-SHA256;utcTime;HSmIZw0g6tpJ/UeNYutHic5PXORANAH5V9+Fon9SfCvx3A/"
     "gO7Dguaxd8Mn/YKadgfLTV7s1VzWPe/"
     "QolS6dAg==;MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAENFFPGk1vDk92IL6tjsVQ6kpwc4TCsYNNGGoc0"
     "cN4dUPQZwOo2tuQlrQAVvMfO+XHWsnphAtN5cUbIwdtMk/Z6g==",
     "ea2d4edbd67e3c13b893219870da0b48f40a8885bbdc34fe5fde6717f98214bc", "prime256v1"},
    {"Brainpool384UnixTimeKeyAsPoint",
     "V0;DEMO1256;Kassenbeleg-V1;Beleg^0.00_0.00_0.00_0.00_0.00^150.00:Bar_-150.00:Unbar;41;879;2020-06-08T11:48:08."
     "000Z;2020-06-08T11:48:08.000Z;ecdsa-plain-SHA384;unixTime;QtdOvOi1prM0+SUVm/Y9LvKr05ZvQ19W59JCFdbtnKnC+"
     "rKaw0ksfdArVRGPQrj9H+Vw0axskhXSRcMryBISE5SkGAeLMFik06jl/cKalArBXSKhu96uyLmEC/ao747Z;BFhnDaPRoUxAYUktkUqoaV2l+"
     "TVpLdT7wPTRFDkZcHXFS7WZhGsvKh/lT3jEYJLNLD/sjQVg/JrobVU5kue/k2d9sK7dnWPdMgYlr4E4Ff8ziKclzs1u7BuOYJ4jRI65rg==",
     "6ffbac5786eefed18e15293280ca5377632bc98036d6641efc0c3741972c38db", "brainpoolP384r1"},
    {"OffFormAmountsSignedAsSent",
     "V0;ARC1234;Kassenbeleg-V1;Beleg^3,000.00_20.00_0.00_0.00_0.00^3,020.00:Bar;60;1326;2020-06-16T10:58:12.000Z;2020-"
     "06-16T10:58:12.000Z;ecdsa-plain-SHA384;unixTime;Y6QLrsGBeB80wgNVp1EYrMR+vKO/i3RVWZ+P3LYNNejB/"
     "Px+i3XA5DJQMgCvj7lKKj8uRaDtGDWRgPxuXc01yokYXSLazsiU8aJhHmnkdPqbUdMakIz5Qc6tmgauJJIX;"
     "BFhnDaPRoUxAYUktkUqoaV2l+TVpLdT7wPTRFDkZcHXFS7WZhGsvKh/lT3jEYJLNLD/sjQVg/JrobVU5kue/"
     "k2d9sK7dnWPdMgYlr4E4Ff8ziKclzs1u7BuOYJ4jRI65rg==",
     "6ffbac5786eefed18e15293280ca5377632bc98036d6641efc0c3741972c38db", "brainpoolP384r1"},
};

// Takes the fields by position and needs all twelve, which the caller has to check first. The
// start time, the signature and the key are not used. Operation and version keep their defaults,
// as a receipt's signature is that of its finish log.
LogMessage message_of(const std::vector<std::string>& f, const TseKey& key) {
  LogMessage m;
  m.client_id = f[1];
  m.process_type = f[2];
  m.process_data = f[3];
  m.transaction_number = std::stoull(f[4]);
  m.signature_counter = std::stoull(f[5]);
  // The QR code carries no serial, so it is derived from the key. A wrong derivation therefore
  // shows up as a signature that does not verify.
  m.serial = *hex_bytes(key.serial_hex());
  m.algorithm_oid = signature_algorithm(f[8])->oid;
  // The signed time is the end of the transaction, and its encoding depends on the format field:
  // the same instant gives different bytes for utcTime and unixTime.
  m.log_time = log_time_field(read_iso_time(f[7])->millis, *log_time_format(f[9]));
  return m;
}

class QrVectorTest : public ::testing::TestWithParam<QrCase> {};

// Runs the whole path from the code's text to a verified signature, then changes one field to show
// that the verification really depends on the message and does not accept just anything.
TEST_P(QrVectorTest, SignatureVerifiesOverTheRebuiltMessage) {
  const auto f = fields_of(GetParam().qr);
  ASSERT_EQ(f.size(), 12u);
  std::string why;
  const auto key = TseKey::read(f[11], "", why);
  ASSERT_TRUE(key) << why;
  EXPECT_EQ(key->serial_hex(), GetParam().serial);
  EXPECT_EQ(key->curve(), GetParam().curve);
  // The code holds the two numbers of the signature side by side, while the verifier takes them in
  // DER. The key's scalar width says where to split: 64 bytes on prime256v1 are two numbers of 32
  // bytes, and on brainpoolP384r1 each has 48.
  const auto der = signature_der(*base64_bytes(f[10]), key->scalar_bytes());
  ASSERT_TRUE(der);
  LogMessage m = message_of(f, *key);
  TseVerifier verifier;
  EXPECT_TRUE(verifier.verify(*key, signature_algorithm(f[8])->digest, signed_log_bytes(m), *der));
  m.signature_counter += 1;  // one field changed: no longer the module's message
  EXPECT_FALSE(verifier.verify(*key, signature_algorithm(f[8])->digest, signed_log_bytes(m), *der));
}

INSTANTIATE_TEST_SUITE_P(Published, QrVectorTest, ::testing::ValuesIn(kQrCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Pins the message itself and not just a verdict. If the encoding breaks, the signature tests only
// say no, while the two hex texts here show the place where the bytes differ.
TEST(TseMessage, RebuildsTheSignedBytesOfAPublishedFinishLog) {
  const auto f = fields_of(kQrCases[1].qr);
  std::string why;
  const auto key = TseKey::read(f[11], "", why);
  ASSERT_TRUE(key);
  EXPECT_EQ(hex_text(signed_log_bytes(message_of(f, *key))),
            "020102060904007f000703070101801146696e6973685472616e73616374696f6e810844454d4f31323536823742656c65675e302e"
            "30305f302e30305f302e30305f302e30305f302e30305e3135302e30303a4261725f2d3135302e30303a556e626172830e4b6173"
            "73656e62656c65672d563185012904206ffbac5786eefed18e15293280ca5377632bc98036d6641efc0c3741972c38db300c060a"
            "04007f000701010401040202036f02045ede2578");
}

TEST(TseMessage, StartLogHasEmptyProcessDataAndNoProcessType) {
  const auto f = fields_of(kQrCases[0].qr);
  std::string why;
  const auto key = TseKey::read(f[11], "", why);
  ASSERT_TRUE(key);
  // Starts from the finish message of the same receipt, so that client, serial, algorithm and
  // transaction number carry over, and changes only what a start log has differently.
  LogMessage m = message_of(f, *key);
  m.operation = "StartTransaction";
  m.process_data.clear();
  m.process_type.clear();
  // The finish log of this receipt has counter 21, and its start log came directly before it.
  m.signature_counter = 20;
  // Field 6 is the start time; message_of has filled in the end time from field 7, which would not
  // verify here.
  m.log_time = log_time_field(read_iso_time(f[6])->millis, LogTimeFormat::utc_time);
  const auto der = signature_der(
      *base64_bytes("kDLXgbGDuHGZmfF1vVlCDqgKMdZkxy0Gsm9jUeJBumhN6UhHPEW83T66PtVrJ/Xzs4IQpt2eFyDHB4g/1BCoWA=="), 32);
  ASSERT_TRUE(der);
  TseVerifier verifier;
  EXPECT_TRUE(verifier.verify(*key, "SHA256", signed_log_bytes(m), *der));
}

// Writes a message and reads it back. The values are chosen for the awkward cases of DER lengths
// and integers, and the signature is filler, since reading does not verify it.
TEST(TseMessage, ALogMessageReadsBackWithTheBytesItSigned) {
  LogMessage m;
  m.client_id = "KASSE-1";
  // 300 is above 127, so the length no longer fits in one byte and becomes 82 01 2c.
  m.process_data = std::string(300, 'x');  // a long length
  m.process_type = "Kassenbeleg-V1";
  // 128 is 0x80, whose top bit would make it negative in DER, so it is stored as 00 80.
  m.transaction_number = 128;  // needs a leading zero byte
  m.serial = std::string(32, '\x11');
  m.algorithm_oid = signature_algorithm("ecdsa-plain-SHA256")->oid;
  m.signature_counter = 70000;
  m.log_time = log_time_field(read_iso_time("2024-11-14T05:41:52.000Z")->millis, LogTimeFormat::utc_time);
  m.signature = std::string(64, '\x22');
  const auto read = read_log_message(log_message_der(m));
  ASSERT_TRUE(read);
  // The reader must hand back the very bytes the signature covers, since the verification runs
  // over them.
  EXPECT_EQ(read->signed_bytes, signed_log_bytes(m));
  EXPECT_EQ(read->message.transaction_number, 128u);
  EXPECT_EQ(read->message.signature_counter, 70000u);
  EXPECT_EQ(read->message.process_data, m.process_data);
  EXPECT_EQ(read->message.signature, m.signature);
  EXPECT_EQ(utc_text(*read->log_millis), "2024-11-14T05:41:52.000Z");
}

struct TimeCase {
  const char* text;
  LogTimeFormat format;
  const char* field_hex;
};

TEST(TseMessage, LogTimesInEveryCoveredForm) {
  // The expected hex is the whole field with its tag and length: 02 for an integer, 17 for
  // UTCTime, 18 for GeneralizedTime. The offset +01:00 is turned into UTC first, so 06:41:52
  // becomes 05:41:52. The 250 milliseconds survive only in the last form.
  const TimeCase cases[] = {
      {"2020-06-08T11:48:08.000Z", LogTimeFormat::unix_time, "02045ede2578"},
      {"2024-11-14T06:41:52+01:00", LogTimeFormat::utc_time_with_seconds, "170d3234313131343035343135325a"},
      {"2024-11-14T05:41:52.250Z", LogTimeFormat::generalized_time, "180f32303234313131343035343135325a"},
      {"2024-11-14T05:41:52.250Z", LogTimeFormat::generalized_time_millis,
       "181332303234313131343035343135322e3235305a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hex_text(log_time_field(read_iso_time(c.text)->millis, c.format)), c.field_hex) << c.text;
  // With false as the last argument the seconds are left out, so the text shrinks from 13
  // characters to 11.
  EXPECT_EQ(hex_text(log_time_field(read_iso_time("2024-11-14T05:41:52Z")->millis, LogTimeFormat::utc_time, false)),
            "170b323431313134303534315a");
  // A time without an offset is still read, but marked, so a caller can tell that its zone is
  // unknown.
  EXPECT_FALSE(read_iso_time("2024-11-14T06:41:52")->has_offset);
  EXPECT_FALSE(read_iso_time("14.11.2024 06:41"));
}

struct ProcessDataCase {
  const char* name;
  detail::ReceiptFigures figures;
  std::string rebuilt;
};

// Takes cents and scales them to the finer unit of the figures. An empty currency stands for euro,
// which gets no suffix in the rebuilt text.
detail::ReceiptFigures::Payment pay(bool cash, std::string currency, std::int64_t cents) {
  return {cash, std::move(currency), cents * detail::kUnitsPerCent};
}

// The cases fix the order and the summing of payments: cash of 5.00 and 3.00 becomes one 8.00:Bar,
// cash comes before non-cash, and foreign money after euro with its code appended. Without any
// payment the text still ends in "^".
TEST(TseProcessData, RebuildsFromTheReceiptsFigures) {
  const std::int64_t c = detail::kUnitsPerCent;
  const ProcessDataCase cases[] = {
      {"cash", {"Beleg", {0, 1290 * c, 0, 0, 0}, {pay(true, "", 1290)}}, "Beleg^0.00_12.90_0.00_0.00_0.00^12.90:Bar"},
      {"cashAfterNonCashAndSummed",
       {"Beleg", {1000 * c, 0, 0, 0, 500 * c}, {pay(false, "", 700), pay(true, "", 500), pay(true, "", 300)}},
       "Beleg^10.00_0.00_0.00_0.00_5.00^8.00:Bar_7.00:Unbar"},
      {"foreignAfterEuro",
       {"Beleg", {1224 * c, 0, 0, 0, 0}, {pay(true, "CHF", 1200), pay(true, "", 24)}},
       "Beleg^12.24_0.00_0.00_0.00_0.00^0.24:Bar_12.00:Bar:CHF"},
      {"negative",
       {"Beleg", {0, -560 * c, 0, 0, 0}, {pay(true, "", -560)}},
       "Beleg^0.00_-5.60_0.00_0.00_0.00^-5.60:Bar"},
      {"noPayment", {"AVTraining", {340 * c, 0, 0, 0, 0}, {}}, "AVTraining^3.40_0.00_0.00_0.00_0.00^"},
  };
  for (const auto& pd : cases) EXPECT_EQ(detail::rebuilt_process_data(pd.figures), pd.rebuilt) << pd.name;
  // Slots count from 1 to 5, and 0 means that the key has no slot in the process data.
  EXPECT_EQ(detail::process_data_slot("43"), 3);
  EXPECT_EQ(detail::process_data_slot("7"), 5);
  EXPECT_EQ(detail::process_data_slot("1000"), 0);
}

// The first text is the signed one and the second the rebuilt one. Each difference names both
// amounts and the table to look in. A changed payment type gives two entries, since the signed
// kind is absent from the table and the table's kind is absent from the signed text.
TEST(TseProcessData, NamesWhatDiffers) {
  const std::string rebuilt = "Beleg^5.70_0.00_0.00_0.00_0.00^5.70:Unbar";
  const auto amount = detail::process_data_differences("Beleg^99.00_0.00_0.00_0.00_0.00^99.00:Unbar", rebuilt, false);
  ASSERT_EQ(amount.size(), 2u);
  EXPECT_EQ(amount[0], "slot 1 (19 %) 99.00 signed, 5.70 in transactions_vat.csv");
  EXPECT_EQ(amount[1], "payment Unbar 99.00 signed, 5.70 in datapayment.csv");
  const auto kind = detail::process_data_differences("Beleg^5.70_0.00_0.00_0.00_0.00^5.70:Bar", rebuilt, false);
  ASSERT_EQ(kind.size(), 2u);
  EXPECT_EQ(kind[0], "payment Bar 5.70 signed, none in datapayment.csv");
  EXPECT_TRUE(detail::process_data_differences(rebuilt, rebuilt, false).empty());
}

}  // namespace
}  // namespace pc
