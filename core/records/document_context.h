// What a run takes once per document: the closing key and the values the
// record groups share.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "fileset/file_table.h"
#include "fileset/profile.h"
#include "json/json_value.h"
#include "records/id_map.h"
#include "records/vat_derivation.h"
#include "report/left_out.h"

namespace pc {

// The receipts of a closing (cash_point_closing.transactions): a year of a
// register holds millions of them, so a run reads a closing with this list
// built one receipt at a time.
inline constexpr Document::OnDemand kReceiptList{"cash_point_closing", "transactions"};

struct DocumentContext {
  std::string path;

  // The form the run writes; the record groups decide by it.
  Profile profile = Profile::classic;
  // Strict: every receipt of the run with its closing, so that references
  // resolve against the whole run (nullptr: none, as under classic).
  const ReceiptIndex* receipts = nullptr;
  // Strict: the certificate columns tse.csv has (at least the table's two).
  std::size_t certificate_columns = kTableCertificateColumns;

  // Where the run counts what its record groups leave out (nullptr: nothing
  // is counted, as in tests of a single group).
  LeftOutTally* left_out = nullptr;
  // A row of `file` the closing cannot have; `where` names its entry.
  void leave_out_row(OutFile file, std::string where, std::string reason) const {
    if (left_out)
      left_out->add(LeftOutKind::entry, std::string(spec_of(file).name), std::move(where), std::move(reason));
  }
  // A whole receipt, an order or the rest of the document.
  void leave_out(LeftOutKind kind, std::string where, std::string reason) const {
    if (left_out) left_out->add(kind, "", std::move(where), std::move(reason));
  }

  // The closing key, and its three columns guarded and joined by ";": every
  // record begins with them.
  Value z_kasse_id;
  Value z_crea_date;
  Value z_nr;
  std::string closing_key;

  // Strict: the rates net and VAT are derived with.
  VatRates vat_rates;
  // Strict: key 7 (a VAT split the register cannot show) is defined or
  // used by a business case, which KEINE_UST_ZUORDNUNG declares.
  bool uses_unassigned_vat = false;

  // Terminal id of transactions without one of their own (DEFAULT_POS_ID).
  Value default_pos_id;

  Value taxonomy_version;
  Value first_id;
  Value last_id;
  Value business_date;
  Value company_name;
  Value company_street;
  Value company_postal_code;
  Value company_city;
  Value company_country;
  Value company_tax_number;
  Value company_vat_id;
  Value full_amount;
  Value cash_amount;

  Value head;
  Value security;
  Value cash_statement;
  Value transactions;
};

// Takes the context of one document (`root` is the whole parsed file),
// printing and logging what is missing. Gives nothing when the document is to
// be skipped without a record. Throws DocumentError when a value without
// which no record can be built is missing.
// The closing key is guarded as `profile` guards every field.
std::optional<DocumentContext> read_document_context(Value root, const std::string& path,
                                                     Profile profile = Profile::classic);

}  // namespace pc
