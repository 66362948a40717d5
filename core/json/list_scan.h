// The plain scan that finds where the elements of the one large array of a
// closing begin and end, so that the parser's index needs to cover only a
// piece of them at a time. It knows strings and their escapes and checks
// nothing else: the parser checks each piece afterwards.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace pc::detail {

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

}  // namespace pc::detail
