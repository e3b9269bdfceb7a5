// The chart-method steps on small synthetic inputs: recognition planes,
// corner roles, angle refusals, profile synthesis, group marking and the
// output lists.

#include "chart_mtf/chart_mtf.h"
#include "phantom/chart.h"
#include "phantom/raw_writer.h"
#include "util/error.h"
#include "util/numbers.h"
#include "viewer/analysis/analysis_planes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kelo::chart_mtf {
namespace {

AnalysisPlanes reducedPlanes(std::int16_t maxX, std::int16_t maxY) {
    AnalysisPlanes p;
    for (Plane* q : {&p.reducedImage, &p.reducedChart, &p.reducedEdge, &p.reducedWork1, &p.reducedWork2})
        *q = Plane(kReducedPlaneSize, kReducedPlaneSize);
    p.reducedMaxX = maxX;
    p.reducedMaxY = maxY;
    p.reducedScale = 1;
    return p;
}

// ---- Display -----------------------------------------------------------

TEST(ChartDisplay, GreyLevelsFollowTheWindow) {
    AnalysisPlanes p = reducedPlanes(3, 0);
    p.reducedChart.at(0, 0) = 1000;             // the level: 127
    p.reducedChart.at(1, 0) = 1000 + 1000 / 2;  // level + width / 2: 255
    p.reducedChart.at(2, 0) = 0x10000 + 999;    // low 16 bits: 999 -> Trunc(126.744)
    p.reducedChart.at(3, 0) = -20000;           // clipped to 0
    EXPECT_EQ(renderChart(p, 1000, 1000), (std::vector<std::uint8_t>{127, 255, 126, 0}));
}

// ---- Recognition ------------------------------------------------------

TEST(ChartRecognition, StrongEdgeMarksSurviveWhereA16BitSumWouldWrap) {
    // Three neighbouring marks of 20000: each sees 40000 around it, which a
    // 16-bit sum wraps negative.
    AnalysisPlanes p = reducedPlanes(200, 200);
    for (int x = 60; x <= 62; ++x) p.reducedEdge.at(x, 60) = 20000;
    ChartMeasurement s;
    peekdetect(p, s);
    EXPECT_EQ(s.maskSeedX, 60);
    EXPECT_EQ(s.maskSeedY, 60);
    for (int x = 59; x <= 63; ++x) EXPECT_EQ(p.reducedWork1.at(x, 60), 1) << x;
    EXPECT_EQ(p.reducedWork1.at(64, 60), 0);
    EXPECT_EQ(p.reducedWork2.at(60, 60), 0);
}

TEST(ChartRecognition, DilationKeepsADiagonalChainConnected) {
    // (61, 61) lies in the dilation of (60, 60); dilating in place would
    // erase it and cut (63, 63) off the part that holds the seed.
    AnalysisPlanes p = reducedPlanes(200, 200);
    p.reducedEdge.at(60, 60) = 3000;
    p.reducedEdge.at(61, 61) = 3000;
    p.reducedEdge.at(63, 63) = 3000;
    ChartMeasurement s;
    peekdetect(p, s);
    saikiq(p, s);
    EXPECT_EQ(p.reducedWork1.at(63, 63), 2);
    EXPECT_EQ(p.reducedWork1.at(64, 64), 2);
    EXPECT_EQ(p.reducedWork2.at(64, 64), 1);
}

TEST(ChartRecognition, LoneMarksAndEmptyPlanesLeaveAOnePointPartAtTheCentre) {
    for (const bool lone : {false, true}) {
        AnalysisPlanes p = reducedPlanes(300, 200);
        if (lone) p.reducedEdge.at(100, 100) = 5000;  // no other mark in its 5 x 5 block
        ChartMeasurement s;
        peekdetect(p, s);
        EXPECT_EQ(p.reducedWork1.at(100, 100), 0);
        automaticCorners(p, s);
        for (const IPoint& c : s.chartCorners) EXPECT_EQ(c, (IPoint{150, 100}));
        EXPECT_TRUE(s.cornersSet);
    }
}

TEST(ChartRecognition, RectangleOutlineGivesItsCorners) {
    AnalysisPlanes p = reducedPlanes(400, 450);
    for (int x = 100; x <= 300; ++x) p.reducedEdge.at(x, 80) = p.reducedEdge.at(x, 380) = 4000;
    for (int y = 80; y <= 380; ++y) p.reducedEdge.at(100, y) = p.reducedEdge.at(300, y) = 4000;
    ChartMeasurement s;
    peekdetect(p, s);
    automaticCorners(p, s);
    // The mask is the outline dilated by one pixel.
    EXPECT_EQ(s.chartCorners[TopLeft], (IPoint{99, 79}));
    EXPECT_EQ(s.chartCorners[BottomLeft], (IPoint{99, 381}));
    EXPECT_EQ(s.chartCorners[TopRight], (IPoint{301, 79}));
    // Each column marks its strongest point and the next one more than 50
    // rows away: the side columns mark (300, 131), not the corner, so the
    // corner is cut by a pixel.
    EXPECT_EQ(s.chartCorners[BottomRight], (IPoint{301, 380}));
    EXPECT_EQ(s.foundCorners[1], s.chartCorners[TopRight]);  // found order: TL, TR, BL, BR
}

TEST(ChartRecognition, MarkersTakeTheCornerRolesTheyAreNearest) {
    ChartMeasurement s;
    // A tilted square, given in any order.
    manualCorners({IPoint{400, 120}, IPoint{130, 100}, IPoint{380, 420}, IPoint{110, 400}}, s);
    EXPECT_EQ(s.chartCorners[TopLeft], (IPoint{130, 100}));
    EXPECT_EQ(s.chartCorners[BottomLeft], (IPoint{110, 400}));
    EXPECT_EQ(s.chartCorners[TopRight], (IPoint{400, 120}));
    EXPECT_EQ(s.chartCorners[BottomRight], (IPoint{380, 420}));
    // Three markers near the top-left compete: the bottom-left role goes to
    // the one nearest (0, 512), the top-right to the one nearest (512, 0).
    manualCorners({IPoint{20, 10}, IPoint{30, 40}, IPoint{25, 60}, IPoint{500, 500}}, s);
    EXPECT_EQ(s.chartCorners[TopLeft], (IPoint{20, 10}));
    EXPECT_EQ(s.chartCorners[BottomLeft], (IPoint{25, 60}));
    EXPECT_EQ(s.chartCorners[TopRight], (IPoint{30, 40}));
    EXPECT_EQ(s.chartCorners[BottomRight], (IPoint{500, 500}));
    // One marker may win several roles; a role that no marker is nearer to
    // than 512 pixels goes to the first marker.
    manualCorners({IPoint{20, 10}, IPoint{22, 12}, IPoint{24, 14}, IPoint{26, 16}}, s);
    EXPECT_EQ(s.chartCorners[TopLeft], (IPoint{20, 10}));
    EXPECT_EQ(s.chartCorners[TopRight], (IPoint{26, 16}));
    EXPECT_EQ(s.chartCorners[BottomLeft], (IPoint{26, 16}));
    EXPECT_EQ(s.chartCorners[BottomRight], (IPoint{20, 10}));
}

// ---- Angle ------------------------------------------------------------

struct Launched {
    AnalysisPlanes planes;
    ChartMeasurement state;
};

Launched launchChart(double angleDeg, double noise = 20) {
    phantom::ChartParams p;
    p.pitchMm = 0.175;
    p.angleDeg = angleDeg;
    p.noise = noise;
    const phantom::PhantomImage image = phantom::makeChart(p);
    ImageStore store;
    store.fileStream = phantom::encodeRaw16(image);
    store.matrixWidth = image.width;
    store.matrixHeight = image.height;
    AnalysisInputs in;
    in.width = image.width;
    in.height = image.height;
    Launched l;
    datamemory(store, in, l.planes);
    l.state.pixelPitchUm = 175;
    peekdetect(l.planes, l.state);
    automaticCorners(l.planes, l.state);
    return l;
}

TEST(ChartAngle, MissingOrDegenerateCornersAreRefused) {
    Launched l = launchChart(3);
    ChartMeasurement none;
    none.pixelPitchUm = 175;
    EXPECT_THROW(measureAngle(l.planes, none), UserError);
    ChartMeasurement flat = l.state;
    manualCorners({IPoint{100, 200}, IPoint{100, 205}, IPoint{110, 200}, IPoint{110, 205}}, flat);
    const ChartMeasurement before = flat;
    EXPECT_THROW(measureAngle(l.planes, flat), UserError);
    EXPECT_EQ(flat.chartOrientation, before.chartOrientation);
    EXPECT_FALSE(flat.angleValid);
    ChartMeasurement outside = l.state;
    manualCorners({IPoint{100, 10}, IPoint{100, 505}, IPoint{200, 10}, IPoint{200, 505}}, outside);
    EXPECT_THROW(measureAngle(l.planes, outside), UserError);  // below ReducedMaxY
}

TEST(ChartAngle, AFlatImageHasNoPlateauAndAWalkOffTheImageIsRefused) {
    AnalysisPlanes p = reducedPlanes(255, 511);
    p.analysisMatrix = Plane(500, 1000);
    p.analysisMatrix.fill(1000);
    p.reducedScale = 0.512;
    ChartMeasurement s;
    s.pixelPitchUm = 100;
    manualCorners({IPoint{60, 60}, IPoint{60, 450}, IPoint{200, 60}, IPoint{200, 450}}, s);
    try {
        measureAngle(p, s);
        FAIL() << "no plateau";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "No bright plateau found on the chart's centre line");
    }
    EXPECT_FALSE(s.angleValid);
    EXPECT_EQ(s.chartOrientation, 0);  // nothing committed

    // A bright band across the whole image and a dark field after it: the
    // dark run is found, but the dark "block" has no sides, and the scan for
    // them stops at the image's border.
    p.analysisMatrix.fill(100);
    for (int y = 200; y < 350; ++y)
        for (int x = 0; x < 500; ++x) p.analysisMatrix.at(x, y) = 5000;
    try {
        measureAngle(p, s);
        FAIL() << "walk off the image";
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find("outside the image"), std::string::npos) << e.what();
    }
}

TEST(ChartAngle, AnAlignedChartHasNoDefinedSlopeButKeepsItsBox) {
    Launched l = launchChart(0, 0);
    EXPECT_THROW(measureAngle(l.planes, l.state), UserError);
    EXPECT_FALSE(l.state.angleValid);
    EXPECT_FALSE(l.state.edgeBox.empty());
    EXPECT_THROW(synthesise(l.planes, l.state, "f"), UserError);
    // "Restart OK" with a typed angle makes the later steps possible.
    EXPECT_THROW(restartAngle("abc", l.state), UserError);
    EXPECT_FALSE(l.state.angleValid);
    const Series plot = restartAngle("2.5", l.state);
    EXPECT_TRUE(l.state.angleValid);
    EXPECT_EQ(l.state.chartAngle, 2.5);
    EXPECT_EQ(plot.size(), l.state.edgeBox.size());
}

TEST(ChartAngle, SmallAnglesAreMeasuredWithTheWarning) {
    Launched l = launchChart(0.6);
    const AngleResult r = measureAngle(l.planes, l.state);
    EXPECT_NEAR(l.state.chartAngle, 0.6, 0.05);
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_EQ(r.messages[0], kSmallAngleMessage);
    EXPECT_EQ(r.angleText, formatFloat(l.state.chartAngle));
    EXPECT_EQ(l.state.boxX0, l.state.angleBoxX[0]);
    EXPECT_EQ(static_cast<std::size_t>(l.state.boxAcross) * l.state.boxAlong, l.state.edgeBox.size());
}

TEST(ChartAngle, TheMarkerRoadMeasuresFromTheBlockUnderPanel6) {
    Launched l = launchChart(3);
    ChartMeasurement automatic = l.state;
    measureAngle(l.planes, automatic);
    // Panel6 on the dark block, near the edge found automatically.
    const double scale = l.planes.reducedScale;
    const std::int32_t edgeY = (automatic.angleBoxY[0] + automatic.angleBoxY[1]) / 2;
    const IPoint marker{static_cast<std::int32_t>(automatic.boxX0 * scale),
                        static_cast<std::int32_t>((edgeY + 10) * scale)};
    ChartMeasurement manual = l.state;
    manual.manualAngleBox = 1;
    measureAngle(l.planes, manual, marker);
    EXPECT_NEAR(manual.chartAngle, 3, 0.05);
    EXPECT_EQ(manual.manualAngleBox, 0);
}

// ---- Synthesis --------------------------------------------------------

// A tall chart state over a 200 x 100 matrix whose value is 10 x row.
struct Synthetic {
    AnalysisPlanes planes;
    ChartMeasurement state;
    Synthetic(double angle) {
        planes.analysisMatrix = Plane(200, 100);
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) planes.analysisMatrix.at(x, y) = 10 * y;
        planes.reducedScale = 0.5;
        state.pixelPitchUm = 100;
        state.chartAngle = angle;
        state.chartAngleAbs = std::fabs(angle);
        state.angleValid = true;
        state.chartOrientation = 1;
        state.chartDirection = 2;
        state.boxX0 = 90;
        state.boxAlong = 20;
        state.boxAcross = 1;
        state.edgeBox.assign(20, 0);
        state.lineStartY = 0;
        state.lineEndY = 99;
    }
};

TEST(ChartSynthesis, EmptyBinsComeFromThisRunOnly) {
    Synthetic a(0);
    a.state.chartProfile.assign(1000, 1e9);  // an earlier run's values
    const SynthesisResult r = synthesise(a.planes, a.state, "f.raw");
    EXPECT_EQ(a.state.virtualPitch, 17);
    // 17.5 / (2 x 0.1) is 87.5 only in exact arithmetic: 0.1 mm is stored a
    // hair above, so the margin rounds to 87.
    EXPECT_EQ(a.state.bandMargin, 87);
    EXPECT_EQ(a.state.bandWidth, 173);
    EXPECT_EQ(a.state.bandLength, 98);
    EXPECT_EQ(a.state.bandX, 13);
    // Rows 0..97 at 100 um, bins of 17 um: row j fills bin floor(100 j / 17).
    EXPECT_EQ(a.state.chartProfileLast, 9700 / 17);
    EXPECT_GT(a.state.emptyBins, 0);
    for (std::int32_t i = 0; i <= a.state.chartProfileLast; ++i) {
        // Filled bins hold 10 x their row; the others lie on the line between.
        const double pos = i * 17.0 / 100.0;
        EXPECT_GE(a.state.chartProfile[i], 10 * std::floor(pos) - 1e-9) << i;
        EXPECT_LE(a.state.chartProfile[i], 10 * std::ceil(pos) + 1e-9) << i;
    }
    EXPECT_EQ(r.memo.substr(0, r.memo.find("\r\n", r.memo.find("\r\n", r.memo.find("\r\n") + 2) + 2) + 2),
              "f.raw virtual Sampling Pitch17 μ\r\n幅=173 高さ=98 (x,y)=(13 , 0)\r\n Sampling Pitch100μ  ANG=0\r\n");
    EXPECT_EQ(r.pitchText, "17 μ");
}

TEST(ChartSynthesis, TiltSpreadsTheLinesOverEveryBinAndDirectionOneReverses) {
    Synthetic a(3);
    synthesise(a.planes, a.state, "f");
    EXPECT_EQ(a.state.emptyBins, 0);
    Synthetic b(3);
    b.state.chartDirection = 1;
    synthesise(b.planes, b.state, "f");
    ASSERT_EQ(a.state.chartProfileLast, b.state.chartProfileLast);
    for (std::int32_t i = 0; i <= a.state.chartProfileLast; ++i)
        EXPECT_EQ(a.state.chartProfile[i], b.state.chartProfile[a.state.chartProfileLast - i]);
}

TEST(ChartSynthesis, RefusesAZeroVirtualPitchAndABandOutsideTheImage) {
    Synthetic a(3);
    a.state.pixelPitchUm = 2.9;  // Round(0.493) = 0
    EXPECT_THROW(synthesise(a.planes, a.state, "f"), UserError);
    Synthetic b(3);
    b.state.boxX0 = 150;  // the band reaches past column 199
    EXPECT_THROW(synthesise(b.planes, b.state, "f"), UserError);
    Synthetic c(89.9);  // the drift leaves no band
    EXPECT_THROW(synthesise(c.planes, c.state, "f"), UserError);
    EXPECT_EQ(c.state.chartProfileLast, -1);
}

// ---- Groups -----------------------------------------------------------

// A profile of blocks: dark start, reference, dark block, then groups of
// bars separated by gaps; levels bright 2000, dark 1000.
struct ProfileBuilder {
    std::vector<double> v;
    void add(int n, double level) { v.insert(v.end(), static_cast<std::size_t>(n), level); }
    void bars(int count, int half) {
        for (int k = 0; k < count; ++k) {
            add(half, 2000);
            add(half, 1000);
        }
    }
};

ChartMeasurement profileState(const std::vector<double>& v) {
    ChartMeasurement s;
    s.virtualPitch = 17;  // start 294 bins, gap 84 bins
    s.chartProfile = v;
    s.chartProfileLast = static_cast<std::int32_t>(v.size()) - 1;
    return s;
}

TEST(ChartGroups, MarkingBoundsReferenceBlockAndGroups) {
    ProfileBuilder b;
    b.add(300, 1000);  // more than 294 dark bins
    b.add(100, 2000);  // reference 300..399
    b.add(60, 1000);   // block 400..459
    for (int g = 0; g < 10; ++g) {
        b.bars(6, 20);
        b.add(100, 1000);
    }
    // The last group ends at its last bright bin, its own dark bars (30 bins
    // in all) not counting towards the gap.
    b.bars(10, 3);
    b.add(100, 1000);
    ChartMeasurement s = profileState(b.v);
    markGroups(s);
    std::vector<std::int64_t> twos, threes;
    for (std::int64_t i = 0; i <= s.chartProfileLast; ++i) {
        if (s.groupMark[i] == 2) twos.push_back(i);
        if (s.groupMark[i] == 3) threes.push_back(i);
    }
    ASSERT_EQ(twos.size(), 24u);
    EXPECT_EQ(twos[0], 300);
    EXPECT_EQ(twos[1], 399);
    EXPECT_EQ(threes[0], 400);
    EXPECT_EQ(threes[1], 459);
    EXPECT_EQ(twos[2], 460);  // group 1: 460 .. last bright bin 460 + 11 * 20 - 1
    EXPECT_EQ(twos[3], 679);
    EXPECT_EQ(twos[22], 460 + 10 * 340);
    // The eleventh group's end is marked once the gap is counted, h + 1 bins
    // after the last bright one, at i - h - 1: one bin short of it.
    EXPECT_EQ(twos[23], 460 + 10 * 340 + 9 * 6 + 2 - 1);
}

TEST(ChartGroups, ReferenceAndBarGroupsGiveTheirModulation) {
    ProfileBuilder b;
    b.add(300, 1000);
    b.add(100, 2000);
    b.add(60, 1000);
    b.bars(6, 20);  // 0.5 lp/mm group: six bars, period 40 bins
    b.add(200, 1000);
    b.bars(2, 20);  // the next group's start ends the first
    b.add(200, 1000);
    ChartMeasurement s = profileState(b.v);
    analyseGroups(s);
    EXPECT_NEAR(s.refAmplitude, 1000 * 2 / std::numbers::pi, 1e-9);  // 636.6
    EXPECT_EQ(s.mtfTable[0].value, 1);
    // Centres 2..4 span two periods of a square wave of the reference's
    // contrast: its fundamental over 81 samples is within a few % of the
    // reference's, times the bin correction at 0.5 cycles/mm.
    EXPECT_EQ(s.groupCycles, 2);
    const double x = std::numbers::pi * 0.5 * 0.017;
    EXPECT_NEAR(s.mtfTable[1].value / (x / std::sin(x)), 1.0, 0.05);
    // No further complete group: values 0, frequencies still listed.
    for (std::size_t k = 2; k < 12; ++k) {
        EXPECT_EQ(s.mtfTable[k].value, 0) << k;
        EXPECT_EQ(s.mtfTable[k].frequency, kTableFrequencies[k]);
    }
    EXPECT_FALSE(s.linearizeProfile);
}

TEST(ChartGroups, AOneBinReferenceIsThatBin) {
    ProfileBuilder b;
    b.add(300, 1000);
    b.add(1, 1800);   // reference of one bin: its start and end marks coincide
    b.add(60, 1000);  // block
    b.bars(6, 20);
    b.add(200, 1000);
    b.bars(2, 20);
    b.add(200, 1000);
    ChartMeasurement s = profileState(b.v);
    analyseGroups(s);
    EXPECT_NEAR(s.refAmplitude, 800 * 2 / std::numbers::pi, 1e-9);
}

TEST(ChartGroups, TheTenLinePairWindowNeverReadsPastThePeaksFound) {
    // Ten groups, then a last group whose first four tenths are a flat
    // plateau (no peak) and whose other six hold one bar each: the longest
    // run of parts 5..10 trims to a window of the 6th..9th peak, and only six
    // peaks exist.
    ProfileBuilder b;
    b.add(300, 1000);
    b.add(100, 2000);
    b.add(60, 1000);
    // Peaked bars: a flat top at a group's first bright bin would count as a
    // peak there and take that bin's boundary mark.
    const auto peakedBar = [&](bool trailingDark) {
        b.add(2, 1000);
        for (const double v : {1500, 1800, 2300, 1800, 1500}) b.v.push_back(v);
        if (trailingDark) b.add(3, 1000);
    };
    for (int g = 0; g < 10; ++g) {
        for (int k = 0; k < 10; ++k) peakedBar(true);
        b.add(100, 1000);
    }
    const std::size_t groupStart = b.v.size();
    // 100 bins, parts of 10: the plateau fills parts 1..4 and three bins of
    // part 5; bar k peaks at 47 + 10 (k - 1), one per part 5..10.
    b.add(43, 2000);
    for (int k = 0; k < 6; ++k) peakedBar(k < 5);
    b.add(150, 1000);
    ChartMeasurement s = profileState(b.v);
    const GroupPlot plot = analyseGroups(s);
    EXPECT_EQ(s.mtfTable[11].value, 0);
    EXPECT_EQ(s.mtfTable[11].frequency, 10);
    for (const DPoint& p : plot.chosen) EXPECT_LT(p.x, static_cast<double>(groupStart));
    // The groups before are analysed.
    EXPECT_GT(s.mtfTable[10].value, 0);
}

TEST(ChartGroups, AProfileWithoutEnoughDarkStartMarksNothing) {
    ProfileBuilder b;
    b.add(200, 1000);
    b.add(100, 2000);
    b.add(200, 1000);
    ChartMeasurement s = profileState(b.v);
    analyseGroups(s);
    EXPECT_EQ(s.refAmplitude, 0);
    for (std::size_t k = 1; k < 12; ++k) EXPECT_EQ(s.mtfTable[k].value, 0);
}

// ---- Output -----------------------------------------------------------

ChartMeasurement tableState(const std::array<double, 12>& values) {
    ChartMeasurement s;
    s.virtualPitch = 17;
    s.bandWidth = 139;
    s.bandLength = 1000;
    s.bandX = 12;
    s.bandY = 34;
    s.pixelPitchUm = 100;
    s.chartAngle = 2.53;
    for (std::size_t k = 0; k < 12; ++k) s.mtfTable[k] = {kTableFrequencies[k], values[k]};
    return s;
}

TEST(ChartOutput, MtfListIsTheMemoText) {
    const ChartMeasurement s = tableState({1, 0.98, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.05});
    const std::string list = mtfList(s, "chart.dcm");
    EXPECT_EQ(list.substr(0, list.find("0.5  ")),
              "  MTF virtual Sampling Pitch17 μ\r\n幅=139 高さ=1000 (x,y)=(12 , 34)\r\n"
              " Sampling Pitch100μ  ANG=2.53\r\ncycles/mm\tchart.dcm\r\n0  \t1\r\n");
    EXPECT_NE(list.find("\r\n10  \t0.05\r\n"), std::string::npos);
    EXPECT_EQ(list.substr(list.size() - 2), "\r\n");
}

TEST(ChartOutput, InterpolationWalksTheNodes) {
    const std::array<double, 12> v{1, 0.98, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.05};
    const ChartMeasurement s = tableState(v);
    const InterpolationResult fine = interpolate("0.01", s, "f");
    ASSERT_EQ(fine.entries.size(), 1001u);
    EXPECT_EQ(fine.entries.front().x, 0);
    EXPECT_EQ(fine.entries.front().y, 1);
    EXPECT_EQ(fine.entries.back().x, 10);
    EXPECT_EQ(fine.entries.back().y, 0.05);
    for (std::size_t k = 1; k <= 10; ++k) {
        const auto i = static_cast<std::size_t>(std::lround(kTableFrequencies[k] * 100));
        EXPECT_EQ(fine.entries[i].x, kTableFrequencies[k]) << k;
        EXPECT_EQ(fine.entries[i].y, v[k]) << k;
    }
    EXPECT_NE(fine.memo.find("\r\ncycle/mm\t  MTF\r\n0  \t1\r\n0.01  \t"), std::string::npos);

    // A step of 0.7 lags one interval behind: node 0.5 at 0.7, node 1.0 at
    // 1.4, then (0, 0) at 2.1.
    const InterpolationResult coarse = interpolate("0.7", s, "f");
    ASSERT_GE(coarse.entries.size(), 4u);
    EXPECT_EQ(coarse.entries[1].x, 0.5);
    EXPECT_EQ(coarse.entries[2].x, 1.0);
    EXPECT_EQ(coarse.entries[3].x, 0);
    EXPECT_EQ(coarse.entries[3].y, 0);
    EXPECT_EQ(coarse.entries.back().x, 10);
}

TEST(ChartOutput, StraightLinesStayStraight) {
    std::array<double, 12> v{};
    for (std::size_t k = 0; k < 12; ++k) v[k] = 1 - 0.09 * kTableFrequencies[k];
    const InterpolationResult r = interpolate("0.05", tableState(v), "f");
    for (const DPoint& e : r.entries)
        if (e.x != 0 || e.y != 0) {
            EXPECT_NEAR(e.y, 1 - 0.09 * e.x, 1e-12) << e.x;
        }
}

TEST(ChartOutput, InterpolationStepMustBePositiveAndNotTooSmall) {
    const ChartMeasurement s = tableState({1, 0.98, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.2, 0.1, 0.05});
    for (const char* bad : {"0", "-0.01", "0.0009", "abc"}) EXPECT_THROW(interpolate(bad, s, "f"), UserError) << bad;
    EXPECT_EQ(interpolate("0.001", s, "f").entries.size(), 10001u);
}

TEST(ChartOutput, RetryLinearisesThroughTheCharacteristicCurve) {
    ProfileBuilder b;
    b.add(300, 2048);
    ChartMeasurement s = profileState(b.v);
    s.valueListOff = 0;
    const RetryResult r = retry("1024", s, "f");
    EXPECT_EQ(r.profile[0].y, 100);
    EXPECT_NE(r.memo.find("\r\n100\r\n"), std::string::npos);
    EXPECT_EQ(r.memo.substr(0, r.memo.find("\r\n")), "f virtual Sampling Pitch17 μ");
    EXPECT_EQ(s.valueListOff, 1);
    EXPECT_EQ(s.characteristicSlope, 1024);
    EXPECT_FALSE(s.linearizeProfile);
    // The list is written once per switch to "on".
    EXPECT_TRUE(retry("1024", s, "f").memo.empty());
    EXPECT_THROW(retry("0", s, "f"), UserError);
    EXPECT_THROW(retry("abc", s, "f"), UserError);
    EXPECT_THROW(retry("0.001", s, "f"), UserError);  // 10^(2048000) overflows
    EXPECT_EQ(s.characteristicSlope, 1024);
}

}  // namespace
}  // namespace kelo::chart_mtf
