/*
 * Exercises the 2D NPS core end to end: pitch constants, the band bin tables, a single segment's
 * power spectrum, the full calculation over 256 and 768 regions, the report and segment texts, and
 * the grey and outline helpers used by the window. `calculateNps2d` fills an `Nps2dState` that
 * later checks read back, and it takes an optional hook. The hook is called per segment with a
 * stage, so tests can watch counters and per-segment NPS as they happen. Two noise helpers build
 * repeatable regions and split CR LF text into lines for exact comparison.
 */
#include "nps2d/nps2d.h"

#include "util/error.h"
#include "util/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

namespace kelo::nps2d {
namespace {

// Builds a side x side plane of Gaussian noise around `mean`, each sample rounded to the nearest
// integer. The fixed `mt19937` seed makes the same seed give the same plane within one build, so
// two calculations on it can be compared.
Plane noiseRegion(int side, std::uint32_t seed, double mean = 1000, double sigma = 10) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> n(0, sigma);
    Plane p(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) p.at(x, y) = static_cast<std::int32_t>(std::lround(mean + n(rng)));
    return p;
}

// Splits report text on CR LF only; a trailing piece with no CR LF gets "<no CR LF>" appended so
// an unterminated last line fails an exact comparison. Example: "a\r\nb" gives {"a", "b<no CR
// LF>"}, while "a\r\n" gives just {"a"}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            out.push_back(text.substr(start) + "<no CR LF>");
            break;
        }
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

TEST(Nps2dConstants, FromThePitch) {
    const SpectralConstants k = spectralConstants(0.1);
    // 0.0390625 is 1 / (256 x 0.1) = 1 / 25.6; with pitch 0.1 the reported bin frequencies later
    // step by this 0.2.
    EXPECT_DOUBLE_EQ(k.fpitch, 0.0390625);
    EXPECT_DOUBLE_EQ(k.twoFint, 0.2);
    EXPECT_DOUBLE_EQ(k.half, 0.1);
    // Zero, negative and NaN pitches must each be refused; the streamed value names the failing
    // case.
    for (double bad : {0.0, -0.1, std::nan("")}) EXPECT_THROW(spectralConstants(bad), UserError) << bad;
}

TEST(Nps2dConstants, PitchFromFovOverTheRegionSide) {
    // The pitch is the FOV over the side: 76.8 / 768 = 0.1 and 35.84 / 256 = 0.14; a FOV of 0 or
    // below, or a side of 0, is refused.
    EXPECT_DOUBLE_EQ(pitchFromFov(76.8, 768), 0.1);
    EXPECT_DOUBLE_EQ(pitchFromFov(35.84, 256), 0.14);
    EXPECT_THROW(pitchFromFov(0, 768), UserError);
    EXPECT_THROW(pitchFromFov(-5, 768), UserError);
    EXPECT_THROW(pitchFromFov(76.8, 0), UserError);
}

// Bins follow 2.56 (2b - 1) < sqrt(i^2 + k^2) < 2.56 (2b + 1) whatever the
// pitch; the axis line and the zero-frequency column are in no bin.
TEST(Nps2dBands, BinsDoNotDependOnThePitch) {
    // The expected table below is computed from the indices alone, so any pitch leaking into the
    // bins makes one of these four pitches fail.
    for (double p : {0.1, 0.143, 0.05, 0.0875}) {
        const BandTables t = bandTables(spectralConstants(p));
        for (int i = 0; i < kBandLength; ++i)
            for (int j = 0; j < kBandWidth; ++j) {
                // Columns are measured from column 7, so j = 7 is k = 0, the zero-frequency
                // column; row i = 0 is the axis line.
                const int k = std::abs(j - 7);
                int expected = 0;
                if (i != 0 && k != 0) {
                    const double r = std::sqrt(double(i * i + k * k));
                    for (int b = 1; b <= kBins; ++b)
                        if (2.56 * (2 * b - 1) < r && r < 2.56 * (2 * b + 1)) expected = b;
                }
                // `ASSERT` stops at the first wrong cell so a broken table reports one mismatch,
                // not thousands.
                ASSERT_EQ(t.binAt(i, j), expected) << "p " << p << " i " << i << " j " << j;
            }
        // Worked cells: (3, 8) has r = sqrt(10) = 3.16, between 2.56 and 7.68, so bin 1. (1, 8)
        // has r = 1.41, and (1, 9) and (2, 6) have r = 2.24, all below 2.56, so bin 0.
        EXPECT_EQ(t.binAt(3, 8), 1);
        EXPECT_EQ(t.binAt(1, 8), 0);
        EXPECT_EQ(t.binAt(1, 9), 0);
        EXPECT_EQ(t.binAt(2, 6), 0);
        // (127, 14) and (127, 0) both have k = 7 and r = sqrt(16178) = 127.19, between 2.56 x 49 =
        // 125.44 and 2.56 x 51 = 130.56, so 2b - 1 = 49 gives bin 25.
        EXPECT_EQ(t.binAt(127, 14), 25);
        EXPECT_EQ(t.binAt(127, 0), 25);
        // Cells on column 7 or on row 0 carry frequency 0 as well as bin 0.
        EXPECT_EQ(t.frequencyAt(50, 7), 0.0);
        EXPECT_EQ(t.frequencyAt(0, 3), 0.0);
    }
}

// u runs along the segment's columns x, v along its rows y: a cosine with
// 10 cycles across and 3 down has its power at (10, 3) and (246, 253); the
// horizontal band takes it in the ring of radius sqrt(109) (bin 2), the
// vertical band (|u| <= 7) not at all.
TEST(Nps2dSpectrum, OrientationBandsAndScale) {
    const double a = 40;
    Segment s;
    for (int y = 0; y < kSegmentSide; ++y)
        for (int x = 0; x < kSegmentSide; ++x) s.at(x, y) = a * std::cos(2 * M_PI * (10.0 * x + 3.0 * y) / 256);
    dsp::FftBuffer fft;
    std::vector<double> power;
    segmentPowerSpectrum(s, fft, power);
    // A cosine of amplitude a over N = 65536 samples puts a x N / 2 into each of its two DFT
    // cells; the power there is its square, (40 x 32768)^2.
    const double peak = std::pow(a * 65536 / 2, 2);
    // Power is laid out row-major as v * 256 + u, so (u 10, v 3) sits at 3 * 256 + 10 and its
    // mirror (256 - 10, 256 - 3) at 253 * 256 + 246.
    EXPECT_NEAR(power[3 * 256 + 10], peak, 1e-5 * peak);
    EXPECT_NEAR(power[253 * 256 + 246], peak, 1e-5 * peak);
    // The transposed cell (u 3, v 10) stays empty, which pins u to columns rather than rows.
    EXPECT_LT(power[10 * 256 + 3], 1e-6 * peak);

    Plane region(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) region.at(x, y) = static_cast<std::int32_t>(std::lround(5000 + s.at(x, y)));
    Nps2dParams p;
    p.smallRegion = true;
    p.pitch = 0.1;
    Nps2dState st;
    calculateNps2d(region, p, st);
    const BandTables t = bandTables(st.constants);
    int count2 = 0;
    for (int b : t.bin) count2 += b == 2;
    // The single peak is averaged over the count2 cells of bin 2 and divided by 65536; the 0.01
    // equals the pitch 0.1 squared. sqrt(109) = 10.44 lies between 2.56 x 3 = 7.68 and 2.56 x 5 =
    // 12.8, hence bin 2.
    const double expected = peak * 0.01 / (count2 * 65536.0);
    EXPECT_NEAR(st.npsTable[2].npsH, expected, 0.01 * expected);
    // Every vertical bin and every other horizontal bin must stay three orders below the bin 2
    // value.
    for (int b = 1; b <= kReportedBins; ++b) {
        EXPECT_LT(st.npsTable[static_cast<std::size_t>(b)].npsV, 1e-3 * expected) << b;
        if (b != 2) {
            EXPECT_LT(st.npsTable[static_cast<std::size_t>(b)].npsH, 1e-3 * expected) << b;
        }
    }
}

TEST(Nps2dCalculation, SegmentLayoutAndCounters) {
    const Plane region = noiseRegion(768, 1);
    struct Seen {
        int counter, area, offX, offY, remaining;
    };
    std::vector<Seen> seen;
    Nps2dParams p;
    p.pitch = 0.1;
    Nps2dState st;
    // Only the `Detrended` stage is recorded, so each segment adds one entry however many stages
    // the hook sees.
    calculateNps2d(region, p, st, [&](SegmentStage stage, const Nps2dState& s) {
        if (stage == SegmentStage::Detrended)
            seen.push_back({s.segCounter, s.areaCount, s.segOffsetX, s.segOffsetY,
                            s.segCountX * s.segCountY - s.segCounter});
    });
    // 256 segments stepped by 128 across 768 fit (768 - 256) / 128 + 1 = 5 times per axis, so 5 x
    // 5 = 25.
    ASSERT_EQ(seen.size(), 25u);
    for (int n = 0; n < 25; ++n) {
        EXPECT_EQ(seen[n].counter, n + 1);
        EXPECT_EQ(seen[n].area, n + 1);
        EXPECT_EQ(seen[n].offX, (n % 5) * 128) << n;  // columns fastest
        EXPECT_EQ(seen[n].offY, (n / 5) * 128) << n;
        // The remaining count is the layout total minus the counter, so it must fall from 24 to 0.
        EXPECT_EQ(seen[n].remaining, 24 - n);
    }
    // The last segment is the bottom-right 256 square of the region.
    EXPECT_EQ(st.segmentData.at(0, 0), region.at(512, 512));
    EXPECT_EQ(st.segmentData.at(255, 255), region.at(767, 767));
    EXPECT_EQ(st.areaCount, 25);

    // A test run: one segment, the top-left square, even of a 768 region.
    Nps2dParams tr = p;
    tr.testRun = true;
    Nps2dState one;
    calculateNps2d(region, tr, one);
    EXPECT_EQ(one.areaCount, 1);
    EXPECT_EQ(one.segCountX, 1);
    EXPECT_EQ(one.segmentData.at(255, 0), region.at(255, 0));
    EXPECT_EQ(one.segmentData.at(0, 255), region.at(0, 255));
}

TEST(Nps2dCalculation, AverageIsTheMeanOfTheSegments) {
    const Plane region = noiseRegion(768, 2);
    Nps2dParams p;
    p.pitch = 0.1;
    // Indexed by bin number up to `kBins` and value-initialised to zeros; only 1..`kReportedBins`
    // are summed.
    std::array<NpsRow, kBins + 1> sum{};
    Nps2dState st;
    calculateNps2d(region, p, st, [&](SegmentStage stage, const Nps2dState& s) {
        // Each segment's NPS is read at `Done`, once per segment, so the sums cover all 25
        // segments.
        if (stage != SegmentStage::Done) return;
        for (int b = 1; b <= kReportedBins; ++b) {
            sum[b].npsH += s.segmentNps[b].npsH;
            sum[b].npsV += s.segmentNps[b].npsV;
        }
    });
    for (int b = 1; b <= kReportedBins; ++b) {
        // `EXPECT_DOUBLE_EQ` allows a few ULPs, so the table may sum in another order than this
        // hook does.
        EXPECT_DOUBLE_EQ(st.npsTable[b].npsH, sum[b].npsH / 25) << b;
        EXPECT_DOUBLE_EQ(st.npsTable[b].npsV, sum[b].npsV / 25) << b;
        // With pitch 0.1 the frequency of bin b is 0.2 b, to rounding.
        EXPECT_NEAR(st.npsTable[b].freq, 0.2 * b, 1e-12);
    }
}

// Compares the object bytes, so +0 and -0 differ, unlike `==`.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Nps2dCalculation, SegmentsOnTheCoresGiveTheHookedRoadsBits) {
    // Without a hook the segments are worked on the cores; a hook (the
    // window) keeps them in order on one thread. The table, the counters and
    // the last segment's planes must be the same bits either way.
    for (const int order : {2, 6}) {
        const Plane region = noiseRegion(768, 40 + static_cast<std::uint32_t>(order), 3000, 40);
        Nps2dParams p;
        p.order = order;
        p.pitch = 0.15;
        p.modality = Modality::LinearSystem;
        Nps2dState cores, ordered;
        calculateNps2d(region, p, cores);
        int hooked = 0;
        calculateNps2d(region, p, ordered, [&](SegmentStage, const Nps2dState&) { ++hooked; });
        // 50 calls for 25 segments: the hook sees two stages per segment.
        EXPECT_EQ(hooked, 50);
        int differing = 0;
        for (int b = 1; b <= kReportedBins; ++b) {
            const NpsRow& x = cores.npsTable[static_cast<std::size_t>(b)];
            const NpsRow& y = ordered.npsTable[static_cast<std::size_t>(b)];
            // Each bool converts to 0 or 1, so `differing` counts every field whose bits differ.
            differing += !sameBits(x.freq, y.freq) + !sameBits(x.npsH, y.npsH) + !sameBits(x.npsV, y.npsV);
        }
        EXPECT_EQ(differing, 0) << "order " << order;
        EXPECT_EQ(cores.segCounter, ordered.segCounter);
        EXPECT_EQ(cores.areaCount, ordered.areaCount);
        EXPECT_EQ(cores.segSx, ordered.segSx);
        EXPECT_EQ(cores.segSy, ordered.segSy);
        EXPECT_EQ(cores.segmentDetrended.values, ordered.segmentDetrended.values);
        EXPECT_EQ(cores.spectrumPower, ordered.spectrumPower);
        EXPECT_EQ(cores.segmentDisplay, ordered.segmentDisplay);
        // `sameBits` rather than `==` so a sign or NaN difference in the mean is caught too.
        EXPECT_TRUE(sameBits(cores.segmentMean, ordered.segmentMean));
    }
}

TEST(Nps2dCalculation, ARefusedSegmentLeavesTheStateOfTheOrderedRoad) {
    // "LinearSystem" with a segment whose mean is 0 (the 8th, somewhere in
    // the middle): both roads stop there with the same counters and table.
    Plane region(768, 768);
    // The (x + y) % 7 ripple keeps every other segment's mean near 1000.
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 768; ++x) region.at(x, y) = 1000 + ((x + y) % 7);
    // Segment 8 is (sx 3, sy 2): columns 256..511, rows 128..383; a
    // zero-mean pattern there that neighbours' means do not reach 0 from.
    for (int y = 128; y < 384; ++y)
        for (int x = 256; x < 512; ++x) region.at(x, y) = ((x + y) % 2) ? 5 : -5;
    Nps2dParams p;
    p.order = 2;
    p.pitch = 0.1;
    p.modality = Modality::LinearSystem;
    Nps2dState cores, ordered;
    // Without a hook the segments run on the cores and must still refuse; with an empty hook they
    // run in order.
    EXPECT_THROW(calculateNps2d(region, p, cores), UserError);
    EXPECT_THROW(calculateNps2d(region, p, ordered, [](SegmentStage, const Nps2dState&) {}), UserError);
    // Both runs must stop with the counter on the refused eighth segment and leave identical table
    // bits.
    EXPECT_EQ(cores.segCounter, 8);
    EXPECT_EQ(cores.segCounter, ordered.segCounter);
    EXPECT_EQ(cores.areaCount, ordered.areaCount);
    for (int b = 1; b <= kReportedBins; ++b)
        EXPECT_TRUE(sameBits(cores.npsTable[static_cast<std::size_t>(b)].npsH,
                             ordered.npsTable[static_cast<std::size_t>(b)].npsH));
}

TEST(Nps2dCalculation, ScalingByModality) {
    const Plane region = noiseRegion(256, 3, 800, 12);
    Nps2dParams p;
    p.smallRegion = true;
    p.pitch = 0.15;
    Nps2dState normal;
    calculateNps2d(region, p, normal);
    // The same region in every case gives the same segment mean, so the `LinearSystem` ratio can
    // be taken from this run.
    const double mean = normal.segmentMean;

    struct Case {
        const char* desc;
        Modality m;
        double slope, factor, ratio;
    };
    // 1024 x log10(e) = 1024 x 0.434294 = 444.72.
    const double slopeTerm = 1024 * std::log10(std::exp(1.0));
    const std::vector<Case> cases{
        {"Xconstant 1 equals normal", Modality::Xconstant, 1024, 1, 1},
        {"Xconstant multiplies", Modality::Xconstant, 1024, 2.5, 2.5},
        {"LinearSystem divides by the mean squared", Modality::LinearSystem, 1024, 1, 1 / (mean * mean)},
        {"nonLinearSystem divides by (slope log10 e)^2", Modality::NonLinearSystem, 1024, 1,
         1 / (slopeTerm * slopeTerm)},
    };
    EXPECT_NEAR(slopeTerm, 444.72, 0.005);
    for (const Case& c : cases) {
        Nps2dParams q = p;
        q.modality = c.m;
        q.characteristicSlope = c.slope;
        q.constantFactor = c.factor;
        Nps2dState st;
        calculateNps2d(region, q, st);
        for (int b = 1; b <= kReportedBins; ++b) {
            // The relative tolerance of 1e-12 means the modality scales the table by exactly the
            // factor, with no other change.
            EXPECT_NEAR(st.npsTable[b].npsH, normal.npsTable[b].npsH * c.ratio, 1e-12 * normal.npsTable[b].npsH * c.ratio)
                << c.desc << " bin " << b;
            EXPECT_NEAR(st.npsTable[b].npsV, normal.npsTable[b].npsV * c.ratio, 1e-12 * normal.npsTable[b].npsV * c.ratio)
                << c.desc;
        }
    }
}

TEST(Nps2dCalculation, RefusalsWithMessages) {
    Nps2dParams p;
    p.pitch = 0.1;
    p.smallRegion = true;
    struct Case {
        const char* desc;
        Plane region;
        Nps2dParams params;
        std::string message;
    };
    Nps2dParams zeroMean = p;
    zeroMean.modality = Modality::LinearSystem;
    Nps2dParams zeroSlope = p;
    zeroSlope.modality = Modality::NonLinearSystem;
    zeroSlope.characteristicSlope = 0;
    Nps2dParams order7 = p;
    order7.order = 7;
    Nps2dParams order1 = p;
    order1.order = 1;
    Nps2dParams noPitch = p;
    noPitch.pitch = 0;
    Nps2dParams big = p;
    big.smallRegion = false;
    std::vector<Case> cases{
        {"LinearSystem, mean 0", Plane(256, 256), zeroMean, "Division by zero"},
        {"nonLinearSystem, slope 0", noiseRegion(256, 1), zeroSlope, "Division by zero"},
        {"order 7", noiseRegion(256, 1), order7, "The polynomial order must be 2 to 6, not 7."},
        {"order 1", noiseRegion(256, 1), order1, "The polynomial order must be 2 to 6, not 1."},
        {"pitch 0", noiseRegion(256, 1), noPitch, "The pixel size must be greater than 0 (mm); it is 0."},
        {"768 layout on a 256 region", noiseRegion(256, 1), big,
         "The NPS region holds 256 x 256 pixels; the segments need 768 x 768."},
    };
    // Each case must throw `UserError` with exactly this text; no throw is a failure, and any
    // other exception type escapes and fails the test.
    for (const Case& c : cases) {
        Nps2dState st;
        try {
            calculateNps2d(c.region, c.params, st);
            ADD_FAILURE() << c.desc << ": not refused";
        } catch (const UserError& e) {
            EXPECT_EQ(e.what(), c.message) << c.desc;
        }
    }
}

TEST(Nps2dReport, TwentyEightLinesAsTheMemoShowsThem) {
    Nps2dParams p;
    p.pitch = 0.1;
    const Plane region = noiseRegion(768, 5);
    Nps2dState st;
    calculateNps2d(region, p, st);
    ReportInputs in{"flat.dcm", false, 1024, 1000};
    const std::vector<std::string> l = lines(reportText(st, in));
    // Four header lines and one line per reported bin, 4 + 24 = 28.
    ASSERT_EQ(l.size(), 28u);
    // The file name runs straight into the rest; 589824 is 768 x 768.
    EXPECT_EQ(l[0], "flat.dcmSampling Pitch0.1mmData point589824");
    // (640, 616) is the centre (1024, 1000) minus 384 on each axis.
    EXPECT_EQ(l[1], "幅=768 高さ=768 (x,y)=(640 , 616)");
    EXPECT_EQ(l[2], "2fint = 0.2(cycles/mm) fpitch = 0.0390625(cycles/mm)");
    EXPECT_EQ(l[3], " cycles/mm\t Horizontal  NPS(mm2)\t Vertical NPS(mm2)");
    for (int b = 1; b <= 24; ++b)
        EXPECT_EQ(l[3 + b], formatFloat(st.npsTable[b].freq) + "\t" + formatFloat(st.npsTable[b].npsH) + "\t" +
                                formatFloat(st.npsTable[b].npsV));
    EXPECT_EQ(l[4].substr(0, 4), "0.2\t");
    // Bin 24 is 0.2 x 24 = 4.8 cycles/mm.
    EXPECT_EQ(l[27].substr(0, 4), "4.8\t");

    // A test run on a 768 region keeps the 768 data point count; a 256
    // region has 65536 and 256.
    Nps2dParams tr = p;
    tr.testRun = true;
    // The test run reuses `st`; the size line turns 256 while the data point count stays that of
    // the 768 region.
    calculateNps2d(region, tr, st);
    const std::vector<std::string> t = lines(reportText(st, in));
    EXPECT_EQ(t[0], "flat.dcmSampling Pitch0.1mmData point589824");
    EXPECT_EQ(t[1], "幅=256 高さ=256 (x,y)=(640 , 616)");
    Nps2dParams small = p;
    small.smallRegion = true;
    calculateNps2d(noiseRegion(256, 6), small, st);
    // An empty file name leaves the line starting at "Sampling"; the centre (100, 50) also prints
    // minus 384, as (-284, -334).
    const std::vector<std::string> s = lines(reportText(st, {"", true, 100, 50}));
    EXPECT_EQ(s[0], "Sampling Pitch0.1mmData point65536");
    EXPECT_EQ(s[1], "幅=256 高さ=256 (x,y)=(-284 , -334)");
}

TEST(Nps2dReport, TestRunTextIsTheSegmentRowByRow) {
    Segment s;
    s.at(0, 0) = 12;
    s.at(1, 0) = -3.5;
    s.at(255, 0) = 7;
    s.at(0, 1) = 0.25;
    const std::string text = segmentText(s);
    const std::vector<std::string> l = lines(text);
    // One line per segment row, 256 values each, so 255 tabs; cells left unset print as 0.
    ASSERT_EQ(l.size(), 256u);
    EXPECT_EQ(l[0].substr(0, 9), "12\t-3.5\t0");
    EXPECT_EQ(l[0].substr(l[0].size() - 2), "\t7");
    EXPECT_EQ(l[1].substr(0, 7), "0.25\t0\t");
    for (const std::string& line : l) EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 255);
}

TEST(Nps2dView, SegmentWindowLevelIsTheMiddleRowMean) {
    Segment s;
    // Row 128 mean: (128 x -10 + 128 x 4.5) / 256 = -2.75, and the level -2 shows it truncates
    // toward zero rather than rounding or flooring.
    for (int x = 0; x < 256; ++x) s.at(x, 128) = x < 128 ? -10.0 : 4.5;  // mean -2.75
    EXPECT_EQ(segmentWindowLevel(s), -2);
}

// Grey: Trunc((v - L) * 256 / W + 127) held to 0..255, v the low 16 bits
// read as signed.
TEST(Nps2dView, GreyMapping) {
    struct Case {
        std::int32_t v, w, l;
        int grey;
    };
    for (const Case& c : std::vector<Case>{{1000, 2473, 1000, 127},
                                           {1010, 100, 1000, 152},   // 25.6 + 127
                                           {990, 100, 1000, 101},    // 127 - 25.6 = 101.4
                                           {0, 100, 1000, 0},
                                           {5000, 100, 1000, 255},
                                           {-1, 100, 0, 124},        // 124.44
                                           {65535, 100, 0, 124},     // the same low 16 bits
                                           {40000, 100, 0, 0},       // above 32767: negative
                                           {1000, 0, 999, 255}}) {   // a width of 0 counts as 1
        // Worked cases: (1010 - 1000) x 256 / 100 = 25.6 plus 127 truncates to 152. -1 gives
        // 124.44, so 124, and 65535 is the same low 16 bits. 40000 reads as 40000 - 65536 = -25536
        // and clips to 0. Width 0 used as 1 gives 383, held to 255.
        EXPECT_EQ(viewGrey(c.v, c.w, c.l), c.grey) << c.v << " " << c.w << " " << c.l;
    }
}

TEST(Nps2dView, RegionAndSegmentOutlines) {
    AnalysisPlanes planes;
    // 512 / 2048 = 0.25, the reduced view's scale.
    planes.reducedScale = 512.0 / 2048;
    planes.npsCenterOffsetX = 1024 - 1100;  // ROI centre (1100, 900)
    planes.npsCenterOffsetY = 1024 - 900;
    planes.npsSmallRegion = 0;
    // The 768 region: (1100 - 384) x 0.25 = 179, (900 - 384) x 0.25 = 129, (1100 + 384) x 0.25 =
    // 371, (900 + 384) x 0.25 = 321.
    EXPECT_EQ(regionOutline(planes, 2048, 2048), (Outline{179, 129, 371, 321}));
    // The segment at image offset (512, 128) adds 512 x 0.25 = 128 and 128 x 0.25 = 32, and is 256
    // x 0.25 = 64 wide.
    EXPECT_EQ(segmentOutline(planes, 2048, 2048, 512, 128), (Outline{179 + 128, 129 + 32, 179 + 128 + 64, 129 + 32 + 64}));
    planes.npsSmallRegion = 1;
    // The 256 region uses half side 128: (1100 - 128) x 0.25 = 243 and (1100 + 128) x 0.25 = 307.
    EXPECT_EQ(regionOutline(planes, 2048, 2048), (Outline{243, 193, 307, 257}));
    // The reduced view: grey of each reduced pixel, black beyond the extent.
    planes.reducedImage = Plane(513, 513);
    planes.reducedMaxX = 3;
    planes.reducedMaxY = 1;
    planes.reducedImage.at(3, 1) = 1010;
    planes.reducedImage.at(4, 1) = 1010;
    const std::vector<std::uint8_t> g = renderRegionView(planes, 100, 1000);
    ASSERT_EQ(g.size(), 512u * 512u);
    // Row 1 starts at index 512; column 3 is within the extent and takes the grey 152 of value
    // 1010 at width 100, level 1000.
    EXPECT_EQ(g[512 + 3], 152);
    // Column 4 holds 1010 too but lies beyond `reducedMaxX` 3, so it is black.
    EXPECT_EQ(g[512 + 4], 0);
    EXPECT_EQ(g[0], 0);  // value 0 at level 1000
}

}  // namespace
}  // namespace kelo::nps2d
