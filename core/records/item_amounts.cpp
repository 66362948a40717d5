/*
 * Turns one article line's item into rows of two files: its three amount lists become itemamounts
 * rows, its sub-items become subitems rows with one row per VAT entry. Both entry points take the
 * item and the line's id, and a list the item lacks simply yields no rows. A failing amount entry
 * costs only its own row, while a sub-item's VAT keys are checked together before its first row is
 * written. What cannot be written is reported through the transaction context.
 */
#include "records/item_amounts.h"

#include <array>
#include <string>
#include <string_view>

#include "fileset/field_format.h"
#include "json/text_form.h"
#include "records/defaults.h"
#include "records/vat_derivation.h"
#include "report/console.h"
#include "report/run_log.h"
#include "report/warnings.h"

namespace pc {

namespace {

struct AmountKind {
  std::string_view key;         // the item's list
  std::string_view typ;         // TYP under classic
  std::string_view strict_typ;  // TYP under strict: the format's list
  Site site;                    // the entry guard
  // The entry's text is appended directly to this, so any separator has to be part of the literal.
  std::string_view failure;     // what a failing entry is reported with
};

// The wording differs between the kinds, as the console and the run log
// have always shown it.
constexpr std::array<AmountKind, 3> kAmountKinds{{
    {"base_amounts_per_vat_id", "base", "base_amount", Site::base_amount, "Preisfindung Error bei :"},
    {"discounts_per_vat_id", "discount", "discount", Site::discount, "Preisfindung Error bei :"},
    {"extra_amounts_per_vat_id", "extra", "extra_amount", Site::extra_amount, "Preisfindung Error at: "},
}};

// Only `id` goes through `required`; a missing amount falls back to the empty default and the row
// is still written.
void write_item_amount(Value entry, const AmountKind& kind, Value pos_zeile, const TransactionContext& tx,
                       OutputFiles& files) {
  try {
    Record r = tx.row(OutFile::itemamounts);
    r.text(pos_zeile)                                                      // POS_ZEILE
        .text(tx.profile == Profile::strict ? kind.strict_typ : kind.typ)  // TYP
        .text(required(entry, "id"))                                       // UST_SCHLUESSEL
        .amount(entry.get("incl_vat", defaults::empty()), 2)               // PF_BRUTTO
        .amount(entry.get("excl_vat", defaults::empty()), 2)               // PF_NETTO
        .amount(entry.get("vat", defaults::empty()), 2);                   // PF_UST
    // Comes last in the try block, so a FieldError from any column leaves no partial row behind.
    files.write(r);
  } catch (const FieldError& e) {
    tx.leave_out_row(OutFile::itemamounts, pos_zeile, e.what());
    report_exception(kind.site, e.what());
    const std::string message = std::string(kind.failure) + text_form(entry);
    warn_invalid_json(message);
  }
}

// `item` serves only the warning text; the rows take their values from `sub_item`. A FieldError
// raised while the columns are filled is not caught here and passes to the caller.
void write_sub_item(Value item, Value sub_item, Value pos_zeile, const TransactionContext& tx, OutputFiles& files) {
  if (!has_keys(sub_item, "sub-item", {"number", "quantity", "amounts_per_vat_id"})) {
    const std::string message = "subitem field missing id: " + text_form(tx.number) + "\nitem:\n" + text_form(item) +
                                "\nsubitem" + text_form(sub_item);
    warn_data_error(message);
    tx.leave_out_row(OutFile::subitems, pos_zeile, "sub-item lacks number, quantity or amounts_per_vat_id");
    return;
  }
  try {
    // Runs over the whole list before any row exists, so one unusable key among three entries
    // gives no rows at all instead of two. Strict without a rate table falls back to the check for
    // derivable keys.
    if (tx.profile == Profile::strict && tx.vat_rates) check_known_rates(sub_item["amounts_per_vat_id"], *tx.vat_rates);
    else check_derivable_vat_keys(sub_item["amounts_per_vat_id"]);
  } catch (const UnusableVatKey& e) {
    tx.leave_out_row(OutFile::subitems, pos_zeile, e.what());
    tx.note_stop_condition("a sub-item of line " + tx.where(pos_zeile) + ": " + e.what());
    return;
  }
  // The sub-item's own columns, the same on each of its rows.
  Record own = tx.row(OutFile::subitems);
  own.text(pos_zeile)                                                 // POS_ZEILE
      .text(sub_item["number"])                                       // ZI_ART_NR
      .text(sub_item.get("gtin", defaults::empty()))                  // ZI_GTIN
      .text(sub_item.get("name", defaults::empty()))                  // ZI_NAME
      .text(sub_item.get("group_id", defaults::empty()))              // ZI_WARENGR_ID
      .text(sub_item.get("group_name", defaults::empty()))            // ZI_WARENGR
      .amount(sub_item["quantity"], 3)                                // ZI_MENGE
      .amount(sub_item.get("quantity_factor", defaults::empty()), 3)  // ZI_FAKTOR
      .text(sub_item.get("quantity_measure", defaults::empty()));     // ZI_EINHEIT

  for (Value entry : list_of(sub_item["amounts_per_vat_id"], "amounts_per_vat_id")) {
    // Declared inside the loop so that no entry sees values left by the one before it.
    VatSplit split;
    if (!read_vat_entry(entry, split, tx.profile, column_accuracy(OutFile::subitems, "ZI_BASISPREIS_NETTO"),
                        tx.vat_rates)) {
      // Drops this entry alone: with three entries and the second incomplete, the first and third
      // still get rows.
      tx.leave_out_row(OutFile::subitems, pos_zeile, "VAT entry incomplete");
      continue;
    }
    // Each row starts from a copy, because the VAT columns are appended and `own` must stay
    // without them for the next entry.
    Record r = own;
    r.text(split.key)            // ZI_UST_SCHLUESSEL
        .amount(split.gross, 2)  // ZI_BASISPREIS_BRUTTO
        .text(split.net)         // ZI_BASISPREIS_NETTO
        .text(split.vat);        // ZI_BASISPREIS_UST
    files.write(r);
  }
}

}  // namespace

void write_item_amounts(Value item, Value pos_zeile, const TransactionContext& tx, OutputFiles& files) {
  for (const auto& kind : kAmountKinds) {
    const Value entries = item[kind.key];
    if (entries.is_absent()) continue;
    // `list_of` is called outside the guard in write_item_amount, so an exception from it ends the
    // remaining kinds too.
    for (Value entry : list_of(entries, kind.key)) write_item_amount(entry, kind, pos_zeile, tx, files);
  }
}

void write_sub_items(Value item, Value pos_zeile, const TransactionContext& tx, OutputFiles& files) {
  const Value sub_items = item["sub_items"];
  if (sub_items.is_absent()) return;
  for (Value sub_item : list_of(sub_items, "sub_items")) write_sub_item(item, sub_item, pos_zeile, tx, files);
}

}  // namespace pc
