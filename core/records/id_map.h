// MAPPING: from a transaction's head id to its head number, for the whole run,
// and the strict profile's index from a receipt's id to the closing it
// belongs to. Documents are released after conversion, so both keep their
// own copies, in the compact tables of key_table.h: they hold an entry for
// every receipt of the run, however large.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json_value.h"
#include "records/key_table.h"

namespace pc {

class IdMap {
 public:
  // Keys compare as JSON values: a text never matches a number, numbers
  // compare by value (5 and 5.0 meet), true and false match only
  // themselves. Throws FieldError for an
  // object or array id, which cannot serve as a key.
  void set(Value id, Value number);
  // The text form of the number stored for `id`, if any.
  std::optional<std::string> find(Value id) const;
  std::size_t size() const { return entries_.size(); }

 private:
  detail::KeyTable entries_;
  // Numbers whose text is not a plain count below 2^31, by the index their
  // entry holds with the top bit set.
  std::vector<std::string> other_numbers_;
};

// The closing key of a closing as its record writes it (text forms).
struct ClosingPlace {
  std::string z_kasse_id;
  std::string z_erstellung;
  std::string z_nr;
};

// Every receipt of a run by its head id, with the closing it belongs to:
// filled by a pass over all documents before the first record is written,
// so a reference finds the receipt it names wherever it stands in the run.
// Ids compare as in IdMap; a later receipt with the same id replaces the
// earlier one.
class ReceiptIndex {
 public:
  // Starts a closing; the receipts added after it belong to it.
  void start_closing(ClosingPlace place);
  // Ids that cannot serve as a key (an object or array) are passed over.
  void add(Value id);
  // The closing of the receipt with `id`, if the run has one.
  const ClosingPlace* find(Value id) const;
  std::size_t size() const { return receipts_.size(); }

 private:
  std::vector<ClosingPlace> closings_;
  detail::KeyTable receipts_;
};

namespace detail {
// The key under which `id` is kept. Throws FieldError for an object or array id.
std::string id_key(Value id);
// The same key as the tables take it: two ids have equal table keys exactly
// when their id_key texts are equal.
TableKey id_table_key(Value id);
}  // namespace detail

}  // namespace pc
