/*
 * Reads one document ahead of its conversion and returns what the run sorts and sizes by, while
 * adding the receipt ids to an index shared between documents. Missing parts leave fields empty or
 * zero instead of raising an error. converted_before then orders the finished surveys.
 */
#include "records/run_survey.h"

#include <algorithm>
#include <tuple>

#include "json/text_form.h"
#include "records/signature_modules.h"

namespace pc {

namespace {

// The text form of `v`, or "" when it is absent.
std::string text_or_empty(Value v) { return v.is_absent() ? std::string() : text_form(v); }

std::size_t longest_certificate(Value security) {
  std::size_t longest = 0;
  const Value modules = security["tse"]["modules"];
  if (!modules.is_array()) return 0;
  for (Value module : modules.elements()) {
    const Value certificate = module["certificate"];
    if (certificate.is_string()) longest = std::max(longest, certificate_characters(certificate.raw()));
  }
  return longest;
}

}  // namespace

DocumentSurvey survey_document(Value root, const std::string& path, std::size_t given_position,
                               ReceiptIndex& receipts) {
  DocumentSurvey survey;
  survey.path = path;
  survey.given_position = given_position;
  const Value closing = root["cash_point_closing"];
  const Value head = closing["head"];
  const Value number = closing["number"];
  survey.z_kasse_id = text_or_empty(head["company"]["location"]["cash_register"]["id"]);
  if (number.is_number()) survey.z_nr = number_value(number.raw());
  survey.z_nr_text = text_or_empty(number);
  survey.certificate_characters = longest_certificate(closing["security"]);

  // Must precede the add calls: they pass only an id, so the closing it belongs to has to be known
  // by then.
  receipts.start_closing({survey.z_kasse_id, text_or_empty(head["creation_date"]), survey.z_nr_text});
  const Value transactions = closing["transactions"];
  if (!transactions.is_array()) return survey;
  transactions.for_each_element([&receipts](Value transaction) {
    const Value id = transaction["head"]["id"];
    if (!id.is_absent()) receipts.add(id);
  });
  return survey;
}

bool converted_before(const DocumentSurvey& a, const DocumentSurvey& b) {
  if (a.z_kasse_id != b.z_kasse_id) return a.z_kasse_id < b.z_kasse_id;
  // Past this line both have a number or neither has, so *b.z_nr can be read below. Numbers
  // compare by value: 9 comes before 10, though as texts "10" would come first.
  if (a.z_nr.has_value() != b.z_nr.has_value()) return a.z_nr.has_value();
  if (a.z_nr && *a.z_nr != *b.z_nr) return *a.z_nr < *b.z_nr;
  if (!a.z_nr && a.z_nr_text != b.z_nr_text) return a.z_nr_text < b.z_nr_text;
  return std::tie(a.path, a.given_position) < std::tie(b.path, b.given_position);
}

}  // namespace pc
