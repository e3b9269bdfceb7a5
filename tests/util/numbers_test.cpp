/*
 * Unit tests for the numeric and text helpers: rounding and truncation to 64-bit integers, checked
 * division, 15-digit float formatting, parsing of integers and floats with fixed user-facing error
 * texts, tab-separated lines and JSON string escaping. Each table test loops over literal rows and
 * prints the input on failure, so one bad row does not hide the others.
 */
#include "util/error.h"
#include "util/numbers.h"
#include "util/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kelo {
namespace {

// Exact ties go to the even neighbour in both signs (2.5 → 2, -1.5 → -2). Values just off a tie
// (2.4999, 2.5001) go to the nearest integer. 1e15 + 0.5 checks a tie at a magnitude where the
// half is still held exactly.
TEST(RoundHalfEven, TiesGoToEvenOthersToNearest) {
    struct Row { long double x; std::int64_t want; };
    const Row rows[] = {
        {0.5L, 0},   {1.5L, 2},   {2.5L, 2},   {-0.5L, 0},  {-1.5L, -2}, {-2.5L, -2},
        {16.5L, 16}, {2.4999L, 2}, {2.5001L, 3}, {-2.5001L, -3}, {0.0L, 0}, {1e15L + 0.5L, 1000000000000000LL},
    };
    // The input is streamed as a double so a failing row shows which value it was.
    for (const auto& r : rows) EXPECT_EQ(roundHalfEven(r.x), r.want) << static_cast<double>(r.x);
}

TEST(Trunc, TowardZero) {
    EXPECT_EQ(truncTowardZero(2.9L), 2);
    EXPECT_EQ(truncTowardZero(-2.9L), -2);
    EXPECT_EQ(truncTowardZero(-0.1L), 0);
}

// NaN, infinity and magnitudes past the 64-bit range are reported as UserError by both
// roundHalfEven and truncTowardZero.
TEST(Rounding, RefusesWhatDoesNotFit) {
    EXPECT_THROW(roundHalfEven(NAN), UserError);
    EXPECT_THROW(roundHalfEven(1e30L), UserError);
    EXPECT_THROW(truncTowardZero(-1e30L), UserError);
    EXPECT_THROW(truncTowardZero(INFINITY), UserError);
}

// Integer division truncates toward zero, so -7 / 2 gives -3, not -4. A zero divisor raises
// UserError with exactly "Division by zero", and the floating overload refuses 0.0 as well.
TEST(Div, TruncatesAndReportsZeroDivisor) {
    EXPECT_EQ(divChecked(std::int64_t{7}, std::int64_t{2}), 3);
    EXPECT_EQ(divChecked(std::int64_t{-7}, std::int64_t{2}), -3);
    try {
        divChecked(std::int64_t{1}, std::int64_t{0});
        // Reached only if divChecked returned instead of throwing.
        FAIL() << "no throw";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "Division by zero");
    }
    EXPECT_THROW(divChecked(1.0, 0.0), UserError);
}

// Results have at most 15 significant digits with trailing zeros dropped, and -0 prints as "0".
// 0.00001 still prints in fixed form while 0.000001 switches to "1E-6": capital E, no plus sign,
// no exponent padding. A 16-digit integer rounds to 15 digits in exponent form, and
// 9.9999999999999999 rounds up to "10". The double and long double square roots of 125 print
// alike.
TEST(FormatFloat, ShortestGeneralFormWith15Digits) {
    struct Row { long double x; const char* want; };
    const Row rows[] = {
        {std::sqrt(125.0L), "11.1803398874989"},
        {std::sqrt(125.0), "11.1803398874989"},
        {25.0L, "25"},
        {0.0L, "0"},
        {-0.0L, "0"},
        {-3.5L, "-3.5"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {0.001L, "0.001"},
        {0.00001L, "0.00001"},
        {0.000001L, "1E-6"},
        {1.5e-7L, "1.5E-7"},
        {123456789012345.0L, "123456789012345"},
        {1234567890123456.0L, "1.23456789012346E15"},
        {1e20L, "1E20"},
        {9.9999999999999999L, "10"},
        {-65535.0L, "-65535"},
        {0.5L, "0.5"},
    };
    for (const auto& r : rows) EXPECT_EQ(formatFloat(r.x), r.want) << static_cast<double>(r.x);
}

// Blanks around the number, a leading sign, and hex after "$" or "0x" are accepted. Both ends of
// the 32-bit range parse; -2147483648 is written as -2147483647 - 1 so the literal itself stays in
// range.
TEST(ParseInt, AcceptsDecimalAndHexWithBlanks) {
    struct Row { const char* text; std::int32_t want; };
    const Row rows[] = {
        {"0", 0}, {"600", 600}, {"-15", -15}, {"+7", 7}, {" 42 ", 42},
        {"$FF", 255}, {"0x10", 16}, {"2147483647", 2147483647}, {"-2147483648", -2147483647 - 1},
    };
    for (const auto& r : rows) EXPECT_EQ(parseInt(r.text), r.want) << r.text;
}

TEST(ParseInt, RefusesWithToolkitMessage) {
    // Among the refused inputs are an empty or blank text, a fraction, trailing letters, a bare
    // sign, one past either end of the 32-bit range, an inner blank and a hex prefix with no
    // digits. The message quotes the input exactly as given, empty quotes included.
    for (const char* bad : {"abc", "", " ", "1.5", "12a", "-", "2147483648", "-2147483649", "1 2", "0x"}) {
        try {
            parseInt(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const UserError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid integer value");
        }
    }
}

// A missing digit before or after the point, an exponent in either case and surrounding blanks are
// accepted. EXPECT_DOUBLE_EQ allows a few units in the last place, so 0.15 need not be bit-exact.
TEST(ParseFloat, AcceptsDecimalForms) {
    struct Row { const char* text; double want; };
    const Row rows[] = {
        {"0.15", 0.15}, {"-2", -2}, {"+1.5", 1.5}, {" 3e2 ", 300}, {".5", 0.5}, {"5.", 5}, {"1E-3", 0.001},
    };
    for (const auto& r : rows) EXPECT_DOUBLE_EQ(parseFloat(r.text), r.want) << r.text;
}

TEST(ParseFloat, RefusesWithToolkitMessage) {
    // The words nan and inf, a hex float, an exponent that overflows (1e999), a comma as decimal
    // mark and a doubled sign are all refused with the same quoted message form.
    for (const char* bad : {"abc", "", ".", "1e", "1,5", "nan", "inf", "0x1p3", "1e999", "--1"}) {
        try {
            parseFloat(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const UserError& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(bad) + "' is not a valid floating point value");
        }
    }
}

TEST(TsvLine, TabsAndCrLf) {
    // Fields are joined by tabs and the line ends in CRLF, so an empty last field leaves a tab
    // just before CRLF, and no fields give a bare CRLF.
    EXPECT_EQ(tsvLine({"a", "1.5", ""}), "a\t1.5\t\r\n");
    EXPECT_EQ(tsvLine({}), "\r\n");
}

// Window texts and file names go into the JSON results as they are; quotes,
// backslashes and control characters must not break the document.
TEST(JsonString, EscapesWhatJsonForbids) {
    EXPECT_EQ(jsonString("plain"), "\"plain\"");
    EXPECT_EQ(jsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(jsonString("l1\r\nl2\tx"), "\"l1\\r\\nl2\\tx\"");
    EXPECT_EQ(jsonString(std::string("\x01\x1f", 2)), "\"\\u0001\\u001f\"");
    EXPECT_EQ(jsonString("角度"), "\"角度\"");  // UTF-8 passes through
}

}  // namespace
}  // namespace kelo
