// Linear probing at a load of at most 7/8: the tables grow by doubling, so
// they stay between 44 % and 88 % full and cost 12 bytes a slot (8 for a
// hash set), some 14 to 27 bytes a key that no run holds.
#include "records/key_table.h"

#include <cstring>
#include <functional>

namespace pc::detail {

namespace {

constexpr std::size_t kFirstSlots = 1024;

// Spreads a code over the slots: exact codes of consecutive ids are
// consecutive numbers.
std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

bool too_full(std::size_t used, std::size_t slots) { return slots == 0 || (used + 1) * 8 > slots * 7; }

}  // namespace

std::uint64_t hash_text(std::string_view text) { return std::hash<std::string_view>{}(text); }

TableKey hashed_key(std::string text) {
  TableKey key;
  key.code = (hash_text(text) << 2) | kHashedTag;
  key.text = std::move(text);
  return key;
}

bool KeyTable::same(std::size_t slot, const TableKey& key) const {
  if (codes_[slot] != key.code) return false;
  if ((key.code & 3) != kHashedTag) return true;
  const std::uint32_t index = values_[slot];
  const std::uint64_t begin = starts_[index], end = starts_[index + 1];
  return end - begin == key.text.size() && std::memcmp(texts_.data() + begin, key.text.data(), key.text.size()) == 0;
}

std::size_t KeyTable::slot_of(const TableKey& key) const {
  const std::size_t mask = codes_.size() - 1;
  std::size_t slot = mix(key.code) & mask;
  while (codes_[slot] != 0 && !same(slot, key)) slot = (slot + 1) & mask;
  return slot;
}

void KeyTable::grow() {
  std::vector<std::uint64_t> codes(codes_.empty() ? kFirstSlots : codes_.size() * 2, 0);
  std::vector<std::uint32_t> values(codes.size(), 0);
  const std::size_t mask = codes.size() - 1;
  for (std::size_t i = 0; i < codes_.size(); ++i) {
    if (codes_[i] == 0) continue;
    std::size_t slot = mix(codes_[i]) & mask;
    while (codes[slot] != 0) slot = (slot + 1) & mask;
    codes[slot] = codes_[i];
    values[slot] = values_[i];
  }
  codes_ = std::move(codes);
  values_ = std::move(values);
}

bool KeyTable::put_in_slots(const TableKey& key, std::uint32_t value, bool replace) {
  if (too_full(used_, codes_.size())) grow();
  const std::size_t slot = slot_of(key);
  const bool hashed = (key.code & 3) == kHashedTag;
  if (codes_[slot] != 0) {
    if (replace) (hashed ? hashed_values_[values_[slot]] : values_[slot]) = value;
    return false;
  }
  codes_[slot] = key.code;
  ++used_;
  if (!hashed) {
    values_[slot] = value;
    return true;
  }
  if (starts_.empty()) starts_.push_back(0);
  values_[slot] = static_cast<std::uint32_t>(hashed_values_.size());
  hashed_values_.push_back(value);
  texts_ += key.text;
  starts_.push_back(texts_.size());
  return true;
}

std::optional<std::uint32_t> KeyTable::find_in_slots(const TableKey& key) const {
  if (codes_.empty()) return std::nullopt;
  const std::size_t slot = slot_of(key);
  if (codes_[slot] == 0) return std::nullopt;
  return (key.code & 3) == kHashedTag ? hashed_values_[values_[slot]] : values_[slot];
}

namespace {

// Where an exact code stands among the runs: by tag first, so that the
// codes of one tag, four apart, are consecutive numbers.
std::uint64_t run_order(std::uint64_t code) { return ((code & 3) << 62) | (code >> 2); }

std::optional<std::uint32_t> value_in(std::uint64_t first, std::uint64_t length, std::uint32_t value,
                                      std::uint32_t step, std::uint64_t code) {
  if ((code & 3) != (first & 3) || code < first) return std::nullopt;
  const std::uint64_t offset = (code - first) >> 2;
  if (offset >= length) return std::nullopt;
  return static_cast<std::uint32_t>(value + step * offset);
}

}  // namespace

std::optional<std::uint32_t> KeyTable::find_in_runs(std::uint64_t code) const {
  if (auto found = value_in(open_.first, open_.length, open_.value, open_.step, code)) return found;
  auto run = runs_.upper_bound(run_order(code));
  if (run == runs_.begin()) return std::nullopt;
  --run;
  return value_in(run->second.first, run->second.length, run->second.value, run->second.step, code);
}

// The next code of the open run, with the next value of its step (the
// second key sets the step). A run never wraps past the largest code, so
// that its codes stay one interval.
bool KeyTable::extends_open_run(std::uint64_t code, std::uint32_t value) {
  if (open_.length == 0 || (code & 3) != (open_.first & 3) || code <= open_.first) return false;
  if (code - open_.first != open_.length << 2) return false;
  const std::uint64_t step = open_.length == 1 ? std::uint64_t{value} - open_.value : open_.step;
  if (open_.length == 1 && value != open_.value && value != open_.value + std::uint64_t{1}) return false;
  if (std::uint64_t{open_.value} + step * open_.length != value) return false;
  open_.step = static_cast<std::uint32_t>(step);
  ++open_.length;
  return true;
}

// A run too short to pay for its place among the runs goes into the slots,
// behind a value put again for one of its keys.
void KeyTable::close_open_run() {
  constexpr std::uint64_t kShortestRun = 8;
  if (open_.length >= kShortestRun) {
    runs_.emplace(run_order(open_.first), open_);
  } else {
    for (std::uint64_t i = 0; i < open_.length; ++i)
      put_in_slots({open_.first + (i << 2), {}}, static_cast<std::uint32_t>(open_.value + open_.step * i), false);
  }
  open_ = Run{};
}

void KeyTable::put(const TableKey& key, std::uint32_t value) {
  if ((key.code & 3) == kHashedTag) {
    if (put_in_slots(key, value, true)) ++keys_;
    return;
  }
  if (find_in_slots(key)) {
    put_in_slots(key, value, true);
    return;
  }
  if (auto held = find_in_runs(key.code)) {
    if (*held != value) put_in_slots(key, value, true);
    return;
  }
  ++keys_;
  if (extends_open_run(key.code, value)) return;
  close_open_run();
  open_ = Run{key.code, 1, value, 0};
}

std::optional<std::uint32_t> KeyTable::find(const TableKey& key) const {
  if (auto found = find_in_slots(key)) return found;
  if ((key.code & 3) == kHashedTag) return std::nullopt;
  return find_in_runs(key.code);
}

void HashSet::insert(std::uint64_t hash) {
  if (hash == 0) hash = 1;
  if (too_full(used_, slots_.size())) {
    std::vector<std::uint64_t> slots(slots_.empty() ? kFirstSlots : slots_.size() * 2, 0);
    const std::size_t mask = slots.size() - 1;
    for (std::uint64_t h : slots_) {
      if (h == 0) continue;
      std::size_t slot = mix(h) & mask;
      while (slots[slot] != 0) slot = (slot + 1) & mask;
      slots[slot] = h;
    }
    slots_ = std::move(slots);
  }
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = mix(hash) & mask;
  while (slots_[slot] != 0) {
    if (slots_[slot] == hash) return;
    slot = (slot + 1) & mask;
  }
  slots_[slot] = hash;
  ++used_;
}

bool HashSet::maybe_contains(std::uint64_t hash) const {
  if (hash == 0) hash = 1;
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = mix(hash) & mask; slots_[slot] != 0; slot = (slot + 1) & mask)
    if (slots_[slot] == hash) return true;
  return false;
}

}  // namespace pc::detail
