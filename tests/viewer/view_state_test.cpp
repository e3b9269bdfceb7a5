/*
 * Checks that readViewState copies the view text boxes into a ViewState and an ImageStore, turning
 * a ROI given in view coordinates into image pixels. It also checks that nudgedWidth offsets a
 * width from a base. A table of ROI cases drives one parameterised test. The other tests pin the
 * order of the steps: magnification sees the matrix width from before the call, and a failing step
 * leaves earlier writes in place.
 */
#include "util/error.h"
#include "viewer/image_store.h"
#include "viewer/view_state.h"

#include <gtest/gtest.h>

namespace kelo {
namespace {

// One ROI conversion: the seven view box texts fed in, and the expected left, top and centre in
// image pixels.
struct RoiCase {
    const char* desc;
    const char* mf;
    const char* posX;
    const char* posY;
    const char* roiX;
    const char* roiY;
    const char* sizeX;
    const char* sizeY;
    int left, top, centerX, centerY;
};

void PrintTo(const RoiCase& c, std::ostream* os) { *os << c.desc; }

class ReadViewStateRoi : public ::testing::TestWithParam<RoiCase> {};

TEST_P(ReadViewStateRoi, ConvertsViewBoxesToImagePixels) {
    const auto& c = GetParam();
    ViewBoxTexts b;
    b.editMF = c.mf;
    b.editRawPosX = c.posX;
    b.editRawPosY = c.posY;
    b.editRoiPosX = c.roiX;
    b.editRoiPosY = c.roiY;
    b.editRoiSizeX = c.sizeX;
    b.editRoiSizeY = c.sizeY;
    // The raw sizes are fixed, so every case can also check that the matrix size is stored.
    b.editRawSizeX = "2048";
    b.editRawSizeY = "1536";
    ImageStore s;
    ViewState v;
    readViewState(b, s, v);
    EXPECT_EQ(v.roiLeft, c.left);
    EXPECT_EQ(v.roiTop, c.top);
    EXPECT_EQ(v.roiCenterX, c.centerX);
    EXPECT_EQ(v.roiCenterY, c.centerY);
    // The ROI width is expected to be the size box value unchanged, whatever the code.
    EXPECT_EQ(v.roiWidth, std::stoi(c.sizeX));
    EXPECT_EQ(s.matrixWidth, 2048);
    EXPECT_EQ(s.matrixHeight, 1536);
}

// The expected centre is pos + (roi − 255) × |code|, and left is centre − round-half-even(size /
// 2) + 1. For the code 2 row, 1000 + 10 × 2 = 1020 and 1020 − 32 + 1 = 989. For the width 33 row,
// 16.5 rounds to 16, giving 100 − 16 + 1 = 85.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadViewStateRoi,
    ::testing::Values(
        RoiCase{"centred 64x64 at 1:1", "1", "1000", "800", "255", "255", "64", "64", 969, 769, 1000, 800},
        RoiCase{"code 2 doubles the offset", "2", "1000", "800", "265", "255", "64", "64", 1000 + 20 - 31, 769, 1020,
                800},
        RoiCase{"odd width 33 rounds half to even", "1", "100", "100", "255", "255", "33", "33", 85, 85, 100, 100},
        RoiCase{"enlarged view code -2 uses |code|", "-2", "500", "500", "265", "245", "10", "10", 500 + 20 - 4,
                500 - 20 - 4, 520, 480},
        RoiCase{"1x1 ROI", "1", "0", "0", "255", "255", "1", "1", 1, 1, 0, 0},
        RoiCase{"empty ROI", "1", "10", "10", "255", "255", "0", "0", 11, 11, 10, 10},
        RoiCase{"code 3 scale 1/3 rounds cleanly", "3", "0", "0", "256", "254", "2", "2", 3, -3, 3, -3}),
    [](const auto& info) {
        // gtest names may hold only letters, digits and underscores, so every other character of
        // the description becomes an underscore.
        std::string n = info.param.desc;
        for (auto& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(ReadViewState, MagnificationOfNarrowEnlargedImageUsesOldWidth) {
    ViewBoxTexts b;
    b.editMF = "-2";
    b.editRawSizeX = "256";
    ImageStore s;
    s.matrixWidth = 128;  // the width before step 4 counts
    ViewState v;
    readViewState(b, s, v);
    // Expected from the width 128 held before the call, although matrixWidth is 256 afterwards.
    EXPECT_DOUBLE_EQ(v.magnification, 0.5 * 128 / 512);
    EXPECT_DOUBLE_EQ(v.viewScale, 0.5);
    EXPECT_EQ(s.matrixWidth, 256);
}

TEST(ReadViewState, RescaleAndErrorsKeepEarlierSteps) {
    ViewBoxTexts b;
    b.editRInterupt = "-1024";
    b.editRSlope = "0.5";
    ImageStore s;
    ViewState v;
    readViewState(b, s, v);
    EXPECT_EQ(s.rescaleIntercept, -1024);
    EXPECT_EQ(s.rescaleSlope, 0.5);

    // A bad ROI size stops at step 5: the centre and matrix already changed.
    b.editRawPosX = "77";
    b.editRawSizeX = "300";
    b.editRoiSizeX = "abc";
    try {
        readViewState(b, s, v);
        FAIL() << "no throw";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
    EXPECT_EQ(v.centerX, 77);
    EXPECT_EQ(s.matrixWidth, 300);

    // Code 0 divides by zero at step 2; step 1 stored its value.
    b = ViewBoxTexts{};
    b.editMF = "0";
    try {
        readViewState(b, s, v);
        FAIL() << "no throw";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "Division by zero");
    }
    EXPECT_EQ(v.magnification, 0.0);

    // A decimal code passes step 1 and fails step 2.
    b.editMF = "1.5";
    EXPECT_THROW(readViewState(b, s, v), UserError);
    EXPECT_EQ(v.magnification, 1.5);

    // A position far outside 32 bits after scaling is refused, not wrapped.
    b = ViewBoxTexts{};
    // By the table's rule, (2147483647 − 255) × 2147483647 is far beyond 32 bits.
    b.editMF = "2147483647";
    b.editRoiPosX = "2147483647";
    EXPECT_THROW(readViewState(b, s, v), UserError);
}

TEST(NudgedWidth, RelativeToBaseWidth) {
    // The expectations fit width − 5000 + base: 4990 with base 2048 gives 2038.
    EXPECT_EQ(nudgedWidth(5000, 2048), 2048);
    EXPECT_EQ(nudgedWidth(5001, 2048), 2049);
    EXPECT_EQ(nudgedWidth(4990, 2048), 2038);
    EXPECT_EQ(nudgedWidth(0, 0), -5000);
}

}  // namespace
}  // namespace kelo
