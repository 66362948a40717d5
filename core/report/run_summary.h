// What a finished conversion says about itself, for the window's status
// area: the reconciliation's verdicts, what was left out, and the serious
// problems the run went on past. The command line prints the same on the
// console as it happens.
#pragma once

#include <string>
#include <vector>

#include "report/language.h"
#include "report/run_result.h"

namespace pc {

// The sum check's lines (German, as in sum_check.log), the business-case
// cross-check in one line, the left-out block and the serious problems, in
// the language of `german`.
std::vector<std::string> run_summary_lines(const RunResult& result, Language language);

// True when every figure reconciled, nothing but orders was left out and no
// serious problem was met: only then may a run look clean.
bool run_is_clean(const RunResult& result);

}  // namespace pc
