// The shape a closing-level entry must have before its record can be built,
// and the report when it has not. A record that cannot be built from its
// entry is left out, named on the console and in the run log, and the
// conversion goes on with the next entry or block: nothing is dropped
// without a word.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "fileset/field_format.h"
#include "fileset/file_table.h"
#include "json/json_value.h"
#include "records/document_context.h"

namespace pc {

// Each gives the member `key` of `parent`, or throws EntryError naming it:
Value required_at(Value parent, std::string_view key);  // present (null allowed)
Value object_at(Value parent, std::string_view key);    // an object
Value list_at(Value parent, std::string_view key);      // a list
Value text_at(Value parent, std::string_view key);      // a text
// Throws EntryError unless `entry` is an object.
void expect_object(Value entry);
// The member `key` as the context's profile writes an amount into `column`
// of `file` (classic: German amount form with `decimals`). Throws EntryError
// naming the key when there is no number to write: absent, null, an object
// or a list.
std::string amount_at(Value parent, std::string_view key, int decimals, const DocumentContext& ctx, OutFile file,
                      std::string_view column);

// "<list path>[<index>]": one entry of a list, counted from 0.
std::string entry_name(std::string_view list_path, std::size_t index);

// Warning record and "Error: " line
// "<output file>: skipped <entry> of <json file>: <reason>"; the rows are
// counted as left out.
void report_skipped(OutFile file, std::string_view entry, const DocumentContext& ctx, std::string_view reason);

// Runs `build_and_write`, which builds one record and writes it; when the
// entry turns out unusable, nothing is written and the entry is reported as
// skipped. Failures of the output itself pass on.
template <class BuildAndWrite>
void write_or_skip(OutFile file, std::string_view entry, const DocumentContext& ctx, BuildAndWrite&& build_and_write) {
  try {
    build_and_write();
  } catch (const InputError& e) {
    report_skipped(file, entry, ctx, e.what());
  }
}

}  // namespace pc
