#include "util/error.h"
#include "util/numbers.h"
#include "viewer/image_store.h"
#include "viewer/render.h"
#include "viewer/view_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <limits>
#include <string>
#include <vector>

namespace kelo {
namespace {

// A store whose bytes are `headerBytes` bytes of 0xEE followed by `words`,
// first byte low.
ImageStore storeOf(std::int32_t w, std::int32_t h, const std::vector<std::uint16_t>& words,
                   std::size_t headerBytes = 0) {
    ImageStore s;
    s.fileStream.assign(headerBytes, 0xEE);
    for (auto v : words) {
        s.fileStream.push_back(static_cast<std::uint8_t>(v & 0xFF));
        s.fileStream.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    s.matrixWidth = w;
    s.matrixHeight = h;
    s.headerSize = static_cast<std::int32_t>(headerBytes);
    return s;
}

DisplayInputs inputsFor(const ImageStore& s, std::int64_t w, std::int64_t h, std::int64_t cx, std::int64_t cy,
                        const char* code, const char* width = "256", const char* level = "128") {
    DisplayInputs in;
    in.editHeader = std::to_string(s.headerSize);
    in.editFileSize = std::to_string(s.fileStream.size());
    in.editRawSizeX = std::to_string(w);
    in.editRawSizeY = std::to_string(h);
    in.editRawPosX = std::to_string(cx);
    in.editRawPosY = std::to_string(cy);
    in.editMF = code;
    in.editLLVL = width;
    in.editULVL2 = level;
    return in;
}

std::uint8_t at(const Rendering& r, int x, int y) { return r.grey[static_cast<std::size_t>(y * r.width + x)]; }

std::string testName(const char* desc) {
    std::string n = desc;
    for (auto& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

// ---------------------------------------------------------------- grey map

struct GreyCase {
    const char* desc;
    std::int64_t width, level;
    std::int32_t value;
    bool invert;
    bool resOn;
    double slope, intercept;
    int want;
};

void PrintTo(const GreyCase& c, std::ostream* os) { *os << c.desc; }

class GreyMapTable : public ::testing::TestWithParam<GreyCase> {};

TEST_P(GreyMapTable, MapsValueToGrey) {
    const auto& c = GetParam();
    GreyMap g = GreyMap::forWindow(c.width, c.level);
    g.invert = c.invert;
    g.resOn = c.resOn;
    g.slope = c.slope;
    g.intercept = c.intercept;
    EXPECT_EQ(g(c.value), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, GreyMapTable,
    ::testing::Values(
        GreyCase{"W600 L600 value 300 is black", 600, 600, 300, false, false, 1, 0, 0},
        GreyCase{"W600 L600 value 900 is white", 600, 600, 900, false, false, 1, 0, 255},
        GreyCase{"W600 L600 value 600 is mid grey", 600, 600, 600, false, false, 1, 0, 128},
        GreyCase{"inverted 300", 600, 600, 300, true, false, 1, 0, 255},
        GreyCase{"inverted 900", 600, 600, 900, true, false, 1, 0, 0},
        GreyCase{"inverted 600", 600, 600, 600, true, false, 1, 0, 127},
        GreyCase{"half rounds to even 0.5", 512, 0, 1, false, false, 1, 0, 128},
        GreyCase{"half rounds to even 1.5", 512, 0, 3, false, false, 1, 0, 130},
        GreyCase{"half rounds to even -0.5", 512, 0, -1, false, false, 1, 0, 128},
        // 256/1536 in single precision is a little above 1/6, so 3 * g is
        // just above 0.5 and rounds up (exact arithmetic would give 128).
        GreyCase{"single precision gain decides a tie", 1536, 0, 3, false, false, 1, 0, 129},
        GreyCase{"rescale applies to the difference from the level", 256, 1000, 1100, false, true, 0.5, -20,
                 158},
        GreyCase{"rescale result rounds half to even", 256, 0, 5, false, true, 0.5, 10, 140},
        GreyCase{"far away level does not overflow", 256, 1000000000000000000, 0, false, false, 1, 0, 0},
        GreyCase{"far away negative level", 1, -9000000000000000000, 65535, false, false, 1, 0, 255},
        GreyCase{"width 1 steps straight from black to white", 1, 100, 99, false, false, 1, 0, 0}),
    [](const auto& info) { return testName(info.param.desc); });

// ---------------------------------------------------------------- placement

struct PlacementCase {
    const char* desc;
    std::int32_t w, h, cx, cy;
    const char* code;
    std::int64_t left, top, spanX, spanY, step;
    std::int32_t bitmapW, bitmapH;
    bool enlarged;
    std::int32_t offX, offY;          // reduction / 1:1
    std::int64_t stretchR, stretchB;  // enlargement
    const char* posX;
    const char* posY;
    const char* mf2;  // nullptr: EditMF2 not written
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.desc; }

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, ChoosesRegionAndPlacement) {
    const auto& c = GetParam();
    // The bytes do not matter here; the pixels outside them are repeats.
    ImageStore s = storeOf(c.w, c.h, std::vector<std::uint16_t>(16, 500));
    ViewState v;
    DisplayWrites wr;
    const Rendering r = redrawImage(s, v, inputsFor(s, c.w, c.h, c.cx, c.cy, c.code), wr);
    EXPECT_EQ(r.left, c.left);
    EXPECT_EQ(r.top, c.top);
    EXPECT_EQ(r.spanX, c.spanX);
    EXPECT_EQ(r.spanY, c.spanY);
    EXPECT_EQ(r.step, c.step);
    EXPECT_EQ(r.width, c.bitmapW);
    EXPECT_EQ(r.height, c.bitmapH);
    EXPECT_EQ(r.grey.size(), static_cast<std::size_t>(c.bitmapW) * c.bitmapH);
    EXPECT_EQ(r.enlarged, c.enlarged);
    if (c.enlarged) {
        EXPECT_EQ(r.stretchRight, c.stretchR);
        EXPECT_EQ(r.stretchBottom, c.stretchB);
    } else {
        EXPECT_EQ(r.drawOffsetX, c.offX);
        EXPECT_EQ(r.drawOffsetY, c.offY);
        EXPECT_EQ(v.drawOffsetX, c.offX);
    }
    EXPECT_EQ(wr.editRawPosX, c.posX);
    EXPECT_EQ(wr.editRawPosY, c.posY);
    EXPECT_EQ(v.centerX, std::stoi(c.posX));
    EXPECT_EQ(v.centerY, std::stoi(c.posY));
    if (c.mf2) EXPECT_EQ(wr.editMF2, c.mf2);
    else EXPECT_FALSE(wr.editMF2.has_value());
    EXPECT_FALSE(wr.editHeader.has_value());
    EXPECT_FALSE(wr.editLLVL.has_value());
}

INSTANTIATE_TEST_SUITE_P(
    Table, Placement,
    ::testing::Values(
        PlacementCase{"2000 square at code 1", 2000, 2000, 1000, 1000, "1", 744, 744, 512, 512, 1, 512, 512, false,
                      0, 0, 0, 0, "1000", "1000", nullptr},
        PlacementCase{"2000 square at code 4 shows every 4th pixel", 2000, 2000, 1000, 1000, "4", 0, 0, 2000, 2000,
                      4, 500, 500, false, 6, 6, 0, 0, "1000", "1000", nullptr},
        PlacementCase{"centre near the top right corner is clamped", 2000, 2000, 1990, 10, "1", 1488, 0, 512, 512,
                      1, 512, 512, false, 0, 0, 0, 0, "1744", "256", nullptr},
        PlacementCase{"code 0 is shown 1:1", 2000, 2000, 1000, 1000, "0", 744, 744, 512, 512, 1, 512, 512, false, 0,
                      0, 0, 0, "1000", "1000", nullptr},
        PlacementCase{"code -1 on an image wider than 256 is 1:1", 300, 300, 150, 150, "-1", 0, 0, 300, 300, 1,
                      300, 300, false, 106, 106, 0, 0, "150", "150", nullptr},
        PlacementCase{"small image is centred", 100, 80, 50, 40, "1", 0, 0, 100, 80, 1, 100, 80, false, 206, 216, 0,
                      0, "50", "40", nullptr},
        PlacementCase{"reduction rounding makes the bitmap one column wider", 2003, 2000, 1001, 1000, "4", 0, 0,
                      2003, 2000, 4, 501, 500, false, 6, 6, 0, 0, "1001", "1000", nullptr},
        PlacementCase{"200 square at code -1 zooms by 2 and shrinks the spans", 200, 200, 100, 100, "-1", 1, 1, 199,
                      199, 1, 199, 199, true, 0, 0, 397, 397, "99", "99", "200"},
        PlacementCase{"1000 square at code -2", 1000, 1000, 500, 500, "-2", 373, 373, 256, 256, 1, 256, 256, true, 0,
                      0, 511, 511, "500", "500", nullptr},
        PlacementCase{"narrow image at code -2", 100, 100, 50, 50, "-2", 26, 26, 50, 50, 1, 50, 50, true, 0, 0, 499,
                      499, "50", "50", "1000"},
        PlacementCase{"short wide image enlarged is not filled below", 1000, 100, 500, 50, "-2", 373, 0, 256, 100, 1,
                      256, 100, true, 0, 0, 511, 199, "500", "49", nullptr},
        PlacementCase{"0x0 at code 1 draws nothing", 0, 0, 0, 0, "1", 0, 0, 0, 0, 1, 0, 0, false, 256, 256, 0, 0,
                      "0", "0", nullptr},
        PlacementCase{"1x1 at code 1", 1, 1, 0, 0, "1", 0, 0, 1, 1, 1, 1, 1, false, 255, 255, 0, 0, "0", "0",
                      nullptr},
        // The enlargement's left edge is centre - (span div 2 - 1): for a
        // span of 1 that is the column right of the centre.
        PlacementCase{"1x1 at code -1", 1, 1, 0, 0, "-1", 1, 1, 1, 1, 1, 1, 1, true, 0, 0, 511, 511, "0", "0",
                      "51200"},
        PlacementCase{"centre beyond the right edge when enlarged leaves nothing", 1000, 1000, 5000, 500, "-2", 4873,
                      373, -3873, 256, 1, 0, 256, true, 0, 0, -7747, 511, "2936", "500", nullptr}),
    [](const auto& info) { return testName(info.param.desc); });

// ---------------------------------------------------------------- pixels

// 4 x 3 image, values 10 * (index + 1); W 256 L 128 makes grey = value.
std::vector<std::uint16_t> twelve() {
    std::vector<std::uint16_t> v;
    for (int i = 0; i < 12; ++i) v.push_back(static_cast<std::uint16_t>(10 * (i + 1)));
    return v;
}

TEST(RedrawImage, ExactGreysAtOneToOne) {
    ImageStore s = storeOf(4, 3, twelve());
    ViewState v;
    DisplayWrites wr;
    const Rendering r = redrawImage(s, v, inputsFor(s, 4, 3, 2, 1, "1"), wr);
    ASSERT_EQ(r.width, 4);
    ASSERT_EQ(r.height, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(at(r, x, y), 10 * (y * 4 + x + 1)) << x << "," << y;
    EXPECT_EQ(r.drawOffsetX, 254);
    EXPECT_EQ(r.drawOffsetY, 254);
    EXPECT_EQ(s.pixelValue, 120 - 128);  // d of the last pixel

    const auto view = composeView(r);
    EXPECT_EQ(view[254 * 512 + 254], 10);
    EXPECT_EQ(view[256 * 512 + 257], 120);
    EXPECT_EQ(view[253 * 512 + 254], 0);  // outside the picture
    EXPECT_EQ(view[254 * 512 + 258], 0);
}

TEST(RedrawImage, SwapSignInvertAndRescale) {
    // Word 0xFF00 stored as bytes 00 FF: swapped it is 0x00FF = 255; signed
    // unswapped it is -256.
    ImageStore s = storeOf(1, 1, {0xFF00});
    ViewState v;
    DisplayWrites wr;
    auto in = inputsFor(s, 1, 1, 0, 0, "1", "256", "0");
    in.decoding = {true, false};
    EXPECT_EQ(at(redrawImage(s, v, in, wr), 0, 0), 255);  // 255 + 128 clamped
    in.decoding = {false, true};
    EXPECT_EQ(at(redrawImage(s, v, in, wr), 0, 0), 0);  // -256 + 128 clamped
    in.editULVL2 = "-300";
    EXPECT_EQ(at(redrawImage(s, v, in, wr), 0, 0), 172);  // 44 + 128
    in.invert = true;
    EXPECT_EQ(at(redrawImage(s, v, in, wr), 0, 0), 83);
    in.invert = false;
    in.resOn = true;
    in.editRSlope = "0.5";
    in.editRInterupt = "-10";
    EXPECT_EQ(at(redrawImage(s, v, in, wr), 0, 0), 140);  // Round(44 * 0.5 - 10) + 128
    EXPECT_DOUBLE_EQ(s.rescaleSlope, 0.5);
    EXPECT_DOUBLE_EQ(s.rescaleIntercept, -10);
}

TEST(RedrawImage, ReductionSamplesEveryNthPixelAndLeavesTheRoundedRowBlack) {
    ImageStore s = storeOf(4, 3, twelve());
    ViewState v;
    DisplayWrites wr;
    const Rendering r = redrawImage(s, v, inputsFor(s, 4, 3, 2, 1, "2"), wr);
    // spanX 4 -> 2 columns; spanY 3 -> 1 row, but the bitmap is Round(3/2) = 2 high.
    ASSERT_EQ(r.width, 2);
    ASSERT_EQ(r.height, 2);
    EXPECT_EQ(at(r, 0, 0), 10);
    EXPECT_EQ(at(r, 1, 0), 30);
    EXPECT_EQ(at(r, 0, 1), 0);
    EXPECT_EQ(at(r, 1, 1), 0);
    EXPECT_EQ(r.drawOffsetX, 255);
    EXPECT_EQ(r.drawOffsetY, 255);
}

TEST(RedrawImage, EnlargementStretchesOntoTheView) {
    std::vector<std::uint16_t> words(16);
    for (int i = 0; i < 16; ++i) words[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(10 * i);
    ImageStore s = storeOf(4, 4, words);
    ViewState v;
    DisplayWrites wr;
    const Rendering r = redrawImage(s, v, inputsFor(s, 4, 4, 2, 2, "-1"), wr);
    // 512 div 4 = 128; span 4 from column 1 is cut to 3 at the right edge.
    EXPECT_EQ(v.zoomFactor, 128);
    EXPECT_EQ(wr.editMF2, "12800");
    ASSERT_EQ(r.left, 1);
    ASSERT_EQ(r.width, 3);
    ASSERT_EQ(r.height, 3);
    EXPECT_EQ(at(r, 0, 0), 10 * (1 * 4 + 1));
    EXPECT_EQ(at(r, 2, 2), 10 * (3 * 4 + 3));
    EXPECT_EQ(r.stretchRight, 383);

    const auto view = composeView(r);
    EXPECT_EQ(view[0], at(r, 0, 0));
    EXPECT_EQ(view[382 * 512 + 382], at(r, 2, 2));
    EXPECT_EQ(view[200 * 512 + 200], at(r, 1, 1));
    EXPECT_EQ(view[383 * 512 + 100], 0);  // below the stretched picture
    EXPECT_EQ(view[100 * 512 + 383], 0);
}

// ---------------------------------------------------------------- degenerate data

TEST(RedrawImage, HeaderBeyondTheFileShowsTheRepeatedZeroWord) {
    ImageStore s = storeOf(2, 2, {1000, 2000, 3000, 4000});
    ViewState v;
    DisplayWrites wr;
    auto in = inputsFor(s, 2, 2, 1, 1, "1", "256", "0");
    in.editHeader = "100";
    const Rendering r = redrawImage(s, v, in, wr);
    EXPECT_EQ(s.headerSize, 100);
    ASSERT_EQ(r.grey.size(), 4u);
    for (auto g : r.grey) EXPECT_EQ(g, 128);
}

TEST(RedrawImage, RowsBeyondTheBytesRepeatTheLastPixelRead) {
    ImageStore s = storeOf(3, 2, {10, 20, 30, 40, 50, 60});
    ViewState v;
    DisplayWrites wr;
    const Rendering r = redrawImage(s, v, inputsFor(s, 3, 4, 1, 2, "1"), wr);
    ASSERT_EQ(r.height, 4);
    EXPECT_EQ(at(r, 2, 1), 60);
    for (int y = 2; y < 4; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(at(r, x, y), 60);
}

TEST(RedrawImage, NegativeHeaderShowsZeroBeforeTheFirstByte) {
    // A preset larger than the file gives a negative header: the first two
    // pixels lie before the bytes.
    ImageStore s = storeOf(3, 2, {10, 20, 30, 40, 50, 60});
    ViewState v;
    DisplayWrites wr;
    auto in = inputsFor(s, 3, 2, 1, 1, "1");
    in.editHeader = "-4";
    const Rendering r = redrawImage(s, v, in, wr);
    const std::vector<std::uint8_t> want{0, 0, 10, 20, 30, 40};
    EXPECT_EQ(r.grey, want);
}

TEST(RedrawImage, HeaderRepairTakesTheLastBytesOfTheFile) {
    ImageStore s = storeOf(2, 1, {70, 80}, 10);
    ViewState v;
    for (const char* header : {" ", "14"}) {  // one space, or equal to the file size
        DisplayWrites wr;
        auto in = inputsFor(s, 2, 1, 1, 0, "1");
        in.editHeader = header;
        const Rendering r = redrawImage(s, v, in, wr);
        EXPECT_EQ(wr.editHeader, "10") << header;
        EXPECT_EQ(s.headerSize, 10);
        EXPECT_EQ(r.grey, (std::vector<std::uint8_t>{70, 80}));
    }
    DisplayWrites wr;
    auto in = inputsFor(s, 4, 4, 1, 0, "1");  // larger than the file: negative header
    in.editHeader = " ";
    redrawImage(s, v, in, wr);
    EXPECT_EQ(wr.editHeader, "-18");
}

TEST(RedrawImage, FailureKeepsTheBoxesWrittenBeforeIt) {
    ImageStore s = storeOf(0, 0, {});
    ViewState v;
    DisplayWrites wr;
    auto in = inputsFor(s, 0, 0, 0, 0, "-1", "0.4");
    EXPECT_THROW(
        {
            try {
                redrawImage(s, v, in, wr);
            } catch (const UserError& e) {
                EXPECT_STREQ(e.what(), "Division by zero");
                throw;
            }
        },
        UserError);
    EXPECT_EQ(wr.editLLVL, "2");  // width below 1, written before the division

    DisplayWrites wr2;
    ImageStore t = storeOf(2, 2, {1, 2, 3, 4});
    auto bad = inputsFor(t, 2, 2, 1, 1, "1");
    bad.editRSlope = "abc";
    EXPECT_THROW(redrawImage(t, v, bad, wr2), UserError);
    EXPECT_EQ(wr2.editRawPosX, "1");  // the centre is written before the slope is read

    bad = inputsFor(t, 2, 2, 1, 1, "x");
    EXPECT_THROW(redrawImage(t, v, bad, wr2), UserError);
}

// The memoised loop must give what the per-pixel definition gives, for any
// region, decoding and window.
TEST(RedrawImage, MatchesThePerPixelDefinition) {
    std::mt19937 rng(12345);
    std::vector<std::uint16_t> words(300 * 200);
    for (auto& w : words) w = static_cast<std::uint16_t>(rng());
    for (int trial = 0; trial < 40; ++trial) {
        ImageStore s = storeOf(300, 200, words, 6);
        const char* codes[] = {"1", "2", "3", "-1", "-2", "-3", "0"};
        const char* code = codes[trial % 7];
        const int cx = static_cast<int>(rng() % 400) - 50;
        const int cy = static_cast<int>(rng() % 300) - 50;
        const int geomW = trial % 5 == 0 ? 400 : 300;  // some rows run past the bytes
        auto in = inputsFor(s, geomW, 200, cx, cy, code, std::to_string(1 + rng() % 70000).c_str(),
                            std::to_string(static_cast<int>(rng() % 70000) - 35000).c_str());
        in.editHeader = std::to_string(static_cast<int>(rng() % 41) - 20);
        in.decoding = {trial % 2 == 1, trial % 3 == 1};
        in.invert = trial % 4 == 1;
        in.resOn = trial % 3 == 2;
        in.editRSlope = "0.37";
        in.editRInterupt = "-17";
        ViewState v;
        DisplayWrites wr;
        const Rendering r = redrawImage(s, v, in, wr);

        const long double g = static_cast<float>(256.0L / std::stoll(in.editLLVL));
        const long double level = std::stoll(in.editULVL2);
        std::int32_t prev = 0;
        for (std::int64_t i = 0; i < r.spanY / r.step; ++i)
            for (std::int64_t j = 0; j < r.spanX / r.step; ++j) {
                const std::int64_t off = std::stoll(in.editHeader) + 2 * ((r.top + i * r.step) * geomW + r.left + j * r.step);
                if (off >= 0 && off + 1 < static_cast<std::int64_t>(s.fileStream.size()))
                    prev = decodeWord(s.fileStream[off], s.fileStream[off + 1], in.decoding);
                long double d = prev - level;
                if (in.resOn) d = roundHalfEven(d * 0.37 - 17);
                std::int64_t grey = std::clamp<std::int64_t>(roundHalfEven(d * g) + 128, 0, 255);
                if (in.invert) grey = 255 - grey;
                ASSERT_EQ(at(r, static_cast<int>(j), static_cast<int>(i)), grey)
                    << "trial " << trial << " pixel " << j << "," << i;
            }
    }
}

// ---------------------------------------------------------------- flips

TEST(Flips, LeftRightTwiceRestoresAndKeepsTheMiddleColumn) {
    ImageStore s = storeOf(3, 2, {1, 2, 3, 4, 5, 6}, 4);
    const auto original = s.fileStream;
    flipLeftRight(s);
    EXPECT_EQ(s.fileStream, storeOf(3, 2, {3, 2, 1, 6, 5, 4}, 4).fileStream);
    flipLeftRight(s);
    EXPECT_EQ(s.fileStream, original);
}

TEST(Flips, UpDownExchangesRows) {
    ImageStore s = storeOf(2, 3, {1, 2, 3, 4, 5, 6});
    flipUpDown(s);
    EXPECT_EQ(s.fileStream, storeOf(2, 3, {5, 6, 3, 4, 1, 2}).fileStream);
}

TEST(Flips, StayInsideTheBytesAndLeaveTheHeaderAlone) {
    // 3 x 3 claimed, 7 words present: the last row is partial.
    ImageStore s = storeOf(3, 3, {1, 2, 3, 4, 5, 6, 7}, 4);
    flipLeftRight(s);
    EXPECT_EQ(s.fileStream, storeOf(3, 3, {3, 2, 1, 6, 5, 4, 7}, 4).fileStream);
    flipUpDown(s);  // row 0 <-> row 2: only column 0 of row 2 exists
    EXPECT_EQ(s.fileStream, storeOf(3, 3, {7, 2, 1, 6, 5, 4, 3}, 4).fileStream);

    // A negative header puts the first words before the file.
    ImageStore t = storeOf(2, 2, {1, 2, 3});
    t.headerSize = -2;  // pixel (0,0) lies before the bytes
    flipLeftRight(t);
    EXPECT_EQ(t.fileStream, storeOf(2, 2, {1, 3, 2}).fileStream);
    flipUpDown(t);  // (0,0) is outside, so only column 1 pairs: 1 <-> 2
    EXPECT_EQ(t.fileStream, storeOf(2, 2, {2, 3, 1}).fileStream);
}

TEST(Flips, HugeTypedGeometryOnASmallFileEndsQuickly) {
    ImageStore s = storeOf(100000, 100000, {1, 2, 3, 4});
    const auto before = s.fileStream;
    flipLeftRight(s);  // no pair of row 0 lies wholly in the bytes
    flipUpDown(s);
    EXPECT_EQ(s.fileStream, before);
    s.matrixWidth = 2;
    s.matrixHeight = 2000000000;
    flipUpDown(s);
    EXPECT_EQ(s.fileStream, before);
}

// ---------------------------------------------------------------- clearing tool

TEST(ClearLowPixels, WalksOutwardsUntilAHighPixel) {
    // 8 x 4, all 100 except a 200 at (3, 1).
    std::vector<std::uint16_t> words(32, 100);
    words[1 * 8 + 3] = 200;
    ImageStore s = storeOf(8, 4, words);
    ClearLowInputs in;
    in.frameRight = 3;  // frame 4 x 4, code 1: w = h = 4
    in.frameBottom = 3;
    in.originX = 2;
    in.originY = 0;  // row 0; rows 0 and 1 downwards, none above
    EXPECT_EQ(clearLowPixels(s, in), 5);
    std::vector<std::uint16_t> want = words;
    for (int x : {1, 2, 3}) want[static_cast<std::size_t>(x)] = 0;
    for (int x : {1, 2}) want[static_cast<std::size_t>(8 + x)] = 0;
    EXPECT_EQ(s.fileStream, storeOf(8, 4, want).fileStream);

    // The intercept lifts the pixels above the threshold.
    ImageStore t = storeOf(8, 4, words);
    in.intercept = 100;
    EXPECT_EQ(clearLowPixels(t, in), 0);
    // The sum is a signed 16-bit number: 0xFFFF reads as -1 and is cleared.
    ImageStore u = storeOf(8, 4, std::vector<std::uint16_t>(32, 0xFFFF));
    in.intercept = 0;
    EXPECT_EQ(clearLowPixels(u, in), 6);
}

TEST(ClearLowPixels, NeverWrapsIntoTheNextRowOrWritesTheHeader) {
    ImageStore s = storeOf(8, 4, std::vector<std::uint16_t>(32, 5), 6);
    ClearLowInputs in;
    in.frameRight = 9;  // w = 10: 5 to the right, 4 to the left
    in.frameBottom = 0;  // h = 1: the origin row only
    in.originX = 7;
    in.originY = 0;
    EXPECT_EQ(clearLowPixels(s, in), 5);  // columns 3..7 of row 0
    for (int x = 0; x < 8; ++x) EXPECT_EQ(s.pixel(x, 1, {}), 5) << x;

    // Rows above row 0 would be header bytes (20 of them here).
    ImageStore t = storeOf(8, 4, std::vector<std::uint16_t>(32, 5), 20);
    in.frameRight = 1;   // w = 2
    in.frameBottom = 9;  // h = 10: 5 rows down from row 2, 4 rows up (only 2 exist)
    in.originX = 0;
    in.originY = 1;
    EXPECT_EQ(clearLowPixels(t, in), 4);  // column 0 of rows 0..3
    for (int i = 0; i < 20; ++i) EXPECT_EQ(t.fileStream[static_cast<std::size_t>(i)], 0xEE) << i;
}

TEST(ClearLowPixels, ExtremeFramesAndOrigins) {
    // Found by fuzzing: a frame spanning the whole int range overflowed its
    // width (the sanitizer build fails on it), and an origin far below the
    // matrix walked every row between it and the matrix, one at a time.
    ImageStore s = storeOf(8, 4, std::vector<std::uint16_t>(32, 5));
    ClearLowInputs in;
    in.frameLeft = std::numeric_limits<std::int32_t>::min();
    in.frameRight = std::numeric_limits<std::int32_t>::max();
    in.frameTop = std::numeric_limits<std::int32_t>::min();
    in.frameBottom = std::numeric_limits<std::int32_t>::max();
    in.originX = 3;
    in.originY = std::numeric_limits<std::int32_t>::max();  // walk starts at row 2^31
    // Rows 2^31 - 1 up to 1 lie within h / 2 - 1 = 2^31 - 1 rows of it; rows
    // 3..1 are in the matrix, each cleared whole (5 right, 3 left).
    EXPECT_EQ(clearLowPixels(s, in), 24);
    // The largest code times that frame still fits the 64-bit extents.
    ImageStore t = storeOf(8, 4, std::vector<std::uint16_t>(32, 5));
    in.magnificationCode = std::numeric_limits<std::int32_t>::max();
    in.originY = 2;
    EXPECT_EQ(clearLowPixels(t, in), 32);
    // A matrix far taller than the bytes: only the four rows the bytes hold
    // are walked, not the billion between the origin and them.
    ImageStore u = storeOf(8, 4, std::vector<std::uint16_t>(32, 5));
    u.matrixHeight = 2000000000;
    in.magnificationCode = 1;
    in.originY = 1000000000;
    EXPECT_EQ(clearLowPixels(u, in), 32);
}

}  // namespace
}  // namespace kelo
