// How a value becomes output text when no formatter applies: the text form.
#pragma once

#include <string>
#include <string_view>

#include "json/json_value.h"

namespace pc {

// Strings as they are, whole numbers digit for digit, other numbers as the
// shortest text that reads back as the same double, true/false/null as
// True/False/None, objects and arrays in a compact notation.
std::string text_form(Value v);
void append_text_form(std::string& out, Value v);

// The value as compact JSON: numbers as their source text, strings with
// JSON escapes, true/false/null, objects in key order ({"a":1,"b":[true]}).
// For a value written as the input gave it, where the text form would
// read as another value (True, or a Python-like dict).
std::string json_text(Value v);
void append_json_text(std::string& out, Value v);

// The text form of a computed number: shortest round-trip digits, always with
// a point or an exponent (5.0, 0.1, 1e-05, 1.5e+16, -0.0, nan, inf).
std::string text_form(double d);
void append_text_form(std::string& out, double d);

// True when `text` is well-formed UTF-8: no overlong forms, no UTF-16
// surrogates, no code points past U+10FFFF.
bool is_valid_utf8(std::string_view text);

// The value of a JSON number (Integer or Float) as a double. Whole numbers
// beyond the double range give +-inf.
double number_value(std::string_view json_number);

}  // namespace pc
