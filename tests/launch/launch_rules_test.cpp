/*
 * Tests the pure rules used when an analysis is launched, all called directly without a window.
 * They cover modality from a group index or a name, and when to ask for a pixel size and what to
 * propose. They also cover turning an answered pixel size into pitch, matrix and FOV, reading
 * analysis inputs from the boxes and store flags, and clamping a starting window and level to the
 * bar ranges. Where a box does not convert, a UserError carries the text of the first bad box, in
 * a fixed order.
 */
#include "launch/launch_rules.h"
#include "launch/modality.h"
#include "nps1d/nps1d.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <limits>

using namespace kelo;
using namespace kelo::launch;

// Indexes 0 to 3 map in order, and any other index falls back to Normal. Names match exactly and
// are case-sensitive; unknown or empty names give nullopt.
TEST(Modality, IndexAndNameNameTheSameFourItems) {
    EXPECT_EQ(modalityFromIndex(0), Modality::Normal);
    EXPECT_EQ(modalityFromIndex(1), Modality::LinearSystem);
    EXPECT_EQ(modalityFromIndex(2), Modality::NonLinearSystem);
    EXPECT_EQ(modalityFromIndex(3), Modality::Xconstant);
    // No item chosen, or an index the group does not have: "normal".
    EXPECT_EQ(modalityFromIndex(-1), Modality::Normal);
    EXPECT_EQ(modalityFromIndex(4), Modality::Normal);

    EXPECT_EQ(modalityFromName("normal"), Modality::Normal);
    EXPECT_EQ(modalityFromName("linear"), Modality::LinearSystem);
    EXPECT_EQ(modalityFromName("nonlinear"), Modality::NonLinearSystem);
    EXPECT_EQ(modalityFromName("constant"), Modality::Xconstant);
    EXPECT_EQ(modalityFromName("Linear"), std::nullopt);
    EXPECT_EQ(modalityFromName(""), std::nullopt);
    // Both measurements take the one type.
    static_assert(std::is_same_v<nps1d::Modality, Modality>);
}

// A question is returned only for an empty box, with no default text. A proposal always exists and
// prefers its first argument, then its second, else empty.
TEST(PixelSizeQuestion, AskedOnlyForAnEmptyBoxOrAlwaysWithAProposal) {
    ASSERT_TRUE(pixelSizeQuestion("").has_value());
    EXPECT_EQ(pixelSizeQuestion("")->prompt, "Pixelsize(mm)?");
    EXPECT_EQ(pixelSizeQuestion("")->defaultText, "");
    EXPECT_FALSE(pixelSizeQuestion("0.1").has_value());

    EXPECT_EQ(pixelSizeProposal("0.15", "0.2").defaultText, "0.15");
    EXPECT_EQ(pixelSizeProposal("", "0.2").defaultText, "0.2");
    EXPECT_EQ(pixelSizeProposal("", "").defaultText, "");
}

TEST(PixelSizeQuestion, AnswerGivesPitchMatrixAndFovOfAnEmptyBox) {
    // With LongerSide the FOV is 0.1 x 300 = 30 whichever of width or height is longer. With
    // Width, a 200-pixel width gives 20. A FOV box that already holds text is left alone
    // (nullopt).
    const PixelSizeTaken wide = takePixelSize("0.1", "300", "200", "", FovSpan::LongerSide);
    EXPECT_DOUBLE_EQ(wide.pitch, 0.1);
    EXPECT_EQ(wide.width, 300);
    EXPECT_EQ(wide.height, 200);
    EXPECT_EQ(wide.fovText, "30");
    EXPECT_EQ(takePixelSize("0.1", "200", "300", "", FovSpan::LongerSide).fovText, "30");
    EXPECT_EQ(takePixelSize("0.1", "200", "300", "", FovSpan::Width).fovText, "20");
    EXPECT_EQ(takePixelSize("0.1", "200", "300", "12", FovSpan::Width).fovText, std::nullopt);

    // The first box that does not convert stops with its message.
    try {
        // The pitch box is converted before the width box, so 'abc' is reported, not 'x'.
        takePixelSize("abc", "x", "300", "", FovSpan::Width);
        FAIL();
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid floating point value");
    }
    EXPECT_THROW(takePixelSize("0.1", "300", "", "", FovSpan::Width), UserError);
}

TEST(AnalysisInputs, FromTheBoxesAndTheStoresByteOrder) {
    ViewerBoxes b;
    b.editHeader = "128";
    b.editRawSizeX = "640";
    b.editRawSizeY = "480";
    ImageStore s;
    s.bigEndianFlag = 1;
    s.signFlag = 1;
    const AnalysisInputs in = analysisInputs(b, s);
    EXPECT_EQ(in.headerSize, 128);
    EXPECT_EQ(in.width, 640);
    // Any nonzero store flag reads as true.
    EXPECT_EQ(in.height, 480);
    EXPECT_TRUE(in.bigEndian);
    EXPECT_TRUE(in.sign);

    s.bigEndianFlag = 0;
    s.signFlag = 0;
    EXPECT_FALSE(analysisInputs(b, s).bigEndian);
    EXPECT_FALSE(analysisInputs(b, s).sign);

    b.editHeader = "h";
    b.editRawSizeX = "w";
    try {
        analysisInputs(b, s);
        FAIL();
    } catch (const UserError& e) {
        // The header box is converted before the width box.
        EXPECT_STREQ(e.what(), "'h' is not a valid integer value");  // the header box first
    }
}

TEST(StartWindowLevel, ScalesTruncatesAndClampsToTheBars) {
    // From the cases, the four values are the lowest width, highest width, lowest level and
    // highest level. The width is clamped without scaling, while the level is multiplied by the
    // scale, truncated toward zero and then clamped: 601 x 1.5 = 901.5 gives 901.
    const LevelRange chart{2, 20000, -5000, 10000};
    const LevelRange drc{2, 60000, -5000, 60000};
    struct Case {
        std::int32_t width, level;
        long double scale;
        LevelRange range;
        std::int32_t wantWidth, wantLevel;
    };
    const Case cases[] = {
        {600, 600, 1.0L, chart, 600, 600},
        {1, 20001, 1.0L, chart, 2, 10000},
        {30000, -6000, 1.0L, chart, 20000, -5000},
        {600, 601, 1.5L, drc, 600, 901},    // 901.5 truncated
        {600, -601, 1.5L, drc, 600, -901},  // toward zero
        {600, 50000, 1.5L, drc, 600, 60000},
        // A level whose scaled value leaves 32 bits ends at the bar's limit.
        {600, std::numeric_limits<std::int32_t>::max(), 1.5L, drc, 600, 60000},
        {600, std::numeric_limits<std::int32_t>::min(), 1.5L, drc, 600, -5000},
    };
    // The failure output names the input width and level of the case.
    for (const Case& c : cases) {
        const WindowLevel wl = startWindowLevel(c.width, c.level, c.scale, c.range);
        EXPECT_EQ(wl.width, c.wantWidth) << c.width << " " << c.level;
        EXPECT_EQ(wl.level, c.wantLevel) << c.width << " " << c.level;
    }
}

TEST(Nps1dRecommended, EitherDirection) {
    const nps1d::ParameterSet x = nps1d::recommendedParameters(256, 128, nps1d::Direction::X);
    const nps1d::ParameterSet plain = nps1d::recommendedParameters(256, 128);
    EXPECT_EQ(x.segmentX, plain.segmentX);
    EXPECT_EQ(x.segmentY, plain.segmentY);
    EXPECT_EQ(x.shiftX, plain.shiftX);
    EXPECT_EQ(x.shiftY, plain.shiftY);
    // For a 256 x 128 ROI, the Y direction keeps the ROI, uses 32 x 64 segments and 8 x 16 shifts.
    // X is the default, so it must match the call without a direction.
    const nps1d::ParameterSet y = nps1d::recommendedParameters(256, 128, nps1d::Direction::Y);
    EXPECT_EQ(y.roiX, 256);
    EXPECT_EQ(y.roiY, 128);
    EXPECT_EQ(y.segmentX, 32);
    EXPECT_EQ(y.segmentY, 64);
    EXPECT_EQ(y.shiftX, 8);
    EXPECT_EQ(y.shiftY, 16);
}
