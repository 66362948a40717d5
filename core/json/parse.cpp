// The parse paths: a text whole, a large array read and parsed in pieces
// after a scan, and a check without keeping anything; a file is read whole
// only when it is small or its array cannot be found by the scan.
#include <algorithm>
#include <cstring>
#include <string>

#include "json/input_file.h"
#include "json/list_scan.h"
#include "json/pending.h"
#include "json/reader_internal.h"
#include "json/tape_builder.h"

namespace pc {

using detail::Mode;
using detail::padded_buffer;

namespace {

// From this size on, a document's array built on demand is parsed in pieces
// of about kPieceBytes: the parser's index of a whole text takes some six
// times the text, one of a piece stays small and is reused. A piece of
// 2 MiB keeps that at some 12 MB; the cost per piece (a read, the parser's
// start) is lost in the 2,000 receipts or so a piece holds.
constexpr std::size_t kPiecesFrom = std::size_t{1} << 20;
constexpr std::size_t kPieceBytes = std::size_t{2} << 20;

// The scan for the array's elements reads the text in chunks of this size.
constexpr std::size_t kScanChunk = std::size_t{1} << 20;

}  // namespace

namespace detail {

std::shared_ptr<const Document> DocumentAccess::parse_streamed(std::shared_ptr<const TextSource> source, Mode mode,
                                                               const std::optional<Document::OnDemand>& on_demand) {
  if (!on_demand || mode == Mode::built) return nullptr;
  const std::size_t size = source->size();
  std::size_t bom = 0;
  if (size >= 3) {
    char head[3];
    source->read(0, head, 3);
    if (std::memcmp(head, "\xEF\xBB\xBF", 3) == 0) bom = 3;
  }
  if (!on_demand->piece_bytes && size - bom < kPiecesFrom) return nullptr;
  const std::size_t piece_bytes = on_demand->piece_bytes ? on_demand->piece_bytes : kPieceBytes;
  ListScan scan(on_demand->object_key, on_demand->array_key, piece_bytes);
  {
    std::unique_ptr<char[]> chunk(new char[kScanChunk]);
    for (std::size_t at = bom; at < size; at += kScanChunk) {
      const std::size_t n = std::min(kScanChunk, size - at);
      source->read(at, chunk.get(), n);
      if (!scan.feed(chunk.get(), n)) return nullptr;
    }
  }
  if (!scan.finish()) return nullptr;

  // The document without the array's elements, which are read later.
  const std::size_t rest_length = scan.before.size() + scan.after.size();
  auto rest = padded_buffer(rest_length);
  std::memcpy(rest.get(), scan.before.data(), scan.before.size());
  std::memcpy(rest.get() + scan.before.size(), scan.after.data(), scan.after.size());
  std::string().swap(scan.before);
  std::string().swap(scan.after);
  const TextPlace place{source.get(), bom, scan.open, scan.close - scan.open - 1};
  auto doc = std::const_pointer_cast<Document>(parse_owned(std::move(rest), rest_length, mode, on_demand, &place));

  std::unique_ptr<Document::Pending> checking;
  Document::Pending* pending = doc->pending.get();
  if (mode == Mode::check) {
    checking = std::make_unique<Document::Pending>();
    checking->checked.assign(1, false);
    pending = checking.get();
  } else if (!pending || pending->arrays.size() != 1) {
    fail("array built on demand not found again");
  }
  pending->source = std::move(source);
  pending->text_start = bom;
  pending->pieces = std::move(scan.pieces);
  pending->piece_bytes = piece_bytes;
  switch (mode) {
    case Mode::check:
    case Mode::on_demand:
      // Checked before anything of it is used, as a whole text would be.
      {
        Document::Pending::VisitSink check(nullptr);
        pending->walk_pieces(check);
      }
      break;
    default: pending->checked.assign(1, false); break;
  }
  if (scan.elements >= kMaxIndex) fail("document too large");
  if (mode != Mode::check) pending->counts.assign(1, static_cast<std::uint32_t>(scan.elements));
  return doc;
}

std::shared_ptr<const Document> DocumentAccess::parse_owned(std::shared_ptr<char> buffer, std::size_t length, Mode mode,
                                                            const std::optional<Document::OnDemand>& on_demand,
                                                            const TextPlace* place) {
  const char* base = buffer.get();
  const std::size_t base_size = length;
  const char* data = base;
  if (length >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
    data += 3;
    length -= 3;
  }
  if (length >= kMaxIndex) fail("document too large");
  std::size_t start = 0;
  while (start < length && (data[start] == ' ' || data[start] == '\t' || data[start] == '\n' || data[start] == '\r'))
    ++start;
  if (start < length && data[start] != '{' && data[start] != '[') {
    // A scalar document: the On-Demand front end does not check what follows
    // a scalar root, so read it as the only element of an array.
    std::string wrapped;
    wrapped.reserve(length + 2);
    wrapped.append(1, '[').append(data, length).append(1, ']');
    auto doc = std::const_pointer_cast<Document>(Document::parse(wrapped));
    if (doc->nodes.empty() || doc->nodes[0].count != 1) fail("trailing content after the JSON value");
    doc->root_index = 1;
    return doc;
  }
  auto doc = std::make_shared<Document>();
  doc->input = base;
  doc->input_size = base_size;
  auto pending = std::make_unique<Document::Pending>();
  if (auto e = pending->parser->iterate(data, length, length + kPadding).get(pending->walk)) fail(e);
  switch (mode) {
    case Mode::check: TapeBuilder(*doc, base, base_size, false).placed(place).document(pending->walk); return doc;
    case Mode::built:
      // Every value takes at least about four input bytes, so this never
      // needs to grow (a copy of the whole array). Only pages that are
      // written cost memory, so reserving more than a closing uses is cheap.
      doc->nodes.reserve(length / 4 + 16);
      TapeBuilder(*doc, base, base_size, true).placed(place).document(pending->walk);
      break;
    case Mode::on_demand:
      // The whole text is checked before anything of it is built, so a
      // fault in the last element still rejects the document as a whole.
      // The check counts the elements it walks past, for progress reports.
      pending->object_key = on_demand->object_key;
      pending->array_key = on_demand->array_key;
      {
        const Document::OnDemand keys{pending->object_key, pending->array_key};
        TapeBuilder(*doc, base, base_size, false, &keys, nullptr, &pending->counts)
            .placed(place)
            .document(pending->walk);
        pending->walk.rewind();
        TapeBuilder(*doc, base, base_size, true, &keys, &pending->arrays).placed(place).document(pending->walk);
      }
      pending->checked.assign(pending->arrays.size(), true);
      break;
    case Mode::on_demand_as_built:
      // One walk: everything but the arrays is checked as it is built, the
      // arrays' elements are only counted now and checked when they are
      // built (or by Document::check_rest).
      pending->object_key = on_demand->object_key;
      pending->array_key = on_demand->array_key;
      {
        const Document::OnDemand keys{pending->object_key, pending->array_key};
        TapeBuilder(*doc, base, base_size, true, &keys, &pending->arrays, &pending->counts)
            .placed(place)
            .document(pending->walk);
      }
      pending->checked.assign(pending->arrays.size(), false);
      break;
  }
  doc->input_owner = std::move(buffer);
  if (!pending->arrays.empty()) doc->pending = std::move(pending);
  return doc;
}

}  // namespace detail

namespace {

Mode mode_of(const std::optional<Document::OnDemand>& on_demand, Document::Check check) {
  if (!on_demand) return Mode::built;
  return check == Document::Check::whole_text_first ? Mode::on_demand : Mode::on_demand_as_built;
}

}  // namespace

namespace {

// A text whose large array is read in pieces when it has one, else whole.
std::shared_ptr<const Document> parse_source(std::shared_ptr<const detail::TextSource> source, Mode mode,
                                             const std::optional<Document::OnDemand>& on_demand,
                                             std::shared_ptr<char> whole = nullptr) {
  if (auto doc = detail::DocumentAccess::parse_streamed(source, mode, on_demand)) return doc;
  const std::size_t size = source->size();
  if (!whole) {
    whole = padded_buffer(size);
    source->read(0, whole.get(), size);
  }
  source.reset();  // a file is closed before the text is walked
  return detail::DocumentAccess::parse_owned(std::move(whole), size, mode, on_demand);
}

}  // namespace

std::shared_ptr<const Document> Document::parse(std::string_view json, std::optional<OnDemand> on_demand, Check check) {
  auto buffer = padded_buffer(json.size());
  std::memcpy(buffer.get(), json.data(), json.size());
  auto text = std::make_shared<detail::MemoryText>(buffer, json.size());
  return parse_source(std::move(text), mode_of(on_demand, check), on_demand, std::move(buffer));
}

std::shared_ptr<const Document> Document::parse_file(const std::string& path, std::optional<OnDemand> on_demand,
                                                     Check check) {
  return parse_source(std::make_shared<detail::InputFile>(path), mode_of(on_demand, check), on_demand);
}

void Document::check_file(const std::string& path, std::optional<OnDemand> lists) {
  parse_source(std::make_shared<detail::InputFile>(path), Mode::check, lists);
}

}  // namespace pc
