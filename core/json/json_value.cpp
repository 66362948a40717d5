#include "json/json_value.h"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "platform/files.h"

namespace pc {

namespace od = simdjson::ondemand;

namespace {

constexpr std::uint32_t kMaxIndex = std::numeric_limits<std::uint32_t>::max();

// Objects with at least this many members are looked up through an index.
constexpr std::uint32_t kIndexedFrom = 6;

[[noreturn]] void fail(const std::string& what) { throw JsonError(what); }

[[noreturn]] void fail(simdjson::error_code code) {
  // Running out of memory says nothing about the file.
  if (code == simdjson::MEMALLOC) throw std::bad_alloc();
  fail(simdjson::error_message(code));
}

std::string_view token_text(std::string_view t) { return t; }

std::string_view trim_token(std::string_view t) {
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
    t.remove_suffix(1);
  return t;
}

// JSON number grammar; the On-Demand front end hands numbers over unchecked.
// Returns the kind (Integer or Float) or throws.
Kind classify_number(std::string_view t) {
  std::size_t i = 0;
  auto digit = [&](std::size_t k) { return k < t.size() && t[k] >= '0' && t[k] <= '9'; };
  if (i < t.size() && t[i] == '-') ++i;
  if (!digit(i)) fail("invalid number: " + std::string(t));
  if (t[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  Kind kind = Kind::Integer;
  if (i < t.size() && t[i] == '.') {
    kind = Kind::Float;
    ++i;
    if (!digit(i)) fail("invalid number: " + std::string(t));
    while (digit(i)) ++i;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    kind = Kind::Float;
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digit(i)) fail("invalid number: " + std::string(t));
    while (digit(i)) ++i;
  }
  if (i != t.size()) fail("invalid number: " + std::string(t));
  return kind;
}

// Where the array built on demand lies in a document's text, found by a
// plain scan that knows strings and their escapes and checks nothing else:
// the parser checks each piece afterwards. Only for the plain case of one
// such array under keys written without escapes; anything else (and any
// text the scan cannot follow) is parsed whole.
class ListScan {
 public:
  ListScan(const char* text, std::size_t size) : t_(text), n_(size) {}

  // The offsets of the array's "[", of each "," between its elements and
  // of its "]", or nothing.
  std::optional<std::vector<std::size_t>> find(std::string_view object_key, std::string_view array_key) {
    std::vector<std::size_t> separators;
    int objects = 0, arrays = 0;
    std::size_t end = members(skip_blanks(0), [&](std::string_view key, std::size_t value) -> std::size_t {
      if (key != object_key) return value_end(value);
      ++objects;
      if (value >= n_ || t_[value] != '{') return kNone;
      return members(value, [&](std::string_view inner, std::size_t v) -> std::size_t {
        if (inner != array_key) return value_end(v);
        ++arrays;
        if (v >= n_ || t_[v] != '[') return kNone;
        return list_end(v, separators);
      });
    });
    if (end == kNone || skip_blanks(end) != n_ || objects != 1 || arrays != 1) return std::nullopt;
    return separators;
  }

 private:
  static constexpr std::size_t kNone = std::string_view::npos;

  static bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  std::size_t skip_blanks(std::size_t p) const {
    while (p < n_ && blank(t_[p])) ++p;
    return p;
  }

  // Just past the string whose opening quote is at `p`.
  std::size_t string_end(std::size_t p) const {
    std::size_t q = p + 1;
    while (q < n_) {
      const void* hit = std::memchr(t_ + q, '"', n_ - q);
      if (!hit) return kNone;
      const auto k = static_cast<std::size_t>(static_cast<const char*>(hit) - t_);
      std::size_t b = k;
      while (b > p + 1 && t_[b - 1] == '\\') --b;
      if ((k - b) % 2 == 0) return k + 1;
      q = k + 1;
    }
    return kNone;
  }

  // Just past the value that begins at `p`.
  std::size_t value_end(std::size_t p) const {
    if (p >= n_) return kNone;
    const char c = t_[p];
    if (c == '"') return string_end(p);
    if (c == '{' || c == '[') {
      int depth = 0;
      for (std::size_t q = p; q < n_; ++q) {
        switch (t_[q]) {
          case '"':
            q = string_end(q);
            if (q == kNone) return kNone;
            --q;
            break;
          case '{':
          case '[': ++depth; break;
          case '}':
          case ']':
            if (--depth == 0) return q + 1;
            break;
          default: break;
        }
      }
      return kNone;
    }
    std::size_t q = p;
    while (q < n_ && !blank(t_[q]) && t_[q] != ',' && t_[q] != '}' && t_[q] != ']') ++q;
    return q == p ? kNone : q;
  }

  // Walks the members of the object at `p` ("{"), calling `on_member(key,
  // value position)`, which gives the end of the value. Gives the end of
  // the object.
  template <class OnMember>
  std::size_t members(std::size_t p, OnMember&& on_member) const {
    if (p >= n_ || t_[p] != '{') return kNone;
    p = skip_blanks(p + 1);
    if (p < n_ && t_[p] == '}') return p + 1;
    while (p < n_ && t_[p] == '"') {
      const std::size_t key_end = string_end(p);
      if (key_end == kNone) return kNone;
      const std::string_view key(t_ + p + 1, key_end - p - 2);
      if (key.find('\\') != std::string_view::npos) return kNone;
      p = skip_blanks(key_end);
      if (p >= n_ || t_[p] != ':') return kNone;
      p = on_member(key, skip_blanks(p + 1));
      if (p == kNone) return kNone;
      p = skip_blanks(p);
      if (p < n_ && t_[p] == '}') return p + 1;
      if (p >= n_ || t_[p] != ',') return kNone;
      p = skip_blanks(p + 1);
    }
    return kNone;
  }

  // The end of the array at `p`, noting its separators.
  std::size_t list_end(std::size_t p, std::vector<std::size_t>& separators) const {
    separators.push_back(p);
    p = skip_blanks(p + 1);
    if (p < n_ && t_[p] == ']') return kNone;  // nothing to read in pieces
    while (p < n_) {
      if (t_[p] == ',' || t_[p] == ']') return kNone;  // an element is missing
      p = value_end(p);
      if (p == kNone) return kNone;
      p = skip_blanks(p);
      if (p >= n_ || (t_[p] != ',' && t_[p] != ']')) return kNone;
      separators.push_back(p);
      if (t_[p] == ']') return p + 1;
      p = skip_blanks(p + 1);
    }
    return kNone;
  }

  const char* t_;
  std::size_t n_;
};
}  // namespace

namespace detail {

// Where the walked text lies in the file it was read from, for naming a
// place in it. The document beside an array read in pieces is a copy
// without the array's elements: its offsets past the array's "[" (at
// `cut_at`) stand `cut_length` bytes further on in the file, all of them
// `lead` bytes (a byte-order mark) further on.
struct TextPlace {
  const char* file = nullptr;
  std::size_t lead = 0;
  std::size_t cut_at = std::string_view::npos;
  std::size_t cut_length = 0;
};

class TapeBuilder {
 public:
  // With `keep` false the builder only checks the text: it walks and
  // validates exactly as when building, but stores no node and no text.
  // With `on_demand` and `deferred` set, the arrays that `on_demand` names
  // are left in the input: each becomes an empty array node whose index is
  // appended to `deferred`. With `on_demand` and `counted` set, the number of
  // elements of each such array is appended to `counted`, in the same order,
  // so a parse tells how many elements will be visited: walked and checked
  // when nothing is deferred, else only counted as the parser skips them.
  // `depth` is the nesting the walked text starts at (an element of an
  // array built on demand lies three levels deep).
  TapeBuilder(Document& doc, const char* input_begin, std::size_t input_length, bool keep,
              const Document::OnDemand* on_demand = nullptr, std::vector<std::uint32_t>* deferred = nullptr,
              std::vector<std::uint32_t>* counted = nullptr, int depth = 0)
      : doc_(doc),
        input_begin_(input_begin),
        input_end_(input_begin + input_length),
        keep_(keep),
        on_demand_(on_demand),
        deferred_(deferred),
        counted_(counted),
        depth_(depth) {}

  // The walked text is not the file itself (see TextPlace).
  TapeBuilder& placed(const TextPlace* place) {
    place_ = place;
    return *this;
  }

  std::uint32_t push_node(Kind kind, bool in_arena, std::size_t offset, std::size_t length) {
    if (!keep_) return 0;
    if (doc_.nodes.size() >= kMaxIndex) fail("document too large");
    auto index = static_cast<std::uint32_t>(doc_.nodes.size());
    doc_.nodes.push_back({kind, in_arena, static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(offset)});
    return index;
  }

  std::uint32_t push(Kind kind) { return push_node(kind, false, 0, 0); }

  // A text that lies in the input as it is.
  std::uint32_t push_input(Kind kind, std::string_view text) {
    return push_node(kind, false, static_cast<std::size_t>(text.data() - input_begin_), text.size());
  }

  // A text that had to be unescaped.
  std::uint32_t push_copy(Kind kind, std::string_view text) {
    if (!keep_) return 0;
    if (doc_.arena.size() + text.size() >= kMaxIndex) fail("document too large");
    auto offset = doc_.arena.size();
    doc_.arena.append(text);
    return push_node(kind, true, offset, text.size());
  }

  // The contents of a key whose opening quote is just before `begin`: taken
  // from the input when it holds no escape, else unescaped by `unescape`.
  // Gives the key's text, valid until the next key is read.
  // Keys are short, so a plain scan beats two library searches.
  template <class Unescape>
  std::string_view key_at(const char* begin, Unescape&& unescape) {
    const char* p = begin;
    while (p < input_end_ && *p != '"' && *p != '\\') ++p;
    if (p < input_end_ && *p == '"') {
      const std::string_view text(begin, static_cast<std::size_t>(p - begin));
      push_input(Kind::String, text);
      return text;
    }
    std::string_view s;
    if (auto e = unescape().get(s)) fail(e);
    push_copy(Kind::String, s);
    return s;
  }

  void close(std::uint32_t index, std::uint32_t count) {
    if (!keep_) return;
    doc_.nodes[index].count = count;
    doc_.nodes[index].offset_or_next = static_cast<std::uint32_t>(doc_.nodes.size());
  }

  template <class V>
  void scalar(V& v, od::json_type type) {
    switch (type) {
      case od::json_type::string: {
        // The token runs from the opening quote to the next structural
        // character, so the closing quote is its last character but blanks.
        std::string_view token = trim_token(token_text(v.raw_json_token()));
        if (token.size() >= 2 && token.back() == '"') {
          std::string_view contents = token.substr(1, token.size() - 2);
          if (std::memchr(contents.data(), '\\', contents.size()) == nullptr) {
            push_input(Kind::String, contents);
            return;
          }
        }
        std::string_view s;
        if (auto e = v.get_string().get(s)) fail(e);
        push_copy(Kind::String, s);
        return;
      }
      case od::json_type::number: {
        std::string_view raw = trim_token(token_text(v.raw_json_token()));
        push_input(classify_number(raw), raw);
        return;
      }
      case od::json_type::boolean: {
        bool b = false;
        if (auto e = v.get_bool().get(b)) fail(e);
        push(b ? Kind::True : Kind::False);
        return;
      }
      case od::json_type::null: {
        bool n = false;
        if (auto e = v.is_null().get(n)) fail(e);
        if (!n) fail("invalid literal");
        push(Kind::Null);
        return;
      }
      default: fail("unexpected value");
    }
  }

  void value(od::value v) {
    od::json_type type;
    if (auto e = v.type().get(type)) fail(e);
    if (type == od::json_type::object || type == od::json_type::array) {
      // Checked here: the parser's own depth limit is only an assertion.
      if (depth_ >= kMaxDepth) fail("JSON nested more than " + std::to_string(kMaxDepth) + " levels deep");
    }
    if (type == od::json_type::object) {
      od::object obj;
      if (auto e = v.get_object().get(obj)) fail(e);
      object(obj);
    } else if (type == od::json_type::array) {
      od::array arr;
      if (auto e = v.get_array().get(arr)) fail(e);
      array(arr);
    } else {
      scalar(v, type);
    }
  }

  void object(od::object& obj) {
    ++depth_;
    auto index = push(Kind::Object);
    std::uint32_t count = 0;
    ObjectKeys keys(*this);
    for (auto field : obj) {
      if (auto e = field.error()) fail(e);
      const char* key_begin = field.key().raw();
      const std::string_view name = key_at(key_begin, [&] { return field.unescaped_key(); });
      keys.add(name, key_begin - 1);
      ++count;
      if (on_demand_ && depth_ <= 2) {
        // Depth 1 is the top-level object, depth 2 the value of one of its keys.
        if (depth_ == 1) {
          in_named_object_ = name == on_demand_->object_key;
        } else if (in_named_object_ && name == on_demand_->array_key) {
          if (deferred_ && defer_if_array(field.value())) continue;
          if (!deferred_ && counted_ && count_if_array(field.value())) continue;
        }
      }
      value(field.value());
    }
    close(index, count);
    --depth_;
  }

  // An array left unread: the parser skips it when the walk moves on, or,
  // when its elements are to be counted, skips them one by one. Neither
  // checks what the elements hold.
  bool defer_if_array(od::value v) {
    od::json_type type;
    if (auto e = v.type().get(type)) fail(e);
    if (type != od::json_type::array) return false;
    auto index = push(Kind::Array);
    close(index, 0);
    deferred_->push_back(index);
    if (counted_) {
      od::array arr;
      if (auto e = v.get_array().get(arr)) fail(e);
      std::uint32_t count = 0;
      for (auto element : arr) {
        if (auto e = element.error()) fail(e);
        ++count;
      }
      counted_->push_back(count);
    }
    return true;
  }

  // An array to be left unread later, walked and checked now like any
  // other, its elements counted.
  bool count_if_array(od::value v) {
    od::json_type type;
    if (auto e = v.type().get(type)) fail(e);
    if (type != od::json_type::array) return false;
    od::array arr;
    if (auto e = v.get_array().get(arr)) fail(e);
    counted_->push_back(array(arr));
    return true;
  }

  // Gives the number of elements.
  std::uint32_t array(od::array& arr) {
    ++depth_;
    auto index = push(Kind::Array);
    std::uint32_t count = 0;
    for (auto element : arr) {
      od::value v;
      if (auto e = element.get(v)) fail(e);
      value(v);
      ++count;
    }
    close(index, count);
    --depth_;
    return count;
  }

  // The root must be an object or an array; the caller wraps scalars.
  void document(od::document& d) {
    od::json_type type;
    if (auto e = d.type().get(type)) fail(e);
    if (type == od::json_type::object) {
      od::object obj;
      if (auto e = d.get_object().get(obj)) fail(e);
      object(obj);
    } else if (type == od::json_type::array) {
      od::array arr;
      if (auto e = d.get_array().get(arr)) fail(e);
      array(arr);
    } else {
      fail("unexpected value");
    }
    // Anything but white space after the value is an error.
    const char* rest = nullptr;
    if (d.current_location().get(rest) == simdjson::SUCCESS) fail("trailing content after the JSON value");
  }

 private:
  static constexpr int kMaxDepth = 512;

  // The keys of the objects being walked, innermost last. A key given twice
  // in one object is a fault of the document: which of the two a reader
  // takes is a guess, and one of them would be lost without a word.
  // Every key of an object sets one of 64 bits by its length and its ends;
  // only a key whose bit is set already is compared with the keys before
  // it, so most keys cost a few instructions. An object of more than
  // kHashedFrom members keeps a hashed set instead. The stack is the
  // thread's own, so building an element (once per receipt) allocates
  // nothing. An unescaped key lies in the parser's string buffer, which
  // keeps it until the next walk.
  struct SeenKey {
    std::string_view text;
    const char* at = nullptr;  // the key's opening quote
  };
  static constexpr std::size_t kHashedFrom = 24;
  static std::vector<SeenKey>& seen_keys() {
    thread_local std::vector<SeenKey> stack;
    return stack;
  }

  class ObjectKeys {
   public:
    explicit ObjectKeys(TapeBuilder& builder) : builder_(builder), keys_(builder.seen_), base_(keys_.size()) {}
    ~ObjectKeys() { keys_.resize(base_); }
    ObjectKeys(const ObjectKeys&) = delete;
    ObjectKeys& operator=(const ObjectKeys&) = delete;

    void add(std::string_view text, const char* at) {
      if (hashed_) {
        if (auto [it, fresh] = hashed_->emplace(text, at); !fresh) builder_.duplicate_key(at, it->second);
        return;
      }
      const std::uint64_t bit = std::uint64_t{1} << (bit_of(text) & 63);
      if (bits_ & bit)
        for (std::size_t i = base_; i < keys_.size(); ++i)
          if (keys_[i].text == text) builder_.duplicate_key(at, keys_[i].at);
      bits_ |= bit;
      if (keys_.size() - base_ < kHashedFrom) {
        keys_.push_back({text, at});
        return;
      }
      hashed_ = std::make_unique<std::unordered_map<std::string_view, const char*>>();
      for (std::size_t i = base_; i < keys_.size(); ++i) hashed_->emplace(keys_[i].text, keys_[i].at);
      hashed_->emplace(text, at);
      keys_.resize(base_);
    }

   private:
    static std::uint32_t bit_of(std::string_view t) {
      if (t.empty()) return 0;
      return static_cast<std::uint32_t>(t.size()) + 7u * static_cast<unsigned char>(t.front()) +
             13u * static_cast<unsigned char>(t.back());
    }
    TapeBuilder& builder_;
    std::vector<SeenKey>& keys_;
    const std::size_t base_;
    std::uint64_t bits_ = 0;
    std::unique_ptr<std::unordered_map<std::string_view, const char*>> hashed_;
  };

  // The file offset of a place in the walked text.
  std::size_t file_offset(const char* at) const {
    const auto offset = static_cast<std::size_t>(at - input_begin_);
    if (!place_) return offset;
    return place_->lead + offset + (offset > place_->cut_at ? place_->cut_length : 0);
  }

  // "line 3, column 5 (byte offset 41)": lines and columns from 1, columns
  // in characters.
  std::string place_name(const char* at) const {
    const std::size_t offset = file_offset(at);
    const char* file = place_ ? place_->file : input_begin_;
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
      const auto c = static_cast<unsigned char>(file[i]);
      if (c == '\n') {
        ++line;
        column = 1;
      } else if ((c & 0xC0) != 0x80) {
        ++column;
      }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (byte offset " +
           std::to_string(offset) + ")";
  }

  [[noreturn]] void duplicate_key(const char* at, const char* first) const {
    // The key as the file spells it, so that it can be searched for.
    const char* end = at + 1;
    while (end < input_end_ && *end != '"') end += *end == '\\' ? 2 : 1;
    std::string spelled(at + 1, std::min(end, input_end_));
    constexpr std::size_t kShown = 80;
    if (spelled.size() > kShown) spelled = spelled.substr(0, kShown) + "...";
    fail("duplicate key \"" + spelled + "\" at " + place_name(at) + ", first given at " + place_name(first) +
         ": a key may stand only once in an object");
  }

  Document& doc_;
  const char* input_begin_;
  const char* input_end_;
  bool keep_;
  const Document::OnDemand* on_demand_;
  std::vector<std::uint32_t>* deferred_;
  std::vector<std::uint32_t>* counted_;
  bool in_named_object_ = false;
  int depth_;
  const TextPlace* place_ = nullptr;
  std::vector<SeenKey>& seen_ = seen_keys();
};

// How much of a text a parse builds: nothing (a check), everything, or
// everything but the arrays asked for on demand; those either after a walk
// that checks the whole text, or checked only as their elements are built.
enum class Mode { check, built, on_demand, on_demand_as_built };

// Reaches into a document for the parser adapter and the handles.
struct DocumentAccess {
  static const Document::Node& node(const Document* doc, std::uint32_t index) { return doc->nodes[index]; }
  static std::string_view text(const Document* doc, std::uint32_t index) { return doc->text_of(doc->nodes[index]); }

  // Parses `length` bytes at the start of `buffer`, which has kPadding more
  // bytes after them; the document takes the buffer over. `in_pieces`:
  // a large array built on demand may be parsed in pieces.
  static std::shared_ptr<const Document> parse_owned(std::shared_ptr<char> buffer, std::size_t length, Mode mode,
                                                     const std::optional<Document::OnDemand>& on_demand,
                                                     bool in_pieces = true, const TextPlace* place = nullptr);
  // The document of `buffer` without the array that `separators` mark
  // (offsets in the text after a byte-order mark of `bom` bytes), and the
  // array's elements parsed a piece at a time.
  static std::shared_ptr<const Document> parse_in_pieces(std::shared_ptr<char> buffer, std::size_t size,
                                                         std::size_t bom, std::vector<std::size_t> separators,
                                                         Mode mode, const Document::OnDemand& on_demand);
};

}  // namespace detail

namespace {

using detail::Mode;
using detail::TapeBuilder;

const auto& node_of(const Document* doc, std::uint32_t index) { return detail::DocumentAccess::node(doc, index); }

// Index just past the subtree of the value at `index`.
std::uint32_t next_of(const Document* doc, std::uint32_t index) {
  const auto& n = node_of(doc, index);
  return (n.kind == Kind::Array || n.kind == Kind::Object) ? n.offset_or_next : index + 1;
}

}  // namespace

namespace {

constexpr std::size_t kPadding = simdjson::SIMDJSON_PADDING;

// From this size on, a document's array built on demand is parsed in pieces
// of about kPieceBytes: the parser's index of a whole text takes as much
// memory as the text itself, one of a piece stays small and is reused.
constexpr std::size_t kPiecesFrom = std::size_t{1} << 20;
constexpr std::size_t kPieceBytes = std::size_t{4} << 20;

// Buffers from this size on are asked for in huge pages: every first touch
// of a 4 KiB page is a page fault, which on a virtual machine costs more
// than reading the page.
constexpr std::size_t kHugePagesFrom = std::size_t{8} << 20;

// `length` bytes for the text plus kPadding zero bytes after them, which the
// parser may read.
std::shared_ptr<char> padded_buffer(std::size_t length) {
  const std::size_t size = length + kPadding;
  if (size >= kHugePagesFrom)
    if (auto pages = platform::large_zeroed_buffer(size)) return pages;
  std::shared_ptr<char> buffer(new char[size], std::default_delete<char[]>());
  std::memset(buffer.get() + length, 0, kPadding);
  return buffer;
}

}  // namespace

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

struct Document::Pending {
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

// A direct-mapped cache of per-object member tables, by node index.
struct Document::KeyIndex {
  static constexpr std::size_t kEntries = 16;
  struct Entry {
    std::uint32_t object = kMaxIndex;
    std::uint32_t mask = 0;
    std::vector<std::uint32_t> slots;  // key node index + 1; 0 is empty
  };
  std::array<Entry, kEntries> entries;

  static std::uint32_t hash(std::string_view key) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : key) h = (h ^ c) * 16777619u;
    return h;
  }
};

Document::Document() = default;
Document::~Document() = default;

void Document::forget_key_index() {
  if (!key_index) return;
  for (auto& entry : key_index->entries) entry.object = kMaxIndex;
}

Value Document::member(std::uint32_t object, std::string_view key) const {
  if (!key_index) key_index = std::make_unique<KeyIndex>();
  auto& entry = key_index->entries[object % KeyIndex::kEntries];
  if (entry.object != object) {
    const auto& n = nodes[object];
    std::uint32_t size = 8;
    while (size < 2 * n.count) size *= 2;
    entry.slots.assign(size, 0);
    entry.mask = size - 1;
    entry.object = object;
    // A parsed object holds each key once (the reader refuses a second).
    for (std::uint32_t i = object + 1; i < n.offset_or_next; i = next_of(this, i + 1)) {
      const std::string_view text = text_of(nodes[i]);
      for (std::uint32_t h = KeyIndex::hash(text) & entry.mask;; h = (h + 1) & entry.mask) {
        std::uint32_t& slot = entry.slots[h];
        if (slot == 0 || text_of(nodes[slot - 1]) == text) {
          slot = i + 1;
          break;
        }
      }
    }
  }
  for (std::uint32_t h = KeyIndex::hash(key) & entry.mask;; h = (h + 1) & entry.mask) {
    const std::uint32_t slot = entry.slots[h];
    if (slot == 0) return {};
    if (text_of(nodes[slot - 1]) == key) return Value(this, slot);
  }
}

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

std::optional<std::string> not_a_regular_file(const std::string& path) {
  switch (platform::kind_of_target(path)) {
    case platform::Kind::missing: return std::nullopt;  // opening it names why
    case platform::Kind::file: return std::nullopt;
    case platform::Kind::folder: return "Is a directory";
    case platform::Kind::fifo: return "Is a FIFO (named pipe), not a regular file";
    case platform::Kind::socket: return "Is a socket, not a regular file";
    case platform::Kind::device: return "Is a device, not a regular file";
    default: return "Is not a regular file";
  }
}

namespace {

std::pair<std::shared_ptr<char>, std::size_t> read_padded_file(const std::string& path) {
  if (auto why = not_a_regular_file(path)) fail("cannot open " + path + ": " + *why);
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot open " + path + ": " + std::strerror(errno));
  in.seekg(0, std::ios::end);
  auto size = in.tellg();
  if (size < 0) fail("cannot read " + path);
  in.seekg(0, std::ios::beg);
  auto buffer = padded_buffer(static_cast<std::size_t>(size));
  if (!in.read(buffer.get(), size)) fail("cannot read " + path);
  return {std::move(buffer), static_cast<std::size_t>(size)};
}

}  // namespace

std::shared_ptr<const Document> Document::parse_file(const std::string& path, std::optional<OnDemand> on_demand,
                                                     Check check) {
  auto [buffer, size] = read_padded_file(path);
  return detail::DocumentAccess::parse_owned(std::move(buffer), size, mode_of(on_demand, check), on_demand);
}

void Document::check_file(const std::string& path, std::optional<OnDemand> lists) {
  auto [buffer, size] = read_padded_file(path);
  detail::DocumentAccess::parse_owned(std::move(buffer), size, Mode::check, lists);
}

Kind Value::kind() const { return doc_ ? node_of(doc_, index_).kind : Kind::Null; }

std::string_view Value::raw() const {
  if (!doc_) return {};
  const auto& n = node_of(doc_, index_);
  switch (n.kind) {
    case Kind::String:
    case Kind::Integer:
    case Kind::Float: return doc_->text_of(n);
    default: return {};
  }
}

std::size_t Value::size() const {
  if (!doc_) return 0;
  const auto& n = node_of(doc_, index_);
  return (n.kind == Kind::Array || n.kind == Kind::Object) ? n.count : 0;
}

Value Value::operator[](std::string_view key) const {
  if (!doc_ || node_of(doc_, index_).kind != Kind::Object) return {};
  // Small objects are quicker to scan than to index.
  if (node_of(doc_, index_).count >= kIndexedFrom) return doc_->member(index_, key);
  Value found;
  for (auto m : members())
    if (m.key == key) found = m.value;
  return found;
}

bool Value::contains(std::string_view key) const { return !(*this)[key].is_absent(); }

Value Value::get(std::string_view key, Value fallback) const {
  Value v = (*this)[key];
  return v.is_absent() ? fallback : v;
}

Value::Range<Value::ElementIterator> Value::elements() const {
  if (!doc_ || node_of(doc_, index_).kind != Kind::Array) return {};
  const auto& n = node_of(doc_, index_);
  return {ElementIterator(doc_, index_ + 1), ElementIterator(doc_, n.offset_or_next)};
}

Value::Range<Value::MemberIterator> Value::members() const {
  if (!doc_ || node_of(doc_, index_).kind != Kind::Object) return {};
  const auto& n = node_of(doc_, index_);
  return {MemberIterator(doc_, index_ + 1), MemberIterator(doc_, n.offset_or_next)};
}

void Value::for_each_element(const std::function<void(Value)>& visit, unsigned threads) const {
  if (!doc_ || node_of(doc_, index_).kind != Kind::Array) return;
  if (doc_->pending) {
    const auto& arrays = doc_->pending->arrays;
    auto at = std::find(arrays.begin(), arrays.end(), index_);
    if (at != arrays.end()) {
      const auto ordinal = static_cast<std::size_t>(at - arrays.begin());
      if (threads > 1) doc_->pending->walk_elements_ahead(ordinal, *doc_, visit);
      else doc_->pending->walk_elements(ordinal, *doc_, &visit);
      return;
    }
  }
  for (Value element : elements()) visit(element);
}

std::size_t Value::elements_to_visit() const {
  if (!doc_ || node_of(doc_, index_).kind != Kind::Array) return 0;
  if (doc_->pending) {
    const auto& arrays = doc_->pending->arrays;
    auto at = std::find(arrays.begin(), arrays.end(), index_);
    const auto ordinal = static_cast<std::size_t>(at - arrays.begin());
    if (at != arrays.end()) return ordinal < doc_->pending->counts.size() ? doc_->pending->counts[ordinal] : 0;
  }
  return size();
}

void Document::check_rest() const {
  if (!pending) return;
  for (std::size_t ordinal = 0; ordinal < pending->arrays.size(); ++ordinal)
    if (!pending->checked[ordinal]) pending->walk_elements(ordinal, *this, nullptr);
}

Value::ElementIterator& Value::ElementIterator::operator++() {
  index_ = next_of(doc_, index_);
  return *this;
}

Value::Member Value::MemberIterator::operator*() const {
  return {detail::DocumentAccess::text(doc_, index_), Value(doc_, index_ + 1)};
}

Value::MemberIterator& Value::MemberIterator::operator++() {
  index_ = next_of(doc_, index_ + 1);
  return *this;
}

namespace {
std::deque<std::shared_ptr<const Document>>& literal_store() {
  static std::deque<std::shared_ptr<const Document>> store;
  return store;
}
Value keep(std::shared_ptr<Document> doc) {
  literal_store().push_back(doc);
  return doc->root();
}
}  // namespace

Value literal_text(std::string_view text) {
  auto doc = std::make_shared<Document>();
  doc->arena.assign(text);
  doc->nodes.push_back({Kind::String, true, static_cast<std::uint32_t>(text.size()), 0});
  return keep(doc);
}

Value literal_number(std::string_view json_number) {
  auto doc = std::make_shared<Document>();
  doc->arena.assign(json_number);
  doc->nodes.push_back({classify_number(json_number), true, static_cast<std::uint32_t>(json_number.size()), 0});
  return keep(doc);
}

}  // namespace pc
