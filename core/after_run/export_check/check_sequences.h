// The export check of sequences: Z numbers per register, receipt ids, and a
// signature module's transaction numbers and signature counter. A gap is
// legal but is what an auditor asks about first, so these are warnings.
//
// Gaps that stem from what the export does not hold are not named again: a
// missing closing is the Z-number gap, so receipt ids and transaction numbers
// are only followed within a closing and from one closing to the next Z
// number. Transaction numbers that receipts without a signature row account
// for (a training receipt the module did not sign) are no gap either. The
// signature counter counts every signature a module gives (start, update,
// finish, its own logs), so only a repeat of it is suspicious, never a gap.
// The default output leaves orders out, which makes gaps in receipt ids and
// transaction numbers by design: there they are counted into one note.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "after_run/export_check/check_values.h"
#include "after_run/export_check/export_findings.h"

namespace pc::detail {

struct SequenceClosing {
  std::string register_id;
  std::optional<long long> z_nr;
  std::size_t line = 0;  // in cashpointclosing.csv
};

struct SequenceReceipt {
  std::size_t closing = 0;
  std::optional<long long> id;  // BON_ID when it is a number
  std::size_t line = 0;         // in transactions.csv
  bool is_signed = false;       // has a row in transactions_tse.csv
};

struct SequenceSignature {
  std::size_t module = 0;  // index into SequenceInput::modules
  std::size_t receipt = 0;
  std::optional<long long> transaction_number;
  std::optional<long long> signature_counter;
  std::size_t line = 0;  // in transactions_tse.csv
};

struct SequenceInput {
  std::vector<SequenceClosing> closings;  // closings given twice appear once
  std::vector<SequenceReceipt> receipts;
  std::vector<SequenceSignature> signatures;
  std::vector<std::string> modules;  // TSE_SERIAL of each module
};

void check_sequences(const SequenceInput& input, bool strict, FindingSink& sink, ClassicSightings& sightings);

}  // namespace pc::detail
