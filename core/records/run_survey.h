// The first pass of a strict run: before it writes anything, the run looks
// through every document for what its records need from the whole run (the
// closing of every receipt, so that a reference finds a receipt wherever it
// stands; the longest certificate, which fixes the certificate columns of
// tse.csv) and for what orders the closings (register and Z number), so
// that the files do not depend on the order in which the documents were
// given.
#pragma once

#include <optional>
#include <string>

#include "json/json_value.h"
#include "records/id_map.h"

namespace pc {

struct DocumentSurvey {
  std::string path;
  std::size_t given_position = 0;          // in the request
  std::string z_kasse_id;                  // text form; empty when the document has none
  std::optional<double> z_nr;              // when `number` is a number
  std::string z_nr_text;                   // text form of `number` otherwise
  std::size_t certificate_characters = 0;  // of its longest certificate
};

// Looks through the closing of `root` quietly (what is missing there is
// reported when the document is converted) and adds each of its receipts
// with a head id to `receipts`.
DocumentSurvey survey_document(Value root, const std::string& path, std::size_t given_position, ReceiptIndex& receipts);

// The order of conversion: by register id, then Z number (numbers by value,
// before any number that is not one), then path, then the position given.
bool converted_before(const DocumentSurvey& a, const DocumentSurvey& b);

}  // namespace pc
