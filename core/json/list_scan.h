// The plain scan that finds where the elements of the one large array of a
// closing begin and end, so that the parser's index needs to cover only a
// piece of them at a time and the text needs to be held only a piece at a
// time. It is fed the text in chunks of any size and keeps no more of it
// than the text around the array (the rest of the document). It knows
// strings and their escapes and checks nothing else: the parser checks each
// piece and the rest afterwards. Only for the plain case of one such array
// under keys written without escapes; anything else (and any text the scan
// cannot follow) is parsed whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pc::detail {

// Elements of the array between two of its separators (offsets of its "[",
// of a "," between elements, or of its "]", in the text).
struct ListPiece {
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t elements = 0;
};

class ListScan {
 public:
  // Pieces span at most `piece_bytes` unless one element alone is longer.
  ListScan(std::string_view object_key, std::string_view array_key, std::size_t piece_bytes);

  // The next `n` bytes of the text; false once the scan cannot follow it.
  bool feed(const char* p, std::size_t n);
  // After the last byte: whether the text holds the array as expected.
  bool finish();

  // The text up to and with the array's "[", and from its "]" to the end.
  std::string before, after;
  std::vector<ListPiece> pieces;
  std::size_t elements = 0;
  std::size_t open = 0, close = 0;

 private:
  enum class Await : std::uint8_t { nothing, object, array };
  enum class Phase : std::uint8_t { before, inside, after };

  bool give_up() { return !(failed_ = true); }
  std::size_t string_bytes(const char* p, std::size_t n);
  std::size_t skip_inside(const char* p, std::size_t i, std::size_t n, std::size_t& blocks_from);
  bool key_done();
  bool structural(char c, std::size_t at);
  void separator(std::size_t at);

  std::string object_key_, array_key_;
  std::size_t piece_bytes_;
  std::size_t offset_ = 0;  // of the next byte fed
  bool failed_ = false;
  bool started_ = false, ended_ = false;
  int depth_ = 0;
  bool in_string_ = false;
  std::size_t backslashes_ = 0;  // a string's backslashes just before the chunk's end
  bool capturing_ = false;       // the string is a key of a walked object
  std::string key_;
  bool expect_key_ = false;
  Await await_ = Await::nothing;
  bool in_named_ = false;
  Phase phase_ = Phase::before;
  bool need_element_ = false;
  int objects_ = 0, arrays_ = 0;
  std::size_t piece_from_ = 0, last_separator_ = 0, piece_elements_ = 0;
};

}  // namespace pc::detail
