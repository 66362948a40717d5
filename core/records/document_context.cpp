/*
 * Gathers from one parsed closing the values that the record writers share, and decides how much a
 * gap in them costs. An incomplete closing is skipped with a warning, a missing creation date or
 * register id is warned about and left empty, and a missing object that records depend on throws
 * DocumentError. The order of steps matters: the closing key is built once its three parts are
 * settled, and the strict VAT values are read after the dates they fall back on. Nothing is
 * carried over between documents, as each call fills a new context.
 */
#include "records/document_context.h"

#include <array>
#include <string_view>

#include "fileset/csv_table.h"
#include "fileset/field_format.h"
#include "fileset/vat_keys.h"
#include "json/text_form.h"
#include "records/defaults.h"
#include "report/console.h"
#include "report/run_log.h"
#include "report/warnings.h"

namespace pc {

namespace {

// The keys every cash_point_closing must hold (rf_cpc).
constexpr std::array<std::string_view, 6> kRequiredClosingKeys{"number",   "taxonomy_version", "head",
                                                               "security", "cash_statement",   "transactions"};

Value required_object(Value parent, std::string_view key, std::string_view key_path) {
  Value v = parent[key];
  if (!v.is_object())
    throw DocumentError(std::string(key_path) + (v.is_absent() ? " is missing" : " is not an object"));
  return v;
}

// head.company.location.cash_register.id, or a description of the first step
// of that path that is missing.
std::optional<Value> cash_register_id(Value head, std::string& missing) {
  Value v = head;
  std::string path = "head";
  // The path grows with each step, so the message names the first one that fails: without a
  // location it reads "head.company.location is missing".
  for (std::string_view key : {"company", "location", "cash_register"}) {
    path.append(".").append(key);
    v = v[key];
    if (!v.is_object()) {
      missing = path + (v.is_absent() ? " is missing" : " is not an object");
      return std::nullopt;
    }
  }
  Value id = v["id"];
  // Only absence is refused; an id of whatever kind is returned as it stands.
  if (id.is_absent()) {
    missing = path + ".id is missing";
    return std::nullopt;
  }
  return id;
}

std::string guarded(Value v, Profile profile) {
  // Classic leaves the whole conversion to fix_string; strict takes a text's own characters, or
  // the text form of another value, and guards that as a CSV cell.
  if (profile != Profile::strict) return fix_string(v);
  std::string out;
  append_csv_cell(out, v.is_string() ? std::string(v.raw()) : text_form(v));
  return out;
}

// The closing key's three columns, guarded and joined.
std::string guarded_key(const DocumentContext& ctx, Profile profile) {
  return guarded(ctx.z_kasse_id, profile) + ";" + guarded(ctx.z_crea_date, profile) + ";" + guarded(ctx.z_nr, profile);
}

// A whole-number VAT key of a JSON number; nothing for anything else.
std::optional<long long> numeric_key(Value key) {
  if (!key.is_number()) return std::nullopt;
  const double d = number_value(key.raw());
  // The cast drops any fraction, so only whole numbers survive the comparison: 7.0 gives 7, while
  // 7.5 becomes 7, differs and gives nothing.
  if (d != static_cast<double>(static_cast<long long>(d))) return std::nullopt;
  return static_cast<long long>(d);
}

bool names_key(Value key, long long wanted) {
  const auto k = numeric_key(key);
  return k && *k == wanted;
}

constexpr long long kUnassignedVatKey = 7;

// The closing's own rates (vat_definitions with a numeric key and
// percentage), its day, and whether it uses key 7. What cannot be read here
// is named where the records are written.
void read_strict_vat_values(DocumentContext& ctx) {
  const Value definitions = ctx.head["company"]["location"]["cash_register"]["vat_definitions"];
  for (Value definition : definitions.elements()) {
    const auto key = numeric_key(definition["id"]);
    const Value percentage = definition["percentage"];
    // A later definition with the same key replaces the earlier rate.
    if (key && percentage.is_number()) ctx.vat_rates.defined[*key] = number_value(percentage.raw());
    // Tested apart from the rate, so that key 7 counts even when its percentage is not a number.
    if (names_key(definition["id"], kUnassignedVatKey)) ctx.uses_unassigned_vat = true;
  }
  for (Value business_case : ctx.cash_statement["business_cases"].elements())
    for (Value amounts : business_case["amounts_per_vat_id"].elements())
      if (names_key(amounts["id"], kUnassignedVatKey)) ctx.uses_unassigned_vat = true;
  // The business date goes first and the creation date is the fallback, used when the first is not
  // a text or calendar_day finds no day in it. If neither yields one, the day stays as it was.
  for (Value date : {ctx.business_date, ctx.z_crea_date}) {
    if (!date.is_string()) continue;
    if (auto day = calendar_day(date.raw())) {
      ctx.vat_rates.day = day;
      break;
    }
  }
}

}  // namespace

std::optional<DocumentContext> read_document_context(Value root, const std::string& path, Profile profile) {
  Value closing = root["cash_point_closing"];
  bool complete = closing.is_object();
  // Only presence is tested here; the shapes of head and cash_statement are checked further down,
  // where a wrong one throws instead of skipping the document.
  for (auto key : kRequiredClosingKeys)
    if (!closing.contains(key)) complete = false;
  if (!complete) {
    warn_invalid_json("cash_point_closing missing values: " + path);
    return std::nullopt;
  }

  DocumentContext ctx;
  ctx.path = path;
  ctx.profile = profile;
  ctx.z_nr = closing["number"];
  ctx.taxonomy_version = closing["taxonomy_version"];
  ctx.head = closing["head"];
  ctx.security = closing["security"];
  ctx.cash_statement = closing["cash_statement"];
  ctx.transactions = closing["transactions"];

  // The closing key never borrows from an earlier document: what is missing
  // here stays empty, and is named.
  ctx.z_crea_date = defaults::empty();
  ctx.z_kasse_id = defaults::empty();
  // Stands only while no register id is found: then transactions get "defaultPOS" while the
  // closing key's own column stays empty.
  ctx.default_pos_id = defaults::pos_id();

  const Value head = ctx.head;
  if (!head.is_object()) {
    // Reported before the throw, as nothing below can be read without a head.
    report_exception(Site::first_and_last_id, "head is not an object");
    warn_invalid_json("IDs misisng in Jsonfile:  " + path);
    throw DocumentError("head is not an object");
  }

  if (head.contains("creation_date")) {
    ctx.z_crea_date = head["creation_date"];
  } else {
    warn_invalid_json("Z Erstellung missing in Jsonfile:  " + path);
  }
  std::string missing;
  if (auto id = cash_register_id(head, missing)) {
    ctx.z_kasse_id = *id;
    ctx.default_pos_id = *id;
  } else {
    report_exception(Site::cash_register_id, missing);
    warn_invalid_json("Z Kassen Id missing in Jsonfile:  " + path);
  }
  // The key is a finished string that does not follow later changes, so z_kasse_id, z_crea_date
  // and z_nr must have their final values by now.
  ctx.closing_key = guarded_key(ctx, profile);

  // Both ids are taken without a default, so a missing one stays absent, whereas a missing
  // business date becomes an empty text.
  ctx.first_id = head["first_id"];
  ctx.last_id = head["last_id"];
  ctx.business_date = head.get("business_date", defaults::empty());

  // From here a missing object ends the document with DocumentError, while a missing single field
  // just becomes an empty text.
  const Value company = required_object(head, "company", "head.company");
  ctx.company_name = company.get("name", defaults::empty());
  ctx.company_tax_number = company.get("tax_number", defaults::empty());
  ctx.company_vat_id = company.get("vat_id_number", defaults::empty());
  const Value address = required_object(company, "address", "head.company.address");
  ctx.company_street = address.get("street", defaults::empty());
  ctx.company_postal_code = address.get("postal_code", defaults::empty());
  ctx.company_city = address.get("city", defaults::empty());
  ctx.company_country = address.get("country_code", defaults::empty());

  // Needs head, cash_statement, business_date and z_crea_date, all set above.
  if (profile == Profile::strict) read_strict_vat_values(ctx);

  if (!ctx.cash_statement.is_object()) throw DocumentError("cash_statement is not an object");
  const Value payment = required_object(ctx.cash_statement, "payment", "cash_statement.payment");
  // Neither amount is checked here; write_closing_record formats them and throws DocumentError
  // with the key path if one cannot be written.
  ctx.full_amount = payment["full_amount"];
  ctx.cash_amount = payment["cash_amount"];
  return ctx;
}

}  // namespace pc
