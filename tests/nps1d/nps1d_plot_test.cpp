#include "nps1d/nps1d_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace kelo::nps1d;

TEST(Nps1dProfilePlot, FirstProfileSetsTwiceItsSpanAndLaterOnesKeepIt) {
    ProfilePlotState st;
    const std::vector<double> first{-1, 3, 1, 0};  // centre 1, span 4 -> range -3 .. 5
    const PlotLine a = drawProfileLine(st, first, 400, 80);
    EXPECT_EQ(st.max, 5);
    EXPECT_EQ(st.min, -3);
    EXPECT_EQ(st.drawCount, 1);
    EXPECT_EQ(a.penWidth, 1);
    EXPECT_EQ(a.colour, PenColour::White);
    ASSERT_EQ(a.points.size(), 4u);
    // x = round(W (i + 0.5) / r): 50, 150, 250, 350; y = round(H - H (v - min) / span).
    EXPECT_EQ(a.points[0].x, 50);
    EXPECT_EQ(a.points[3].x, 350);
    EXPECT_EQ(a.points[0].y, 60);  // 80 - 80 * 2 / 8
    EXPECT_EQ(a.points[1].y, 20);
    EXPECT_EQ(a.points[2].y, 40);
    EXPECT_EQ(a.points[3].y, 50);  // 80 - 30 = 50

    const std::vector<double> larger{100, -100};
    const PlotLine b = drawProfileLine(st, larger, 400, 80);
    EXPECT_EQ(st.max, 5);  // unchanged: the larger profile leaves the picture
    EXPECT_EQ(b.colour, PenColour::Red);
    EXPECT_LT(b.points[0].y, 0);
    EXPECT_GT(b.points[1].y, 80);
}

TEST(Nps1dProfilePlot, PenCyclesColoursAndWidensEverySixProfiles) {
    ProfilePlotState st;
    const std::vector<double> p{0, 1};
    const PenColour order[] = {PenColour::White,  PenColour::Red,   PenColour::Blue,
                               PenColour::Yellow, PenColour::Green, PenColour::Fuchsia};
    for (int i = 0; i < 13; ++i) {
        const PlotLine l = drawProfileLine(st, p, 10, 10);
        EXPECT_EQ(l.colour, order[i % 6]) << i;
        EXPECT_EQ(l.penWidth, i / 6 + 1) << i;
    }
}

TEST(Nps1dProfilePlot, AFlatFirstProfileIsDrawnAtMidHeight) {
    ProfilePlotState st;
    const std::vector<double> flat(8, 0.0);
    const PlotLine l = drawProfileLine(st, flat, 100, 51);
    for (const auto& pt : l.points) EXPECT_EQ(pt.y, 26);  // round(25.5) ties to even
}

TEST(Nps1dSpectrumPlot, NoCurveBeforeAnyScaleThenTheSecondCalculationSetsIt) {
    SpectrumPlotState st;
    std::vector<double> nps{5, 100, 10, 1, 0.1, 7, 7, 7};  // s = 8
    // First calculation after start: no scale yet, nothing drawn.
    auto a = drawSpectrumLine(st, nps, 8, 4, 0, true, 400, 100);
    EXPECT_FALSE(a.drawn);
    EXPECT_FALSE(a.fillBlack);
    // Second: fills, sets the scale from bins 1..3 (log 2, 1, 0): max 2, min -1.
    auto b = drawSpectrumLine(st, nps, 8, 4, 1, true, 400, 100);
    EXPECT_TRUE(b.fillBlack);
    EXPECT_TRUE(b.drawn);
    EXPECT_EQ(st.logMax, 2);
    EXPECT_EQ(st.logMin, -1);
    EXPECT_EQ(st.refLength, 8);
    EXPECT_EQ(b.line.colour, PenColour::Red);
    EXPECT_EQ(b.line.penWidth, 2);
    ASSERT_EQ(b.line.points.size(), 3u);
    // x = round(k q / points W) with q = 1, points 4: 100, 200, 300.
    // y = round(H - (0.6 H (v - min) / 3 + H / 10)): 30, 50, 70.
    EXPECT_EQ(b.line.points[0].x, 100);
    EXPECT_EQ(b.line.points[0].y, 30);
    EXPECT_EQ(b.line.points[1].y, 50);
    EXPECT_EQ(b.line.points[2].x, 300);
    EXPECT_EQ(b.line.points[2].y, 70);
    // Later calculations keep the scale; colours run on and stop at fuchsia.
    auto c = drawSpectrumLine(st, nps, 8, 4, 9, true, 400, 100);
    EXPECT_FALSE(c.fillBlack);
    EXPECT_EQ(c.line.colour, PenColour::Fuchsia);
    EXPECT_EQ(c.line.points[0].y, 30);
}

TEST(Nps1dSpectrumPlot, ShorterSegmentsStretchAndBinsWithoutLogarithmAreLeftOut) {
    SpectrumPlotState st;
    std::vector<double> wide(16, 1.0);
    drawSpectrumLine(st, wide, 16, 8, 1, true, 800, 100);  // scale: ref length 16, 8 points
    std::vector<double> narrow{1, 10, 0, -3};
    auto s = drawSpectrumLine(st, narrow, 4, 2, 2, true, 800, 100);
    EXPECT_EQ(s.binsWithoutLog, 0);  // m = min(2, 4): only bin 1 is plotted
    ASSERT_EQ(s.line.points.size(), 1u);
    // Bin 1 of 4 is bin 4 of 16: x = 1 * q / points * W = 1 * 4 / 8 * 800.
    EXPECT_EQ(s.line.points[0].x, 400);
    auto t = drawSpectrumLine(st, narrow, 4, 4, 3, true, 800, 100);
    EXPECT_EQ(t.binsWithoutLog, 2);
    EXPECT_EQ(t.line.points.size(), 1u);
}

TEST(Nps1dSpectrumPlot, HiddenPageSetsTheScaleButDrawsNothing) {
    SpectrumPlotState st;
    std::vector<double> nps{1, 2, 3, 4};
    auto a = drawSpectrumLine(st, nps, 4, 2, 1, false, 100, 100);
    EXPECT_TRUE(a.fillBlack);
    EXPECT_FALSE(a.drawn);
    EXPECT_TRUE(st.scaleSet);
}

TEST(Nps1dSpectrumPlot, AllBinsWithoutLogarithmSetNoScale) {
    SpectrumPlotState st;
    std::vector<double> zero(8, 0.0);
    auto a = drawSpectrumLine(st, zero, 8, 4, 1, true, 100, 100);
    EXPECT_EQ(a.binsWithoutLog, 3);
    EXPECT_FALSE(st.scaleSet);
    EXPECT_FALSE(a.drawn);
}

}  // namespace
