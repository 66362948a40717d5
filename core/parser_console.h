// The conversion core: JSON cash point closings in, the twenty CSV files of
// the export out. Both front ends call runParser.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fileset/profile.h"
#include "report/run_result.h"

namespace pc {

class Document;

// How far a run has come, for a front end that shows it: the documents
// done of all, and the receipts done of the document being converted (0 of 0
// between documents).
struct RunProgress {
  std::size_t documents_done = 0;
  std::size_t documents_total = 0;
  std::size_t receipts_done = 0;
  std::size_t receipts_total = 0;
  bool operator==(const RunProgress&) const = default;
};

// arglist1: the documents, in the order they are converted, and the output
// directory (empty: the folder of the first document).
struct ConversionRequest {
  std::vector<std::string> json_paths;
  std::string output_directory;
  // The first document, when a check before the run has already read it
  // (with the receipts built on demand); the run then converts exactly what
  // was checked instead of reading and parsing the file a second time.
  std::shared_ptr<const Document> first_document = nullptr;
  // Set by another thread to stop the run between two receipts or two
  // documents: what was written stays, the files are closed as after a whole
  // run, and the result says it was cancelled.
  const std::atomic<bool>* stop = nullptr;
  // Called on the run's thread after each document is read, every tenth of
  // a second or so while its receipts are converted, and once at the end;
  // never more often, so it costs nothing measurable.
  std::function<void(const RunProgress&)> progress = {};
  // False: no "Now working on json_file :" line on the console before each
  // document (the run log still has it).
  bool announce_documents = true;
  // The first document was parsed with its receipts still to be checked as
  // they are built (Document::Check::as_built), and the run finishes its
  // readability check: one walk over a large closing instead of two. Only
  // for a request of that single document. Until the document is known
  // readable the output folder is left exactly as it was (classic writes
  // its files under temporary names, strict writes nothing before its first
  // pass) and every console line and run log record waits; then `readable`
  // is called, before any of them. When the document is unreadable,
  // `unreadable` of the result says why and nothing was converted.
  bool finish_check = false;
  std::function<void()> readable = {};
  // The form of the export. Strict first looks through every document (for
  // the receipts references name and the longest certificate), then
  // converts the closings ordered by register id and Z number, whatever the
  // order of json_paths.
  Profile profile = Profile::classic;
};

// The folder a document lies in, made absolute: where a run writes when no
// output directory is given.
std::string document_folder(const std::string& json_path);

inline constexpr const char* kRunFinishedMessage = "Das ist die AbschlussMessage";

// Converts every document of the request into the output file set.
// (true, "Das ist die AbschlussMessage", output directory) after the last
// document;
// (false, message) when a document cannot be read or the output directory or
// files cannot be made or written;
// (false, message, output directory) with `cancelled` set when `stop` ended
// the run: no reconciliation then, and the scratch totals files are gone.
// The request is taken by value so that a first document handed over is
// released as soon as it is converted, not when the caller's request ends.
RunResult runParser(ConversionRequest request);

}  // namespace pc
