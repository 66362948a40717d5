// What the export check finds, and the one place its parts hand findings to:
// the checks of values, of keys and sums, of sequences, of the medium and of
// the conversion all speak through a FindingSink, so every finding carries a
// rule and the rule's severity, and the wording follows the language of the
// run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "after_run/export_check/check_rules.h"

namespace pc {

struct ExportFinding {
  Rule rule;
  std::string file;
  std::size_t line = 0;  // 0: the file as a whole
  std::string column;    // empty: no one column
  std::string value;     // at most 60 characters, marked when shortened
  std::string problem;   // in the language of the check

  Severity severity() const { return rule_info(rule).severity; }
};

struct FileTally {
  std::string file;
  std::size_t rows = 0;  // records read, without the header
  std::size_t findings = 0;
};

struct ExportCheckResult {
  std::vector<ExportFinding> findings;
  std::vector<FileTally> files;  // the twenty files in the order of index.xml

  std::size_t count(Severity severity) const;
  // Errors: what makes --validate fail.
  std::size_t errors() const { return count(Severity::error); }
};

// The value as a finding shows it: at most 60 characters, "..." after a
// shortened one, line breaks as \r and \n so the finding stays on one line.
std::string shown_value(std::string_view value);

// The number of characters in UTF-8 text (bytes that do not continue a
// character).
std::size_t character_count(std::string_view text);

// The decimals of a number in German form (1.234,56: 2), or -1 when the text
// is not one: an optional minus, digits either plain or grouped in threes by
// ".", then optionally "," and at least one digit.
int german_decimals(std::string_view text);

namespace detail {

class FindingSink {
 public:
  FindingSink(std::vector<ExportFinding>& findings, bool german) : findings_(findings), german_(german) {}

  void add(Rule rule, std::string_view file, std::size_t line, std::string_view column, std::string_view value,
           std::string problem) {
    findings_.push_back({rule, std::string(file), line, std::string(column), shown_value(value), std::move(problem)});
  }
  bool german() const { return german_; }
  // The text in the language of the check.
  std::string say(std::string_view english, std::string_view german) const {
    return std::string(german_ ? german : english);
  }

 private:
  std::vector<ExportFinding>& findings_;
  bool german_;
};

// Amounts are compared in hundred-thousandths, the finest accuracy of the
// format, so that sums of five-decimal columns lose nothing.
inline constexpr std::int64_t kUnitsPerCent = 1000;

// A number in German form (digit grouping allowed, at most five decimals) in
// hundred-thousandths; nothing when it is not one or does not fit.
std::optional<std::int64_t> amount_units(std::string_view text);

// Hundred-thousandths rounded to the cent, half away from zero.
std::int64_t to_cents(std::int64_t units);

// Cents in German form without grouping: -1234,50.
std::string shown_cents(std::int64_t cents);

}  // namespace detail

}  // namespace pc
