// The scan of list_scan.h: a state machine over the bytes fed, which skips
// the inside of strings with memchr and everything but brackets, commas and
// quotes elsewhere, so it costs little beside the parser's own walk.
#include "json/list_scan.h"

#include <array>
#include <cstring>

namespace pc::detail {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The bytes the scan must look at where nothing else needs its attention.
constexpr std::array<bool, 256> stops() {
  std::array<bool, 256> t{};
  for (unsigned char c : std::string_view("\"{}[],")) t[c] = true;
  return t;
}
constexpr std::array<bool, 256> kStops = stops();

}  // namespace

ListScan::ListScan(std::string_view object_key, std::string_view array_key, std::size_t piece_bytes)
    : object_key_(object_key), array_key_(array_key), piece_bytes_(piece_bytes) {}

bool ListScan::feed(const char* p, std::size_t n) {
  if (failed_) return false;
  const std::size_t base = offset_;
  const Phase phase_at_start = phase_;
  std::size_t i = 0;
  while (i < n) {
    if (in_string_) {
      i += string_bytes(p + i, n - i);
      if (failed_) return false;
      continue;
    }
    const bool attention = !started_ || ended_ || need_element_ || await_ != Await::nothing;
    if (!attention) {
      while (i < n && !kStops[static_cast<unsigned char>(p[i])]) ++i;
      if (i == n) break;
    }
    if (!structural(p[i], base + i)) return false;
    ++i;
  }
  offset_ += n;
  if (phase_at_start == Phase::before) before.append(p, phase_ == Phase::before ? n : open + 1 - base);
  if (phase_ == Phase::after) {
    const std::size_t from = phase_at_start == Phase::after ? 0 : close - base;
    after.append(p + from, n - from);
  }
  return true;
}

// The bytes of a string up to and with its closing quote, or all `n`.
std::size_t ListScan::string_bytes(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (;;) {
    const void* hit = std::memchr(p + i, '"', n - i);
    if (!hit) {
      std::size_t run = 0;
      while (run < n - i && p[n - 1 - run] == '\\') ++run;
      backslashes_ = run == n - i ? backslashes_ + run : run;
      if (capturing_) key_.append(p, n);
      return n;
    }
    const auto k = static_cast<std::size_t>(static_cast<const char*>(hit) - p);
    std::size_t run = 0;
    while (run < k - i && p[k - 1 - run] == '\\') ++run;
    if (run == k - i) run += backslashes_;
    backslashes_ = 0;
    if (run % 2 == 0) {
      in_string_ = false;
      if (capturing_) {
        key_.append(p, k);
        capturing_ = false;
        key_done();
      }
      return k + 1;
    }
    i = k + 1;
  }
}

bool ListScan::key_done() {
  if (key_.find('\\') != std::string::npos) return give_up();
  if (depth_ == 1 && key_ == object_key_) {
    if (++objects_ > 1) return give_up();
    await_ = Await::object;
  } else if (depth_ == 2 && in_named_ && key_ == array_key_) {
    if (++arrays_ > 1) return give_up();
    await_ = Await::array;
  }
  return true;
}

bool ListScan::structural(char c, std::size_t at) {
  if (blank(c)) return true;
  if (ended_) return give_up();  // content after the document
  if (!started_) {
    if (c != '{') return give_up();
    started_ = true;
  }
  bool opens_named = false, opens_list = false;
  if (await_ != Await::nothing) {
    if (c == ':') return true;
    opens_named = await_ == Await::object;
    opens_list = await_ == Await::array;
    await_ = Await::nothing;
    if (c != (opens_named ? '{' : '[')) return give_up();
  }
  if (need_element_) {
    if (c == ',' || c == ']') return give_up();  // an element is missing
    need_element_ = false;
  }
  const bool walked = depth_ == 1 || (depth_ == 2 && in_named_);
  switch (c) {
    case '"':
      in_string_ = true;
      backslashes_ = 0;
      capturing_ = expect_key_ && walked;
      if (capturing_) key_.clear();
      expect_key_ = false;
      break;
    case '{':
      ++depth_;
      if (opens_named) in_named_ = true;
      expect_key_ = depth_ == 1 || (depth_ == 2 && in_named_);
      break;
    case '[':
      ++depth_;
      expect_key_ = false;
      if (opens_list) {
        phase_ = Phase::inside;
        open = piece_from_ = last_separator_ = at;
        need_element_ = true;
      }
      break;
    case '}':
    case ']':
      if (c == ']' && depth_ == 3 && phase_ == Phase::inside) {
        separator(at);
        pieces.push_back({piece_from_, at, piece_elements_});
        close = at;
        phase_ = Phase::after;
      }
      if (--depth_ < 0) return give_up();
      if (depth_ <= 1) in_named_ = false;
      if (depth_ == 0) ended_ = true;
      expect_key_ = false;
      break;
    case ',':
      expect_key_ = walked;
      if (depth_ == 3 && phase_ == Phase::inside) {
        separator(at);
        need_element_ = true;
      }
      break;
    default: break;
  }
  return true;
}

void ListScan::separator(std::size_t at) {
  if (at - piece_from_ > piece_bytes_ && last_separator_ != piece_from_) {
    pieces.push_back({piece_from_, last_separator_, piece_elements_});
    piece_from_ = last_separator_;
    piece_elements_ = 0;
  }
  last_separator_ = at;
  ++piece_elements_;
  ++elements;
}

bool ListScan::finish() {
  return !failed_ && ended_ && !in_string_ && phase_ == Phase::after && objects_ == 1 && arrays_ == 1;
}

}  // namespace pc::detail
