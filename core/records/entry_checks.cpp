/*
 * Tests the shape of single JSON values and words the complaint when one does not fit. The checks
 * throw EntryError with a short text that knows the key but not its place in the document. A
 * caller that skips the entry hands this text to report_skipped as the reason, with a name from
 * entry_name, and both end up in one warning.
 */
#include "records/entry_checks.h"

#include "report/console.h"
#include "report/run_log.h"
#include "report/warnings.h"

namespace pc {

namespace {

std::string_view kind_name(Value v) {
  switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::False:
    case Kind::True: return "a truth value";
    case Kind::Integer:
    case Kind::Float: return "a number";
    case Kind::String: return "a text";
    case Kind::Array: return "a list";
    case Kind::Object: return "an object";
  }
  return "of no known kind";
}

[[noreturn]] void throw_wrong(std::string_view key, Value v, std::string_view wanted) {
  std::string what(key);
  // Absence comes first because it has no kind to name; wanted is not used then, which is why
  // required_at can pass an empty one. Otherwise the text reads like "type is a number, not a
  // text".
  if (v.is_absent()) what += " is missing";
  else what.append(" is ").append(kind_name(v)).append(", not ").append(wanted);
  throw EntryError(what);
}

}  // namespace

Value required_at(Value parent, std::string_view key) {
  Value v = parent[key];
  if (v.is_absent()) throw_wrong(key, v, "");
  return v;
}

Value object_at(Value parent, std::string_view key) {
  Value v = parent[key];
  if (!v.is_object()) throw_wrong(key, v, "an object");
  return v;
}

Value list_at(Value parent, std::string_view key) {
  Value v = parent[key];
  if (!v.is_array()) throw_wrong(key, v, "a list");
  return v;
}

Value text_at(Value parent, std::string_view key) {
  Value v = parent[key];
  if (!v.is_string()) throw_wrong(key, v, "a text");
  return v;
}

void expect_object(Value entry) {
  if (!entry.is_object())
    throw EntryError(std::string("the entry is ").append(kind_name(entry)).append(", not an object"));
}

std::string amount_at(Value parent, std::string_view key, int decimals, const DocumentContext& ctx, OutFile file,
                      std::string_view column) {
  Value v = parent[key];
  // Texts and truth values pass this test and are left to format_amount to accept or refuse.
  if (v.is_absent() || v.is_null() || v.is_array() || v.is_object()) throw_wrong(key, v, "a number");
  try {
    return format_amount(v, decimals, ctx.profile, column_accuracy(file, column));
  } catch (const FieldError& e) {
    // Turned into an EntryError that starts with the key, so callers catching only that type see
    // formatting failures as well.
    throw EntryError(std::string(key) + ": " + e.what());
  }
}

std::string entry_name(std::string_view list_path, std::size_t index) {
  return std::string(list_path) + "[" + std::to_string(index) + "]";
}

void report_skipped(OutFile file, std::string_view entry, const DocumentContext& ctx, std::string_view reason) {
  std::string message(spec_of(file).name);
  message.append(": skipped ").append(entry).append(" of ").append(ctx.path).append(": ").append(reason);
  warn_invalid_json(message);
  // The warning above is given even when the context has no tally; only the counting falls away
  // then.
  ctx.leave_out_row(file, std::string(entry), std::string(reason));
}

}  // namespace pc
