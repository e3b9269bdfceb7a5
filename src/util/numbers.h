#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelo {

// Round: to nearest, ties to even. Throws UserError for NaN or a value that
// does not fit in 64 bits, rather than returning an undefined conversion.
std::int64_t roundHalfEven(long double x);

// Trunc: toward zero, with the same range check as roundHalfEven.
std::int64_t truncTowardZero(long double x);

// Integer "div" truncates toward zero (C++ "/" does); only the zero divisor
// needs a check, which user-driven arithmetic reports as "Division by zero".
std::int64_t divChecked(std::int64_t a, std::int64_t b);
double divChecked(double a, double b);

// Shortest general form with at most 15 significant digits: fixed notation
// while the integer part has at most 15 digits and |x| >= 1e-5, scientific
// ("1.5E-7", "1E20") otherwise. Integers print plain ("25").
std::string formatFloat(long double x);

// Strict conversion of an edit box's text. Leading and trailing blanks are
// allowed; anything else that is not a number throws UserError with the
// toolkit's message ("'abc' is not a valid integer value").
std::int32_t parseInt(std::string_view text);
double parseFloat(std::string_view text);

}  // namespace kelo
