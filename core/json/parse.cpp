// The parse paths: a text whole, a large array in pieces after a scan, a
// check without keeping anything, and a file read into a padded buffer.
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
using detail::read_padded_file;

namespace {

// From this size on, a document's array built on demand is parsed in pieces
// of about kPieceBytes: the parser's index of a whole text takes as much
// memory as the text itself, one of a piece stays small and is reused.
constexpr std::size_t kPiecesFrom = std::size_t{1} << 20;
constexpr std::size_t kPieceBytes = std::size_t{4} << 20;

}  // namespace

namespace detail {

std::shared_ptr<const Document> DocumentAccess::parse_in_pieces(std::shared_ptr<char> buffer, std::size_t size,
                                                                std::size_t bom, std::vector<std::size_t> separators,
                                                                Mode mode, const Document::OnDemand& on_demand) {
  const char* data = buffer.get() + bom;
  const std::size_t length = size - bom;
  const std::size_t open = separators.front(), close = separators.back();
  const std::size_t rest_length = open + 1 + (length - close);
  auto rest = padded_buffer(rest_length);
  std::memcpy(rest.get(), data, open + 1);
  std::memcpy(rest.get() + open + 1, data + close, length - close);
  const TextPlace place{buffer.get(), bom, open, close - open - 1};
  auto doc =
      std::const_pointer_cast<Document>(parse_owned(std::move(rest), rest_length, mode, on_demand, false, &place));

  std::unique_ptr<Document::Pending> checking;
  Document::Pending* pending = doc->pending.get();
  if (mode == Mode::check) {
    checking = std::make_unique<Document::Pending>();
    checking->checked.assign(1, false);
    pending = checking.get();
  } else if (!pending || pending->arrays.size() != 1) {
    fail("array built on demand not found again");
  }
  pending->separators = std::move(separators);
  pending->list_text = buffer.get() + bom;
  pending->list_text_size = length;
  pending->list_base = buffer.get();
  pending->list_base_size = size;
  pending->piece_bytes = on_demand.piece_bytes ? on_demand.piece_bytes : kPieceBytes;
  pending->list_owner = std::move(buffer);
  switch (mode) {
    case Mode::check:
    case Mode::on_demand:
      // Checked before anything of it is used, as a whole text would be.
      {
        Document::Pending::VisitSink check(pending->list_base, pending->list_base_size, nullptr);
        pending->walk_pieces(check);
      }
      break;
    default: pending->checked.assign(1, false); break;
  }
  if (mode != Mode::check) pending->counts.assign(1, static_cast<std::uint32_t>(pending->separators.size() - 1));
  return doc;
}

std::shared_ptr<const Document> DocumentAccess::parse_owned(std::shared_ptr<char> buffer, std::size_t length, Mode mode,
                                                            const std::optional<Document::OnDemand>& on_demand,
                                                            bool in_pieces, const TextPlace* place) {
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
  if (in_pieces && on_demand && mode != Mode::built && (on_demand->piece_bytes || length >= kPiecesFrom)) {
    if (auto separators = ListScan(data, length).find(on_demand->object_key, on_demand->array_key))
      return parse_in_pieces(std::move(buffer), base_size, base_size - length, std::move(*separators), mode,
                             *on_demand);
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

std::shared_ptr<const Document> Document::parse(std::string_view json, std::optional<OnDemand> on_demand, Check check) {
  auto buffer = padded_buffer(json.size());
  std::memcpy(buffer.get(), json.data(), json.size());
  return detail::DocumentAccess::parse_owned(std::move(buffer), json.size(), mode_of(on_demand, check), on_demand);
}

std::shared_ptr<const Document> Document::parse_file(const std::string& path, std::optional<OnDemand> on_demand,
                                                     Check check) {
  auto [buffer, size] = read_padded_file(path);
  return detail::DocumentAccess::parse_owned(std::move(buffer), size, mode_of(on_demand, check), on_demand);
}

void Document::check_file(const std::string& path, std::optional<OnDemand> lists) {
  auto [buffer, size] = read_padded_file(path);
  detail::DocumentAccess::parse_owned(std::move(buffer), size, Mode::check, lists);
}
}  // namespace pc
