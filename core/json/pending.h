// The elements of a closing's large array that are built one at a time:
// where the parser stands for them, the walk over them whole or in pieces,
// and the hand-over of built elements from a second thread.
#pragma once

#include <array>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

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

  // Set when the one array lies in the input in pieces: the offsets in
  // `list_text` of its "[", of each "," between elements and of its "]".
  // The document's own text is a copy without the array; `list_text` lies
  // in `list_owner`, which starts with the text the elements' texts are
  // read from (`list_base`, `list_base_size`) and has kPadding bytes after it.
  std::vector<std::size_t> separators;
  std::shared_ptr<char> list_owner;
  char* list_text = nullptr;
  std::size_t list_text_size = 0;
  const char* list_base = nullptr;
  std::size_t list_base_size = 0;
  std::size_t piece_bytes = 0;
  std::optional<PooledParser> piece_parser;

  bool in_pieces() const { return !separators.empty(); }

  // Where a walk builds each element: into the document next() gives,
  // handed on by built(); next() gives nothing when the walk only checks.
  class ElementSink {
   public:
    virtual Document* next() = 0;
    virtual void built(Document& element) = 0;

   protected:
    ~ElementSink() = default;
  };

  // Elements built on one thread and visited on another: a ring of
  // documents, each built in while the visits are behind by fewer than
  // kAhead. Each side wakes the other only when it waits, and a builder
  // that found the ring full only once half of it is free again, so the
  // two do not take turns element by element.
  class HandOver final : public ElementSink {
   public:
    static constexpr std::size_t kAhead = 64;
    struct Quit {};

    HandOver(const char* base, std::size_t size) {
      for (auto& slot : slots_) {
        slot = std::make_unique<Document>();
        slot->input = base;
        slot->input_size = size;
      }
    }
    // The builder's side.
    Document* next() override {
      std::unique_lock lock(mutex_);
      if (built_ - taken_ >= kAhead) {
        // Full: wait until half of it is visited, not for every element.
        builder_waits_ = true;
        changed_.wait(lock, [this] { return quitting_ || built_ - taken_ <= kAhead / 2; });
        builder_waits_ = false;
      }
      if (quitting_) throw Quit{};
      Document& element = *slots_[built_ % kAhead];
      lock.unlock();
      element.nodes.clear();
      element.arena.clear();
      element.forget_key_index();
      return &element;
    }
    void built(Document&) override { advance(built_, visitor_waits_); }
    void fail(std::exception_ptr error) {
      std::lock_guard lock(mutex_);
      error_ = std::move(error);
    }
    void finish() { advance(finished_, visitor_waits_); }
    // The visitor's side: the next element in order, or nothing at the end.
    Document* take() {
      std::unique_lock lock(mutex_);
      if (built_ == taken_ && !finished_) {
        visitor_waits_ = true;
        changed_.wait(lock, [this] { return built_ > taken_ || finished_; });
        visitor_waits_ = false;
      }
      return built_ > taken_ ? slots_[taken_ % kAhead].get() : nullptr;
    }
    void release() {
      bool wake = false;
      {
        std::lock_guard lock(mutex_);
        ++taken_;
        wake = builder_waits_ && built_ - taken_ <= kAhead / 2;
      }
      if (wake) changed_.notify_all();
    }
    void quit() {
      {
        std::lock_guard lock(mutex_);
        quitting_ = true;
      }
      changed_.notify_all();
    }
    void rethrow() {
      if (error_) std::rethrow_exception(error_);
    }

   private:
    template <class Counter>
    void advance(Counter& counter, const bool& other_waits) {
      bool wake = false;
      {
        std::lock_guard lock(mutex_);
        if constexpr (std::is_same_v<Counter, bool>) counter = true;
        else ++counter;
        wake = other_waits;
      }
      if (wake) changed_.notify_all();
    }

    std::array<std::unique_ptr<Document>, kAhead> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t built_ = 0, taken_ = 0;
    bool finished_ = false, quitting_ = false;
    bool builder_waits_ = false, visitor_waits_ = false;
    std::exception_ptr error_;
  };

  // Walks the elements of the array in pieces: each piece is the text from
  // one separator to a later one, read as an array of its own by writing
  // "[" and "]" over them for the while.
  // One reused document, each element handed to `visit` as it is built.
  class VisitSink final : public ElementSink {
   public:
    VisitSink(const char* base, std::size_t size, const std::function<void(Value)>* visit) : visit_(visit) {
      one_.input = base;
      one_.input_size = size;
    }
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

  // Walks the elements of the array in pieces: each piece is the text from
  // one separator to a later one, read as an array of its own by writing
  // "[" and "]" over them for the while.
  void walk_pieces(ElementSink& sink) {
    if (!piece_parser) piece_parser.emplace();
    const std::size_t last = separators.size() - 1;
    for (std::size_t i = 0; i < last;) {
      std::size_t j = i + 1;
      while (j < last && separators[j + 1] - separators[i] <= piece_bytes) ++j;
      walk_piece(i, j, sink);
      i = j;
    }
    checked[0] = true;
  }

 private:
  // Builds (or only checks) one element for `sink`.
  static void take_element(od::value v, const char* base, std::size_t size, ElementSink& sink) {
    if (Document* element = sink.next()) {
      TapeBuilder(*element, base, size, true, nullptr, nullptr, nullptr, kElementDepth).value(v);
      sink.built(*element);
      return;
    }
    Document none;
    TapeBuilder(none, base, size, false, nullptr, nullptr, nullptr, kElementDepth).value(v);
  }

  void walk_piece(std::size_t from, std::size_t to, ElementSink& sink) {
    char* open = list_text + separators[from];
    char* close = list_text + separators[to];
    struct Restore {
      char* at;
      char was;
      ~Restore() { *at = was; }
    } restore_open{open, *open}, restore_close{close, *close};
    *open = '[';
    *close = ']';
    const auto length = static_cast<std::size_t>(close - open) + 1;
    const auto readable = static_cast<std::size_t>(list_text + list_text_size - open) + kPadding;
    od::document piece;
    if (auto e = (*piece_parser)->iterate(open, length, readable).get(piece)) fail(e);
    od::array elements;
    if (auto e = piece.get_array().get(elements)) fail(e);
    std::size_t count = 0;
    for (auto element : elements) {
      od::value v;
      if (auto e = element.get(v)) fail(e);
      take_element(v, list_base, list_base_size, sink);
      ++count;
    }
    const char* rest = nullptr;
    if (count != to - from || piece.current_location().get(rest) == simdjson::SUCCESS)
      fail("the elements of a list do not end where they began");
  }

 public:
  // Walks the elements of the `ordinal`-th array left in the input: builds
  // each into one reused document and hands it to `visit`, or, without a
  // visit, only checks them. The walk finds the arrays in the order in which
  // the first walk deferred them.
  void walk_elements(std::size_t ordinal, const Document& owner, const std::function<void(Value)>* visit) {
    VisitSink sink(element_base(owner), element_base_size(owner), visit);
    walk_into(ordinal, owner, sink);
  }

  // The same walk with the elements built on a second thread, up to
  // HandOver::kAhead of them ahead of the visits, which stay on this thread
  // and in order. A fault in the text reaches the caller after the visits
  // of the elements before it, as on one thread.
  void walk_elements_ahead(std::size_t ordinal, const Document& owner, const std::function<void(Value)>& visit) {
    HandOver hand(element_base(owner), element_base_size(owner));
    std::thread builder([&] {
      try {
        walk_into(ordinal, owner, hand);
      } catch (const HandOver::Quit&) {
        // The visits ended first.
      } catch (...) {
        hand.fail(std::current_exception());
      }
      hand.finish();
    });
    try {
      while (Document* element = hand.take()) {
        visit(element->root());
        hand.release();
      }
    } catch (...) {
      hand.quit();
      builder.join();
      throw;
    }
    builder.join();
    hand.rethrow();
  }

  const char* element_base(const Document& owner) const { return in_pieces() ? list_base : owner.input; }
  std::size_t element_base_size(const Document& owner) const { return in_pieces() ? list_base_size : owner.input_size; }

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
