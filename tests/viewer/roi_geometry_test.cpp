/*
 * Table-driven tests pin down the viewer's ROI geometry. They cover how box values (a centre
 * position and a size) map to a view frame of inclusive left, top, right and bottom edges at a
 * given scale, which grip a press takes, and how RoiDrag turns corner drags and frame moves back
 * into box values. They also cover how pan steps move the view centre. Each parameter struct
 * carries a desc that caseName turns into the test name and PrintTo prints on failure. RoiDrag and
 * PanGesture are driven as press, moves, then release, and moves outside that span must return
 * nothing.
 */
#include "util/error.h"
#include "viewer/roi_geometry.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace kelo {
namespace {

// Replaces every character that is not a letter or digit with an underscore, because gtest accepts
// only such names for parameterised cases; "1 to 1" becomes "1_to_1". The cast to unsigned char
// keeps isalnum defined for bytes above 127.
template <typename Info>
std::string caseName(const Info& info) {
    std::string n = info.param.desc;
    for (auto& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
}

// --- frame from boxes -------------------------------------------------------

struct FrameCase {
    const char* desc;
    int posX, posY, sizeX, sizeY;
    double scale;
    // Inclusive edges in view pixels, so a 1x1 box has equal left and right.
    RoiFrame expected;
};
// Lets gtest name a failing case by its description instead of dumping the struct's raw bytes.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.desc; }

class RoiFrameFromBoxes : public ::testing::TestWithParam<FrameCase> {};

TEST_P(RoiFrameFromBoxes, CentresTheScaledSizeOnThePosition) {
    const auto& c = GetParam();
    EXPECT_EQ(roiFrameFromBoxes(c.posX, c.posY, c.sizeX, c.sizeY, c.scale), c.expected);
}

// Left is the position minus half the rounded scaled size, and right is left plus that size minus
// one. For example, 256 at scale 0.5 gives 128, so 256 - 64 = 192 and 192 + 127 = 319. Half-way
// products round to even, so 1.5 and 2.5 both become 2, and a 0x0 box ends one pixel before it
// starts.
INSTANTIATE_TEST_SUITE_P(
    Table, RoiFrameFromBoxes,
    ::testing::Values(FrameCase{"256 at 1 to 1", 256, 256, 256, 256, 1.0, {128, 128, 383, 383}},
                      FrameCase{"256 at 50 percent is 128 view pixels", 256, 256, 256, 256, 0.5, {192, 192, 319, 319}},
                      FrameCase{"200 percent doubles", 256, 256, 10, 20, 2.0, {246, 236, 265, 275}},
                      FrameCase{"odd 33 at 1 to 1", 256, 256, 33, 33, 1.0, {240, 240, 272, 272}},
                      FrameCase{"round 1.5 up to even 2", 256, 256, 3, 3, 0.5, {255, 255, 256, 256}},
                      FrameCase{"round 2.5 down to even 2", 256, 256, 5, 5, 0.5, {255, 255, 256, 256}},
                      FrameCase{"1x1", 100, 50, 1, 1, 1.0, {100, 50, 100, 50}},
                      FrameCase{"empty 0x0 ends left of its start", 100, 50, 0, 0, 1.0, {100, 50, 99, 49}},
                      FrameCase{"negative position", 0, 0, 64, 64, 1.0, {-32, -32, 31, 31}}),
    [](const auto& info) { return caseName(info); });

TEST(RoiFrameFromBoxes, SideBeyond32BitsIsAnError) {
    // 2000000000 times 4 is 8 000 000 000, past the int range, so the call must throw UserError
    // rather than wrap.
    EXPECT_THROW(roiFrameFromBoxes(0, 0, 2000000000, 10, 4.0), UserError);
}

// --- press, corner drag, frame move ----------------------------------------

struct GripCase {
    const char* desc;
    int x, y;
    RoiGrip expected;
};
void PrintTo(const GripCase& c, std::ostream* os) { *os << c.desc; }

class RoiGripAt : public ::testing::TestWithParam<GripCase> {};

TEST_P(RoiGripAt, TakesCornerOrFrameByRegion) {
    const RoiFrame f{100, 100, 200, 200};
    EXPECT_EQ(roiGripAt(f, GetParam().x, GetParam().y), GetParam().expected);
}

// On the frame 100..200, a grip is taken only strictly beyond a corner on both axes or strictly
// inside; a point on an edge, or outside on just one axis, takes nothing.
INSTANTIATE_TEST_SUITE_P(Table, RoiGripAt,
                         ::testing::Values(GripCase{"up left", 99, 99, RoiGrip::TopLeft},
                                           GripCase{"down right", 201, 201, RoiGrip::BottomRight},
                                           GripCase{"inside", 150, 101, RoiGrip::Frame},
                                           GripCase{"on the left edge", 100, 150, RoiGrip::None},
                                           GripCase{"left but not above", 50, 150, RoiGrip::None},
                                           GripCase{"right and above", 250, 50, RoiGrip::None}),
                         [](const auto& info) { return caseName(info); });

TEST(RoiDrag, CornerDragWritesSizeAndPositionInViewPixels) {
    RoiDrag d;
    d.press({128, 128, 383, 383}, 400, 390);
    ASSERT_EQ(d.grip(), RoiGrip::BottomRight);
    const auto u = d.move(400, 390);
    ASSERT_TRUE(u);
    // The dragged corner lands exactly on the pointer while the opposite corner stays put.
    EXPECT_EQ(u->frame, (RoiFrame{128, 128, 400, 390}));
    // size 273 x 263; position = size div 2 + left - 1
    EXPECT_EQ(u->boxes, (RoiBoxValues{136 + 127, 131 + 127, 273, 263}));

    // After release no grip is held, so any move yields no update.
    d.release();
    EXPECT_FALSE(d.move(10, 10));
}

// Dragging top-left past bottom-right is not clamped: the frame comes out inverted, and the sizes
// 110 - 120 + 1 = -9 and 110 - 130 + 1 = -19 go negative.
TEST(RoiDrag, TopLeftCornerCanCrossTheOtherCorner) {
    RoiDrag d;
    d.press({100, 100, 110, 110}, 90, 90);
    const auto u = d.move(120, 130);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->frame, (RoiFrame{120, 130, 110, 110}));
    EXPECT_EQ(u->boxes.sizeX, -9);
    EXPECT_EQ(u->boxes.sizeY, -19);
}

struct MoveCase {
    const char* desc;
    RoiFrame frame;
    int x, y;
    RoiFrame expected;
};
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.desc; }

class CentreRoiFrame : public ::testing::TestWithParam<MoveCase> {};

TEST_P(CentreRoiFrame, KeepsSizeCentredOnPointer) {
    const auto& c = GetParam();
    EXPECT_EQ(centreRoiFrame(c.frame, c.x, c.y), c.expected);
}

// The frame keeps its inclusive width and sets left to the pointer minus half that width. A frame
// 101 wide at 300 gives 300 - 50 = 250 to 350, while one 100 wide gives 250 to 349.
INSTANTIATE_TEST_SUITE_P(
    Table, CentreRoiFrame,
    ::testing::Values(MoveCase{"odd 101 wide", {0, 0, 100, 100}, 300, 300, {250, 250, 350, 350}},
                      MoveCase{"even 100 wide", {0, 0, 99, 99}, 300, 300, {250, 250, 349, 349}},
                      MoveCase{"1x1", {5, 5, 5, 5}, 7, 9, {7, 9, 7, 9}},
                      MoveCase{"empty", {5, 5, 4, 4}, 7, 9, {7, 9, 6, 8}}),
    [](const auto& info) { return caseName(info); });

TEST(RoiDrag, FrameMoveWritesOnlyThePosition) {
    RoiDrag d;
    d.press({0, 0, 100, 100}, 50, 50);
    ASSERT_EQ(d.grip(), RoiGrip::Frame);
    const auto u = d.move(300, 310);
    ASSERT_TRUE(u);
    EXPECT_EQ(u->frame, (RoiFrame{250, 260, 350, 360}));
    // Only the position is reported, and it equals the pointer; the size fields stay empty so the
    // box sizes are left as they were.
    EXPECT_EQ(u->boxes, (RoiBoxValues{300, 310, std::nullopt, std::nullopt}));
    // The next move starts from the moved frame.
    EXPECT_EQ(d.move(200, 200)->frame, (RoiFrame{150, 150, 250, 250}));
}

// --- pan ---------------------------------------------------------------------

struct PanCase {
    const char* desc;
    double m;
    int step;
    long long expected;
};
void PrintTo(const PanCase& c, std::ostream* os) { *os << c.desc; }

class PanStep : public ::testing::TestWithParam<PanCase> {};

TEST_P(PanStep, MovesAgainstThePointer) { EXPECT_EQ(panStep(GetParam().m, GetParam().step), GetParam().expected); }

// Each result runs opposite to the pointer step, and half-way products round to even: at 2.5 one
// step gives -2, and at 3.5 it gives -4. At 4, a step of 3 gives -12.
INSTANTIATE_TEST_SUITE_P(Table, PanStep,
                         ::testing::Values(PanCase{"1 to 1 right", 1.0, 5, -2}, PanCase{"1 to 1 left", 1.0, -3, 2},
                                           PanCase{"no step", 1.0, 0, 0}, PanCase{"enlarged", 0.5, 7, -2},
                                           PanCase{"code 4", 4.0, 3, -12}, PanCase{"code 4 back", 4.0, -3, 12},
                                           PanCase{"2.5 ties to even", 2.5, 1, -2},
                                           PanCase{"3.5 ties to even", 3.5, 1, -4}),
                         [](const auto& info) { return caseName(info); });

TEST(PanGesture, MovesFromTheBoxCentreAndRemembersThePointer) {
    PanGesture p;
    // Before press there is no gesture, so a move returns nothing.
    EXPECT_FALSE(p.move(10, 10, 1000, 800, 1.0));
    p.press(100, 100);
    EXPECT_EQ(p.move(105, 98, 1000, 800, 1.0), (PanGesture::Centre{998, 802}));
    // The pointer from the last move is remembered, so the same pointer again leaves the centre
    // unchanged.
    EXPECT_EQ(p.move(105, 98, 998, 802, 1.0), (PanGesture::Centre{998, 802}));
    // At scale 4 the x change 108 - 105 = 3 becomes -12, so 998 turns into 986.
    EXPECT_EQ(p.move(108, 98, 998, 802, 4.0), (PanGesture::Centre{986, 802}));
    p.release();
    EXPECT_FALSE(p.active());
    // The view reports the bare step; the window applies it to the centre.
    EXPECT_FALSE(p.step(1, 1));
    p.press(50, 60);
    EXPECT_EQ(p.step(47, 61), (PanGesture::Step{-3, 1}));
    // step also consumes the pointer change, so repeating it gives zero.
    EXPECT_EQ(p.step(47, 61), (PanGesture::Step{0, 0}));
    // centreAfter applies panStep per axis: panStep(4, -3) = 12 and panStep(4, 1) = -4 turn 1000,
    // 800 into 1012, 796.
    EXPECT_EQ(PanGesture::centreAfter({-3, 1}, 1000, 800, 4.0), (PanGesture::Centre{1012, 796}));
}

// In these cases positive codes map to themselves. Negative codes give a fraction that also
// depends on the width: -2 gives 0.5 at 2048 but 0.25 at 256. Code 0 gives 0.
TEST(ImagePixelsPerViewPixel, ReductionEnlargementAndNarrowImages) {
    EXPECT_DOUBLE_EQ(imagePixelsPerViewPixel(4, 2048), 4.0);
    EXPECT_DOUBLE_EQ(imagePixelsPerViewPixel(1, 100), 1.0);
    EXPECT_DOUBLE_EQ(imagePixelsPerViewPixel(-2, 2048), 0.5);
    EXPECT_DOUBLE_EQ(imagePixelsPerViewPixel(-2, 256), 0.25);
    EXPECT_DOUBLE_EQ(imagePixelsPerViewPixel(0, 2048), 0.0);
}

}  // namespace
}  // namespace kelo
