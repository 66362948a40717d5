// The business-case cross-check (see reconciliation.h): each business
// case's turnover against the receipts' lines of the same closing, VAT key
// and business case. It stands apart from the sum check since it reads other
// files, by other keys, and can take its cells from the rows as they are
// written.
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "after_run/reconciliation/cents.h"
#include "after_run/reconciliation/cross_check_cells.h"
#include "after_run/reconciliation/reconciliation.h"
#include "fileset/csv_table.h"
#include "fileset/field_format.h"
#include "json/text_form.h"
#include "platform/files.h"
#include "report/console.h"

namespace pc {

using detail::reconciliation::cents;
using detail::reconciliation::round2;
using namespace detail::cross_check;

namespace {

void print(const std::string& text) { console_line(text); }

const char* exists_text(const std::string& path) {
  return platform::kind_of_target(path) != platform::Kind::missing ? "True" : "False";
}
// Where the business cases of a Z number and VAT key are compared: with
// the lines of the same business case, as far as the lines tell it. Lines
// without a row in lines.csv leave their business case unknown, so all
// business cases of that key are compared together with all its lines; a
// GV_NAME or AGENTUR_ID that a line or a business case of the group leaves
// empty does not tell business cases apart either, so they are compared
// summed over it.
class Groups {
 public:
  Groups(const std::vector<BusinessCase>& cases, const LineSums& sums) {
    for (const auto& [key, sum] : sums)
      if (!sum.known) unknown_.insert(sum.closing_key);
    // The agencies first: a name is told apart within an agency's group.
    each_named(cases, sums, [this](const std::string& closing_key, const CaseName& names) {
      if (names.agency.empty()) untold_agency_.insert(type_group(closing_key, names));
    });
    each_named(cases, sums, [this](const std::string& closing_key, const CaseName& names) {
      if (names.name.empty()) untold_name_.insert(agency_group(closing_key, names));
    });
  }

  // The group of a business case or of lines (`names` null: lines whose
  // business case is not known).
  std::string of(const std::string& closing_key, const CaseName* names) const {
    if (!names || unknown_.count(closing_key)) return closing_key;
    const std::string group = agency_group(closing_key, *names);
    return untold_name_.count(group) ? group : group + kKeySeparator + names->name;
  }

 private:
  // Every business case, and every line of a known business case, of a key
  // whose lines all name theirs.
  template <typename Visit>
  void each_named(const std::vector<BusinessCase>& cases, const LineSums& sums, Visit visit) const {
    for (const auto& bc : cases) {
      const std::string closing_key = closing_and_key(bc.z_kasse_id, bc.z_nr, bc.ust);
      if (!unknown_.count(closing_key)) visit(closing_key, bc.names);
    }
    for (const auto& [key, sum] : sums)
      if (sum.known && !unknown_.count(sum.closing_key)) visit(sum.closing_key, sum.names);
  }

  static std::string type_group(const std::string& closing_key, const CaseName& names) {
    return closing_key + kKeySeparator + names.type;
  }

  std::string agency_group(const std::string& closing_key, const CaseName& names) const {
    const std::string group = type_group(closing_key, names);
    return group + kKeySeparator + (untold_agency_.count(group) ? std::string("*") : key_of(names.agency));
  }

  std::set<std::string> unknown_;        // keys with lines whose business case is not known
  std::set<std::string> untold_agency_;  // type groups where an AGENTUR_ID is empty
  std::set<std::string> untold_name_;    // agency groups where a GV_NAME is empty
};

// The business cases and lines of one group, summed.
struct GroupSum {
  double stated = 0.0;
  std::string stated_problem;
  double lines = 0.0;
  std::string lines_problem;
  std::size_t lines_problem_line = 0;
};

// Sums the business cases and the lines into their groups; gives the group
// of each business case, in file order.
std::vector<const GroupSum*> sum_by_group(const std::vector<BusinessCase>& cases, const LineSums& sums,
                                          std::map<std::string, GroupSum>& by_group) {
  const Groups groups(cases, sums);
  std::vector<const GroupSum*> group_of_case;
  for (const auto& bc : cases) {
    GroupSum& group = by_group[groups.of(closing_and_key(bc.z_kasse_id, bc.z_nr, bc.ust), &bc.names)];
    group_of_case.push_back(&group);
    try {
      group.stated += convert2float(bc.brutto);
    } catch (const FieldError&) {
      if (group.stated_problem.empty()) group.stated_problem = "Z_UMS_BRUTTO \"" + bc.brutto + "\" is not an amount";
    }
  }
  for (const auto& [key, sum] : sums) {
    const auto group = by_group.find(groups.of(sum.closing_key, sum.known ? &sum.names : nullptr));
    if (group == by_group.end()) continue;  // lines of no business case
    GroupSum& g = group->second;
    g.lines += sum.sum;
    if (!sum.problem.empty() && (g.lines_problem.empty() || sum.problem_line < g.lines_problem_line)) {
      g.lines_problem = sum.problem;
      g.lines_problem_line = sum.problem_line;
    }
  }
  return group_of_case;
}

}  // namespace

std::vector<BusinessCaseCheck> cross_check_business_cases(const std::string& directory_prefix, std::string& skipped,
                                                          const CrossCheckTally* tally) {
  const std::string cases_path = directory_prefix + std::string(spec_of(OutFile::businesscases).name);
  const std::string vat_path = directory_prefix + std::string(spec_of(OutFile::lines_vat).name);
  print("reading: " + cases_path + " " + exists_text(cases_path) + " " + vat_path + " " + exists_text(vat_path));

  std::vector<BusinessCase> cases;
  LineSums sums;
  if (tally && tally->usable()) {
    tables_of_tally(tally->figures(), cases, sums);
  } else {
    try {
      read_tables(directory_prefix, cases, sums);
    } catch (const CsvError& e) {
      skipped = e.what();
      print("Business-case cross-check skipped: " + skipped);
      return {};
    }
  }

  std::map<std::string, GroupSum> by_group;
  const std::vector<const GroupSum*> group_of_case = sum_by_group(cases, sums, by_group);
  std::vector<BusinessCaseCheck> checks;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const BusinessCase& bc = cases[i];
    const GroupSum& group = *group_of_case[i];
    const std::string pair = "Z_NR " + bc.z_nr + ", UST " + bc.ust;
    BusinessCaseCheck& check = checks.emplace_back(BusinessCaseCheck{bc.z_kasse_id, bc.z_nr, bc.ust, {}});
    const std::string& problem = !group.stated_problem.empty() ? group.stated_problem : group.lines_problem;
    if (!problem.empty()) {
      print("Cannot check " + pair + ": " + problem);
      check.result.state = Comparison::State::not_checkable;
      check.result.problem = problem;
      continue;
    }
    const double stated = round2(group.stated);
    const double lines = round2(group.lines);
    if (stated == lines) {
      print("Looking good for " + pair);
    } else {
      const double difference = round2(stated - lines);
      print("Not adding up for " + pair + " . Difference of " + text_form(difference));
      check.result.state = Comparison::State::difference;
      check.result.difference_cents = cents(difference);
    }
  }
  return checks;
}

}  // namespace pc
