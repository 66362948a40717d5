// The scan of list_scan.h: a state machine over the bytes fed, which skips
// the inside of strings with memchr and everything but brackets, commas and
// quotes elsewhere. Inside the array's elements, where only nesting matters,
// it takes 64 bytes at a time instead (see skip_inside): a closing's strings
// are short, and a step of the state machine per string cost more than the
// parser's own first pass over the same bytes.
#include "json/list_scan.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// One bit per byte of a block of 64.
struct BlockMarks {
  std::uint64_t quotes = 0, backslashes = 0, opens = 0, closes = 0, commas = 0;
};

BlockMarks marks_of(const char* b) {
  BlockMarks m;
#if defined(__SSE2__)
  // "[" and "]" differ from "{" and "}" only in the bit 0x20.
  const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), comma = _mm_set1_epi8(',');
  const __m128i case_bit = _mm_set1_epi8(0x20), open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}');
  auto bits = [](__m128i eq, int at) {
    return static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(eq))) << at;
  };
  for (int at = 0; at < 64; at += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
    const __m128i folded = _mm_or_si128(v, case_bit);
    m.quotes |= bits(_mm_cmpeq_epi8(v, quote), at);
    m.backslashes |= bits(_mm_cmpeq_epi8(v, backslash), at);
    m.commas |= bits(_mm_cmpeq_epi8(v, comma), at);
    m.opens |= bits(_mm_cmpeq_epi8(folded, open), at);
    m.closes |= bits(_mm_cmpeq_epi8(folded, close), at);
  }
#else
  for (int at = 0; at < 64; ++at) {
    const char c = b[at];
    const std::uint64_t bit = std::uint64_t{1} << at;
    if (c == '"') m.quotes |= bit;
    if (c == '\\') m.backslashes |= bit;
    if (c == ',') m.commas |= bit;
    if (c == '{' || c == '[') m.opens |= bit;
    if (c == '}' || c == ']') m.closes |= bit;
  }
#endif
  return m;
}

// Bit k set where an odd number of bits 0..k are set: with the quotes of a
// block without escapes, the bytes inside strings and their opening quotes.
std::uint64_t prefix_xor(std::uint64_t x) {
  for (int shift = 1; shift < 64; shift *= 2) x ^= x << shift;
  return x;
}

}  // namespace

ListScan::ListScan(std::string_view object_key, std::string_view array_key, std::size_t piece_bytes)
    : object_key_(object_key), array_key_(array_key), piece_bytes_(piece_bytes) {}

bool ListScan::feed(const char* p, std::size_t n) {
  if (failed_) return false;
  const std::size_t base = offset_;
  const Phase phase_at_start = phase_;
  std::size_t i = 0;
  std::size_t blocks_from = 0;  // where skip_inside may take over again
  while (i < n) {
    if (in_string_) {
      i += string_bytes(p + i, n - i);
      if (failed_) return false;
      continue;
    }
    const bool attention = !started_ || ended_ || need_element_ || await_ != Await::nothing;
    if (!attention) {
      if (phase_ == Phase::inside && depth_ >= 3 && i >= blocks_from) {
        i = skip_inside(p, i, n, blocks_from);
        if (in_string_) continue;
      }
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

// Inside an element nothing but nesting counts until it is back at the
// array's level: the state machine is needed again only at a comma or a
// closing bracket there (a separator, the array's end, or a fault it must
// see as it would byte by byte). So whole blocks of 64 bytes are taken at
// once: with no backslash in a block every quote opens or closes a string,
// the bytes inside strings follow from the quotes alone, and only the
// brackets and commas outside them are looked at one by one. A block with
// a backslash is left to the state machine, which knows escapes; so is the
// chunk's last part block. Gives where the state machine goes on, with
// `in_string_` set as it is there; `blocks_from` is set past a block left.
std::size_t ListScan::skip_inside(const char* p, std::size_t i, std::size_t n, std::size_t& blocks_from) {
  std::uint64_t in_string = 0;  // all ones while a string runs on from the block before
  for (; n - i >= 64; i += 64) {
    const BlockMarks m = marks_of(p + i);
    if (m.backslashes) {
      blocks_from = i + 64;
      break;
    }
    const std::uint64_t strings = prefix_xor(m.quotes) ^ in_string;
    for (std::uint64_t todo = (m.opens | m.closes | m.commas) & ~strings; todo; todo &= todo - 1) {
      const int k = std::countr_zero(todo);
      const std::uint64_t bit = std::uint64_t{1} << k;
      if (m.opens & bit) {
        ++depth_;
      } else if (depth_ > 3) {  // within an element
        if (m.closes & bit) --depth_;
      } else {
        return i + static_cast<std::size_t>(k);
      }
    }
    in_string = strings >> 63 ? ~std::uint64_t{0} : 0;
  }
  in_string_ = in_string != 0;
  backslashes_ = 0;
  return i;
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
