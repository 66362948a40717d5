// Builds a document's flat nodes from the parser's walk, or only checks the
// text the same way: the one place that turns parser events into nodes, and
// that names a duplicate key with its place in the file.
#pragma once

#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "json/reader_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pc::detail {

namespace od = simdjson::ondemand;

static_assert(kPadding >= simdjson::SIMDJSON_PADDING);

[[noreturn]] inline void fail(simdjson::error_code code) {
  // Running out of memory says nothing about the file.
  if (code == simdjson::MEMALLOC) throw std::bad_alloc();
  fail(simdjson::error_message(code));
}

inline std::string_view token_text(std::string_view t) { return t; }

inline std::string_view trim_token(std::string_view t) {
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r'))
    t.remove_suffix(1);
  return t;
}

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
  // Keys are short, so an inline search beats two library calls.
  template <class Unescape>
  std::string_view key_at(const char* begin, Unescape&& unescape) {
    const char* p = quote_or_backslash(begin);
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

  // The first '"' or '\\' from `p` on, or the end of the text. Sixteen
  // bytes at a time where the processor can: the walked text is followed
  // by the parser's padding, so a block that starts inside it may read past
  // its end, and a hit there counts as none.
  const char* quote_or_backslash(const char* p) const {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\');
    for (; p < input_end_; p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const auto hits = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash))));
      if (hits) return std::min(p + std::countr_zero(hits), input_end_);
    }
    return input_end_;
#else
    while (p < input_end_ && *p != '"' && *p != '\\') ++p;
    return p;
#endif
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

  // Handles are taken by reference and a member is used where the parser
  // built it: a copied handle is stored and reloaded in pieces, which
  // stalled the walk on every member.
  void value(od::value& v) {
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
    for (auto result : obj) {
      if (auto e = result.error()) fail(e);
      od::field& field = result.value_unsafe();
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
  bool defer_if_array(od::value& v) {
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
  bool count_if_array(od::value& v) {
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
    std::size_t line = 1, column = 1;
    auto count = [&](const char* text, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
          ++line;
          column = 1;
        } else if ((c & 0xC0) != 0x80) {
          ++column;
        }
      }
    };
    if (place_ && place_->file) {
      // The file is not held whole: read up to the place, a block at a time.
      std::string block(std::size_t{1} << 16, '\0');
      for (std::size_t from = 0; from < offset; from += block.size()) {
        const std::size_t n = std::min(block.size(), offset - from);
        place_->file->read(from, block.data(), n);
        count(block.data(), n);
      }
    } else {
      count(input_begin_, offset);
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

}  // namespace pc::detail
