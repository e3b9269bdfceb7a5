/*
 * Converts long doubles to 64-bit integers by rounding or truncation, divides, formats floats to
 * 15 significant digits and parses integer and float text, throwing UserError for NaN,
 * out-of-range results, division by zero or bad text. The parsers trim only spaces and tabs.
 */
#include "util/numbers.h"

#include "util/error.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace kelo {

namespace {

// 2^63 as long double is exact; anything at or above it does not fit.
constexpr long double kInt64Limit = 9223372036854775808.0L;

// Written as a negated range test so NaN fails it too; -2^63 passes, 2^63 throws.
std::int64_t checkedToInt(long double r) {
    if (!(r >= -kInt64Limit && r < kInt64Limit)) throw UserError("Invalid floating point operation");
    return static_cast<std::int64_t>(r);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

// Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 has floor -3 and fmod -1, so
// gives -2. Infinities make diff NaN, reach the last branch and throw in checkedToInt.
std::int64_t roundHalfEven(long double x) {
    if (std::isnan(x)) throw UserError("Invalid floating point operation");
    long double f = std::floor(x);
    long double diff = x - f;
    long double r;
    if (diff > 0.5L) {
        r = f + 1;
    } else if (diff < 0.5L) {
        r = f;
    } else {
        r = std::fmod(f, 2.0L) == 0 ? f : f + 1;
    }
    return checkedToInt(r);
}

std::int64_t truncTowardZero(long double x) {
    if (std::isnan(x)) throw UserError("Invalid floating point operation");
    return checkedToInt(std::trunc(x));
}

std::int64_t divChecked(std::int64_t a, std::int64_t b) {
    if (b == 0) throw UserError("Division by zero");
    // The only quotient that overflows, since 2^63 does not fit.
    if (a == std::numeric_limits<std::int64_t>::min() && b == -1) throw UserError("Integer overflow");
    return a / b;
}

// Zero, including -0.0, throws instead of yielding an infinity or NaN.
double divChecked(double a, double b) {
    if (b == 0) throw UserError("Division by zero");
    return a / b;
}

std::string formatFloat(long double x) {
    if (std::isnan(x)) return "NAN";
    if (std::isinf(x)) return x > 0 ? "INF" : "-INF";
    if (x == 0) return "0";

    // Round to 15 significant digits first; the exponent of the rounded value
    // decides the notation (9.999999999999999 becomes 10).
    // to_chars, unlike printf, ignores the C locale the GUI toolkit installs.
    char buf[64];
    // Scientific with 14 decimals is 15 significant digits: 123.456 becomes 1.23456000000000e+02,
    // giving exponent 2 and digits 123456 once the point and trailing zeros are dropped.
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
    const std::string s(buf, res.ptr);
    const auto ePos = s.find('e');
    const int exponent = std::atoi(s.c_str() + ePos + 1);
    std::string mantissa = s.substr(0, ePos);
    const bool negative = mantissa[0] == '-';
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    const long double magnitude = std::fabs(x);
    // Fixed notation for exponents below 15 and magnitudes from 1e-5: 123.456 has intDigits 3 and
    // prints 123.456, 1200 is padded to 1200, 0.00001 prints 0. then four zeros then 1.
    if (exponent < 15 && magnitude >= 1e-5L) {
        if (exponent < 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        } else {
            const auto intDigits = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= intDigits) {
                out += digits;
                out.append(intDigits - digits.size(), '0');
            } else {
                out += digits.substr(0, intDigits);
                out += '.';
                out += digits.substr(intDigits);
            }
        }
    } else {
        // Scientific form has one leading digit, an upper-case E and no plus sign: 1e15 prints
        // 1E15, 0.000001 prints 1E-6.
        out += digits.substr(0, 1);
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(exponent);
    }
    return out;
}

// Accepts an optional sign, then $ or 0x for hex, e.g. -$FF gives -255. The loop stops past
// 2147483648 so value never overflows; that bound lets -2147483648 through, while +2147483648
// fails the final check.
std::int32_t parseInt(std::string_view text) {
    const std::string_view t = trimBlanks(text);
    const auto fail = [&]() -> std::int32_t {
        throw UserError("'" + std::string(text) + "' is not a valid integer value");
    };
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    int base = 10;
    if (i < t.size() && t[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Blank text, or a sign or prefix with no digits after it, fails here.
    if (i >= t.size()) return fail();
    std::int64_t value = 0;
    for (; i < t.size(); ++i) {
        const char c = t[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return fail();
        value = value * base + d;
        if (value > 2147483648LL) return fail();
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<std::int32_t>::max()) return fail();
    return static_cast<std::int32_t>(value);
}

double parseFloat(std::string_view text) {
    const std::string_view t = trimBlanks(text);
    const auto fail = [&]() -> double {
        throw UserError("'" + std::string(text) + "' is not a valid floating point value");
    };
    // Accept only [sign] digits [. digits] [(e|E) [sign] digits]: strtod would
    // also take "inf", "nan" and hexadecimal floats, which no box should hold.
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t mantissaDigits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++mantissaDigits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++mantissaDigits;
    }
    // Needs at least one digit before or after the point: 5. and .5 pass, a lone point fails.
    if (mantissaDigits == 0) return fail();
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++expDigits;
        if (expDigits == 0) return fail();
    }
    if (i != t.size()) return fail();
    const char* first = t.data();
    if (*first == '+') ++first;  // from_chars takes no plus sign
    double v = 0;
    const auto res = std::from_chars(first, t.data() + t.size(), v);
    // from_chars reports out-of-range values such as 1e999 through ec, so they fail too.
    if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return fail();
    return v;
}

}  // namespace kelo
