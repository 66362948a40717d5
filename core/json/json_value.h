// A parsed JSON document and read-only handles into it.
//
// The conversion reads closings of up to hundreds of megabytes, so a document
// is kept as one flat array of 12-byte nodes plus one byte arena instead of a
// tree of heap objects. Numbers keep their source text, so whole numbers stay
// exact at any size; objects keep their key order. Which parser fills the
// nodes is hidden behind Document::parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json/errors.h"

namespace pc {

enum class Kind : std::uint8_t { Null, False, True, Integer, Float, String, Array, Object };

// Why `path` is no regular file to read (a directory, a FIFO that would
// block the reader forever, a device), or nothing when it is one or does
// not exist (opening it then names why).
std::optional<std::string> not_a_regular_file(const std::string& path);

class Document;
namespace detail {
class TapeBuilder;
struct DocumentAccess;
}  // namespace detail

// A handle to one value of a Document, or to nothing. A handle to nothing
// (an absent key) behaves like JSON null: its text form is "None".
class Value {
 public:
  Value() = default;

  Kind kind() const;
  bool is_null() const { return kind() == Kind::Null; }
  bool is_absent() const { return doc_ == nullptr; }
  bool is_bool() const {
    auto k = kind();
    return k == Kind::True || k == Kind::False;
  }
  bool is_number() const {
    auto k = kind();
    return k == Kind::Integer || k == Kind::Float;
  }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // String contents (escapes resolved), or the source text of a number.
  std::string_view raw() const;

  // Member lookup; an absent key, or a lookup on a non-object, gives an
  // absent handle. A parsed object has each key once: Document::parse
  // refuses a key given twice.
  Value operator[](std::string_view key) const;
  bool contains(std::string_view key) const;
  // The member, or `fallback` when the key is absent (a present null stays null).
  Value get(std::string_view key, Value fallback) const;

  // Number of elements of an array or entries of an object; 0 otherwise.
  std::size_t size() const;

  class ElementIterator;
  class MemberIterator;
  struct Member;
  template <class It>
  struct Range {
    It b, e;
    It begin() const { return b; }
    It end() const { return e; }
  };
  // Elements of an array (empty for anything else).
  Range<ElementIterator> elements() const;
  // Calls `visit` with each element of an array, in order (never for
  // anything else). Unlike elements(), this also reaches the elements of an
  // array that Document::parse was asked to build on demand: each one is
  // built just before its call and dropped after it, so neither a handle
  // into it nor anything read from it may be kept beyond the call, and the
  // visit must not walk the same array again.
  void for_each_element(const std::function<void(Value)>& visit) const;
  // How many times for_each_element calls its visit: the number of elements
  // of an array, also of one built on demand (whose size() is 0 until then);
  // 0 for anything else.
  std::size_t elements_to_visit() const;
  // Entries of an object in document order (empty for anything else).
  Range<MemberIterator> members() const;

  bool operator==(const Value& o) const { return doc_ == o.doc_ && index_ == o.index_; }

 private:
  friend class Document;
  Value(const Document* doc, std::uint32_t index) : doc_(doc), index_(index) {}
  const Document* doc_ = nullptr;
  std::uint32_t index_ = 0;
};

struct Value::Member {
  std::string_view key;
  Value value;
};

class Value::ElementIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Value;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Value;
  ElementIterator() = default;
  Value operator*() const { return Value(doc_, index_); }
  ElementIterator& operator++();
  ElementIterator operator++(int) {
    auto t = *this;
    ++*this;
    return t;
  }
  bool operator==(const ElementIterator& o) const { return index_ == o.index_; }

 private:
  friend class Value;
  ElementIterator(const Document* d, std::uint32_t i) : doc_(d), index_(i) {}
  const Document* doc_ = nullptr;
  std::uint32_t index_ = 0;
};

class Value::MemberIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = Member;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = Member;
  MemberIterator() = default;
  Member operator*() const;
  MemberIterator& operator++();
  MemberIterator operator++(int) {
    auto t = *this;
    ++*this;
    return t;
  }
  bool operator==(const MemberIterator& o) const { return index_ == o.index_; }

 private:
  friend class Value;
  MemberIterator(const Document* d, std::uint32_t i) : doc_(d), index_(i) {}
  const Document* doc_ = nullptr;
  std::uint32_t index_ = 0;
};

class Document {
 public:
  // An array whose elements are built one at a time: the value of
  // `array_key` in the object that `object_key` names at the top level.
  // Such an array may hold millions of elements: each element is built only
  // when Value::for_each_element reaches it, so memory stays near the size
  // of the file (see Check for when its text is checked). In a large
  // document the array is also parsed a piece at a time, after a scan of
  // the text has found where its elements begin and end, so the parser's
  // index never covers the whole file.
  struct OnDemand {
    std::string_view object_key;
    std::string_view array_key;
    // Bytes of the array parsed at a time when it is read in pieces (0: the
    // default, and only for large documents); tests set a small one.
    std::size_t piece_bytes = 0;
  };

  // When the elements of an array built on demand are checked. First: a
  // walk over the whole text checks them before parse returns, so a fault
  // in the last element rejects the document before anything of it is used.
  // As built: parse checks everything else, and each element is checked as
  // for_each_element builds it, which then throws JsonError after the
  // elements before the fault were visited; check_rest checks those never
  // visited. One walk instead of two, for a caller that can undo what it
  // did with the elements before a fault (or whose text was checked before).
  enum class Check { whole_text_first, as_built };

  Document();
  ~Document();

  // Parses UTF-8 JSON text. A leading UTF-8 byte-order mark is skipped.
  // Throws JsonError with a description on invalid JSON or invalid UTF-8,
  // and on a key given twice in one object (naming the key and where both
  // stand: line, column and byte offset in the text).
  static std::shared_ptr<const Document> parse(std::string_view json, std::optional<OnDemand> on_demand = std::nullopt,
                                               Check check = Check::whole_text_first);
  // Reads and parses a whole file. Throws JsonError when it cannot be read.
  static std::shared_ptr<const Document> parse_file(const std::string& path,
                                                    std::optional<OnDemand> on_demand = std::nullopt,
                                                    Check check = Check::whole_text_first);
  // Reads and checks a file exactly as parse_file does, throwing the same
  // JsonError, without keeping the document. With `lists`, a large array
  // they name is checked in pieces, as parse_file reads it.
  static void check_file(const std::string& path, std::optional<OnDemand> lists = std::nullopt);
  // Throws std::bad_alloc (from both) when the document does not fit in
  // memory: that says nothing about the file.

  Value root() const { return Value(this, root_index); }

  // Checks the elements of the arrays built on demand that no visit of
  // for_each_element has walked to their end (Check::as_built); nothing
  // for a document checked whole. Throws JsonError.
  void check_rest() const;

 private:
  friend class Value;
  friend class detail::TapeBuilder;
  friend struct detail::DocumentAccess;
  friend Value literal_text(std::string_view text);
  friend Value literal_number(std::string_view json_number);

  // Kept at 12 bytes: a large closing has tens of millions of nodes.
  struct Node {
    Kind kind;
    bool in_arena;                 // text lies in `arena`, else in the input text
    std::uint32_t count;           // elements, entries, or byte length of text
    std::uint32_t offset_or_next;  // texts (strings, numbers, keys): offset of
                                   // the text; arrays and objects: index just
                                   // past the subtree (a text's is its own + 1)
  };
  std::vector<Node> nodes;
  // Most texts are read where they stand in the input, which the document
  // keeps (an element built on demand reads its document's); only strings
  // with escapes are copied, unescaped, to the arena.
  const char* input = nullptr;
  std::size_t input_size = 0;
  std::shared_ptr<const char> input_owner;
  std::string arena;
  std::uint32_t root_index = 0;

  std::string_view text_of(const Node& n) const {
    return {(n.in_arena ? arena.data() : input) + n.offset_or_next, n.count};
  }

  // The parser's state for elements still to be built; only for a
  // document parsed with an array on demand that has one.
  struct Pending;
  std::unique_ptr<Pending> pending;

  // The record code reads dozens of keys of one object, one after another:
  // the objects looked up lately keep their members in a hash table built
  // in one pass, so a key costs one probe instead of a pass over the
  // members. Only a cache: a lookup gives the same member either way.
  struct KeyIndex;
  mutable std::unique_ptr<KeyIndex> key_index;
  Value member(std::uint32_t object, std::string_view key) const;
  void forget_key_index();
};

// The records ask a kind or a member for nearly every field they write, so
// the cheap ones are inline.
inline Kind Value::kind() const { return doc_ ? doc_->nodes[index_].kind : Kind::Null; }

inline std::string_view Value::raw() const {
  if (!doc_) return {};
  const auto& n = doc_->nodes[index_];
  return n.kind == Kind::String || n.kind == Kind::Integer || n.kind == Kind::Float ? doc_->text_of(n)
                                                                                    : std::string_view();
}

inline bool Value::contains(std::string_view key) const { return !(*this)[key].is_absent(); }

inline Value Value::get(std::string_view key, Value fallback) const {
  Value v = (*this)[key];
  return v.is_absent() ? fallback : v;
}

// Handles to values that the conversion uses as defaults: texts and numbers
// that do not come from an input document. They live for the whole process.
Value literal_text(std::string_view text);
Value literal_number(std::string_view json_number);

}  // namespace pc
