// The console lines of a run (standard output). The run log is separate.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

namespace pc {

// "Error: " + message, for malformed or missing JSON parts.
void invalidJsonError(std::string_view message);
// "DataError: " + message, for records that cannot be built from the data.
void dataJsonError(std::string_view message);
// The guarded blocks of a run. A failure inside one is reported and the run
// goes on after the block; the console names the block by its number, which
// users and their scripts have always read there (there is no 10).
enum class Site : int {
  document = 0,                 // reading and parsing a document
  cash_register_id = 1,         // the closing key's cash register id
  first_and_last_id = 2,        // the head's first and last receipt id
  terminals = 3,                // slaves.csv
  purchaser_agencies = 4,       // pa.csv
  cash_per_currency = 5,        // cash_per_currency.csv
  unknown_head_reference = 6,   // a head reference to a receipt the run has not seen
  head_reference = 7,           // a head reference that cannot be read
  receipt_vat = 8,              // transactions_vat.csv
  receipt_payments = 9,         // datapayment.csv
  unknown_line_reference = 11,  // a line reference to a receipt the run has not seen
  line_reference = 12,          // a line reference that cannot be read
  base_amount = 13,             // itemamounts.csv, base amounts
  discount = 14,                // itemamounts.csv, discounts
  extra_amount = 15,            // itemamounts.csv, extra amounts
  receipt_signature = 16,       // transactions_tse.csv
  transaction = 17,             // a whole transaction
};

// "DEBUG: EXCEPTION: <site number>: <description>", the report of a guarded
// block.
void report_exception(Site site, std::string_view description);
// Any other console line (progress and notices).
void console_line(std::string_view text);

// Called before every console line and every line of the run log on standard
// error, so that a front end keeping a passing line on the terminal (a
// progress indicator) can wipe it first; empty, nothing is called.
void set_before_terminal_line(std::function<void()> wipe);
void before_terminal_line();

// A document is converted as it is read, so a fault late in its text is met
// after its first records: while lines are held, console lines and run log
// records wait, in their order, until the document completes (release) or
// turns out unreadable (drop), so such a document leaves no line behind.
void hold_lines();
void release_lines();
void drop_lines();
bool lines_held();
// A run that is also its single document's readability check holds its
// lines one level further out, until the document is known readable: the
// check's own verdict comes first then. While the run holds them, a
// document's release keeps its lines waiting, and its drop drops only the
// document's own. pass_new_lines lets the lines written from then on out at
// once, the held ones still waiting for release_run_lines (in their order)
// or drop_run_lines.
void hold_run_lines();
void pass_new_lines();
void release_run_lines();
void drop_run_lines();
// The run log's part: a record met while lines are held, written by
// `replay` (with its time) on release.
using LogReplay = void (*)(int level, std::chrono::system_clock::time_point time, std::string_view message);
void hold_log_record(LogReplay replay, int level, std::string_view message);

}  // namespace pc
