#include "mtf_psf/lsf_mtf.h"

#include "util/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kelo::mtf_psf {
namespace {

PixelGrid gridOf(const std::vector<std::vector<std::int32_t>>& rows) {
    PixelGrid g;
    g.height = static_cast<std::int32_t>(rows.size());
    g.width = static_cast<std::int32_t>(rows.front().size());
    for (const auto& r : rows) g.values.insert(g.values.end(), r.begin(), r.end());
    return g;
}

// One grid row holding `profile`.
PixelGrid lineGrid(const std::vector<std::int32_t>& profile) { return gridOf({profile}); }

CalcInputs inputs(double pitch, std::int32_t roiSize, std::int32_t base = 1, std::int32_t lines = 1) {
    CalcInputs in;
    in.lines = lines;
    in.pixelSize = pitch;
    in.base = base;
    in.roiSize = roiSize;
    return in;
}

std::vector<std::string> splitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t br; (br = text.find("\r\n", start)) != std::string::npos; start = br + 2)
        lines.push_back(text.substr(start, br - start));
    lines.push_back(text.substr(start));
    return lines;
}

// --- the transform -------------------------------------------------------

TEST(DirectTransform, TableFormEqualsTheTermByTermSumsWithin1e12) {
    for (std::int32_t n : {1, 2, 7, 255, 256, 2040}) {
        SCOPED_TRACE(n);
        std::vector<double> x(static_cast<std::size_t>(n));
        double scale = 0;  // no bin can exceed the sum of |x|
        for (std::int32_t a = 0; a < n; ++a) {
            x[a] = 1000 * std::exp(-0.5 * std::pow((a - 0.37 * n) / 3.0, 2)) + std::sin(a * 1.7) * 25 - 3;
            scale += std::fabs(x[a]);
        }
        const Spectrum fast = DirectTransform(x, n);
        const Spectrum ref = directTransformPerTerm(x, n);
        double worst = 0;
        for (std::int32_t k = 0; k < n; ++k) {
            worst = std::max({worst, std::fabs(fast.re[k] - ref.re[k]), std::fabs(fast.im[k] - ref.im[k]),
                              std::fabs(fast.mag[k] - ref.mag[k])});
        }
        EXPECT_LE(worst / scale, 1e-12);
        // The sine sum has the positive sign: bin 1 of a delta at a = 1 is
        // (cos, +sin) of 2 pi / n.
    }
    std::vector<double> delta(8, 0.0);
    delta[1] = 1;
    const Spectrum d = DirectTransform(delta, 8);
    EXPECT_NEAR(d.re[1], std::cos(std::numbers::pi / 4), 1e-15);
    EXPECT_NEAR(d.im[1], std::sin(std::numbers::pi / 4), 1e-15);
    EXPECT_NEAR(d.im[7], -std::sin(std::numbers::pi / 4), 1e-15);
}

// --- summed lines --------------------------------------------------------

struct LinesCase {
    const char* desc;
    Direction direction;
    std::int32_t maxPos;
    std::int32_t lines;
    std::int32_t first;  // 0 when refused
    std::int32_t last;
};

void PrintTo(const LinesCase& c, std::ostream* os) { *os << c.desc; }

class SummedLines : public ::testing::TestWithParam<LinesCase> {};

// Grid 40 x 20, cell (c, r) = 100 r + c: the profile tells which lines it
// summed.
TEST_P(SummedLines, SumsTheLinesAroundTheMaximumOrRefuses) {
    const LinesCase& c = GetParam();
    std::vector<std::vector<std::int32_t>> rows(20, std::vector<std::int32_t>(40));
    for (int r = 1; r <= 20; ++r)
        for (int col = 1; col <= 40; ++col) rows[r - 1][col - 1] = 100 * r + col;
    const PixelGrid g = gridOf(rows);
    MtfPsfState s;
    s.maxSignalX = c.direction == Direction::X ? 1 : c.maxPos;
    s.maxSignalY = c.direction == Direction::X ? c.maxPos : 1;
    const CalcInputs in = inputs(0.1, 40, 1, c.lines);
    if (c.first == 0) {
        EXPECT_THROW(calculateMtf(g, s, in, c.direction), UserError);
        EXPECT_TRUE(s.psfProfile.empty());  // refused before anything was summed
        return;
    }
    try {
        calculateMtf(g, s, in, c.direction);
    } catch (const UserError&) {
        // A ramp has no slit; only the profile matters here.
    }
    const std::int32_t along = c.direction == Direction::X ? 40 : 20;
    ASSERT_EQ(s.psfProfile.size(), static_cast<std::size_t>(along));
    for (std::int32_t i = 1; i <= along; ++i) {
        double expected = 0;
        for (std::int32_t q = c.first; q <= c.last; ++q)
            expected += c.direction == Direction::X ? 100 * q + i : 100 * i + q;
        EXPECT_EQ(s.psfProfile[i - 1], expected) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grid, SummedLines,
    ::testing::Values(LinesCase{"L 4 at row 10 sums rows 8 to 11", Direction::X, 10, 4, 8, 11},
                      LinesCase{"L 3 at row 10 sums rows 9 to 11", Direction::X, 10, 3, 9, 11},
                      LinesCase{"L 1 is the row of the maximum", Direction::X, 10, 1, 10, 10},
                      LinesCase{"L 2 at the last row", Direction::X, 20, 2, 19, 20},
                      LinesCase{"L 3 at the last row passes it", Direction::X, 20, 3, 0, 0},
                      LinesCase{"L 4 at row 2 reaches the header row", Direction::X, 2, 4, 0, 0},
                      LinesCase{"Y: L 4 at column 10 sums columns 8 to 11", Direction::Y, 10, 4, 8, 11},
                      LinesCase{"Y: L 2 at column 1 reaches the header column", Direction::Y, 1, 2, 0, 0}));

// --- background and FWHM -------------------------------------------------

TEST(RemoveBaseAndFwhm, RampOfTenPerSampleIsTenWide) {
    // Zero except a ramp 0, 10, ..., 100, ..., 10, 0 from index 20.
    std::vector<std::int32_t> p(64, 0);
    for (int i = 0; i <= 10; ++i) p[20 + i] = 10 * i;
    for (int i = 1; i <= 10; ++i) p[30 + i] = 100 - 10 * i;
    MtfPsfState s;
    const CalcResult r = CalculateMtfX(lineGrid(p), s, inputs(1.0, 64));
    ASSERT_TRUE(r.fwhmText.has_value());
    EXPECT_EQ(*r.fwhmText, "10.00");
}

TEST(RemoveBaseAndFwhm, BaseZeroSubtractsTheMeanOfTheEndSamplesAndLeavesTheFwhm) {
    std::vector<std::int32_t> p(100, 0);
    for (int i = 0; i < 32; ++i) p[i] = 10;
    for (int i = 68; i < 100; ++i) p[i] = 31;
    p[50] = 500;
    MtfPsfState s;
    const CalcResult r = CalculateMtfX(lineGrid(p), s, inputs(0.1, 77, 0));
    EXPECT_FALSE(r.fwhmText.has_value());
    ASSERT_EQ(s.listCount, 100);  // the ROI size is not read
    EXPECT_DOUBLE_EQ(s.dftInput[0], -10.5);
    EXPECT_DOUBLE_EQ(s.dftInput[50], 479.5);
    EXPECT_DOUBLE_EQ(s.dftInput[99], 10.5);

    // Fewer than 32 samples have no 32 at each end.
    MtfPsfState t;
    EXPECT_THROW(CalculateMtfX(lineGrid(std::vector<std::int32_t>(31, 5)), t, inputs(0.1, 31, 0)), UserError);
}

TEST(RemoveBaseAndFwhm, BackgroundPointsFromTheValleys) {
    const std::vector<double> original = {1, 4, 6, 2, 3, 5, 20, 50, 80, 100, 60, 20, 3, 7, 5, 4, 9, 9};
    // Peak 9; left: down to the valley at 3, up to the local maximum at 2,
    // down to the valley at 0: g = (2 + 0) div 2 = 1. Right: valley at 12,
    // maximum at 13, valley at 15: m = (13 + 15) div 2 = 14.
    std::vector<double> lsf = original;
    const BackgroundPoints bp = removeBackground(lsf, 18, 1);
    EXPECT_EQ(bp.peak, 9);
    EXPECT_EQ(bp.left, 1);
    EXPECT_EQ(bp.right, 14);
    EXPECT_DOUBLE_EQ(bp.base, (4 + 5) / 2.0);
    ASSERT_EQ(lsf.size(), 19u);  // index m is cleared too
    EXPECT_EQ(lsf[0], 0);
    EXPECT_EQ(lsf[1], 4 - 4.5);
    EXPECT_EQ(lsf[9], 100 - 4.5);
    EXPECT_EQ(lsf[14], 5 - 4.5);
    for (std::size_t i = 15; i < lsf.size(); ++i) EXPECT_EQ(lsf[i], 0) << i;

    // Base 2 walks one more valley on each side; the left one ends at the
    // first sample.
    std::vector<double> lsf2 = original;
    const BackgroundPoints bp2 = removeBackground(lsf2, 18, 2);
    EXPECT_EQ(bp2.left, 0);
    // Right: from the valley at 15 up to 16 (equal neighbours stop it), no
    // valley after: m = 16.
    EXPECT_EQ(bp2.right, 16);

    // A huge valley count ends as soon as the walks stop moving.
    std::vector<double> lsf3 = original;
    EXPECT_EQ(removeBackground(lsf3, 18, 2000000000).right, 16);
}

struct WalkCase {
    const char* desc;
    std::vector<double> lsf;
    double fwhm;  // samples
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.desc; }

class WalksAtTheEnds : public ::testing::TestWithParam<WalkCase> {};

// Every walk stops at the ends of the profile: no read outside it, and a
// side that never falls to half maximum ends at its first or last sample.
TEST_P(WalksAtTheEnds, StopAtTheFirstOrLastSample) {
    const WalkCase& c = GetParam();
    std::vector<double> lsf = c.lsf;
    const std::int32_t m = static_cast<std::int32_t>(lsf.size());
    const BackgroundPoints bp = removeBackground(lsf, m, 3);
    EXPECT_GE(bp.left, 0);
    EXPECT_LE(bp.left, bp.peak);
    EXPECT_GE(bp.right, bp.peak);
    EXPECT_LE(bp.right, m - 1);
    const auto w = fwhmSamples(c.lsf);
    ASSERT_TRUE(w.has_value());
    EXPECT_NEAR(*w, c.fwhm, 1e-12);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, WalksAtTheEnds,
    ::testing::Values(WalkCase{"peak on the first sample", {100, 80, 40, 10, 0, 0}, 1 + 30.0 / 40},
                      WalkCase{"peak on the last sample", {0, 0, 10, 40, 80, 100}, 1 + 30.0 / 40},
                      WalkCase{"peak one sample from the start", {90, 100, 30, 0, 0, 0, 0}, 1 + 50.0 / 70},
                      WalkCase{"never falls to half on the left", {60, 70, 80, 100, 20, 0, 0, 0}, 3 + 50.0 / 80},
                      WalkCase{"never falls to half on either side", {60, 80, 100, 90, 70}, 4},
                      WalkCase{"no valley: rising to the end", {1, 2, 3, 4, 5, 6, 7, 8}, 4}));

TEST(RemoveBaseAndFwhm, NarrowLsfIsMeasuredFromTheCrossingsNearestThePeak) {
    // A Gaussian of sigma 1 sample: half maximum lies 1.18 samples from the
    // peak, so the samples three away are already far below it. Starting
    // there would extrapolate a width of about one sample.
    const double sigma = 1.0, centre = 40.3;
    std::vector<double> lsf(80);
    for (std::size_t i = 0; i < lsf.size(); ++i) lsf[i] = 1000 * std::exp(-0.5 * std::pow((i - centre) / sigma, 2));
    const double w = *fwhmSamples(lsf);
    // Linear interpolation between the samples, from a peak sample 0.3 off
    // the true centre: within 6 % of 2.3548 sigma.
    EXPECT_NEAR(w, 2.3548 * sigma, 0.06 * 2.3548 * sigma);

    // Where the sample three away is above half, the walk starts there, as
    // before: compare with that formula on a broad LSF (sigma 6).
    std::vector<double> broad(120);
    for (std::size_t i = 0; i < broad.size(); ++i) broad[i] = 1000 * std::exp(-0.5 * std::pow((i - 60.4) / 6.0, 2));
    std::size_t p = 0;
    for (std::size_t i = 1; i < broad.size(); ++i)
        if (broad[i] > broad[p]) p = i;
    const long double half = broad[p] / 2.0L;
    std::size_t i = p - 3, j = p + 3;
    while (broad[i] > half) --i;
    while (broad[j] > half) ++j;
    const long double xl = i + (half - broad[i]) / (broad[i + 1] - static_cast<long double>(broad[i]));
    const long double xr = (j - 1) + (half - broad[j - 1]) / (broad[j] - static_cast<long double>(broad[j - 1]));
    EXPECT_EQ(*fwhmSamples(broad), static_cast<double>(xr - xl));

    // No positive peak: nothing to measure.
    EXPECT_FALSE(fwhmSamples(std::vector<double>{0, -1, -2}).has_value());
}

TEST(RemoveBaseAndFwhm, RoiSizeCutsTheProfileOrPadsItWithZeros) {
    std::vector<std::int32_t> p(32, 7);
    p[15] = 50;
    p[16] = 90;
    p[17] = 40;
    MtfPsfState s;
    CalculateMtfX(lineGrid(p), s, inputs(0.1, 64));
    ASSERT_EQ(s.listCount, 64);
    EXPECT_EQ(s.transformSize, 64);
    EXPECT_DOUBLE_EQ(s.dftInput[16], 83);
    for (std::size_t i = 32; i < 64; ++i) EXPECT_EQ(s.dftInput[i], 0) << i;

    MtfPsfState t;
    CalculateMtfX(lineGrid(p), t, inputs(0.1, 20));
    ASSERT_EQ(t.listCount, 20);
    EXPECT_DOUBLE_EQ(t.dftInput[17], 33);

    for (std::int32_t bad : {0, -5, kMaxRoiSize + 1}) {
        MtfPsfState u;
        EXPECT_THROW(CalculateMtfX(lineGrid(p), u, inputs(0.1, bad)), UserError) << bad;
    }

    // The arrays are sized to the data: a profile wider than 2048 samples
    // is transformed whole.
    std::vector<std::int32_t> wide(3000, 7);
    wide[1500] = 90;
    MtfPsfState w;
    CalculateMtfX(lineGrid(wide), w, inputs(0.1, 3000));
    EXPECT_EQ(w.transformSize, 3000);
    EXPECT_NEAR(w.mtf[1499] / w.mtf[0], 1, 1e-12);  // a single sample: flat MTF
}

TEST(CalculateMtf, RefusesWhatCannotBeComputed) {
    std::vector<std::int32_t> p(32, 0);
    p[10] = 100;
    MtfPsfState s;
    EXPECT_THROW(CalculateMtfX(lineGrid(p), s, inputs(0.0, 32)), UserError);
    EXPECT_THROW(CalculateMtfX(lineGrid(p), s, inputs(-0.1, 32)), UserError);
    EXPECT_THROW(CalculateMtfX(lineGrid(p), s, inputs(0.1, 32, 1, 0)), UserError);
    EXPECT_THROW(CalculateMtfX(lineGrid(p), s, inputs(0.1, 32, 1, 101)), UserError);
    // A flat profile has nothing left after the background: Mtf[0] is 0.
    EXPECT_THROW(CalculateMtfX(lineGrid(std::vector<std::int32_t>(32, 9)), s, inputs(0.1, 32)), UserError);
    EXPECT_THROW(mtfPlot(s, 32, 0.1), UserError);
    EXPECT_THROW(mtfDataList(s, "f", "1", "0", "0"), UserError);
    // Up-sampling a profile whose length is not a power of two.
    MtfPsfState u;
    CalcInputs in = inputs(0.1, 30);
    in.upSampling = true;
    EXPECT_THROW(CalculateMtfX(lineGrid(std::vector<std::int32_t>(30, 1)), u, in), UserError);
}

// --- change values and lines ---------------------------------------------

TEST(ChangeValues, LargestBinItsFrequencyAndTheBinAtPointTwo) {
    // DC 0.1 n plus a cosine at bin 3 of amplitude 1: |X| is 0.1 n at 0 and
    // n/2 at bin 3.
    const std::int32_t n = 32;
    std::vector<double> x(n);
    for (std::int32_t a = 0; a < n; ++a) x[a] = 0.1 + std::cos(2 * std::numbers::pi * 3 * a / n);
    MtfPsfState s;
    s.transformSize = n;
    s.samplingPitch = 0.7;
    s.mtf = DirectTransform(x, n).mag;
    const ChangeValues v = changeValues(s);
    EXPECT_EQ(v.maxFreq, 0.1339);  // 3 / 22.4 = 0.133928...
    EXPECT_NEAR(v.maxMtf, 5, 1e-12);
    // k02 = trunc(0.2 * 22.4) = 4.
    EXPECT_DOUBLE_EQ(v.mtf02, s.mtf[4] / s.mtf[0]);

    // At a pitch of 6 mm, 0.2 cycles/mm lies past the transform: bin 4 of 4
    // is bin 0 again.
    s.transformSize = 4;
    s.samplingPitch = 6;
    s.mtf = {2, 1, 0.5, 1};
    EXPECT_EQ(changeValues(s).mtf02, 1);
}

TEST(ChangeLines, HeaderWithLineOneThenLineLWhereTheMemoHasIt) {
    const ChangeValues a{0.0, 1.0, 0.987654321};
    const ChangeValues b{0.0391, 1.0, 0.5};
    std::string memo = "old text\r\nmore\r\n";
    writeChangeLine(memo, Direction::X, 1, a);
    const std::string first =
        "No\tMax cycles/mm \tMax MTF            \t0.2cycles/mm MTF\r\n"
        "1\t      0\t                1\t                0.987654321\r\n";
    EXPECT_EQ(memo, first);
    writeChangeLine(memo, Direction::X, 2, b);
    EXPECT_EQ(memo, first + "2\t      0.0391\t                1\t                0.5\r\n");

    // Jumping from 1 straight to 5: lines 3 and 4 do not exist, nothing is
    // written.
    std::string jump = first;
    writeChangeLine(jump, Direction::X, 5, b);
    EXPECT_EQ(jump, first);

    std::string y;
    writeChangeLine(y, Direction::Y, 1, a);
    writeChangeLine(y, Direction::Y, 2, b);
    EXPECT_EQ(y,
              "No\tMax c/mm \tMax MTF            \t0.2c/mm MTF\r\n"
              "1\t0\t      1\t0.987654321\r\n"
              "2\t0.0391\t      1\t0.5\r\n");
}

TEST(ChangeLines, OnlyTheXDirectionWritesTheChangeTable) {
    std::vector<std::vector<std::int32_t>> rows(5, std::vector<std::int32_t>(32, 3));
    for (auto& r : rows) r[12] = 200;
    rows[2][12] = 400;
    MtfPsfState s;
    s.maxSignalX = 13;
    s.maxSignalY = 3;
    const CalcResult rx = CalculateMtfX(gridOf(rows), s, inputs(0.1, 32, 1, 3));
    EXPECT_EQ(s.changeTable[3], (ChangeEntry{3, rx.change.maxFreq, rx.change.maxMtf, rx.change.mtf02}));
    MtfPsfState t;
    t.maxSignalX = 3;
    t.maxSignalY = 13;
    std::vector<std::vector<std::int32_t>> cols(32, std::vector<std::int32_t>(5, 3));
    for (auto& r : cols) r[2] = 50;
    cols[12][2] = 90;
    CalculateMtfY(gridOf(cols), t, inputs(0.1, 32, 1, 3));
    for (const ChangeEntry& e : t.changeTable) EXPECT_EQ(e, ChangeEntry{});
}

TEST(MemoLines, ReplaceTheTextOfAnExistingLineOnly) {
    std::string memo;
    writeMemoLine(memo, 0, "a\r\n");
    EXPECT_EQ(memo, "a\r\n");
    writeMemoLine(memo, 1, "b\r\n");
    EXPECT_EQ(memo, "a\r\nb\r\n");
    writeMemoLine(memo, 5, "x\r\n");
    EXPECT_EQ(memo, "a\r\nb\r\n");
    // Rewriting a line that is followed by a break leaves an empty line.
    writeMemoLine(memo, 0, "A\r\n");
    EXPECT_EQ(memo, "A\r\n\r\nb\r\n");
}

// --- plots and lists -----------------------------------------------------

TEST(Lists, GoldenListsOfASmallProfile) {
    // 0 0 1 2 1 0 0 0 at 0.5 mm: |X| = 2 + 2 cos(pi k / 4).
    MtfPsfState s;
    const CalcResult r = CalculateMtfX(lineGrid({0, 0, 1, 2, 1, 0, 0, 0}), s, inputs(0.5, 8));
    EXPECT_EQ(r.fwhmText, "1.00");
    EXPECT_EQ(lsfDataList(s, "slit.raw"),
              "mm\tslit.raw\r\n0\t0\r\n0.5\t0\r\n1\t1\r\n1.5\t2\r\n2\t1\r\n2.5\t0\r\n3\t0\r\n3.5\t0\r\n");
    EXPECT_EQ(mtfDataList(s, "slit.raw", "1", "0.5", "0.829289321881345"),
              "c/mm\tslit.raw  Line数=1  50%MTF=0.5  10%MTF=0.829289321881345\r\n"
              "0\t1\r\n0.25\t0.8536\r\n0.5\t0.5\r\n0.75\t0.1464\r\n");

    const Plot mtf = mtfPlot(s, 8, 0.5);
    EXPECT_EQ(mtf.x, (std::vector<double>{0, 0.25, 0.5, 0.75}));
    EXPECT_NEAR(mtf.f50, 0.5, 1e-12);
    // Between point 3 (0.146) and point 4 (0), which is compared but not drawn.
    EXPECT_NEAR(mtf.f10, 0.75 + 0.25 * (0.146446609406726 - 0.1) / 0.146446609406726, 1e-12);

    const Plot lsf = lsfPlot(s, 8, 0.5);
    EXPECT_EQ(lsf.x, (std::vector<double>{0, 0.5, 1, 1.5, 2, 2.5, 3, 3.5}));
    EXPECT_EQ(lsf.y, (std::vector<double>{0, 0, 1, 2, 1, 0, 0, 0}));
    EXPECT_EQ(lsf.f50, 0);
}

TEST(Lists, TwoFiftySixSamplesAtATenthMillimetreGive128Lines) {
    std::vector<std::int32_t> p(256, 100);
    for (int i = 0; i < 7; ++i) p[125 + i] = 100 + 1000 * (4 - std::abs(i - 3));
    MtfPsfState s;
    CalculateMtfX(lineGrid(p), s, inputs(0.1, 256));
    const Plot plot = mtfPlot(s, 256, 0.1);
    ASSERT_EQ(plot.x.size(), 128u);
    EXPECT_EQ(plot.x.front(), 0);
    EXPECT_EQ(plot.x.back(), 4.9609375);
    const auto lines = splitCrLf(mtfDataList(s, "f", "1", "0", "0"));
    ASSERT_EQ(lines.size(), 1u + 128u + 1u);  // header, 128 lines, empty remainder
    EXPECT_EQ(lines[128].substr(0, lines[128].find('\t')), "4.9609");
    EXPECT_EQ(lines[129], "");
}

TEST(Plots, FirstCrossingOnlyAndNoneGivesZero) {
    MtfPsfState s;
    s.transformSize = 16;
    s.mtf = {1, .8, .4, .6, .45, .3, .2, .15, .12, .12, .15, .2, .3, .45, .6, .4};
    const Plot p = mtfPlot(s, 16, 0.125);  // bins 0.5 cycles/mm apart
    EXPECT_EQ(p.x.size(), 8u);
    EXPECT_NEAR(p.f50, 0.5 + 0.5 * (0.5 - 0.8) / (0.4 - 0.8), 1e-12);
    EXPECT_EQ(p.f10, 0);
    // The drawing's sample count never reaches past the transform.
    EXPECT_EQ(mtfPlot(s, 100, 0.125).x.size(), 8u);
    EXPECT_EQ(lsfPlot(s, 100, 0.125).x.size(), 0u);
}

TEST(Lists, UpSampledListsStepByTheUpSampledPitch) {
    std::vector<std::int32_t> p(256, 100);
    for (int i = 0; i < 5; ++i) p[126 + i] = 100 + 800 * (3 - std::abs(i - 2));
    MtfPsfState s;
    CalcInputs in = inputs(0.1, 9999);  // the ROI size is not read when up-sampling
    in.upSampling = true;
    CalculateMtfX(lineGrid(p), s, in);
    EXPECT_EQ(s.listCount, 2040);
    EXPECT_EQ(s.transformSize, 2040);
    EXPECT_DOUBLE_EQ(s.samplingPitch, 0.0125);
    const auto lines = splitCrLf(lsfDataList(s, "f"));
    ASSERT_EQ(lines.size(), 1u + 2040u + 1u);
    EXPECT_EQ(lines[2].substr(0, lines[2].find('\t')), "0.0125");
    EXPECT_EQ(lines[2040].substr(0, lines[2040].find('\t')), "25.4875");
}

}  // namespace
}  // namespace kelo::mtf_psf
