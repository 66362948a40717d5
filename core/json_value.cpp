/*
 * Parses JSON into a flat array of nodes and reads values back out of it. The bytes are padded for
 * simdjson, TapeBuilder walks the parsed text once and appends a node for each key, scalar and
 * container in document order, and the Document then takes the buffer over. Nodes refer to text by
 * offset, either into that buffer or into an arena for unescaped strings and literals. A
 * container's node holds the index just past its last descendant, which lets iteration skip whole
 * subtrees. A Value only points at a Document and a node index, so the Document must outlive it.
 */
#include "json_value.h"

#include <simdjson.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <utility>

namespace pc {

namespace od = simdjson::ondemand;

namespace {

// Node indexes, offsets and lengths are stored in 32 bits, so sizes are compared with this limit
// before they are narrowed.
constexpr std::uint32_t kMaxIndex = std::numeric_limits<std::uint32_t>::max();

[[noreturn]] void fail(const std::string& what) { throw JsonError(what); }

[[noreturn]] void fail(simdjson::error_code code) { fail(simdjson::error_message(code)); }

std::string_view token_text(std::string_view t) { return t; }

// The raw token of a number runs up to the next token, so in "12 ," it includes the space, which
// classify_number would reject.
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
  // After a leading zero no further digit is taken, so "012" stops at the 1 and fails the final
  // check that the whole text was used.
  if (t[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  // A point or an exponent makes a Float even when the value is whole: 5.0 and 1e2 are Floats, 100
  // is an Integer.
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

class TapeBuilder {
 public:
  // With `keep` false the builder only checks the text: it walks and
  // validates exactly as when building, but stores no node and no text.
  TapeBuilder(Document& doc, const char* input_begin, std::size_t input_length, bool keep)
      : doc_(doc), input_begin_(input_begin), input_end_(input_begin + input_length), keep_(keep) {}

  // Hands out an index, not a reference, because later pushes may move the vector. When only
  // checking it returns 0, which close then ignores.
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
    // The text must lie inside the input buffer. The offset counts from the first byte of that
    // buffer, a byte order mark included, because the Document keeps the buffer whole.
    return push_node(kind, false, static_cast<std::size_t>(text.data() - input_begin_), text.size());
  }

  // A text that had to be unescaped.
  std::uint32_t push_copy(Kind kind, std::string_view text) {
    if (!keep_) return 0;
    if (doc_.arena.size() + text.size() >= kMaxIndex) fail("document too large");
    auto offset = doc_.arena.size();
    // The unescaped text lives in the parser's own string buffer, which is gone once parse_owned
    // leaves its parsing block, so it is copied. An offset is kept since the arena may move as it
    // grows.
    doc_.arena.append(text);
    return push_node(kind, true, offset, text.size());
  }

  // The contents of a string whose opening quote is just before `begin`:
  // taken from the input when it holds no escape, else unescaped by `unescape`.
  template <class Unescape>
  void string_at(const char* begin, Unescape&& unescape) {
    // Finds the first quote, then looks for a backslash before it. Without one, that quote ends
    // the string and the input can be used directly. In a\"b" the first quote follows a backslash,
    // so the slower unescaping path decides where the string ends.
    const void* quote = std::memchr(begin, '"', static_cast<std::size_t>(input_end_ - begin));
    const void* backslash = quote ? std::memchr(begin, '\\', static_cast<std::size_t>(static_cast<const char*>(quote) - begin)) : nullptr;
    if (quote && !backslash) {
      push_input(Kind::String, std::string_view(begin, static_cast<std::size_t>(static_cast<const char*>(quote) - begin)));
      return;
    }
    std::string_view s;
    if (auto e = unescape().get(s)) fail(e);
    push_copy(Kind::String, s);
  }

  void close(std::uint32_t index, std::uint32_t count) {
    if (!keep_) return;
    // Filled in after the children, when their number is known. [1,[2]] gives nodes 0 Array, 1
    // Integer, 2 Array, 3 Integer; closing node 2 stores count 1 and next index 4, closing node 0
    // stores count 2 and also 4.
    doc_.nodes[index].count = count;
    doc_.nodes[index].offset_or_next = static_cast<std::uint32_t>(doc_.nodes.size());
  }

  template <class V>
  void scalar(V& v, od::json_type type) {
    switch (type) {
      case od::json_type::string: {
        std::string_view token = token_text(v.raw_json_token());
        string_at(token.data() + 1, [&] { return v.get_string(); });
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
        // Both a parser error and a false answer end the parse, so a misspelt null never becomes a
        // Null node.
        if (auto e = v.is_null().get(n)) fail(e);
        if (!n) fail("invalid literal");
        push(Kind::Null);
        return;
      }
      default:
        fail("unexpected value");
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
    // Counts the open containers, this one included. value() refuses to enter another while 512
    // are open, which also bounds the recursion of this builder.
    ++depth_;
    auto index = push(Kind::Object);
    std::uint32_t count = 0;
    for (auto field : obj) {
      if (auto e = field.error()) fail(e);
      // The key becomes a String node right before its value: {"a":1} gives Object, String,
      // Integer. count therefore goes up once per member, not once per node.
      string_at(field.key().raw(), [&] { return field.unescaped_key(); });
      value(field.value());
      ++count;
    }
    close(index, count);
    --depth_;
  }

  void array(od::array& arr) {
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
    // The walk has used up the value by now, so a location that can still be read means there are
    // tokens left, as in "{} 1".
    if (d.current_location().get(rest) == simdjson::SUCCESS) fail("trailing content after the JSON value");
  }

 private:
  static constexpr int kMaxDepth = 512;
  Document& doc_;
  const char* input_begin_;
  const char* input_end_;
  bool keep_;
  int depth_ = 0;
};

const Document::Node& node_of(const Document* doc, std::uint32_t index) { return doc->nodes[index]; }

// Index just past the subtree of the value at `index`.
std::uint32_t next_of(const Document* doc, std::uint32_t index) {
  const auto& n = doc->nodes[index];
  // A container is passed in one step whatever its size; a scalar or a key takes up exactly one
  // node.
  return (n.kind == Kind::Array || n.kind == Kind::Object) ? n.offset_or_next : index + 1;
}

}  // namespace

namespace {

constexpr std::size_t kPadding = simdjson::SIMDJSON_PADDING;

// Parses `length` bytes at the start of `buffer`, which has kPadding more
// bytes after them; the document takes the buffer over.
std::shared_ptr<const Document> parse_owned(std::unique_ptr<char[]> buffer, std::size_t length, bool keep = true) {
  const char* data = buffer.get();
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
    std::string wrapped = "[" + std::string(data, length) + "]";
    // The wrapped text starts with a bracket, so the nested parse cannot take this branch again.
    // The cast is allowed because the Document was created non-const below and nobody else holds
    // it yet.
    auto doc = std::const_pointer_cast<Document>(Document::parse(wrapped));
    // "1,2" becomes [1,2] with count 2 and is refused here, though the array itself is valid.
    if (doc->nodes.empty() || doc->nodes[0].count != 1) fail("trailing content after the JSON value");
    // Node 0 is the array added above and node 1 is the scalar, so the root skips the wrapper.
    doc->root_index = 1;
    return doc;
  }
  auto doc = std::make_shared<Document>();
  // Every value takes at least about four input bytes, so this never needs
  // to grow (a copy of the whole array). Only pages that are written cost
  // memory, so reserving more than a closing uses is cheap.
  if (keep) doc->nodes.reserve(length / 4 + 16);
  {
    od::parser parser;
    od::document d;
    if (auto e = parser.iterate(data, length, length + kPadding).get(d)) fail(e);
    TapeBuilder(*doc, buffer.get(), static_cast<std::size_t>(data - buffer.get()) + length, keep).document(d);
  }
  // Moving the pointer leaves the bytes where they are, so the stored offsets still hold. When
  // only checking, the buffer is freed on return and no nodes refer to it.
  if (keep) doc->input = std::move(buffer);
  return doc;
}

std::unique_ptr<char[]> padded_buffer(std::size_t length) {
  // simdjson may read past the end of the text, so the extra bytes must exist. Only they are
  // zeroed, since the caller overwrites the rest.
  auto buffer = std::make_unique_for_overwrite<char[]>(length + kPadding);
  std::memset(buffer.get() + length, 0, kPadding);
  return buffer;
}

}  // namespace

// Works on a copy, so the caller's text may go away as soon as this returns.
std::shared_ptr<const Document> Document::parse(std::string_view json) {
  auto buffer = padded_buffer(json.size());
  std::memcpy(buffer.get(), json.data(), json.size());
  return parse_owned(std::move(buffer), json.size());
}

namespace {

std::pair<std::unique_ptr<char[]>, std::size_t> read_padded_file(const std::string& path) {
  std::error_code ec;
  // On some systems a directory opens as a stream and only the read fails, so it is caught here
  // with a clear message. An error of this test itself is ignored and left to the open below.
  if (std::filesystem::is_directory(path, ec)) fail("cannot open " + path + ": Is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot open " + path + ": " + std::strerror(errno));
  in.seekg(0, std::ios::end);
  auto size = in.tellg();
  if (size < 0) fail("cannot read " + path);
  in.seekg(0, std::ios::beg);
  auto buffer = padded_buffer(static_cast<std::size_t>(size));
  // Fails when fewer bytes arrive than were measured, for example when the file shrank in between.
  if (!in.read(buffer.get(), size)) fail("cannot read " + path);
  return {std::move(buffer), static_cast<std::size_t>(size)};
}

}  // namespace

std::shared_ptr<const Document> Document::parse_file(const std::string& path) {
  auto [buffer, size] = read_padded_file(path);
  return parse_owned(std::move(buffer), size);
}

// Returns normally when the file is readable JSON and throws otherwise; the parse result is
// dropped.
void Document::check_file(const std::string& path) {
  auto [buffer, size] = read_padded_file(path);
  parse_owned(std::move(buffer), size, false);
}

// A Value without a Document, such as the result of a failed lookup, reads as Null.
Kind Value::kind() const { return doc_ ? node_of(doc_, index_).kind : Kind::Null; }

std::string_view Value::raw() const {
  if (!doc_) return {};
  const auto& n = node_of(doc_, index_);
  switch (n.kind) {
    case Kind::String:
    case Kind::Integer:
    case Kind::Float:
      return doc_->text_of(n);
    default:
      return {};
  }
}

std::size_t Value::size() const {
  if (!doc_) return 0;
  const auto& n = node_of(doc_, index_);
  return (n.kind == Kind::Array || n.kind == Kind::Object) ? n.count : 0;
}

Value Value::operator[](std::string_view key) const {
  if (!doc_ || node_of(doc_, index_).kind != Kind::Object) return {};
  Value found;
  // No early exit, so the last of several equal keys wins: {"a":1,"a":2} gives 2 for "a". Each
  // lookup walks all members, so fetch a value once when it is needed repeatedly.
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
  // The children start right after the container's node. An empty array at index 5 has next index
  // 6, so both ends are 6 and the loop does not run.
  return {ElementIterator(doc_, index_ + 1), ElementIterator(doc_, n.offset_or_next)};
}

Value::Range<Value::MemberIterator> Value::members() const {
  if (!doc_ || node_of(doc_, index_).kind != Kind::Object) return {};
  const auto& n = node_of(doc_, index_);
  return {MemberIterator(doc_, index_ + 1), MemberIterator(doc_, n.offset_or_next)};
}

Value::ElementIterator& Value::ElementIterator::operator++() {
  index_ = next_of(doc_, index_);
  return *this;
}

Value::Member Value::MemberIterator::operator*() const {
  return {doc_->text_of(node_of(doc_, index_)), Value(doc_, index_ + 1)};
}

Value::MemberIterator& Value::MemberIterator::operator++() {
  // Starts from the value at index_ + 1, so the key and the whole subtree of its value are skipped
  // together.
  index_ = next_of(doc_, index_ + 1);
  return *this;
}

namespace {
std::deque<std::shared_ptr<const Document>>& literal_store() {
  // Values do not own their Document, so literals are held here until the program ends. Every call
  // adds an entry that is not removed, so create a literal once and reuse it.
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
  // The text is stored as given, without unescaping, and copied so that the caller's memory need
  // not last.
  doc->arena.assign(text);
  doc->nodes.push_back({Kind::String, true, static_cast<std::uint32_t>(text.size()), 0});
  return keep(doc);
}

Value literal_number(std::string_view json_number) {
  auto doc = std::make_shared<Document>();
  doc->arena.assign(json_number);
  // Text that breaks the JSON number grammar throws here, before the Document reaches the store.
  doc->nodes.push_back({classify_number(json_number), true, static_cast<std::uint32_t>(json_number.size()), 0});
  return keep(doc);
}

}  // namespace pc
