// What a run keeps per receipt until its end (head id -> head number, the
// strict profile's receipt index, the cross-check's receipt keys) is kept
// in flat open-addressing tables, not in node maps of strings: a node map
// costs some 100 to 270 bytes a receipt, which made a closing of 2 GB peak
// at several hundred MB although its receipts are read a piece at a time.
// A key that fits 62 bits exactly (the usual receipt id: a number or a text
// of digits) is stored as that code itself; any other key is stored as its
// bytes in one shared text and found by a 64-bit hash, with the bytes
// compared on every hash match, so a collision never joins two keys.
//
// Receipt ids mostly count up by one, and what a table keeps for them (the
// head number, the closing) counts up by one with them or stays: such keys
// are kept as runs, a first key, a length and a first value, so that a
// closing of a million receipts numbered in order costs a few bytes in all
// instead of some 25 MB. Keys that break a run go into the hash slots.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc::detail {

// A key as the tables take it: `code` alone when `text` is empty (an exact
// code, two low bits 1 or 2), else a hash of `text` (two low bits 3).
// Never 0, the empty slot's mark.
struct TableKey {
  std::uint64_t code = 0;
  std::string text;
};

// Tags in the two low bits of TableKey::code.
constexpr std::uint64_t kNumberTag = 1, kDigitsTag = 2, kHashedTag = 3;

// The code of `text` kept by its bytes.
TableKey hashed_key(std::string text);

// Key -> 32-bit value; a key put twice keeps the later value.
class KeyTable {
 public:
  void put(const TableKey& key, std::uint32_t value);
  std::optional<std::uint32_t> find(const TableKey& key) const;
  std::size_t size() const { return keys_; }

 private:
  // Consecutive exact codes of one tag (first, first + 4, ...) whose values
  // go up by `step` (0 or 1) from `value`.
  struct Run {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t step = 0;
  };

  std::size_t slot_of(const TableKey& key) const;  // the key's slot, or an empty one
  bool same(std::size_t slot, const TableKey& key) const;
  void grow();
  // Puts the key into the slots; false when it was there already (its
  // value is then replaced only if `replace`).
  bool put_in_slots(const TableKey& key, std::uint32_t value, bool replace);
  std::optional<std::uint32_t> find_in_slots(const TableKey& key) const;
  std::optional<std::uint32_t> find_in_runs(std::uint64_t code) const;
  bool extends_open_run(std::uint64_t code, std::uint32_t value);
  void close_open_run();

  // The runs closed so far, by tag and first code (a run's codes are one
  // interval there, apart from every other run's); the run being extended
  // stands apart until a key breaks it. A value put again for a key of a
  // run goes into the slots, which are looked at first.
  std::map<std::uint64_t, Run> runs_;
  Run open_;
  std::size_t keys_ = 0;

  std::vector<std::uint64_t> codes_;  // 0: empty
  // The value, or for a hashed key the index of its text and value below.
  std::vector<std::uint32_t> values_;
  std::size_t used_ = 0;
  std::string texts_;                  // the hashed keys' bytes, one after the other
  std::vector<std::uint64_t> starts_;  // where each hashed key's bytes begin; one more at the end
  std::vector<std::uint32_t> hashed_values_;
};

// A set of 64-bit hashes: a member may stand for another key with the same
// hash, so the caller treats "present" as "perhaps" and stays exact.
class HashSet {
 public:
  void insert(std::uint64_t hash);
  bool maybe_contains(std::uint64_t hash) const;
  std::size_t size() const { return used_; }

 private:
  std::vector<std::uint64_t> slots_;  // 0: empty (a hash of 0 is kept as 1)
  std::size_t used_ = 0;
};

std::uint64_t hash_text(std::string_view text);

}  // namespace pc::detail
