// The elements of a closing's large array that are built one at a time:
// where the parser stands for them, and the walk over them, in a text held
// whole or read a piece at a time.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "json/list_scan.h"
#include "json/reader_internal.h"
#include "json/tape_builder.h"

namespace pc {

namespace detail {

// Parsers keep their index from one document to the next, so a run over
// hundreds of small files does not fault in a fresh index for each. Kept per
// thread, and only up to a size, so a large document's index is not held
// after it.
class ParserPool {
 public:
  static std::unique_ptr<od::parser> take() {
    auto& spare = pool();
    if (spare.empty()) return std::make_unique<od::parser>();
    auto parser = std::move(spare.back());
    spare.pop_back();
    return parser;
  }
  static void give_back(std::unique_ptr<od::parser> parser) {
    auto& spare = pool();
    if (parser && parser->capacity() <= kKeptCapacity && spare.size() < kKept) spare.push_back(std::move(parser));
  }

 private:
  static constexpr std::size_t kKeptCapacity = std::size_t{8} << 20;
  static constexpr std::size_t kKept = 2;
  static std::vector<std::unique_ptr<od::parser>>& pool() {
    thread_local std::vector<std::unique_ptr<od::parser>> spare;
    return spare;
  }
};

// A parser from the pool for as long as it lives.
class PooledParser {
 public:
  PooledParser() : parser_(ParserPool::take()) {}
  ~PooledParser() { ParserPool::give_back(std::move(parser_)); }
  PooledParser(const PooledParser&) = delete;
  PooledParser& operator=(const PooledParser&) = delete;
  od::parser* operator->() { return parser_.get(); }

 private:
  std::unique_ptr<od::parser> parser_;
};

}  // namespace detail

using detail::fail;
using detail::kPadding;
using detail::TapeBuilder;
namespace od = simdjson::ondemand;

struct Document::Pending {
  using PooledParser = detail::PooledParser;
  // Declared before the walk over its index, so that it outlives it.
  PooledParser parser;
  od::document walk;
  // Which arrays are left in the input, and their node indices in document
  // order.
  std::string object_key;
  std::string array_key;
  std::vector<std::uint32_t> arrays;
  std::vector<std::uint32_t> counts;  // elements of each of `arrays`, from the first walk
  // Whether the elements of each of `arrays` have all been walked and so
  // checked: from the start when a walk checked the whole text first.
  std::vector<bool> checked;

  // Set when the one array is read from `source` in pieces: each piece runs
  // from one separator of the array to a later one (offsets in the text,
  // which starts `text_start` bytes into the source, after a byte-order
  // mark). A piece is read into `window`, reused from piece to piece; a
  // piece larger than the window (one element larger than a piece) gets a
  // larger one for itself only.
  std::shared_ptr<const detail::TextSource> source;
  std::size_t text_start = 0;
  std::vector<detail::ListPiece> pieces;
  std::size_t piece_bytes = 0;
  std::optional<PooledParser> piece_parser;
  std::unique_ptr<char[]> window;
  std::size_t window_size = 0;

  bool in_pieces() const { return !pieces.empty(); }

  // Where a walk builds each element: into the document next() gives,
  // handed on by built(); next() gives nothing when the walk only checks.
  class ElementSink {
   public:
    virtual Document* next() = 0;
    virtual void built(Document& element) = 0;

   protected:
    ~ElementSink() = default;
  };

  // One reused document, each element handed to `visit` as it is built.
  class VisitSink final : public ElementSink {
   public:
    explicit VisitSink(const std::function<void(Value)>* visit) : visit_(visit) {}
    Document* next() override {
      if (!visit_) return nullptr;
      one_.nodes.clear();
      one_.arena.clear();
      one_.forget_key_index();
      return &one_;
    }
    void built(Document& element) override { (*visit_)(element.root()); }

   private:
    const std::function<void(Value)>* visit_;
    Document one_;
  };

  // Walks the elements of the array piece by piece.
  void walk_pieces(ElementSink& sink) {
    if (!piece_parser) piece_parser.emplace();
    for (const auto& piece : pieces) walk_piece(piece, sink);
    checked[0] = true;
  }

 private:
  // Builds (or only checks) one element for `sink`; its texts lie in the
  // `size` bytes at `base`.
  static void take_element(od::value v, const char* base, std::size_t size, ElementSink& sink,
                           const detail::TextPlace* place = nullptr) {
    if (Document* element = sink.next()) {
      element->input = base;
      element->input_size = size;
      TapeBuilder(*element, base, size, true, nullptr, nullptr, nullptr, kElementDepth).placed(place).value(v);
      sink.built(*element);
      return;
    }
    Document none;
    TapeBuilder(none, base, size, false, nullptr, nullptr, nullptr, kElementDepth).placed(place).value(v);
  }

  // Room for `length` bytes and the parser's padding.
  char* window_for(std::size_t length) {
    const std::size_t needed = length + kPadding;
    if (window_size < needed) {
      window.reset();  // before the new one: never two at once
      window.reset(new char[needed]);
      window_size = needed;
    }
    return window.get();
  }

  // Reads one piece into the window and walks it as an array of its own,
  // with "[" and "]" written over its first and last separator.
  void walk_piece(const detail::ListPiece& piece, ElementSink& sink) {
    const std::size_t length = piece.to - piece.from + 1;
    char* text = window_for(length);
    source->read(text_start + piece.from, text, length);
    text[0] = '[';
    text[length - 1] = ']';
    const detail::TextPlace place{source.get(), text_start + piece.from};
    od::document walked;
    if (auto e = (*piece_parser)->iterate(text, length, window_size).get(walked)) fail(e);
    od::array elements;
    if (auto e = walked.get_array().get(elements)) fail(e);
    std::size_t count = 0;
    for (auto element : elements) {
      od::value v;
      if (auto e = element.get(v)) fail(e);
      take_element(v, text, length, sink, &place);
      ++count;
    }
    const char* rest = nullptr;
    if (count != piece.elements || walked.current_location().get(rest) == simdjson::SUCCESS)
      fail("the elements of a list do not end where they began");
    // A window grown for one large element is not kept for the others.
    if (length > piece_bytes) {
      window.reset();
      window_size = 0;
    }
  }

 public:
  // Walks the elements of the `ordinal`-th array left in the input: builds
  // each into one reused document and hands it to `visit`, or, without a
  // visit, only checks them. The walk finds the arrays in the order in which
  // the first walk deferred them.
  void walk_elements(std::size_t ordinal, const Document& owner, const std::function<void(Value)>* visit) {
    VisitSink sink(visit);
    walk_into(ordinal, owner, sink);
  }

  void walk_into(std::size_t ordinal, const Document& owner, ElementSink& sink) {
    if (in_pieces()) {
      walk_pieces(sink);
      return;
    }
    walk.rewind();
    od::object root;
    if (auto e = walk.get_object().get(root)) fail(e);
    std::size_t seen = 0;
    for (auto field : root) {
      std::string_view key;
      if (auto e = field.unescaped_key().get(key)) fail(e);
      if (key != object_key || !is(field.value(), od::json_type::object)) continue;
      od::object object;
      if (auto e = field.value().get_object().get(object)) fail(e);
      for (auto member : object) {
        if (auto e = member.unescaped_key().get(key)) fail(e);
        if (key != array_key || !is(member.value(), od::json_type::array)) continue;
        if (seen++ != ordinal) continue;
        od::array elements;
        if (auto e = member.value().get_array().get(elements)) fail(e);
        for (auto element : elements) {
          od::value v;
          if (auto e = element.get(v)) fail(e);
          take_element(v, owner.input, owner.input_size, sink);
        }
        checked[ordinal] = true;
        return;
      }
    }
    fail("array built on demand not found again");
  }

 private:
  // The top-level object, the object it names and the array: an element
  // nests as deep as in the whole text.
  static constexpr int kElementDepth = 3;

  static bool is(od::value v, od::json_type wanted) {
    od::json_type type;
    if (auto e = v.type().get(type)) fail(e);
    return type == wanted;
  }
};

}  // namespace pc
