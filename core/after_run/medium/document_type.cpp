/*
 * Hands out and writes the built-in document type, and validates an index.xml against it with
 * libxml2. A check parses the text, parses the built-in document type, then validates one against
 * the other. One collector is in place through all three steps, so what libxml2 reports in any of
 * them ends up in the same list.
 */
#include "after_run/medium/document_type.h"

#include <libxml/parser.h>
#include <libxml/valid.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <memory>
#include <stdexcept>

#include "after_run/medium/gdpdu_dtd_bytes.h"
#include "after_run/medium/index_xml.h"
#include "fileset/c_handle.h"
#include "fileset/folder_path.h"
#include "fileset/text_file.h"

namespace pc {

namespace {

using DocFree = Deleter<xmlFreeDoc>;
using DtdFree = Deleter<xmlFreeDtd>;
using ValidCtxtFree = Deleter<xmlFreeValidCtxt>;

// libxml2 reports through a handler of the thread; this one collects the
// reports while it is in place and puts the previous handler back after.
class ProblemCollector {
 public:
  // The previous handler is saved before the new one is set, since setting it overwrites both
  // values.
  ProblemCollector() : previous_(xmlStructuredError), previous_context_(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(this, &ProblemCollector::collect);
  }
  ~ProblemCollector() { xmlSetStructuredErrorFunc(previous_context_, previous_); }
  // libxml2 holds this object's address as the handler's context, and a copy would put the
  // previous handler back a second time.
  ProblemCollector(const ProblemCollector&) = delete;
  ProblemCollector& operator=(const ProblemCollector&) = delete;

  std::vector<XmlProblem> take() { return std::move(problems_); }

 private:
  static void collect(void* self, xmlErrorPtr error) {
    if (!error || error->level == XML_ERR_WARNING) return;
    std::string message = error->message ? error->message : "unknown XML error";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    // A report without a usable line becomes 0, which stands for the document as a whole.
    const std::size_t line = error->line > 0 ? static_cast<std::size_t>(error->line) : 0;
    static_cast<ProblemCollector*>(self)->problems_.push_back({line, std::move(message)});
  }

  xmlStructuredErrorFunc previous_;
  void* previous_context_;
  std::vector<XmlProblem> problems_;
};

std::unique_ptr<xmlDtd, DtdFree> shipped_document_type() {
  const std::string_view text = document_type_text();
  xmlParserInputBufferPtr input =
      xmlParserInputBufferCreateMem(text.data(), static_cast<int>(text.size()), XML_CHAR_ENCODING_NONE);
  if (!input) throw std::runtime_error("Cannot read the shipped document type");
  // Takes the buffer over, also when it fails.
  std::unique_ptr<xmlDtd, DtdFree> dtd(xmlIOParseDTD(nullptr, input, XML_CHAR_ENCODING_NONE));
  if (!dtd) throw std::runtime_error("The shipped document type cannot be read");
  return dtd;
}

}  // namespace

std::string_view document_type_text() { return embedded::kGdpduDtd; }

std::string write_document_type(const std::string& directory) {
  const std::string path = in_folder(directory, kIndexDocumentType);
  write_text_file(path, document_type_text());
  return path;
}

// The size is tested first because libxml2 takes it as an int. An empty result means valid, so
// both failure paths add a general problem when libxml2 reported none.
std::vector<XmlProblem> index_xml_problems(std::string_view xml) {
  if (xml.size() > static_cast<std::size_t>(INT_MAX)) return {{0, "too large for an index.xml"}};
  ProblemCollector collector;
  // Neither the document type the file names nor anything else is loaded.
  std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "index.xml", nullptr,
                                                     XML_PARSE_NONET | XML_PARSE_NOWARNING));
  if (!doc) {
    auto problems = collector.take();
    if (problems.empty()) problems.push_back({0, "not well-formed XML"});
    return problems;
  }
  const auto dtd = shipped_document_type();
  // Declared after the document and the document type, so it is freed before them.
  std::unique_ptr<xmlValidCtxt, ValidCtxtFree> context(xmlNewValidCtxt());
  if (!context) throw std::runtime_error("Cannot check index.xml: out of memory");
  const bool valid = xmlValidateDtd(context.get(), doc.get(), dtd.get()) == 1;
  // Also holds errors reported by a parse that still gave a document, so the list can be non-empty
  // although validation succeeded.
  auto problems = collector.take();
  if (!valid && problems.empty()) problems.push_back({0, "does not follow " + std::string(kIndexDocumentType)});
  return problems;
}

}  // namespace pc
