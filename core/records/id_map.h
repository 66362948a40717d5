// MAPPING: from a transaction's head id to its head number, for the whole run.
// Documents are released after conversion, so the map keeps its own copies.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "json/json_value.h"

namespace pc {

class IdMap {
 public:
  // Keys compare as JSON values: a text never matches a number, numbers
  // compare by value (5, 5.0 and true all meet). Throws FieldError for an
  // object or array id, which cannot serve as a key.
  void set(Value id, Value number);
  // The text form of the number stored for `id`, if any.
  std::optional<std::string> find(Value id) const;
  std::size_t size() const { return entries_.size(); }

 private:
  static std::string key_of(Value id);
  std::unordered_map<std::string, std::string> entries_;
};

}  // namespace pc
