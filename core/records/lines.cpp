#include "records/lines.h"

#include <string>

#include "fileset/field_format.h"
#include "json/text_form.h"
#include "records/defaults.h"
#include "records/item_amounts.h"
#include "records/references.h"
#include "records/vat_derivation.h"
#include "report/console.h"
#include "report/run_log.h"
#include "report/warnings.h"

namespace pc {

namespace {

// The line's reference row: the first element of its `references` only.
// An id the run has not seen is kept as it stands.
void write_line_reference(Value line, Value pos_zeile, const TransactionContext& tx, const IdMap& mapping,
                          OutputFiles& files) {
  try {
    const Value references = line["references"];
    if (!references.is_array() || references.size() == 0)
      throw FieldError("references is not a list with an element: " + text_form(references));
    const Value reference = *references.elements().begin();
    const Value type = required(reference, "type");
    const Value id = required(reference, "id");
    if (tx.profile == Profile::strict) {
      Record r = tx.row(OutFile::references);
      r.text(pos_zeile);  // POS_ZEILE
      append_strict_reference(r, reference, type, id, tx);
      files.write(r);
      return;
    }

    std::string ref_bon_id;
    if (!names_a_receipt(id)) {
      ref_bon_id = id_as_given(id);
      warn_invalid_json(no_receipt_id_warning(id, tx));
    } else if (auto number = mapping.find(id)) {
      ref_bon_id = *number;
    } else {
      report_exception(Site::unknown_line_reference, "no transaction with the id " + text_form(id));
      warn_invalid_json("Warning: REF_Bon ID mapping to Number not possible for the Ref_bon_id :" + text_form(id) +
                        "\n Will keep it as it is. The line of interest is:\n " + text_form(line) + "\n");
      ref_bon_id = text_form(id);
    }

    Record r = tx.row(OutFile::references);
    r.text(pos_zeile);  // POS_ZEILE
    append_classic_reference(r, reference, type, ref_bon_id);
    files.write(r);
  } catch (const FieldError& e) {
    tx.leave_out_row(OutFile::references, pos_zeile, e.what());
    report_exception(Site::line_reference, e.what());
    warn_invalid_json("Transaction Data Line Reference missing Variables" + text_form(line));
  }
}

void write_line_vat(Value business_case, Value pos_zeile, const TransactionContext& tx, OutputFiles& files) {
  const Value entries = business_case["amounts_per_vat_id"];
  if (entries.is_absent()) return;
  for (Value entry : list_of(entries, "amounts_per_vat_id")) {
    VatSplit split;
    if (!read_vat_entry(entry, split, tx.profile, column_accuracy(OutFile::lines_vat, "POS_NETTO"), tx.vat_rates)) {
      tx.leave_out_row(OutFile::lines_vat, pos_zeile, "VAT entry incomplete");
      continue;
    }
    Record r = tx.row(OutFile::lines_vat);
    r.text(pos_zeile)            // POS_ZEILE
        .text(split.key)         // UST_SCHLUESSEL
        .amount(split.gross, 2)  // POS_BRUTTO
        .text(split.net)         // POS_NETTO
        .text(split.vat);        // POS_UST
    files.write(r);
  }
}

// Sales and deposit positions: the business case type holds one of the
// line types as a part ("PfandRueckzahlung" holds "Pfand").
bool is_article_position(Value type) {
  if (!type.is_string()) throw FieldError("business case type is not a text: " + text_form(type));
  for (auto kind : defaults::kLineBusinessCaseTypes)
    if (type.raw().find(kind) != std::string_view::npos) return true;
  return false;
}

// Whether the line is sold for a purchaser agency (an id other than 0).
bool for_agency(Value business_case) {
  const Value agency = business_case["purchaser_agency_id"];
  if (agency.is_absent() || agency.is_null()) return false;
  const std::string id = text_form(agency);
  return !id.empty() && id != "0";
}

// Strict: every line of every business-case type with its own text gets a
// row; the article columns come from its item, only where the input gives
// them (nothing is made up: no unit, no factor).
void write_strict_line(Value line, Value business_case, Value pos_zeile, const TransactionContext& tx,
                       OutputFiles& files) {
  const Value text = line["text"];
  if (text.is_absent()) {
    warn_invalid_json(std::string(spec_of(OutFile::lines).name) + ": no row for line " + tx.where(pos_zeile) +
                      ", it has no 'text'");
    tx.leave_out_line(pos_zeile, "no text");
    return;
  }
  const Value empty = defaults::empty();
  const Value item = line["item"];
  if (!item.is_absent() && !item.is_object()) throw FieldError("item is not an object: " + text_form(item));
  const auto given = [&](std::string_view key) { return item.get(key, empty); };
  // The line's own in-house flag before its receipt's.
  const Value own_in_house = line["in_house"];
  const std::string in_house = own_in_house.is_absent() ? tx.in_house : format_bool(own_in_house);

  Record r = tx.row(OutFile::lines);
  r.text(pos_zeile)                                                             // POS_ZEILE
      .text(line.get("voucher_id", empty))                                      // GUTSCHEIN_NR
      .text(text)                                                               // ARTIKELTEXT
      .text(tx.pos_id)                                                          // POS_TERMINAL_ID
      .text(business_case["type"])                                              // GV_TYP
      .text(business_case.get("name", empty))                                   // GV_NAME
      .text(in_house)                                                           // INHAUS
      .text(flag_or(line, "storno", "0"))                                       // P_STORNO
      .text(business_case.get("purchaser_agency_id", defaults::own_company()))  // AGENTUR_ID
      .text(given("number"))                                                    // ART_NR
      .text(given("gtin"))                                                      // GTIN
      .text(given("group_id"))                                                  // WARENGR_ID
      .text(given("group_name"))                                                // WARENGR
      .amount(given("quantity"), 3)                                             // MENGE
      .amount(given("quantity_factor"), 3)                                      // FAKTOR
      .text(given("quantity_measure"))                                          // EINHEIT
      .amount(given("price_per_unit"), 2);                                      // STK_BR
  files.write(r);
  if (item.is_absent()) return;
  write_item_amounts(item, pos_zeile, tx, files);
  write_sub_items(item, pos_zeile, tx, files);
}

void write_line(Value line, const TransactionContext& tx, const IdMap& mapping, OutputFiles& files) {
  // Each member is looked up once: this runs for every line of every receipt.
  expect_keyed(line, "line");
  const Value pos_zeile = line["id"];
  const Value business_case = line["business_case"];
  if (pos_zeile.is_absent() || business_case.is_absent()) {
    warn_data_error("Missformated line" + text_form(line));
    tx.leave_out_line(pos_zeile, "line lacks id or business_case");
    return;
  }
  if (line.contains("references")) write_line_reference(line, pos_zeile, tx, mapping, files);

  expect_keyed(business_case, "business case");
  const Value type = business_case["type"];
  if (type.is_absent()) {
    warn_data_error("Business_case missing" + text_form(business_case));
    tx.leave_out_line(pos_zeile, "business case lacks type");
    return;
  }
  write_line_vat(business_case, pos_zeile, tx, files);

  if (tx.profile == Profile::strict) {
    write_strict_line(line, business_case, pos_zeile, tx, files);
    return;
  }
  if (for_agency(business_case)) tx.count_unwritten(ClassicUnwritten::agency);
  if (!is_article_position(type)) {
    // The classic files have no row for it: that is a loss of the input,
    // not a property of the form (the strict profile writes it).
    tx.leave_out_line(pos_zeile, "position of a business case the default output does not write");
    return;
  }
  const Value text = line["text"];
  const Value item = line["item"];
  if (text.is_absent() || item.is_absent()) {
    // Its VAT rows are written; only the article row cannot be.
    const char* missing = text.is_absent() ? "text" : "item";
    warn_invalid_json(std::string(spec_of(OutFile::lines).name) + ": no row for line " + tx.where(pos_zeile) +
                      ", it has no '" + missing + "'");
    tx.leave_out_line(pos_zeile, std::string("no ") + missing);
    return;
  }
  expect_keyed(item, "item");
  const Value number = item["number"];
  const Value quantity = item["quantity"];
  const Value group_id = item["group_id"];
  const Value group_name = item["group_name"];
  const Value price = item["price_per_unit"];
  if (number.is_absent() || quantity.is_absent() || group_id.is_absent() || group_name.is_absent() ||
      price.is_absent()) {
    warn_data_error("item field missing id: " + text_form(tx.number) + "\nitem:\n" + text_form(item));
    tx.leave_out_line(pos_zeile, "item lacks one of number, quantity, group_id, group_name, price_per_unit");
    return;
  }

  Record r = tx.row(OutFile::lines);
  r.text(pos_zeile)                                                      // POS_ZEILE
      .text(line.get("voucher_id", defaults::empty()))                   // GUTSCHEIN_NR
      .text(text)                                                        // ARTIKELTEXT
      .text(tx.pos_id)                                                   // POS_TERMINAL_ID
      .text(type)                                                        // GV_TYP
      .text(business_case.get("name", defaults::empty()))                // GV_NAME
      .text(tx.in_house)                                                 // INHAUS
      .text(flag_or(line, "storno", "0"))                                // P_STORNO
      .text(defaults::empty())                                           // AGENTUR_ID
      .text(number)                                                      // ART_NR
      .text(item.get("gtin", defaults::empty()))                         // GTIN
      .text(group_id)                                                    // WARENGR_ID
      .text(group_name)                                                  // WARENGR
      .amount(quantity, 3)                                               // MENGE
      .amount(item.get("quantity_factor", defaults::quant_factor()), 3)  // FAKTOR
      .text(item.get("quantity_measure", defaults::quant_measure()))     // EINHEIT
      .amount(price, 2);                                                 // STK_BR
  files.write(r);

  write_item_amounts(item, pos_zeile, tx, files);
  write_sub_items(item, pos_zeile, tx, files);
}

}  // namespace

void write_lines(Value lines, const TransactionContext& tx, const IdMap& mapping, OutputFiles& files) {
  for (Value line : list_of(lines, "lines")) write_line(line, tx, mapping, files);
}

}  // namespace pc
