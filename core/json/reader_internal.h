// What the units of the JSON reader share and nothing outside it uses: the
// error helpers, the document's nodes reached from outside the class, and
// the kinds of parse. The reader is split by concern (scan, input file, tape
// builder, values, pending pieces, parse paths); this header is their seam.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json_value.h"

namespace pc::detail {

constexpr std::uint32_t kMaxIndex = std::numeric_limits<std::uint32_t>::max();

// The parser may read this many bytes past the end of a text (checked
// against the parser's own figure where it is included).
constexpr std::size_t kPadding = 64;

[[noreturn]] inline void fail(const std::string& what) { throw JsonError(what); }

// JSON number grammar; the On-Demand front end hands numbers over unchecked.
// Returns the kind (Integer or Float) or throws.
Kind classify_number(std::string_view t);

// A text read a piece at a time: a file, or one held in memory.
class TextSource {
 public:
  virtual ~TextSource() = default;
  virtual std::size_t size() const = 0;
  // Copies `length` bytes from `offset` to `dest`; throws JsonError when
  // they cannot be read.
  virtual void read(std::size_t offset, char* dest, std::size_t length) const = 0;
};

// A text held in memory as a source.
class MemoryText final : public TextSource {
 public:
  MemoryText(std::shared_ptr<const char> text, std::size_t size) : text_(std::move(text)), size_(size) {}
  std::size_t size() const override { return size_; }
  void read(std::size_t offset, char* dest, std::size_t length) const override {
    std::memcpy(dest, text_.get() + offset, length);
  }

 private:
  std::shared_ptr<const char> text_;
  std::size_t size_;
};

// Where the walked text lies in the file it was read from, for naming a
// place in it. The document beside an array read in pieces is a copy
// without the array's elements: its offsets past the array's "[" (at
// `cut_at`) stand `cut_length` bytes further on in the file, all of them
// `lead` bytes (a byte-order mark) further on. An element of such an array
// is walked in a piece of the file read on its own, which starts `lead`
// bytes into the file.
struct TextPlace {
  const TextSource* file = nullptr;
  std::size_t lead = 0;
  std::size_t cut_at = std::string_view::npos;
  std::size_t cut_length = 0;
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
  // bytes after them; the document takes the buffer over.
  static std::shared_ptr<const Document> parse_owned(std::shared_ptr<char> buffer, std::size_t length, Mode mode,
                                                     const std::optional<Document::OnDemand>& on_demand,
                                                     const TextPlace* place = nullptr);
  // The document of `source` without the large array that `on_demand`
  // names, and the array's elements read and parsed a piece at a time, or
  // nothing when the text is small or not laid out plainly enough for it
  // (then it is parsed whole).
  static std::shared_ptr<const Document> parse_streamed(std::shared_ptr<const TextSource> source, Mode mode,
                                                        const std::optional<Document::OnDemand>& on_demand);
};

}  // namespace pc::detail

namespace pc {

// A direct-mapped cache of per-object member tables, by node index.
struct Document::KeyIndex {
  static constexpr std::size_t kEntries = 16;
  struct Entry {
    std::uint32_t object = detail::kMaxIndex;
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

}  // namespace pc

namespace pc::detail {

inline const auto& node_of(const Document* doc, std::uint32_t index) { return DocumentAccess::node(doc, index); }

// Index just past the subtree of the value at `index`.
inline std::uint32_t next_of(const Document* doc, std::uint32_t index) {
  const auto& n = node_of(doc, index);
  return (n.kind == Kind::Array || n.kind == Kind::Object) ? n.offset_or_next : index + 1;
}

}  // namespace pc::detail
