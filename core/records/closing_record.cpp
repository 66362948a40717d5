#include "records/closing_record.h"

#include "fileset/field_format.h"
#include "records/defaults.h"

namespace pc {

namespace {

std::string amount_or_throw(Value v, const char* key_path, const DocumentContext& ctx, std::string_view column) {
  try {
    return format_amount(v, 2, ctx.profile, column_accuracy(OutFile::cashpointclosing, column));
  } catch (const FieldError& e) {
    throw DocumentError(std::string(key_path) + ": " + e.what());
  }
}

}  // namespace

void write_closing_record(const DocumentContext& ctx, OutputFiles& files) {
  const std::string full =
      amount_or_throw(ctx.full_amount, "cash_statement.payment.full_amount", ctx, "Z_SE_ZAHLUNGEN");
  const std::string cash =
      amount_or_throw(ctx.cash_amount, "cash_statement.payment.cash_amount", ctx, "Z_SE_BARZAHLUNGEN");

  // Classic writes "KEINE" for a company without VAT id; strict leaves it
  // empty, as no placeholder is an id.
  const Value vat_id = ctx.profile == Profile::strict ? ctx.company_vat_id
                                                      : relace_by_default(ctx.company_vat_id, defaults::no_vat_id());
  Record r(OutFile::cashpointclosing, ctx.closing_key, ctx.profile);
  r.text(ctx.business_date)           // Z_BUCHUNGSTAG
      .text(ctx.taxonomy_version)     // TAXONOMIE_VERSION
      .text(ctx.first_id)             // Z_START_ID
      .text(ctx.last_id)              // Z_ENDE_ID
      .text(ctx.company_name)         // NAME
      .text(ctx.company_street)       // STRASSE
      .text(ctx.company_postal_code)  // PLZ
      .text(ctx.company_city)         // ORT
      .text(ctx.company_country)      // LAND
      .text(ctx.company_tax_number)   // STNR
      .text(vat_id)                   // USTID
      .text(full)                     // Z_SE_ZAHLUNGEN
      .text(cash);                    // Z_SE_BARZAHLUNGEN
  files.write(r);
}

}  // namespace pc
