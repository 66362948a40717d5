/*
 * Turns a run's result into lines of text and into a yes-or-no answer, both drawn from its
 * verdicts, left-out items and stop conditions.
 */
#include "report/run_summary.h"

namespace pc {

std::vector<std::string> run_summary_lines(const RunResult& result, Language language) {
  const bool german = is_german(language);
  // A copy that the later lines are appended to; the sum check's own lines keep their wording
  // whichever language is asked for.
  std::vector<std::string> lines = result.verdicts.sum_check;
  const std::size_t cross = result.verdicts.cross_differences;
  if (cross == 0)
    lines.emplace_back(german ? "Abgleich der Geschäftsvorfälle: alle passen" : "Business-case cross-check: all match");
  else
    lines.push_back(
        german ? "Abgleich der Geschäftsvorfälle: " + std::to_string(cross) + " passen nicht oder sind nicht prüfbar"
               : "Business-case cross-check: " + std::to_string(cross) + " do not add up or cannot be checked");
  for (auto& line : left_out_lines(result.left_out, german)) lines.push_back(std::move(line));
  for (const auto& what : result.stop_conditions)
    lines.push_back((german ? "Schwerwiegendes Problem: " : "Serious problem: ") + what);
  return lines;
}

bool run_is_clean(const RunResult& result) {
  // One stop condition is enough for false, even when every sum matches.
  return result.verdicts.all_match() && left_out_faults(result.left_out) == 0 && result.stop_conditions.empty();
}

}  // namespace pc
