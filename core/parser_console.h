// The conversion core: JSON cash point closings in, the twenty CSV files of
// the export out. Both front ends call runParser.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "report/run_result.h"

namespace pc {

class Document;

// arglist1: the documents, in the order they are converted, and the output
// directory (empty: the folder of the first document).
struct ConversionRequest {
  std::vector<std::string> json_paths;
  std::string output_directory;
  // The first document, when a check before the run has already read it
  // (with the receipts built on demand); the run then converts exactly what
  // was checked instead of reading and parsing the file a second time.
  std::shared_ptr<const Document> first_document = nullptr;
};

// The folder a document lies in, made absolute: where a run writes when no
// output directory is given.
std::string document_folder(const std::string& json_path);

inline constexpr const char* kRunFinishedMessage = "Das ist die AbschlussMessage";

// Converts every document of the request into the output file set.
// (true, "Das ist die AbschlussMessage", output directory) after the last
// document;
// (false, message) when a document cannot be read or the output directory or
// files cannot be made or written.
// The request is taken by value so that a first document handed over is
// released as soon as it is converted, not when the caller's request ends.
RunResult runParser(ConversionRequest request);

}  // namespace pc
