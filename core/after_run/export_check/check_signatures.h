// The export check of the signature module's records: what an auditor's
// tool checks first. Is each module's serial the hash of its key, does the
// signed process data match the receipt, does every signature verify over
// the log message rebuilt from its row, is every receipt signed, do the
// module's counters and times run as they must.
//
// Like the checks across files it reads each file once, in the order of
// index.xml, and keeps per receipt only what the process data is rebuilt
// from; the signature rows wait until the last file is read (the VAT rows
// come after them), then their signatures are verified, on two threads when
// there are many, and the findings are given in the order of the rows.
//
// A row whose signature cannot be verified is never passed in silence: a
// module without a readable key, with an algorithm or a time format the
// check does not cover, is a note on the module's row in tse.csv that says
// why and how many signature rows it leaves unverified; a row whose own
// numbers or time cannot be read is a note on that row.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "after_run/export_check/export_findings.h"
#include "fileset/file_table.h"

namespace pc::detail {

// How far a signature's times may lie outside its receipt's BON_START ..
// BON_ENDE: the clocks of register and module are read a moment apart, and
// a module's log time is often a second off the register's.
inline constexpr std::int64_t kTimeToleranceMillis = 2000;

class SignatureChecks {
 public:
  // `enabled` false checks nothing; `threads` 0 chooses.
  SignatureChecks(FindingSink& sink, bool enabled = true, unsigned threads = 0);
  ~SignatureChecks();
  SignatureChecks(const SignatureChecks&) = delete;
  SignatureChecks& operator=(const SignatureChecks&) = delete;

  void begin_file(OutFile file, const std::vector<std::string>& header);
  void row(std::size_t line, const std::vector<std::string>& cells);
  void file_unusable(OutFile file);
  void finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A receipt's figures as the process data of a Kassenbeleg-V1 names them.
struct ReceiptFigures {
  std::string type;                     // BON_TYP
  std::array<std::int64_t, 5> slots{};  // gross per slot, hundred-thousandths
  struct Payment {
    bool cash = false;
    std::string currency;  // empty: EUR
    std::int64_t units = 0;
  };
  std::vector<Payment> payments;
};

// The slot (1 to 5) of a VAT key in the process data; 0 for a key that has
// none (the keys of a register's own cases, 1000 and above).
int process_data_slot(std::string_view vat_key);

// The process data the figures give: BON_TYP^g1_g2_g3_g4_g5^payments, with
// payments summed per kind and currency, cash before non-cash, EUR first.
std::string rebuilt_process_data(const ReceiptFigures& figures);

// What differs between the signed process data and the rebuilt one, each
// difference named with both values; empty when they agree.
std::vector<std::string> process_data_differences(std::string_view signed_data, std::string_view rebuilt, bool german);

}  // namespace pc::detail
