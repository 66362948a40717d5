#include "records/master_data.h"

#include <string>

#include "fileset/field_format.h"
#include "json/text_form.h"
#include "records/defaults.h"
#include "records/entry_checks.h"
#include "report/console.h"
#include "report/run_log.h"
#include "report/warnings.h"

namespace pc {

namespace {

constexpr std::string_view kLocationPath = "head.company.location";
constexpr std::string_view kCashRegisterPath = "head.company.location.cash_register";
constexpr std::string_view kVatDefinitionsPath = "head.company.location.cash_register.vat_definitions";

Value location_of(const DocumentContext& ctx) { return object_at(object_at(ctx.head, "company"), "location"); }

Value cash_register_of(const DocumentContext& ctx) { return object_at(location_of(ctx), "cash_register"); }

// Each location value falls back to the company's when it is "" or " ". A
// location without an address (absent or null) has all its address values
// absent, so all of them fall back.
void write_location(const DocumentContext& ctx, OutputFiles& files) {
  write_or_skip(OutFile::location, kLocationPath, ctx, [&] {
    const Value location = location_of(ctx);
    const Value address = location["address"].is_null() ? Value() : object_at(location, "address");
    const Value empty = defaults::empty();
    const Value company_vat_id = ctx.profile == Profile::strict
                                     ? ctx.company_vat_id
                                     : relace_by_default(ctx.company_vat_id, defaults::no_vat_id());

    Record r(OutFile::location, ctx.closing_key, ctx.profile);
    r.text(relace_by_default(location.get("name", empty), ctx.company_name))                  // LOC_NAME
        .text(relace_by_default(address.get("street", empty), ctx.company_street))            // LOC_STRASSE
        .text(relace_by_default(address.get("postal_code", empty), ctx.company_postal_code))  // LOC_PLZ
        .text(relace_by_default(address.get("city", empty), ctx.company_city))                // LOC_ORT
        .text(relace_by_default(address.get("country_code", empty), ctx.company_country))     // LOC_LAND
        .text(relace_by_default(location.get("vat_id_number", empty), company_vat_id));       // LOC_USTID
    files.write(r);
  });
}

// Classic leaves the flag empty; strict declares whether the closing uses
// key 7, whose VAT split the register cannot show.
std::string_view unassigned_vat_flag(const DocumentContext& ctx) {
  if (ctx.profile != Profile::strict) return "";
  return ctx.uses_unassigned_vat ? "1" : "0";
}

void write_cash_register(const DocumentContext& ctx, OutputFiles& files) {
  write_or_skip(OutFile::cashregister, kCashRegisterPath, ctx, [&] {
    const Value cash_register = cash_register_of(ctx);
    const Value software = object_at(cash_register, "software");
    const Value empty = defaults::empty();

    Record r(OutFile::cashregister, ctx.closing_key, ctx.profile);
    r.text(cash_register.get("brand", empty))     // KASSE_BRAND
        .text(cash_register.get("model", empty))  // KASSE_MODELL
        .text(cash_register["serial_number"])     // KASSE_SERIENNR
        .text(software.get("brand", empty))       // KASSE_SW_BRAND
        .text(software.get("version", empty))     // KASSE_SW_VERSION
        .text("EUR")                              // KASSE_BASISWAEH_CODE
        .text(unassigned_vat_flag(ctx));          // KEINE_UST_ZUORDNUNG
    files.write(r);
  });
}

// A failure inside the list ends the list for this closing: the message
// names the entry that could not be read (or the list itself when it is no
// list), and the entries before it stay written.
template <class WriteEntry>
void write_guarded_list(const DocumentContext& ctx, OutFile file, Value cash_register, std::string_view key, Site site,
                        std::string_view message_start, WriteEntry&& write_entry) {
  if (!cash_register.contains(key)) return;
  Value current = cash_register[key];
  try {
    const Value list = list_at(cash_register, key);
    for (Value entry : list.elements()) {
      current = entry;
      expect_object(entry);
      write_entry(entry);
    }
  } catch (const EntryError& e) {
    ctx.leave_out_row(file, std::string(key), std::string("the rest of the list: ") + e.what());
    report_exception(site, e.what());
    const std::string message = std::string(message_start) + text_form(current);
    warn_invalid_json(message);
  }
}

void write_terminals(const DocumentContext& ctx, Value cash_register, OutputFiles& files) {
  const Value empty = defaults::empty();
  write_guarded_list(ctx, OutFile::slaves, cash_register, "slaves", Site::terminals,
                     "Slave  information is missing in : ", [&](Value slave) {
                       const Value software = object_at(slave, "software");
                       Record r(OutFile::slaves, ctx.closing_key, ctx.profile);
                       r.text(slave["slave_id"])                   // TERMINAL_ID
                           .text(slave.get("brand", empty))        // TERMINAL_BRAND
                           .text(slave.get("model", empty))        // TERMINAL_MODELL
                           .text(slave["serial_number"])           // TERMINAL_SERIENNR
                           .text(software.get("brand", empty))     // TERMINAL_SW_BRAND
                           .text(software.get("version", empty));  // TERMINAL_SW_VERSION
                       files.write(r);
                     });
}

void write_purchaser_agencies(const DocumentContext& ctx, Value cash_register, OutputFiles& files) {
  const Value empty = defaults::empty();
  write_guarded_list(ctx, OutFile::pa, cash_register, "purchaser_agencies", Site::purchaser_agencies,
                     "Purchase Agencies information is missing in :", [&](Value agency) {
                       const Value address = object_at(agency, "address");
                       Record r(OutFile::pa, ctx.closing_key, ctx.profile);
                       r.text(agency["id"])                // AGENTUR_ID
                           .text(agency["name"])           // AGENTUR_NAME
                           .text(address["street"])        // AGENTUR_STRASSE
                           .text(address["postal_code"])   // AGENTUR_PLZ
                           .text(address["city"])          // AGENTUR_ORT
                           .text(address["country_code"])  // AGENTUR_LAND
                           .text(ctx.profile == Profile::strict ? agency.get("tax_number", empty)
                                                                : agency["tax_number"])  // AGENTUR_STNR
                           .text(agency.get("vat_id_number", empty));                    // AGENTUR_USTID
                       files.write(r);
                     });
}

// Classic writes the description with every "," turned into ".", so that
// 7,0% reads 7.0%; strict writes it as given.
std::string description_text(Value definition, Profile profile) {
  std::string text(text_at(definition, "description").raw());
  if (profile == Profile::strict) return text;
  for (char& c : text)
    if (c == ',') c = '.';
  return text;
}

void write_vat_definitions(const DocumentContext& ctx, Value cash_register, OutputFiles& files) {
  Value definitions;
  try {
    definitions = list_at(cash_register, "vat_definitions");
  } catch (const EntryError& e) {
    report_skipped(OutFile::vat, kVatDefinitionsPath, ctx, e.what());
    return;
  }
  std::size_t index = 0;
  for (Value definition : definitions.elements()) {
    write_or_skip(OutFile::vat, entry_name(kVatDefinitionsPath, index++), ctx, [&] {
      expect_object(definition);
      Record r(OutFile::vat, ctx.closing_key, ctx.profile);
      r.text(definition["id"])                                                          // UST_SCHLUESSEL
          .text(amount_at(definition, "percentage", 2, ctx, OutFile::vat, "UST_SATZ"))  // UST_SATZ
          .text(description_text(definition, ctx.profile));                             // UST_BESCHR
      files.write(r);
    });
  }
}

}  // namespace

void write_master_data(const DocumentContext& ctx, OutputFiles& files) {
  write_location(ctx, files);
  write_cash_register(ctx, files);

  Value cash_register;
  try {
    cash_register = cash_register_of(ctx);
  } catch (const EntryError& e) {
    // No cash register: no terminals and no purchaser agencies to write, and
    // the VAT keys, which must be there, are named as missing.
    report_skipped(OutFile::vat, kVatDefinitionsPath, ctx, e.what());
    return;
  }
  write_terminals(ctx, cash_register, files);
  write_purchaser_agencies(ctx, cash_register, files);
  write_vat_definitions(ctx, cash_register, files);
}

}  // namespace pc
