/*
 * Tests the line tool used to draw a profile line over the image, and the sampling of pixel values
 * along that line. `LineTool` moves through an off state, "draw*" (armed), "draw1" (drawing),
 * "move" (dragging the box) and "draw2" (fixed), driven by the layer and box press, move and
 * release calls in the order a user makes them. `profileBoxFromView` and `profileBoxBetween` turn
 * view or image coordinates into a `ProfileBox`. `sampleProfile` is checked against `visitAll`, a
 * row-by-row reference visit, over a table of boxes inside, across and outside the image, plus
 * decoding, rescale, missing bytes, the text listing and graph conversion.
 */
#include "util/error.h"
#include "util/numbers.h"
#include "viewer/line_profile.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace kelo {
namespace {

// Google Test parameter names allow only letters, digits and underscores, so every other character
// becomes '_'.
template <typename Info>
std::string caseName(const Info& info) {
    std::string n = info.param.desc;
    for (auto& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

// An unsigned little-endian image whose pixel value says where it is:
// y * width + x (the sizes used keep it below 65536).
ImageStore positionImage(int w, int h, int header = 0) {
    ImageStore s;
    s.matrixWidth = w;
    s.matrixHeight = h;
    s.headerSize = header;
    // Only the header bytes keep the 0xEE fill, because the loop writes every pixel word. The
    // largest value used is 199·119 + 199, on the 200×120 image.
    s.fileStream.assign(static_cast<std::size_t>(header) + 2u * w * h, 0xEE);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = static_cast<unsigned>(y * w + x);
            // For example, pixel (3, 2) of a 40-wide image sits at byte header + 2·83.
            const auto at = static_cast<std::size_t>(header) + 2u * (y * w + x);
            s.fileStream[at] = static_cast<std::uint8_t>(v & 0xFF);
            s.fileStream[at + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    return s;
}

// --- the line tool's states -------------------------------------------------

TEST(LineTool, DrawMoveAndFixTheLine) {
    LineTool t;
    EXPECT_EQ(t.labelText(), "");
    // Checking the tool with pan unchecked arms it, shown as "draw*".
    EXPECT_TRUE(t.setChecked(true, false));
    EXPECT_EQ(t.labelText(), "draw*");

    EXPECT_TRUE(t.layerPress(100, 100));
    EXPECT_EQ(t.labelText(), "draw1");
    // The box starts at the press point with zero size, and the press point becomes the anchor.
    EXPECT_EQ(t.box(), (LineBox{100, 100, 0, 0}));
    EXPECT_EQ(t.anchorX(), 100);

    EXPECT_TRUE(t.layerMove(150, 120));  // down right
    // Sizes include both ends: 150 − 100 + 1 = 51 and 120 − 100 + 1 = 21. Going down and right is
    // Minus, drawn from the top-left corner to one past the bottom-right.
    EXPECT_EQ(t.box(), (LineBox{100, 100, 51, 21}));
    EXPECT_EQ(t.orientation(), LineOrientation::Minus);
    EXPECT_EQ(t.diagonal(), (ViewLine{100, 100, 151, 121}));

    EXPECT_TRUE(t.layerMove(50, 120));  // down left
    EXPECT_EQ(t.box(), (LineBox{50, 100, 51, 21}));
    EXPECT_EQ(t.orientation(), LineOrientation::Plus);
    // Going down and left is Plus, drawn from one below the bottom-left corner to the top-right.
    EXPECT_EQ(t.diagonal(), (ViewLine{50, 121, 101, 100}));

    t.layerRelease();
    EXPECT_EQ(t.labelText(), "move");
    EXPECT_FALSE(t.pressed());
    EXPECT_FALSE(t.layerMove(60, 60));  // no drawing in "move"

    t.boxPress();
    EXPECT_TRUE(t.boxMoving());
    EXPECT_TRUE(t.boxMove(40, 5, true));  // relative to the box: centre on it
    // The move centres the box on the point given relative to it: x 50 + 40 − 51/2 = 65, y 100 + 5
    // − 21/2 = 95.
    EXPECT_EQ(t.box(), (LineBox{50 + 40 - 25, 100 + 5 - 10, 51, 21}));
    EXPECT_FALSE(t.boxMove(40, 5, false));  // "Line" unchecked meanwhile

    // The return value tells whether a profile is wanted. It is true only while "Line" is still
    // checked.
    EXPECT_TRUE(t.boxRelease(true));
    EXPECT_EQ(t.labelText(), "draw2");
    EXPECT_FALSE(t.boxMoving());
    // Another button fixes the line without a profile.
    EXPECT_FALSE(t.boxRelease(false));
    EXPECT_EQ(t.labelText(), "draw2");
}

TEST(LineTool, CheckingAgainOnlyRestartsWhenPanIsChecked) {
    LineTool t;
    t.setChecked(true, false);
    t.layerPress(10, 10);
    // Checking again while drawing does nothing unless pan is also checked, in which case the tool
    // rearms to "draw*".
    EXPECT_FALSE(t.setChecked(true, false));
    EXPECT_EQ(t.labelText(), "draw1");
    EXPECT_TRUE(t.setChecked(true, true));
    EXPECT_EQ(t.labelText(), "draw*");
    EXPECT_FALSE(t.setChecked(false, false));
    EXPECT_EQ(t.labelText(), "");
}

TEST(LineTool, ReleaseWhileOffDoesNotStartTheTool) {
    LineTool t;
    t.layerPress(5, 5);
    t.layerRelease();
    EXPECT_EQ(t.state(), LineState::Off);
    // Presses and releases while the tool is off change nothing, and checking still arms it
    // afterwards.
    EXPECT_FALSE(t.boxRelease(true));
    EXPECT_TRUE(t.setChecked(true, false));
}

// A line is first drawn from (`x0`, `y0`) to (`x1`, `y1`), then the press (`px`, `py`) is made in
// "draw2". `held` says whether that press is taken. The anchor and box give the expected result: a
// taken press restarts drawing from the far end.
struct ReanchorCase {
    const char* desc;
    int x0, y0, x1, y1;  // the line as first drawn (anchor, end)
    int px, py;          // press in "draw2"
    bool held;
    int anchorX, anchorY;
    LineBox box;  // after the press
};
void PrintTo(const ReanchorCase& c, std::ostream* os) { *os << c.desc; }

class LineToolReanchor : public ::testing::TestWithParam<ReanchorCase> {};

TEST_P(LineToolReanchor, PressBeyondAnEndMovesThatEnd) {
    const auto& c = GetParam();
    LineTool t;
    t.setChecked(true, false);
    t.layerPress(c.x0, c.y0);
    t.layerMove(c.x1, c.y1);
    t.layerRelease();
    // Dragging the box and releasing it with Line checked brings the tool to "draw2".
    t.boxPress();
    t.boxRelease(true);
    ASSERT_EQ(t.state(), LineState::Draw2);
    const LineBox before = t.box();

    EXPECT_EQ(t.layerPress(c.px, c.py), c.held);
    // A press that is not taken clears the anchor to −1, leaves the box as it was and ignores
    // later moves.
    if (!c.held) {
        EXPECT_EQ(t.anchorX(), -1);
        EXPECT_EQ(t.box(), before);
        EXPECT_FALSE(t.layerMove(c.px + 5, c.py + 5));
        EXPECT_EQ(t.state(), LineState::Draw2);
        return;
    }
    EXPECT_EQ(t.state(), LineState::Draw1);
    EXPECT_EQ(t.anchorX(), c.anchorX);
    EXPECT_EQ(t.anchorY(), c.anchorY);
    EXPECT_EQ(t.box(), c.box);
    t.layerRelease();
    EXPECT_EQ(t.labelText(), "move");
}

// A "-" line drawn from (100, 100) to (150, 120): box 100..150 x 100..120.
// A "+" line drawn from (100, 120) to (150, 100): same box.
INSTANTIATE_TEST_SUITE_P(
    Table, LineToolReanchor,
    ::testing::Values(
        ReanchorCase{"minus beyond bottom right", 100, 100, 150, 120, 160, 130, true, 100, 100, {100, 100, 61, 31}},
        ReanchorCase{"minus beyond top left", 100, 100, 150, 120, 90, 95, true, 150, 120, {90, 95, 61, 26}},
        ReanchorCase{"plus beyond top right", 100, 120, 150, 100, 170, 90, true, 100, 120, {100, 90, 71, 31}},
        ReanchorCase{"plus beyond bottom left", 100, 120, 150, 100, 95, 125, true, 150, 100, {95, 100, 56, 26}},
        ReanchorCase{"minus press inside the box", 100, 100, 150, 120, 120, 110, false, -1, 0, {}},
        ReanchorCase{"minus press beyond the top right", 100, 100, 150, 120, 160, 90, false, -1, 0, {}},
        ReanchorCase{"plus press beyond the bottom right", 100, 120, 150, 100, 160, 130, false, -1, 0, {}}),
    [](const auto& info) { return caseName(info); });

// --- the profile box ----------------------------------------------------------

TEST(ProfileBox, ViewBoxToImagePixels) {
    // Image x is offsetX + (viewX − 256)·scale, so at scale 1 that is 1000 + 10 = 1010. Image y is
    // offsetY + (viewY − 256)·scale, giving 800 − 6 = 794. The sizes are scaled by the same
    // factor.
    const LineBox b{266, 250, 10, 7};
    EXPECT_EQ(profileBoxFromView(b, LineOrientation::Plus, 1.0, 1000, 800),
              (ProfileBox{1010, 794, 10, 7, LineOrientation::Plus}));
    EXPECT_EQ(profileBoxFromView(b, LineOrientation::Minus, 2.0, 1000, 800),
              (ProfileBox{1020, 788, 20, 14, LineOrientation::Minus}));
    // 0.5: 10 * 0.5 = 5, 7 * 0.5 = 3.5 -> 4, (250 - 256) * 0.5 = -3
    EXPECT_EQ(profileBoxFromView(b, LineOrientation::Minus, 0.5, 0, 0),
              (ProfileBox{5, -3, 5, 4, LineOrientation::Minus}));
}

TEST(ProfileBox, BetweenTwoImagePointsBothEndsIncluded) {
    // The corner is the smaller coordinate on each axis, and both ends are counted (20 − 10 + 1 =
    // 11). The orientation is Minus when x and y grow together and Plus when one falls as the
    // other grows.
    EXPECT_EQ(profileBoxBetween(10, 10, 20, 15), (ProfileBox{10, 10, 11, 6, LineOrientation::Minus}));
    EXPECT_EQ(profileBoxBetween(20, 15, 10, 10), (ProfileBox{10, 10, 11, 6, LineOrientation::Minus}));
    EXPECT_EQ(profileBoxBetween(20, 10, 10, 15), (ProfileBox{10, 10, 11, 6, LineOrientation::Plus}));
    EXPECT_EQ(profileBoxBetween(5, 5, 5, 5), (ProfileBox{5, 5, 1, 1, LineOrientation::Minus}));
}

// --- sampling against the visit as the viewer describes it --------------------

// Every pixel of rows 0..ny and columns 0..nx-1 of the box, row by row, is
// tested against the diagonal rule; pixels outside the image are skipped.
std::vector<std::int32_t> visitAll(const ImageStore& s, const ProfileBox& b) {
    std::vector<std::int32_t> out;
    const bool minus = b.orientation == LineOrientation::Minus;
    for (std::int64_t i = 0; i <= b.ny; ++i)
        for (std::int64_t j = 0; j < b.nx; ++j) {
            bool sample;
            if (b.ny >= b.nx) {
                const long double t = minus ? static_cast<long double>(i) * b.nx / b.ny
                                            : static_cast<long double>(b.ny - i) * b.nx / b.ny;
                sample = j == roundHalfEven(t);
            } else {
                const long double t = minus ? static_cast<long double>(j) * b.ny / b.nx
                                            : static_cast<long double>(b.nx - j) * b.ny / b.nx;
                sample = i == roundHalfEven(t);
            }
            // A picked pixel outside the matrix is skipped, and so is one whose bytes are not
            // loaded (`pixel()` gives nothing).
            if (!sample || !s.inMatrix(b.x0 + j, b.y0 + i)) continue;
            if (const auto v = s.pixel(b.x0 + j, b.y0 + i, {})) out.push_back(*v);
        }
    return out;
}

struct SampleCase {
    const char* desc;
    ProfileBox box;
};
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.desc; }

class SampleProfileTable : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleProfileTable, MatchesTheRowByRowVisit) {
    const ImageStore s = positionImage(40, 30);
    // On the 40×30 position image, each sample's value is its own position, so any sampling
    // difference shows up as a wrong value.
    const auto p = sampleProfile(s, GetParam().box, {});
    EXPECT_EQ(p.samples, visitAll(s, GetParam().box));
}

constexpr auto M = LineOrientation::Minus;
constexpr auto P = LineOrientation::Plus;

INSTANTIATE_TEST_SUITE_P(
    Table, SampleProfileTable,
    ::testing::Values(SampleCase{"square minus", {2, 3, 10, 10, M}}, SampleCase{"square plus", {2, 3, 10, 10, P}},
                      SampleCase{"steep minus", {5, 0, 7, 25, M}}, SampleCase{"steep plus", {5, 0, 7, 25, P}},
                      SampleCase{"flat minus", {0, 4, 33, 5, M}}, SampleCase{"flat plus", {0, 4, 33, 5, P}},
                      SampleCase{"flat plus ties", {1, 1, 12, 3, P}}, SampleCase{"flat minus ties", {1, 1, 12, 3, M}},
                      SampleCase{"one row high", {3, 7, 20, 0, M}}, SampleCase{"one row high plus", {3, 7, 20, 0, P}},
                      SampleCase{"one column wide", {6, 2, 1, 12, M}}, SampleCase{"1x1", {9, 9, 1, 1, M}},
                      SampleCase{"empty", {9, 9, 0, 0, M}},
                      SampleCase{"past the right edge", {30, 5, 20, 8, M}},
                      SampleCase{"past the bottom", {3, 20, 8, 20, P}},
                      SampleCase{"from up left outside", {-10, -6, 30, 25, M}},
                      SampleCase{"flat from left outside", {-15, -2, 50, 9, P}},
                      SampleCase{"wholly outside", {100, 100, 10, 10, M}},
                      SampleCase{"far larger than the image", {-1000, -900, 4000, 3000, P}}),
    [](const auto& info) { return caseName(info); });

TEST(SampleProfile, MinusOverHundredByFiftyTakesRowRoundHalfJ) {
    const ImageStore s = positionImage(200, 100);
    // A flat Minus box picks row round(j/2) for each column j, giving one sample per column. The
    // value is row·200 + j. For j = 99, row 49.5 rounds to the even 50, which is still inside the
    // box's 0..50 rows.
    const auto p = sampleProfile(s, {0, 0, 100, 50, M}, {});
    ASSERT_EQ(p.samples.size(), 100u);
    for (int j = 0; j < 100; ++j) EXPECT_EQ(p.samples[j], roundHalfEven(j / 2.0L) * 200 + j) << j;
}

TEST(SampleProfile, PlusOverFiftyByHundredSkipsTheMissingColumn) {
    const ImageStore s = positionImage(200, 120);
    const auto p = sampleProfile(s, {0, 0, 50, 100, P}, {});
    // Rows 0 and 1 would take column 50 (Round(49.5) is 50), which the box
    // does not have.
    std::vector<std::int32_t> expected;
    for (int i = 0; i <= 100; ++i) {
        const auto j = roundHalfEven((100 - i) / 2.0L);
        if (j < 50) expected.push_back(static_cast<std::int32_t>(i * 200 + j));
    }
    // The 101 rows 0..100 lose the two rows that round to column 50.
    EXPECT_EQ(expected.size(), 99u);
    EXPECT_EQ(p.samples, expected);
}

TEST(SampleProfile, TextRunsFromTheLowerLeftEnd) {
    const ImageStore s = positionImage(10, 10);
    const auto minus = sampleProfile(s, {0, 0, 3, 3, M}, {});
    // The text starts with "PixelValue", and each value ends with CRLF. Minus lists the diagonal
    // (0,0), (1,1), (2,2) in visit order. Row 3 would take column 3, which is outside the box.
    EXPECT_EQ(minus.text, "PixelValue\r\n0\r\n11\r\n22\r\n");
    const auto plus = sampleProfile(s, {0, 0, 3, 3, P}, {});
    // Visited top row first (column 2 of row 1 ...); listed from the bottom.
    EXPECT_EQ(plus.samples, (std::vector<std::int32_t>{12, 21, 30}));
    EXPECT_EQ(plus.text, "PixelValue\r\n30\r\n21\r\n12\r\n");
    // An empty box gives the heading line alone.
    EXPECT_EQ(sampleProfile(s, {0, 0, 0, 0, M}, {}).text, "PixelValue\r\n");
}

TEST(SampleProfile, DecodingAndRescale) {
    ImageStore s;
    s.matrixWidth = 2;
    s.matrixHeight = 2;
    // The words are 0x8000, 0x0001, 0x3412 and 0xFFFF in little endian. The 2×2 Minus box takes
    // (0,0) and (1,1).
    s.fileStream = {0x00, 0x80, 0x01, 0x00, 0x12, 0x34, 0xFF, 0xFF};
    ProfileOptions o;
    EXPECT_EQ(sampleProfile(s, {0, 0, 2, 2, M}, o).samples, (std::vector<std::int32_t>{32768, 65535}));
    o.decoding.sign = true;
    EXPECT_EQ(sampleProfile(s, {0, 0, 2, 2, M}, o).samples, (std::vector<std::int32_t>{-32768, -1}));
    o.decoding = {true, false};
    EXPECT_EQ(sampleProfile(s, {0, 0, 2, 2, M}, o).samples, (std::vector<std::int32_t>{0x0080, 0xFFFF}));
    // "+" on a 2 x 2 box: row 0 would take column 2; row 1 takes column 1.
    EXPECT_EQ(sampleProfile(s, {0, 0, 2, 2, P}, o).samples, (std::vector<std::int32_t>{0xFFFF}));
    o = {};
    o.resOn = true;
    o.slope = 0.5;
    o.intercept = -3;
    // 32768 * 0.5 - 3 = 16381; 65535 * 0.5 - 3 = 32764.5 -> 32764 (even)
    EXPECT_EQ(sampleProfile(s, {0, 0, 2, 2, M}, o).samples, (std::vector<std::int32_t>{16381, 32764}));
    // With this slope, even 32768·100000 is past the 32-bit range, and sampling throws instead of
    // returning.
    o.slope = 100000;
    EXPECT_THROW(sampleProfile(s, {0, 0, 2, 2, M}, o), UserError);
}

TEST(SampleProfile, WordsBeyondTheLoadedBytesAreSkipped) {
    ImageStore s = positionImage(10, 10, 4);
    // 110 bytes after the 4-byte header is 55 words. Pixel (5,5) is word 55, one past the end, so
    // the diagonal stops after (4,4).
    s.fileStream.resize(4 + 2 * 55);  // rows 0..4 and half of row 5
    const auto p = sampleProfile(s, {0, 0, 10, 10, M}, {});
    EXPECT_EQ(p.samples, (std::vector<std::int32_t>{0, 11, 22, 33, 44}));

    ImageStore early = positionImage(10, 10);
    // A negative header puts word (x, y) at byte −20 + 2(10y + x). So (0,0) falls before the bytes
    // and is skipped, and (9,9) reads 99 − 10 = 89.
    early.headerSize = -20;  // row 0 lies before the bytes; word (x, y) is y * 10 + x - 10
    EXPECT_EQ(sampleProfile(early, {0, 0, 10, 10, M}, {}).samples,
              (std::vector<std::int32_t>{1, 12, 23, 34, 45, 56, 67, 78, 89}));
}

TEST(ProfileToGraph, SamplesFromIndexOne) {
    Profile p;
    p.samples = {7, 8, 9};
    GraphData g;
    g.title = "histogram";
    profileToGraph(p, g);
    // A leading 0 is inserted so the samples start at index 1, with `first` = 1 and `last` = the
    // sample count. The title is replaced with "profile", and `graphPoints` gives one point per
    // sample.
    EXPECT_EQ(g.data, (std::vector<std::int32_t>{0, 7, 8, 9}));
    EXPECT_EQ(g.first, 1);
    EXPECT_EQ(g.last, 3);
    EXPECT_EQ(g.xOffset, 0);
    EXPECT_EQ(g.title, "profile");
    EXPECT_EQ(graphPoints(g).size(), 3u);
}

}  // namespace
}  // namespace kelo
