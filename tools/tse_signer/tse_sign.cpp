// Signs finish-transaction log messages with a test module's key, for the
// scripts that give the bundled examples and the benchmark's generated
// closings real signatures (tools/sign_examples.py, bench/gen_closing.py).
//
//   tse_sign KEY.pem --module     prints serial=<hex> and point=<Base64>
//   tse_sign KEY.pem              signs one message per input line
//
// An input line holds, separated by tabs: client id, process type, process
// data (\\, \t, \n and \r written as those escapes), transaction number,
// signature counter, log time (ISO 8601 in UTC), time format and signature
// algorithm as tse.csv names them, serial (hex). Each answer is one line:
// the plain signature in Base64, written at once, so a caller can send a
// message and wait for its signature.
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "after_run/export_check/tse_key.h"
#include "after_run/export_check/tse_message.h"
#include "tse_signer.h"

namespace {

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.push_back(field);
      field.clear();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char e = line[++i];
      field.push_back(e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e);
    } else {
      field.push_back(c);
    }
  }
  fields.push_back(field);
  return fields;
}

std::string sign_line(const pc::tools::TestModuleSigner& signer, const std::string& line) {
  const auto f = split_tabs(line);
  if (f.size() != 9) throw std::runtime_error("expected 9 tab-separated fields: " + line);
  const auto algorithm = pc::signature_algorithm(f[7]);
  const auto format = pc::log_time_format(f[6]);
  const auto time = pc::read_iso_time(f[5]);
  const auto serial = pc::hex_bytes(f[8]);
  if (!algorithm || !format || !time || !serial) throw std::runtime_error("cannot read: " + line);
  pc::LogMessage m;
  m.client_id = f[0];
  m.process_type = f[1];
  m.process_data = f[2];
  m.transaction_number = std::stoull(f[3]);
  m.signature_counter = std::stoull(f[4]);
  m.log_time = pc::log_time_field(time->millis, *format);
  m.serial = *serial;
  m.algorithm_oid = algorithm->oid;
  return pc::base64_text(signer.sign(pc::signed_log_bytes(m), algorithm->digest));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: tse_sign KEY.pem [--module]\n";
    return 2;
  }
  try {
    std::ifstream in(argv[1]);
    std::stringstream pem;
    pem << in.rdbuf();
    const auto signer = pc::tools::TestModuleSigner::from_pem(pem.str());
    if (argc > 2 && std::string(argv[2]) == "--module") {
      std::string why;
      const auto key = pc::TseKey::read(pc::base64_text(signer.spki()), "", why);
      if (!key) throw std::runtime_error(why);
      std::cout << "serial=" << key->serial_hex() << "\npoint=" << pc::base64_text(key->point()) << "\n";
      return 0;
    }
    std::string line;
    while (std::getline(std::cin, line)) std::cout << sign_line(signer, line) << std::endl;
  } catch (const std::exception& e) {
    std::cerr << "tse_sign: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
