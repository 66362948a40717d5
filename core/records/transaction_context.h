// What the header step of a transaction fixes for the records of its data
// part, and the key tests those records share.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "fileset/field_format.h"
#include "fileset/output_files.h"
#include "fileset/profile.h"
#include "json/json_value.h"
#include "json/text_form.h"
#include "records/id_map.h"
#include "records/vat_derivation.h"
#include "report/left_out.h"

namespace pc {

// Set afresh for every transaction from its own head; a transaction whose
// head cannot give these values gets no record at all, so no row ever
// carries another receipt's identifiers.
struct TransactionContext {
  std::string_view closing_key;
  Value bon_id;                            // BON_ID: the head's id
  Value number;                            // the head's number, quoted by the item messages
  Value pos_id;                            // POS_TERMINAL_ID of the lines
  std::string in_house;                    // INHAUS of the lines, already a flag (strict: empty when not given)
  LeftOutTally* left_out = nullptr;        // the run's, from the document context
  Profile profile = Profile::classic;      // from the document context
  const ReceiptIndex* receipts = nullptr;  // from the document context
  const VatRates* vat_rates = nullptr;     // strict: from the document context

  // Classic: something of the input its form has no place for.
  void count_unwritten(ClassicUnwritten what) const {
    if (left_out && profile == Profile::classic) left_out->count_unwritten(what);
  }

  // A row of `file` this receipt cannot have; `line` names the line it
  // belonged to (absent for the receipt's own rows).
  void leave_out_row(OutFile file, Value line, std::string reason) const {
    if (left_out) left_out->add(LeftOutKind::entry, std::string(spec_of(file).name), where(line), std::move(reason));
  }
  // A line of this receipt that gets no lines.csv row.
  void leave_out_line(Value line, std::string reason) const {
    if (left_out)
      left_out->add(LeftOutKind::line, std::string(spec_of(OutFile::lines).name), where(line), std::move(reason));
  }
  // A condition that once ended the process; see LeftOutTally.
  void note_stop_condition(std::string what) const {
    if (left_out) left_out->note_stop_condition(std::move(what));
  }
  // "receipt id" or "receipt id/line id".
  std::string where(Value line) const {
    return line.is_absent() ? text_form(bon_id) : text_form(bon_id) + "/" + text_form(line);
  }

  // A row of `file` for this transaction, begun with the closing key and
  // BON_ID.
  Record row(OutFile file) const {
    Record r(file, closing_key, profile);
    r.text(bon_id);
    return r;
  }
};

// The member `key` of `object`. Throws FieldError naming the key when it is
// absent or `object` is no object; a present null is returned as it is.
inline Value required(Value object, std::string_view key) {
  if (!object.is_object())
    throw FieldError("not an object, so no key '" + std::string(key) + "': " + text_form(object));
  const Value v = object[key];
  if (v.is_absent()) throw FieldError("missing key '" + std::string(key) + "'");
  return v;
}

// Fails with FieldError when `v` cannot be asked for keys: a number, truth
// value or null (a text or list can, and holds none).
inline void expect_keyed(Value v, std::string_view what) {
  if (v.is_absent() || v.is_null() || v.is_bool() || v.is_number())
    throw FieldError(std::string(what) + " is not an object: " + text_form(v));
}

// Whether `v` holds every one of `keys` (see expect_keyed).
inline bool has_keys(Value v, std::string_view what, std::initializer_list<std::string_view> keys) {
  expect_keyed(v, what);
  for (auto key : keys)
    if (!v.contains(key)) return false;
  return true;
}

// The flag of `object`'s `key` as format_bool writes it, or `absent` ("1" or
// "0") when the key is not there.
inline std::string flag_or(Value object, std::string_view key, const char* absent) {
  const Value v = object[key];
  return v.is_absent() ? std::string(absent) : format_bool(v);
}

// The elements of a list that the records iterate. Throws FieldError naming
// `what` for anything else.
inline Value::Range<Value::ElementIterator> list_of(Value v, std::string_view what) {
  if (!v.is_array()) throw FieldError(std::string(what) + " is not a list: " + text_form(v));
  return v.elements();
}

}  // namespace pc
