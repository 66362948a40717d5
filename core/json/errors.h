// The error vocabulary of the core: every failure that describes bad input
// derives from InputError, so a guard that owns a block of records catches
// that one type and lets everything else pass on (a file that cannot be
// written, a fault of the program). It lives in the lowest stage so that
// every stage can name it.
#pragma once

#include <stdexcept>

namespace pc {

// Something in the input cannot be used; the message names what and where.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file cannot be read or its text is not valid JSON (UTF-8).
class JsonError : public InputError {
 public:
  using InputError::InputError;
};

// A value that a field operation cannot take (an absent amount, an object
// where a number belongs, a text that is not a number where one is needed).
class FieldError : public InputError {
 public:
  using InputError::InputError;
};

// A closing-level entry lacks a key, or a key holds the wrong kind of value.
// The message names the key and what is wrong with it ("software is
// missing").
class EntryError : public InputError {
 public:
  using InputError::InputError;
};

// A value of the document itself is missing or unusable, so the rest of the
// document cannot be converted. The message names what is missing.
class DocumentError : public InputError {
 public:
  using InputError::InputError;
};

// A table read back cannot be read: the file, its encoding, or its shape.
class CsvError : public InputError {
 public:
  using InputError::InputError;
};

}  // namespace pc
