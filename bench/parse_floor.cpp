// The practical floor of any converter of a closing: read the file, parse it
// with simdjson's On-Demand front end, and touch every receipt (its head's
// number and every line's id), without keeping anything. Prints what it
// touched so the work cannot be optimised away.
//
//   parse_floor FILE
#include <simdjson.h>

#include <cstdint>
#include <cstdio>

namespace od = simdjson::ondemand;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: parse_floor FILE\n");
    return 2;
  }
  simdjson::padded_string json;
  if (auto e = simdjson::padded_string::load(argv[1]).get(json)) {
    std::fprintf(stderr, "cannot read %s: %s\n", argv[1], simdjson::error_message(e));
    return 1;
  }
  od::parser parser;
  std::uint64_t receipts = 0, lines = 0, number_sum = 0;
  auto walk = [&]() -> simdjson::error_code {
    od::document doc;
    if (auto e = parser.iterate(json).get(doc)) return e;
    od::array transactions;
    if (auto e = doc["cash_point_closing"]["transactions"].get_array().get(transactions)) return e;
    for (auto t : transactions) {
      od::object receipt;
      if (auto e = t.get_object().get(receipt)) return e;
      ++receipts;
      for (auto field : receipt) {
        std::string_view key;
        if (auto e = field.unescaped_key().get(key)) return e;
        if (key == "head") {
          std::uint64_t n = 0;
          if (field.value()["number"].get_uint64().get(n) == simdjson::SUCCESS) number_sum += n;
        } else if (key == "data") {
          od::array ls;
          if (field.value()["lines"].get_array().get(ls) != simdjson::SUCCESS) continue;
          for (auto l : ls) {
            std::uint64_t id = 0;
            if (l["id"].get_uint64().get(id) == simdjson::SUCCESS) number_sum += id;
            ++lines;
          }
        }
      }
    }
    return simdjson::SUCCESS;
  };
  if (auto e = walk()) {
    std::fprintf(stderr, "parse error: %s\n", simdjson::error_message(e));
    return 1;
  }
  std::printf("receipts=%llu lines=%llu sum=%llu\n", static_cast<unsigned long long>(receipts),
              static_cast<unsigned long long>(lines), static_cast<unsigned long long>(number_sum));
  return 0;
}
