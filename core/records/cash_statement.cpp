/*
 * Walks three lists of a closing's cash statement and turns their entries into records. The
 * functions keep no state between calls: the closing key and profile come from the context, and
 * finished records go to files. For each entry the shape checks and amounts come first and
 * files.write after them, so an entry that fails a check leaves no partial row. They differ in how
 * far one bad entry reaches: in business cases and payment types the loop goes on with the next
 * one, while the currency list stops there.
 */
#include "records/cash_statement.h"

#include <string>

#include "json/text_form.h"
#include "records/defaults.h"
#include "records/entry_checks.h"
#include "records/scratch_totals.h"
#include "report/console.h"
#include "report/run_log.h"

namespace pc {

namespace {

constexpr std::string_view kBusinessCasesPath = "cash_statement.business_cases";
constexpr std::string_view kCurrenciesPath = "cash_statement.payment.cash_amounts_by_currency";
constexpr std::string_view kPaymentTypesPath = "cash_statement.payment.payment_types";

// Compares the input's own spelling exactly: "bar", a missing type or a type that is not a text
// does not count as cash.
bool is_cash(Value payment_type) {
  const Value type = payment_type["type"];
  return type.is_string() && type.raw() == "Bar";
}

}  // namespace

void write_business_cases(const DocumentContext& ctx, OutputFiles& files) {
  Value business_cases;
  try {
    business_cases = list_at(ctx.cash_statement, "business_cases");
  } catch (const EntryError& e) {
    // Without the list there is no entry to name, so a single report stands for the whole list and
    // the run goes on.
    report_skipped(OutFile::businesscases, kBusinessCasesPath, ctx, e.what());
    return;
  }
  const Value empty = defaults::empty();
  // Strict names the company's own account 0, as the lines do.
  const Value own = ctx.profile == Profile::strict ? defaults::own_company() : empty;
  std::size_t case_index = 0;
  for (Value business_case : business_cases.elements()) {
    // The index moves on before the entry is checked, so names keep the input's positions: if
    // entry 0 is skipped, the next is still reported as [1].
    const std::string case_name = entry_name(kBusinessCasesPath, case_index++);
    Value amounts;
    try {
      expect_object(business_case);
      amounts = list_at(business_case, "amounts_per_vat_id");
    } catch (const EntryError& e) {
      // A case that fails here loses all its amounts at once, under the name of the case.
      report_skipped(OutFile::businesscases, case_name, ctx, e.what());
      continue;
    }
    std::size_t amount_index = 0;
    for (Value vat_amounts : amounts.elements()) {
      // Names nest, as in cash_statement.business_cases[1].amounts_per_vat_id[0], and a failure
      // costs this one row; the other amounts of the case are still written.
      write_or_skip(OutFile::businesscases, entry_name(case_name + ".amounts_per_vat_id", amount_index++), ctx, [&] {
        expect_object(vat_amounts);
        Record r(OutFile::businesscases, ctx.closing_key, ctx.profile);
        r.text(business_case["type"])                             // GV_TYP
            .text(business_case.get("name", empty))               // GV_NAME
            .text(business_case.get("purchaser_agency_id", own))  // AGENTUR_ID
            .text(vat_amounts["id"])                              // UST_SCHLUESSEL
            .text(amount_at(vat_amounts, "incl_vat", 2, ctx, OutFile::businesscases, "Z_UMS_BRUTTO"))
            .text(amount_at(vat_amounts, "excl_vat", 2, ctx, OutFile::businesscases, "Z_UMS_NETTO"))
            .text(amount_at(vat_amounts, "vat", 2, ctx, OutFile::businesscases, "Z_UST"));
        files.write(r);
      });
    }
  }
}

void write_cash_per_currency(const DocumentContext& ctx, OutputFiles& files) {
  const Value payment = ctx.cash_statement["payment"];
  // An absent list is accepted without a report, unlike in the two other functions. One that is
  // present but not a list fails in list_at and is reported below.
  if (!payment.contains("cash_amounts_by_currency")) return;
  try {
    const Value currencies = list_at(payment, "cash_amounts_by_currency");
    std::size_t index = 0;
    for (Value currency : currencies.elements()) {
      const std::string name = entry_name(kCurrenciesPath, index++);
      try {
        expect_object(currency);
        Record r(OutFile::cash_per_currency, ctx.closing_key, ctx.profile);
        r.text(currency["currency_code"])  // ZAHLART_WAEH
            .text(amount_at(currency, "amount", 2, ctx, OutFile::cash_per_currency, "ZAHLART_BETRAG_WAEH"));
        files.write(r);
      } catch (const EntryError& e) {
        // Rethrowing with the entry's name leaves the loop, which is what ends the list. Rows
        // written before this entry stay: if [1] fails, the row of [0] remains and [2] is never
        // looked at.
        throw EntryError(name + ": " + e.what());
      }
    }
  } catch (const EntryError& e) {
    // Counted once for the whole remainder, however many entries follow the bad one.
    ctx.leave_out_row(OutFile::cash_per_currency, std::string(kCurrenciesPath),
                      std::string("the rest of the list: ") + e.what());
    report_exception(Site::cash_per_currency, e.what());
    const std::string message = "Error in reading cash_statement" + text_form(ctx.cash_statement);
    runlog::warning(message);
    console_line(message);
  }
}

void write_payment_types(const DocumentContext& ctx, OutputFiles& files, scratch::RunTotals& totals) {
  Value payment_types;
  try {
    payment_types = list_at(ctx.cash_statement["payment"], "payment_types");
  } catch (const EntryError& e) {
    report_skipped(OutFile::payment, kPaymentTypesPath, ctx, e.what());
    return;
  }
  const Value empty = defaults::empty();
  std::size_t index = 0;
  for (Value payment_type : payment_types.elements()) {
    write_or_skip(OutFile::payment, entry_name(kPaymentTypesPath, index++), ctx, [&] {
      expect_object(payment_type);
      Record r(OutFile::payment, ctx.closing_key, ctx.profile);
      const Value type = payment_type["type"];
      // Strict respells "GuthabenKarte" as "Guthabenkarte"; a type that is not a text takes the
      // other branch, as does everything under classic.
      if (ctx.profile == Profile::strict && type.is_string()) r.text(defaults::official_payment_type(type.raw()));
      else r.text(type);                       // ZAHLART_TYP
      r.text(payment_type.get("name", empty))  // ZAHLART_NAME
          .text(amount_at(payment_type, "amount", 2, ctx, OutFile::payment, "Z_ZAHLART_BETRAG"));
      files.write(r);
      // Has to stay behind amount_at and files.write: if either throws, the total is not fed, so
      // it holds no amount without a row. The total gets the input value, not the formatted text.
      if (is_cash(payment_type)) totals.append_cash(payment_type["amount"]);
    });
  }
}

}  // namespace pc
