// Chooses the JSON parser under the converter: reads one closing document with
// each candidate and prints what it cost. Run one mode per process, so that
// /usr/bin/time -v reports the peak memory of that mode alone.
//
//   g++ -O2 -std=c++20 -o parse_compare bench/parse_compare.cpp -lsimdjson
//   ./parse_compare MODE FILE [REPEAT]
//                      MODE: load | walk | tape-simd | tape-simd-v | tape-sax | dom-ordered
//                      REPEAT: further parses in the same process, reusing
//                      its buffers; the best of them is printed as warm_ms
//   ./parse_compare probe          edge cases: UTF-8, big numbers, duplicate
//                                  keys, nesting depth, malformed tokens
//
// bench/parse_compare.sh builds it, makes the input files and prints a table.
//
// Whole numbers must reach the output with every digit, however large, and a
// fraction becomes a double only where a field asks for one; so no mode
// converts numbers, each keeps the number's source text. The two tape modes
// build the same compact tree and print the same checksum when they agree.

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace od = simdjson::ondemand;

#define STRINGIFY_(x) #x
#define STRINGIFY(x) STRINGIFY_(x)

namespace {

// ---------------------------------------------------------------- the tape --
// One 16-byte node per value, plus one per object key. Containers hold their
// child count in len and the index just past their subtree in next, so a
// reader can skip a subtree in O(1). Text (keys, strings, number texts) lives
// in one arena; off/len point into it.
enum class Kind : uint8_t { Null, False, True, Number, String, Key, Array, Object };

struct Node {
  Kind kind;
  uint8_t spare[3];
  uint32_t len;
  uint32_t next;
  uint32_t off;
};
static_assert(sizeof(Node) == 16);

struct Tape {
  std::vector<Node> nodes;
  std::string arena;

  // Unescaped text is never longer than its source, so the arena fits in
  // the file size. Closings need one node per 9 to 10 bytes; reserving one
  // per 8 bytes avoids the copy (and the doubled peak) of vector growth.
  // Pages reserved but never written cost no resident memory.
  void reserve_for(size_t file_bytes) {
    arena.reserve(file_bytes);
    nodes.reserve(file_bytes / 8 + 16);
  }

  uint32_t open(Kind k) {
    nodes.push_back(Node{k, {}, 0, 0, 0});
    return static_cast<uint32_t>(nodes.size() - 1);
  }
  void close(uint32_t at, uint32_t count) {
    nodes[at].len = count;
    nodes[at].next = static_cast<uint32_t>(nodes.size());
  }
  void leaf(Kind k) {
    auto n = static_cast<uint32_t>(nodes.size());
    nodes.push_back(Node{k, {}, 0, n + 1, 0});
  }
  void text(Kind k, std::string_view s) {
    auto n = static_cast<uint32_t>(nodes.size());
    nodes.push_back(Node{k, {}, static_cast<uint32_t>(s.size()), n + 1, static_cast<uint32_t>(arena.size())});
    arena.append(s);
  }
  uint64_t checksum() const {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    for (const Node& n : nodes) {
      mix(static_cast<uint64_t>(n.kind));
      mix(n.len);
      mix(n.next);
    }
    for (unsigned char c : arena) mix(c);
    return h;
  }
};

// JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
// The on-demand reader hands out a number's raw token without checking it.
bool valid_number(std::string_view s) {
  size_t i = 0, n = s.size();
  auto digits = [&] {
    size_t b = i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    return i > b;
  };
  if (i < n && s[i] == '-') ++i;
  if (i < n && s[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < n && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == n;
}

std::string_view trim_token(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// ------------------------------------------------------- simdjson on-demand --
// The visitors recurse, so they bound the depth themselves: the on-demand
// parser does not stop a deeply nested document before the walk reaches it
// (see the probe), and a hostile file must not overflow the stack.
constexpr unsigned kMaxDepth = 1024;

struct Counts {
  uint64_t values = 0;
  uint64_t text_bytes = 0;
};

#define TRY(expr)                        \
  do {                                   \
    if (auto e_ = (expr); e_) return e_; \
  } while (0)

// Visits every value; keys and strings are unescaped, literals checked, and
// numbers taken as raw text. Builds nothing.
simdjson::error_code walk(od::value v, Counts& c, unsigned depth = 0) {
  if (depth > kMaxDepth) return simdjson::DEPTH_ERROR;
  od::json_type t;
  TRY(v.type().get(t));
  ++c.values;
  switch (t) {
    case od::json_type::object: {
      od::object o;
      TRY(v.get_object().get(o));
      for (auto fr : o) {
        od::field f;
        TRY(std::move(fr).get(f));
        std::string_view k;
        TRY(f.unescaped_key().get(k));
        c.text_bytes += k.size();
        TRY(walk(f.value(), c, depth + 1));
      }
      return simdjson::SUCCESS;
    }
    case od::json_type::array: {
      od::array a;
      TRY(v.get_array().get(a));
      for (auto er : a) {
        od::value e;
        TRY(std::move(er).get(e));
        TRY(walk(e, c, depth + 1));
      }
      return simdjson::SUCCESS;
    }
    case od::json_type::string: {
      std::string_view s;
      TRY(v.get_string().get(s));
      c.text_bytes += s.size();
      return simdjson::SUCCESS;
    }
    case od::json_type::number: {
      c.text_bytes += trim_token(v.raw_json_token()).size();
      return simdjson::SUCCESS;
    }
    case od::json_type::boolean: {
      bool b;
      return v.get_bool().get(b);
    }
    case od::json_type::null: {
      bool isnull;
      TRY(v.is_null().get(isnull));
      return isnull ? simdjson::SUCCESS : simdjson::INCORRECT_TYPE;
    }
  }
  return simdjson::INCORRECT_TYPE;
}

template <bool CheckNumbers>
simdjson::error_code build(od::value v, Tape& tp, unsigned depth = 0) {
  if (depth > kMaxDepth) return simdjson::DEPTH_ERROR;
  od::json_type t;
  TRY(v.type().get(t));
  switch (t) {
    case od::json_type::object: {
      uint32_t at = tp.open(Kind::Object), count = 0;
      od::object o;
      TRY(v.get_object().get(o));
      for (auto fr : o) {
        od::field f;
        TRY(std::move(fr).get(f));
        std::string_view k;
        TRY(f.unescaped_key().get(k));
        tp.text(Kind::Key, k);
        TRY(build<CheckNumbers>(f.value(), tp, depth + 1));
        ++count;
      }
      tp.close(at, count);
      return simdjson::SUCCESS;
    }
    case od::json_type::array: {
      uint32_t at = tp.open(Kind::Array), count = 0;
      od::array a;
      TRY(v.get_array().get(a));
      for (auto er : a) {
        od::value e;
        TRY(std::move(er).get(e));
        TRY(build<CheckNumbers>(e, tp, depth + 1));
        ++count;
      }
      tp.close(at, count);
      return simdjson::SUCCESS;
    }
    case od::json_type::string: {
      std::string_view s;
      TRY(v.get_string().get(s));
      tp.text(Kind::String, s);
      return simdjson::SUCCESS;
    }
    case od::json_type::number: {
      std::string_view s = trim_token(v.raw_json_token());
      if (CheckNumbers && !valid_number(s)) return simdjson::NUMBER_ERROR;
      tp.text(Kind::Number, s);
      return simdjson::SUCCESS;
    }
    case od::json_type::boolean: {
      bool b;
      TRY(v.get_bool().get(b));
      tp.leaf(b ? Kind::True : Kind::False);
      return simdjson::SUCCESS;
    }
    case od::json_type::null: {
      bool isnull;
      TRY(v.is_null().get(isnull));
      if (!isnull) return simdjson::INCORRECT_TYPE;
      tp.leaf(Kind::Null);
      return simdjson::SUCCESS;
    }
  }
  return simdjson::INCORRECT_TYPE;
}

// Whole-document driver: the root value, then nothing but blanks after it.
template <class F>
simdjson::error_code simd_document(od::parser& parser, const simdjson::padded_string& in, F&& visit) {
  od::document doc;
  TRY(parser.iterate(in).get(doc));
  od::value root;
  TRY(doc.get_value().get(root));
  TRY(visit(root));
  // Past the root, the document must be at its end.
  if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) return simdjson::TRAILING_CONTENT;
  return simdjson::SUCCESS;
}

// ----------------------------------------------------------- nlohmann SAX --
// Receives every event. Whole numbers arrive as values only; their decimal
// digits are exactly what the document holds (beyond 64 bits nlohmann passes
// them as number_float with the raw text).
struct SaxTape {
  Tape& tp;
  struct Open {
    uint32_t at;
    uint32_t count;
    bool is_array;
  };
  std::vector<Open> stack;
  std::string error;

  void value_starts() {
    if (!stack.empty() && stack.back().is_array) ++stack.back().count;
  }
  template <class I>
  void integer(I v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    value_starts();
    tp.text(Kind::Number, std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
  }
  bool null() {
    value_starts();
    tp.leaf(Kind::Null);
    return true;
  }
  bool boolean(bool b) {
    value_starts();
    tp.leaf(b ? Kind::True : Kind::False);
    return true;
  }
  bool number_integer(nlohmann::json::number_integer_t v) {
    integer(v);
    return true;
  }
  bool number_unsigned(nlohmann::json::number_unsigned_t v) {
    integer(v);
    return true;
  }
  bool number_float(nlohmann::json::number_float_t, const std::string& raw) {
    value_starts();
    tp.text(Kind::Number, raw);
    return true;
  }
  bool string(std::string& s) {
    value_starts();
    tp.text(Kind::String, s);
    return true;
  }
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_object(std::size_t) {
    value_starts();
    stack.push_back({tp.open(Kind::Object), 0, false});
    return true;
  }
  bool key(std::string& k) {
    ++stack.back().count;
    tp.text(Kind::Key, k);
    return true;
  }
  bool end_object() {
    tp.close(stack.back().at, stack.back().count);
    stack.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    value_starts();
    stack.push_back({tp.open(Kind::Array), 0, true});
    return true;
  }
  bool end_array() {
    tp.close(stack.back().at, stack.back().count);
    stack.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error = ex.what();
    return false;
  }
};

// ------------------------------------------------------------------ utils --
std::string read_file(const char* path) {
  std::string s;
  FILE* f = std::fopen(path, "rb");
  if (!f) return s;
  std::fseek(f, 0, SEEK_END);
  long n = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  s.resize(static_cast<size_t>(n));
  size_t got = std::fread(s.data(), 1, s.size(), f);
  std::fclose(f);
  s.resize(got);
  return s;
}

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Parses the document once in a fresh process (parse_ms: what one conversion
// pays, first touch of every page included), then `repeat` more times
// reusing the same buffers (warm_ms: the best of those, the parser's own
// cost once the memory is in place).
int run(const std::string& mode, const char* path, int repeat) {
  auto t0 = Clock::now();
  if (mode == "load") {
    std::string s = read_file(path);
    std::printf("mode=load load_ms=%.1f bytes=%zu\n", ms_since(t0), s.size());
    return 0;
  }
  const bool simd = mode == "walk" || mode == "tape-simd" || mode == "tape-simd-v";
  const bool nloh = mode == "tape-sax" || mode == "dom-ordered";
  if (!simd && !nloh) {
    std::printf("unknown mode %s\n", mode.c_str());
    return 2;
  }
  simdjson::padded_string sin;
  std::string nin;
  if (simd) {
    if (auto e = simdjson::padded_string::load(path).get(sin); e) {
      std::printf("load failed: %s\n", simdjson::error_message(e));
      return 1;
    }
  } else {
    nin = read_file(path);
  }
  const size_t bytes = simd ? sin.size() : nin.size();
  double load_ms = ms_since(t0);

  od::parser parser;
  Tape tp;
  tp.reserve_for(bytes);
  Counts counts;
  size_t transactions = 0;
  // Returns an error text, empty on success.
  auto parse_once = [&]() -> std::string {
    tp.nodes.clear();
    tp.arena.clear();
    counts = Counts{};
    simdjson::error_code err = simdjson::SUCCESS;
    if (mode == "walk") {
      err = simd_document(parser, sin, [&](od::value v) { return walk(v, counts); });
    } else if (mode == "tape-simd") {
      err = simd_document(parser, sin, [&](od::value v) { return build<false>(v, tp); });
    } else if (mode == "tape-simd-v") {
      err = simd_document(parser, sin, [&](od::value v) { return build<true>(v, tp); });
    } else if (mode == "tape-sax") {
      SaxTape h{tp, {}, {}};
      if (!nlohmann::json::sax_parse(nin.data(), nin.data() + nin.size(), &h)) return h.error;
    } else {
      try {
        auto j = nlohmann::ordered_json::parse(nin.data(), nin.data() + nin.size());
        transactions = j["cash_point_closing"]["transactions"].size();
      } catch (const std::exception& ex) {
        return ex.what();
      }
    }
    return err ? simdjson::error_message(err) : "";
  };

  auto t1 = Clock::now();
  std::string error = parse_once();
  double parse_ms = ms_since(t1);
  if (!error.empty()) {
    std::printf("mode=%s error=%s\n", mode.c_str(), error.c_str());
    return 1;
  }
  double warm_ms = 0;
  for (int i = 0; i < repeat; ++i) {
    auto t2 = Clock::now();
    parse_once();
    double ms = ms_since(t2);
    if (i == 0 || ms < warm_ms) warm_ms = ms;
  }

  std::printf("mode=%s load_ms=%.1f parse_ms=%.1f warm_ms=%.1f", mode.c_str(), load_ms, parse_ms, warm_ms);
  if (mode == "walk")
    std::printf(" values=%llu text_bytes=%llu", static_cast<unsigned long long>(counts.values),
                static_cast<unsigned long long>(counts.text_bytes));
  else if (mode == "dom-ordered") std::printf(" transactions=%zu", transactions);
  else
    std::printf(" nodes=%zu node_bytes=%zu arena_bytes=%zu checksum=%016llx", tp.nodes.size(),
                tp.nodes.size() * sizeof(Node), tp.arena.size(), static_cast<unsigned long long>(tp.checksum()));
  std::printf("\n");
  return 0;
}

// ------------------------------------------------------------------ probe --
const char* code_name(simdjson::error_code e) {
  switch (e) {
    case simdjson::SUCCESS: return "SUCCESS";
    case simdjson::UTF8_ERROR: return "UTF8_ERROR";
    case simdjson::STRING_ERROR: return "STRING_ERROR";
    case simdjson::NUMBER_ERROR: return "NUMBER_ERROR";
    case simdjson::TAPE_ERROR: return "TAPE_ERROR";
    case simdjson::INCORRECT_TYPE: return "INCORRECT_TYPE";
    case simdjson::UNESCAPED_CHARS: return "UNESCAPED_CHARS";
    case simdjson::TRAILING_CONTENT: return "TRAILING_CONTENT";
    case simdjson::EMPTY: return "EMPTY";
    case simdjson::DEPTH_ERROR: return "DEPTH_ERROR";
    case simdjson::T_ATOM_ERROR: return "T_ATOM_ERROR";
    case simdjson::F_ATOM_ERROR: return "F_ATOM_ERROR";
    case simdjson::N_ATOM_ERROR: return "N_ATOM_ERROR";
    case simdjson::INCOMPLETE_ARRAY_OR_OBJECT: return "INCOMPLETE_ARRAY_OR_OBJECT";
    case simdjson::NUMBER_OUT_OF_RANGE: return "NUMBER_OUT_OF_RANGE";
    default: return simdjson::error_message(e);
  }
}

std::string simd_verdict(const std::string& text, bool check_numbers = false) {
  simdjson::padded_string in(text);
  od::parser parser;
  Tape tp;
  auto err = check_numbers ? simd_document(parser, in, [&](od::value v) { return build<true>(v, tp); })
                           : simd_document(parser, in, [&](od::value v) { return build<false>(v, tp); });
  if (err) return std::string("rejected: ") + code_name(err);
  return "accepted";
}

std::string sax_verdict(const std::string& text) {
  Tape tp;
  SaxTape h{tp, {}, {}};
  bool ok = nlohmann::json::sax_parse(text, &h);
  return ok ? "accepted" : "rejected: " + h.error;
}

std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

void line(const char* what, const std::string& verdict) { std::printf("  %-58s %s\n", what, verdict.c_str()); }

int probe() {
  // On-demand code is compiled into this program for one instruction set,
  // chosen by the compiler flags; only the structural scan inside
  // parser.iterate() picks the best kernel at run time.
  std::printf("simdjson %s, on-demand compiled for %s, run-time kernel %s\n", STRINGIFY(SIMDJSON_VERSION),
              STRINGIFY(SIMDJSON_BUILTIN_IMPLEMENTATION), simdjson::get_active_implementation()->name().c_str());
  std::printf("default max depth: %zu\n", static_cast<size_t>(simdjson::DEFAULT_MAX_DEPTH));

  std::printf("\nInvalid UTF-8\n");
  line("0xFF inside a string value  [on-demand tape]", simd_verdict("{\"a\":\"x\xffy\"}"));
  line("0xFF inside a key  [on-demand tape]", simd_verdict("{\"a\xff\":1}"));
  line("overlong 0xC0 0xAF inside a string  [on-demand tape]", simd_verdict("[\"\xc0\xaf\"]"));
  line("lone surrogate escape \\ud800  [on-demand tape]", simd_verdict("[\"\\ud800\"]"));
  line("0xFF inside a string  [nlohmann SAX]", sax_verdict("{\"a\":\"x\xffy\"}"));
  line("lone surrogate escape \\ud800  [nlohmann SAX]", sax_verdict("[\"\\ud800\"]"));
  {
    // Also from a file, as the converter will read it.
    const char* p = "/tmp/parse_compare_bad_utf8.json";
    FILE* f = std::fopen(p, "wb");
    std::fputs(
        "{\"cash_point_closing\":{\"number\":1,\"head\":{\"name\":\"B\xe4"
        "ckerei\"}}}",
        f);
    std::fclose(f);
    simdjson::padded_string in;
    auto e = simdjson::padded_string::load(p).get(in);
    od::parser parser;
    Counts c;
    if (!e) e = simd_document(parser, in, [&](od::value v) { return walk(v, c); });
    line("Latin-1 0xE4 in a string, from a file  [on-demand walk]",
         e ? std::string("rejected: ") + simdjson::error_message(e) : "accepted");
    od::document doc;
    auto e1 = parser.iterate(in).get(doc);
    line("  ... error already returned by parser.iterate()",
         e1 ? std::string("yes: ") + simdjson::error_message(e1) : "no");
    std::remove(p);
  }

  std::printf("\nBig whole number 123456789012345678901234567890\n");
  {
    simdjson::padded_string in(std::string("{\"n\":123456789012345678901234567890,\"m\":1}"));
    od::parser parser;
    od::document doc;
    auto e = parser.iterate(in).get(doc);
    std::string_view raw;
    od::json_type t{};
    auto et = e ? e : doc["n"].type().get(t);
    auto er = et ? et : doc["n"].raw_json_token().get(raw);
    line("type()", et ? simdjson::error_message(et) : (t == od::json_type::number ? "number" : "other"));
    line("raw_json_token()", er ? simdjson::error_message(er) : "\"" + std::string(trim_token(raw)) + "\"");
    int64_t i64;
    auto ei = doc["n"].get_int64().get(i64);
    line("get_int64()", ei ? code_name(ei) : std::to_string(i64));
    uint64_t u64;
    auto eu = doc["n"].get_uint64().get(u64);
    line("get_uint64()", eu ? code_name(eu) : std::to_string(u64));
    double d = 0;
    auto ed = doc["n"].get_double().get(d);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    line("get_double()", ed ? simdjson::error_message(ed) : buf);
    od::number num;
    auto en = doc["n"].get_number().get(num);
    line("get_number()", en ? code_name(en) : "ok");
    int64_t m;
    auto em = doc["m"].get_int64().get(m);
    line("next field still readable after the failed calls", em ? simdjson::error_message(em) : "yes");
    line("whole-document walk  [on-demand tape]",
         simd_verdict("{\"n\":123456789012345678901234567890,\"m\":-98765432109876543210987654321.5e3}"));
    Tape tp;
    SaxTape h{tp, {}, {}};
    nlohmann::json::sax_parse(std::string("[123456789012345678901234567890]"), &h);
    line("nlohmann SAX: event and text", h.error.empty() ? "number_float, \"" + tp.arena + "\"" : h.error);
    auto j = nlohmann::ordered_json::parse("[123456789012345678901234567890, 18446744073709551615]");
    line("nlohmann DOM: stored as, dumped as", std::string(j[0].type_name()) + ", " + j.dump());
  }

  std::printf("\nDuplicate key {\"a\":1,\"b\":0,\"a\":2}\n");
  {
    std::string text = "{\"a\":1,\"b\":0,\"a\":2}";
    simdjson::padded_string in(text);
    od::parser parser;
    od::document doc;
    int64_t v = 0;
    auto e = parser.iterate(in).get(doc);
    if (!e) e = doc.find_field("a").get_int64().get(v);
    line("find_field(\"a\") / doc[\"a\"]", e ? simdjson::error_message(e) : std::to_string(v));
    e = parser.iterate(in).get(doc);
    if (!e) e = doc.find_field_unordered("a").get_int64().get(v);
    line("find_field_unordered(\"a\")", e ? simdjson::error_message(e) : std::to_string(v));
    e = parser.iterate(in).get(doc);
    std::string keys;
    od::object o;
    if (!e) e = doc.get_object().get(o);
    if (!e)
      for (auto fr : o) {
        od::field f;
        if ((e = std::move(fr).get(f))) break;
        std::string_view k;
        if ((e = f.unescaped_key().get(k))) break;
        keys += std::string(k) + " ";
      }
    line("iteration yields keys", e ? simdjson::error_message(e) : keys);
    line("whole-document walk  [on-demand tape]", simd_verdict(text));
    line("nlohmann SAX", sax_verdict(text));
    auto jo = nlohmann::ordered_json::parse(text);
    line("nlohmann ordered_json DOM gives", jo.dump());
    auto jm = nlohmann::json::parse(text);
    line("nlohmann json (std::map) DOM gives", jm.dump());
  }

  std::printf("\nNesting depth (arrays in arrays)\n");
  for (size_t d : {1024u, 1025u, 100000u}) {
    // Descends without recursion, so only simdjson's own limits show.
    simdjson::padded_string in(nested(d));
    od::parser parser;
    od::document doc;
    std::string r;
    auto e = parser.iterate(in).get(doc);
    if (e) {
      r = std::string("parser.iterate(): ") + simdjson::error_message(e);
    } else {
      od::value v;
      e = doc.get_value().get(v);
      size_t level = 1;
      for (; !e && level < d; ++level) {
        od::array a;
        if ((e = v.get_array().get(a))) break;
        auto it = a.begin();
        if ((e = it.error())) break;
        if ((e = (*it).get(v))) break;
      }
      r = e ? "error at level " + std::to_string(level) + ": " + code_name(e) : "descended to the bottom without error";
    }
    std::string name = "depth " + std::to_string(d) + ", default parser, no own limit";
    line(name.c_str(), r);
  }
  line("depth 1024, tape builder with its own limit 1024", simd_verdict(nested(1024)));
  line("depth 1026, tape builder with its own limit 1024", simd_verdict(nested(1026)));
  line("depth 100000  [nlohmann SAX]", sax_verdict(nested(100000)));
  {
    std::string r = "accepted";
    try {
      auto j = nlohmann::ordered_json::parse(nested(100000));
    } catch (const std::exception& ex) {
      r = std::string("rejected: ") + ex.what();
    }
    line("depth 100000  [nlohmann ordered_json DOM, parse + destroy]", r);
  }

  std::printf("\nMalformed input\n");
  struct Case {
    const char* what;
    std::string text;
  };
  std::vector<Case> cases = {
      {"leading zero [01]", "[01]"},
      {"[1.]", "[1.]"},
      {"[-]", "[-]"},
      {"[1e]", "[1e]"},
      {"[1.5.5]", "[1.5.5]"},
      {"[12abc]", "[12abc]"},
      {"[+1]", "[+1]"},
      {"[.5]", "[.5]"},
      {"[NaN]", "[NaN]"},
      {"literal [tru]", "[tru]"},
      {"literal [nulll]", "[nulll]"},
      {"raw control character 0x01 in a string", std::string("[\"a\x01z\"]")},
      {"raw line feed in a string", "[\"a\nz\"]"},
      {"bad escape \\x", "[\"\\x41\"]"},
      {"trailing content {} x", "{} x"},
      {"two documents {}{}", "{}{}"},
      {"truncated {\"a\":[1,2", "{\"a\":[1,2"},
      {"missing comma [1 2]", "[1 2]"},
      {"trailing comma [1,]", "[1,]"},
      {"empty input", ""},
  };
  std::printf("  %-40s %-28s %-30s %s\n", "", "on-demand tape", "on-demand tape + number check", "nlohmann SAX");
  for (auto& c : cases) {
    std::string sax = sax_verdict(c.text);
    std::printf("  %-40s %-28s %-30s %s\n", c.what, simd_verdict(c.text).c_str(), simd_verdict(c.text, true).c_str(),
                sax.substr(0, sax.find(':')).c_str());
  }
  {
    // The walk ends at the root's closing brace; what follows is only
    // found by asking where the document stands afterwards.
    simdjson::padded_string in(std::string("{\"a\":1} x"));
    od::parser parser;
    od::document doc;
    Counts c;
    auto e = parser.iterate(in).get(doc);
    od::value root;
    if (!e) e = doc.get_value().get(root);
    if (!e) e = walk(root, c);
    line("trailing content {\"a\":1} x, root walked, no end check",
         e ? std::string("rejected: ") + code_name(e) : "accepted");
  }

  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "probe") return probe();
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr,
                 "usage: %s load|walk|tape-simd|tape-simd-v|tape-sax|dom-ordered FILE [REPEAT]\n"
                 "       %s probe\n",
                 argv[0], argv[0]);
    return 2;
  }
  return run(argv[1], argv[2], argc == 4 ? std::atoi(argv[3]) : 0);
}
