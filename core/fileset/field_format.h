// The small operations every output field goes through, and their inverses
// used when written amounts are read back for the reconciliation.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fileset/profile.h"
#include "json/errors.h"
#include "json/json_value.h"

namespace pc {

// The guard of text fields. A text form holding ";", a line feed or a
// carriage return, or beginning with a double quote, comes back in double
// quotes, with every line feed turned into ";" and every inner double quote
// doubled; anything else comes back as its text form. Applied to every field of every record, so that no value can
// split or shift a record.
std::string fix_string(Value v);
std::string fix_string(std::string_view text);
void append_fixed(std::string& out, std::string_view text);
// The strict profile's guard is append_csv_cell (fileset/csv_table.h): the
// text exactly as given, line feeds kept, quoted only where it must be.

// German amount form with `decimals` places (1.234,50). A text that is not a
// number comes back unchanged (its text form). Throws FieldError for an
// absent value, null, an object or array, or a whole number beyond the range
// of a double. A number (or numeric text) whose digits, or whose figure's
// digits, are more than the 15 a double keeps exactly is rounded from its
// text, ties to even, so no digit of it is changed; any other from the
// exact value of its double.
std::string format_float(Value v, int decimals);
std::string format_float(double d, int decimals);
// format_float(v, decimals) appended to `out`. A JSON number written as a
// plain decimal of at most 15 significant digits, also in the figure
// written, is put into the German form straight from its text (its digits
// are those of the double's exact rounding then, ties aside); anything else
// goes through format_float. format_float(Value) takes the same short way.
void append_amount(std::string& out, Value v, int decimals);

namespace detail {
// format_float without the short way from a number's text: by the value's
// double (or, past the digits a double keeps, from its text's digits). What
// the short way must give to the last digit.
std::string format_float_by_value(Value v, int decimals);
}  // namespace detail

// Whether `v` is a number or numeric text of more than the 15 significant
// digits a double keeps exactly: a figure computed from it (a sum, a net
// and VAT) would not be exact.
bool holds_more_than_a_double(Value v);
bool holds_more_than_a_double(std::string_view number_text);

// The plain number form of the strict profile for a numeric column of
// `accuracy` decimals: no digit grouping, "," as decimal mark. Amounts show
// 2 decimals and more only when the value needs them, never more than the
// accuracy (1.899 gives 1,899 where the accuracy is 5 and 1,90 where it is
// 2); quantities (accuracy 3) and whole numbers always show their accuracy.
// A rounded zero carries no sign. Texts, failures and figures of more digits
// than a double keeps as format_float.
std::string format_plain(Value v, int accuracy);
std::string format_plain(double d, int accuracy);

// An amount as `profile` writes it into a column of `accuracy` decimals:
// classic, format_float with `decimals`; strict, format_plain.
std::string format_amount(Value v, int decimals, Profile profile, int accuracy);
std::string format_amount(double d, int decimals, Profile profile, int accuracy);

// "1" for true / "TRUE" / "WAHR", "0" for false / "FALSE" / "FALSCH" /
// "UNWAHR" (any letter case), otherwise the text form unchanged.
std::string format_bool(Value v);

// relace_by_default ("replace by default", spelled as it has always been):
// `fallback` when the text form of `v` is "" or a single blank, else `v`.
Value relace_by_default(Value v, Value fallback);

// A text in German amount form back to a number (1.234,50 -> 1234.5).
// Throws FieldError when it is not a number; "nan" gives not-a-number.
double convert2float(std::string_view text);
double convert2float(Value v);

// Sum of convert2float over the cells, leaving out empty cells and those
// that read as not-a-number.
double convert_and_sum(const std::vector<std::string>& cells);

// Reads a decimal number as the amount formatter does: blanks around it, an
// optional sign, digits with an optional point and fraction, an optional
// exponent, or nan / inf / infinity in any letter case. Returns false when
// the text is not such a number.
bool parse_decimal(std::string_view text, double& out);

}  // namespace pc
