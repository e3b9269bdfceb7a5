/*
 * Tests the automatic window in autoWindow, which reads 16-bit pixel words from
 * ImageStore.fileStream after a header and returns a width and level. It also tests the helpers
 * that widen narrow widths, drag the window and step the magnification code. storeOf and
 * fieldImage build small stores in memory. A table of cases fixes exact results, and a random test
 * compares autoWindow with referenceAutoWindow, a direct per-pixel version. The reference takes
 * the minimum and maximum for images over 512 wide or tall, or with photometric exactly
 * "MONOCHROME1 "; otherwise it builds a histogram of the bright central field, and then widens the
 * width with referenceAdjust.
 */
#include "util/error.h"
#include "util/numbers.h"
#include "viewer/image_store.h"
#include "viewer/window_level.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace kelo {
namespace {

// Words stored first byte low (or high when `swapped`), after `headerBytes`.
ImageStore storeOf(std::int32_t w, std::int32_t h, const std::vector<std::uint16_t>& words,
                   std::size_t headerBytes = 0, bool swapped = false) {
    ImageStore s;
    // The header is zero bytes that editHeader can skip; each word then takes two bytes.
    s.fileStream.assign(headerBytes, 0);
    for (auto v : words) {
        const auto lo = static_cast<std::uint8_t>(v & 0xFF);
        const auto hi = static_cast<std::uint8_t>(v >> 8);
        // Low byte first unless swapped, so cases that set decoding.swap expect the original
        // values back.
        s.fileStream.push_back(swapped ? hi : lo);
        s.fileStream.push_back(swapped ? lo : hi);
    }
    // Geometry is set apart from the bytes, so a store can claim more pixels than fileStream
    // holds.
    s.matrixWidth = w;
    s.matrixHeight = h;
    return s;
}

std::string testName(const char* desc) {
    std::string n = desc;
    for (auto& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

// 10 x 10: a 6 x 6 field (columns and rows 2..7) on a background of 0, with
// 30 pixels at `base`, 3 at base + 5, 2 at base - 10 and 1 at base + 40.
ImageStore fieldImage(std::uint16_t base) {
    // With a background of 0, each field column sums to about 6 × base and each outer column to 0.
    // The threshold is 6040 × 90 / 100 = 5436 for base 1000, so all 36 field pixels are counted.
    std::vector<std::uint16_t> words(100, 0);
    for (int y = 2; y < 8; ++y)
        for (int x = 2; x < 8; ++x) words[static_cast<std::size_t>(y * 10 + x)] = base;
    for (int i : {2, 3, 4}) words[static_cast<std::size_t>(i * 10 + i)] = static_cast<std::uint16_t>(base + 5);
    for (int i : {5, 6}) words[static_cast<std::size_t>(i * 10 + i)] = static_cast<std::uint16_t>(base - 10);
    words[7 * 10 + 7] = static_cast<std::uint16_t>(base + 40);
    return storeOf(10, 10, words);
}

// A store plus the inputs for one autoWindow call, built by AutoCase::make so each run gets a
// fresh store.
struct Case {
    ImageStore store;
    AutoWindowInputs in;
};

struct AutoCase {
    const char* desc;
    std::function<Case()> make;
    std::int64_t width, level;
    // Expected result flags. The MONOCHROME1 row expects both to be true, since it uses the
    // histogram range with the simple width and level.
    bool simple, histogram;
};

void PrintTo(const AutoCase& c, std::ostream* os) { *os << c.desc; }

class AutoWindowTable : public ::testing::TestWithParam<AutoCase> {};

TEST_P(AutoWindowTable, WidthAndLevel) {
    const auto& c = GetParam();
    Case s = c.make();
    const AutoWindowResult r = autoWindow(s.store, s.in);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.level, c.level);
    EXPECT_EQ(r.simple, c.simple);
    EXPECT_EQ(r.histogram, c.histogram);
    // The two text fields must be the decimal form of width and level.
    EXPECT_EQ(r.editLLVL, std::to_string(c.width));
    EXPECT_EQ(r.editULVL2, std::to_string(c.level));
}

std::vector<std::uint16_t> ramp(std::size_t n, std::uint16_t lo, std::uint16_t hi) {
    std::vector<std::uint16_t> v(n);
    // Cycles through lo..hi, so ramp(600, 100, 400) holds 100..400 once, then 100..398.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint16_t>(lo + i % (hi - lo + 1));
    return v;
}

// Flat 256 square: all column sums are equal, so none is strictly above the threshold and nothing
// is counted. lo = hi = 1000, the mode falls back to the minimum 1000, and the width 1 is widened
// to 4.
INSTANTIATE_TEST_SUITE_P(
    Table, AutoWindowTable,
    ::testing::Values(
        AutoCase{"flat 256 square counts nothing and widens 1 to 4",
                 [] { return Case{storeOf(256, 256, std::vector<std::uint16_t>(256 * 256, 1000)), {}}; }, 4, 1000,
                 false, true},
        AutoCase{"2000 square 0 to 4095 takes the extremes",
                 [] { return Case{storeOf(2000, 2000, ramp(2000 * 2000, 0, 4095)), {}}; }, 4095, 2047, true,
                 false},
        AutoCase{"field histogram gives mode and the range above a twentieth", [] { return Case{fieldImage(1000), {}}; },
                 64, 1000, false, true},
        AutoCase{"MONOCHROME1 uses the histogram range but width hi and level mid-way",
                 [] {
                     Case s{fieldImage(1000), {}};
                     // The trailing space is part of the exact match. The histogram gives lo 990
                     // and hi 1005, so the width is 1005 and the level is (990 + 1005) / 2 = 997.
                     s.store.photometric = "MONOCHROME1 ";
                     return s;
                 },
                 1005, 997, true, true},
        AutoCase{"MONOCHROME1 without its padding space is not simple",
                 [] {
                     Case s{fieldImage(1000), {}};
                     // Without the space the match fails, so the histogram width 1005 − 990 + 1 =
                     // 16 widens to 64, with the mode 1000 as level.
                     s.store.photometric = "MONOCHROME1";
                     return s;
                 },
                 64, 1000, false, true},
        AutoCase{"value offsets above 100000 are counted exactly",
                 [] {
                     Case s{fieldImage(15000), {}};
                     // Slope 10 maps the field to 150000, with bins at 149900 and 150050 counted,
                     // so the width is 150050 − 149900 + 1 = 151.
                     s.in.resOn = true;
                     s.in.editRSlope = "10";
                     return s;
                 },
                 151, 150000, false, true},
        AutoCase{"wider than 8001", [] { return Case{storeOf(9000, 2, ramp(18000, 5, 70)), {}}; }, 70, 37, true,
                 false},
        AutoCase{"taller than 8001", [] { return Case{storeOf(2, 9000, ramp(18000, 5, 70)), {}}; }, 70, 37, true,
                 false},
        AutoCase{"signed values, level truncated toward zero",
                 [] {
                     std::vector<std::uint16_t> v(600 * 600);
                     for (std::size_t i = 0; i < v.size(); ++i)
                         v[i] = static_cast<std::uint16_t>(static_cast<std::int16_t>(-100 + static_cast<int>(i % 152)));
                     Case s{storeOf(600, 600, v), {}};
                     s.in.decoding.sign = true;
                     return s;
                 },
                 51, -24, true, false},
        AutoCase{"swapped bytes",
                 [] {
                     std::vector<std::uint16_t> v = ramp(600, 100, 400);
                     v[10] = 0;
                     v[20] = 4095;
                     Case s{storeOf(600, 1, v, 0, true), {}};
                     // The words were written high byte first and are swapped back, so the
                     // inserted 0 and 4095 are the extremes.
                     s.in.decoding.swap = true;
                     return s;
                 },
                 4095, 2047, true, false},
        AutoCase{"negative slope turns the extremes round",
                 [] {
                     Case s{storeOf(600, 600, ramp(600 * 600, 0, 4095)), {}};
                     s.in.resOn = true;
                     // Slope −1 and intercept 5000 turn 0..4095 into 5000..905, giving width 5000
                     // and level (905 + 5000) / 2 = 2952.
                     s.in.editRSlope = "-1";
                     s.in.editRInterupt = "5000";
                     return s;
                 },
                 5000, 2952, true, false},
        AutoCase{"header beyond the file reads nothing",
                 [] {
                     Case s{storeOf(256, 256, {1, 2, 3, 4}), {}};
                     // All eight bytes of words lie below offset 100, so no pixel is read, the
                     // minimum stays 0 and width 1 widens to 4.
                     s.in.editHeader = "100";
                     return s;
                 },
                 4, 0, false, true},
        AutoCase{"0x0", [] { return Case{storeOf(0, 0, {}), {}}; }, 4, 0, false, true},
        AutoCase{"1x1", [] { return Case{storeOf(1, 1, {77}), {}}; }, 4, 77, false, true},
        AutoCase{"large geometry on few bytes takes the words that are there",
                 [] { return Case{storeOf(1000, 1000, ramp(100, 10, 109)), {}}; }, 109, 59, true, false},
        AutoCase{"header skips the bytes before the pixels",
                 [] {
                     // A 600 × 1 image is over 512 wide, so it takes the extremes: width 299 and
                     // level (200 + 299) / 2 = 249.
                     Case s{storeOf(600, 1, ramp(600, 200, 299), 4), {}};
                     s.store.fileStream[0] = 0xFF;  // a header word of 65535 must not count
                     s.store.fileStream[1] = 0xFF;
                     s.in.editHeader = "4";
                     return s;
                 },
                 299, 249, true, false}),
    [](const auto& info) { return testName(info.param.desc); });

// editHeader is parsed into s.headerSize, replacing 99. The peak of 30 sets the cut at 30 / 20 =
// 1, so 1040, with its single pixel, falls outside lo..hi.
TEST(AutoWindow, ReportsTheFieldAndStoresTheHeader) {
    ImageStore s = fieldImage(1000);
    AutoWindowInputs in;
    in.editHeader = "0";
    s.headerSize = 99;
    const AutoWindowResult r = autoWindow(s, in);
    EXPECT_EQ(s.headerSize, 0);
    EXPECT_EQ(r.counted, 36);
    EXPECT_EQ(r.pixels, 100);
    EXPECT_EQ(r.minimum, 0);
    EXPECT_EQ(r.maximum, 1040);
    EXPECT_EQ(r.lo, 990);
    EXPECT_EQ(r.hi, 1005);
    EXPECT_EQ(r.mode, 1000);
}

TEST(AutoWindow, BadTextsAndOutOfRangeValuesThrow) {
    ImageStore s = fieldImage(1000);
    AutoWindowInputs in;
    // An unparsable slope or an empty header throws UserError.
    in.editRSlope = "x";
    EXPECT_THROW(autoWindow(s, in), UserError);
    in.editRSlope = "1";
    in.editHeader = "";
    EXPECT_THROW(autoWindow(s, in), UserError);
    in.editHeader = "0";
    in.resOn = true;
    in.editRSlope = "1e7";  // 1040 * 1e7 does not fit 32 bits
    EXPECT_THROW(autoWindow(s, in), UserError);
    // A simple-path image with values up to 4095 overflows the same way.
    ImageStore big = storeOf(600, 600, ramp(600 * 600, 0, 4095));
    EXPECT_THROW(autoWindow(big, in), UserError);
    in.resOn = false;  // the slope is only read then, not applied
    EXPECT_EQ(autoWindow(big, in).width, 4095);
}

// The definition, pixel by pixel, with a histogram indexed by value offset.
struct Reference {
    std::int64_t width, level;
};

std::int64_t referenceAdjust(std::int64_t w) {
    // The tests run in this order, so a doubled value is never tripled: 45 gives 90, 25 gives 75,
    // 12 gives 48, and 0 or below ends at 2.
    if (30 <= w && w < 50) w *= 2;
    if (20 <= w && w < 30) w *= 3;
    if (w < 20) w *= 4;
    if (w <= 0) w = 2;
    return w;
}

Reference referenceAutoWindow(const ImageStore& s, const AutoWindowInputs& in) {
    const double intercept = parseFloat(in.editRInterupt);
    const double slope = parseFloat(in.editRSlope);
    const std::int64_t header = parseInt(in.editHeader);
    const std::int64_t W = s.matrixWidth, H = s.matrixHeight;
    const auto valueAt = [&](std::int64_t x, std::int64_t y, std::int64_t& v) {
        // Byte offset of pixel (x, y). A pixel is skipped unless both its bytes lie inside
        // fileStream, which also drops offsets below a negative header.
        const std::int64_t off = header + 2 * (y * W + x);
        if (off < 0 || off + 1 >= static_cast<std::int64_t>(s.fileStream.size())) return false;
        v = decodeWord(s.fileStream[off], s.fileStream[off + 1], in.decoding);
        // The rescale applies to the decoded word, passed as 32 bits.
        if (in.resOn) v = applyRescale(static_cast<std::int32_t>(v), slope, intercept);
        return true;
    };
    // Column and row sums, used only on the histogram path; the sizes clamp at 0.
    std::vector<std::int64_t> col(std::max<std::int64_t>(W, 0)), row(std::max<std::int64_t>(H, 0));
    std::int64_t m0 = 0, M0 = 0;
    bool first = true;
    for (std::int64_t y = 0; y < H; ++y)
        for (std::int64_t x = 0; x < W; ++x) {
            std::int64_t v;
            if (!valueAt(x, y, v)) continue;
            if (W <= 512 && H <= 512) {
                col[x] += v;
                row[y] += v;
            }
            // The first readable pixel seeds min and max, so an image with no readable pixel keeps
            // both at 0.
            if (first) m0 = M0 = v;
            m0 = std::min(m0, v);
            M0 = std::max(M0, v);
            first = false;
        }
    std::int64_t lo = m0, hi = M0, mode = 0;
    if (W <= 512 && H <= 512) {
        std::map<std::int64_t, std::int64_t> hist;
        std::int64_t dmax = 0;
        if (W > 0 && H > 0) {
            const std::int64_t cmin = *std::min_element(col.begin(), col.end());
            const std::int64_t cmax = *std::max_element(col.begin(), col.end());
            const std::int64_t rmin = *std::min_element(row.begin(), row.end());
            const std::int64_t rmax = *std::max_element(row.begin(), row.end());
            // Integer arithmetic, 90% of the way from the smallest sum to the largest.
            const std::int64_t ct = cmin + (cmax - cmin) * 90 / 100;
            const std::int64_t rt = rmin + (rmax - rmin) * 90 / 100;
            for (std::int64_t y = 0; y < H; ++y)
                for (std::int64_t x = 0; x < W; ++x) {
                    std::int64_t v;
                    // A strict comparison, so when all sums are equal nothing is counted.
                    if (col[x] > ct && row[y] > rt && valueAt(x, y, v)) {
                        // Bins are keyed by offset from the minimum.
                        ++hist[v - m0];
                        dmax = std::max(dmax, v - m0);
                    }
                }
        }
        // The peak starts at bin 0 and moves only on a strictly larger count, so the lowest offset
        // wins ties and an empty histogram gives the minimum as mode.
        std::int64_t peak = 0, P = hist.count(0) ? hist[0] : 0;
        for (const auto& [i, c] : hist)
            if (c > P) P = c, peak = i;
        std::int64_t lowest = 0, highest = 0;
        bool found = false;
        for (const auto& [i, c] : hist)
            if (c > P / 20) {
                if (!found) lowest = i;
                highest = i;
                found = true;
            }
        lo = lowest + m0;
        hi = highest + m0;
        mode = peak + m0;
        (void)dmax;
    }
    const bool simple = W > 512 || H > 512 || s.photometric == "MONOCHROME1 ";
    // Simple path: the width comes from hi alone and the level is the truncated midpoint.
    // Histogram path: the width is hi − lo + 1 and the level is the mode.
    return {referenceAdjust(simple ? hi : hi - lo + 1), simple ? (lo + hi) / 2 : mode};
}

// The word histogram, the monotonic extremes and the cut to the loaded
// bytes must give what the definition gives.
TEST(AutoWindow, MatchesThePerPixelDefinition) {
    // A fixed seed, so a failing trial number can be reproduced.
    std::mt19937 rng(2024);
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (int trial = 0; trial < 120; ++trial) {
        // About a third of the trials are over 512 wide and take the simple path.
        const bool large = pick(3) == 0;
        const std::int32_t w = large ? 513 + pick(200) : 1 + pick(60);
        const std::int32_t h = large ? 1 + pick(50) : 1 + pick(60);
        std::vector<std::uint16_t> words(static_cast<std::size_t>(w) * h);
        const bool field = pick(2) == 0;
        const std::uint16_t base = static_cast<std::uint16_t>(rng());
        for (std::int32_t y = 0; y < h; ++y)
            for (std::int32_t x = 0; x < w; ++x) {
                const bool inField = field && x > w / 4 && x < 3 * w / 4 && y > h / 4 && y < 3 * h / 4;
                words[static_cast<std::size_t>(y * w + x)] =
                    inField ? static_cast<std::uint16_t>(base + pick(40)) : static_cast<std::uint16_t>(pick(3000));
            }
        const int headerBytes = pick(8);
        ImageStore s = storeOf(w, h, words, static_cast<std::size_t>(headerBytes));
        if (pick(6) == 0) s.matrixHeight += 5;  // rows past the bytes
        if (pick(6) == 0) s.photometric = "MONOCHROME1 ";
        AutoWindowInputs in;
        // One header in five is 6 bytes short, possibly negative, which exercises the skipped
        // offsets in valueAt.
        in.editHeader = std::to_string(headerBytes - (pick(5) == 0 ? 6 : 0));
        in.decoding = {pick(2) == 0, pick(2) == 0};
        in.resOn = pick(3) != 0;
        // Includes zero and negative slopes, which flatten or reverse the values.
        const char* slopes[] = {"1", "0.5", "-0.37", "3.3", "-2", "0"};
        in.editRSlope = slopes[pick(6)];
        in.editRInterupt = pick(2) ? "-1024.5" : "7";
        const Reference want = referenceAutoWindow(s, in);
        const AutoWindowResult got = autoWindow(s, in);
        EXPECT_EQ(got.width, want.width) << "trial " << trial;
        EXPECT_EQ(got.level, want.level) << "trial " << trial;
    }
}

TEST(AdjustAutoWidth, WidensNarrowWindows) {
    const std::pair<std::int64_t, std::int64_t> rows[] = {
        {25, 75}, {45, 90}, {12, 48}, {1, 4},   {0, 2},  {-3, 2},    {30, 60},
        {29, 87}, {20, 60}, {19, 76}, {50, 50}, {49, 98}, {4095, 4095},
    };
    // The rows follow referenceAdjust: 29 gives 87, 19 gives 76 and 49 gives 98, while 50 and 4095
    // pass unchanged.
    for (const auto& [in, want] : rows) EXPECT_EQ(adjustAutoWidth(in), want) << in;
}

// ---------------------------------------------------------------- drag

TEST(WindowDrag, StepsBySensitivity) {
    struct Row {
        const char* w;
        const char* l;
        int item;
        std::int64_t dx, dy;
        std::int64_t wantW, wantL;
    };
    // The item picks the step per pixel, 1, 3, 10 or 30 for items 0..3, and −1 falls back to item
    // 1. The width moves by dx × step and the level by dy × step, so item 3 with dy 2 gives 600 +
    // 60 = 660.
    const Row rows[] = {
        {"600", "600", 1, 10, -5, 630, 585},   // 3 per pixel (start item)
        {"600", "600", 0, 10, -5, 610, 595},   // 1
        {"600", "600", 2, 1, 1, 610, 610},     // 10
        {"600", "600", 3, -1, 2, 570, 660},    // 30
        {"20", "0", 3, -1, 0, 2, 0},           // width not positive becomes 2
        {"20", "0", 0, -20, 0, 2, 0},          // exactly 0 too
        {"600", "600", -1, 1, 1, 603, 603},    // no selection: the start item
    };
    for (const auto& r : rows) {
        const WindowDragStep s = windowDragStep(r.w, r.l, r.item, r.dx, r.dy);
        EXPECT_EQ(s.width, r.wantW) << r.item << " " << r.dx;
        EXPECT_EQ(s.level, r.wantL) << r.item << " " << r.dy;
        EXPECT_EQ(s.editLLVL, std::to_string(r.wantW));
        EXPECT_EQ(s.editULVL2, std::to_string(r.wantL));
    }
    EXPECT_THROW(windowDragStep("600.5", "600", 1, 1, 1), UserError);  // the redraw takes decimals, the drag does not
    EXPECT_THROW(windowDragStep("600", "", 1, 1, 1), UserError);
}

// ---------------------------------------------------------------- magnification

TEST(Magnification, ButtonStepsSkipZeroAndStopAt17) {
    // Enlarging moves toward −17 and reducing toward 17, crossing between 1 and −1 without 0. Each
    // end stays put, and code 0 maps to −1 or 1.
    const std::pair<std::int32_t, std::int32_t> enlarge[] = {{1, -1}, {-1, -2}, {-16, -17}, {-17, -17},
                                                              {17, 16}, {2, 1},   {0, -1}};
    for (const auto& [code, want] : enlarge) EXPECT_EQ(enlargeCode(code), want) << code;
    const std::pair<std::int32_t, std::int32_t> reduce[] = {{-1, 1}, {1, 2}, {16, 17}, {17, 17},
                                                             {-17, -16}, {-2, -1}, {0, 1}};
    for (const auto& [code, want] : reduce) EXPECT_EQ(reduceCode(code), want) << code;
    // The int32 extremes come back unchanged.
    EXPECT_EQ(enlargeCode(std::numeric_limits<std::int32_t>::min()), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(reduceCode(std::numeric_limits<std::int32_t>::max()), std::numeric_limits<std::int32_t>::max());
}

TEST(Magnification, WheelForwardEnlarges) {
    // A positive delta enlarges: 1 becomes −1, and five more steps reach −6. A negative delta
    // reduces, and 0 keeps the code.
    std::int32_t code = wheelCode(1, 120);
    EXPECT_EQ(code, -1);
    for (int i = 0; i < 5; ++i) code = wheelCode(code, 120);
    EXPECT_EQ(code, -6);
    EXPECT_EQ(wheelCode(-1, -120), 1);
    EXPECT_EQ(wheelCode(5, 0), 5);
}

TEST(Magnification, PercentText) {
    // Positive codes give 100 / code rounded half to even, so 6 gives 16.67, shown as 17. Negative
    // codes give 100 × |code|, and 0 gives 0.
    const std::pair<std::int32_t, const char*> rows[] = {
        {1, "100"}, {2, "50"}, {3, "33"}, {4, "25"}, {5, "20"}, {6, "17"},
        {8, "12"},  // 12.5 rounds to even
        {17, "6"},  {0, "0"},  {-1, "100"}, {-6, "600"}, {-17, "1700"},
    };
    for (const auto& [code, want] : rows) EXPECT_EQ(magnificationPercentText(code), want) << code;
}

TEST(Magnification, ChangeHandlerActsOnlyWithZoomChecked) {
    // "+" with ZOOM unchecked changes the code but nothing redraws.
    EXPECT_FALSE(magnificationChanged(std::to_string(enlargeCode(1)), false).has_value());

    // With ZOOM checked, code −3 yields the percent text, the code and a redraw.
    const auto c = magnificationChanged("-3", true);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->editMF2, "300");
    EXPECT_EQ(c->zoomCode, -3);
    EXPECT_TRUE(c->redraw);

    // Code 0 still reports its text but asks for no redraw.
    const auto z = magnificationChanged("0", true);
    ASSERT_TRUE(z.has_value());
    EXPECT_EQ(z->editMF2, "0");
    EXPECT_FALSE(z->redraw);

    // Decimal codes are refused.
    EXPECT_THROW(magnificationChanged("1.5", true), UserError);
}

}  // namespace
}  // namespace kelo
