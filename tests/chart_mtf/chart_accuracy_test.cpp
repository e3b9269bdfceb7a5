// The chart method from the raw file to the MTF list, on bar-chart phantoms
// whose presampled MTF and tilt are known analytically: automatic corners,
// automatic angle, synthesis, groups; "ReTRY" with the phantom's slope for
// the logarithmic (CR) variant.

#include "chart_mtf/chart_mtf.h"
#include "phantom/chart.h"
#include "phantom/raw_writer.h"
#include "viewer/analysis/analysis_planes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace kelo::chart_mtf {
namespace {

// One phantom setup: pixel pitch in mm, tilt in degrees, the phantom's wide flag, reverse (which
// sets referenceAtFarEnd), and the logarithmic slope that turns on the CR variant.
struct AccuracyCase {
    const char* desc;
    double pitchMm;
    double angleDeg;
    bool wide;
    bool reverse;
    double logSlope;  // 0: linear data
    bool signedWords = false;  // "Sign": the reduced planes stay linear
};

// Makes gtest print a failing case by its description.
void PrintTo(const AccuracyCase& c, std::ostream* os) { *os << c.desc; }

class ChartAccuracy : public ::testing::TestWithParam<AccuracyCase> {};

TEST_P(ChartAccuracy, RecoversThePresampledMtfAndTheTilt) {
    const AccuracyCase& c = GetParam();
    phantom::ChartParams p;
    p.pitchMm = c.pitchMm;
    p.angleDeg = c.angleDeg;
    p.wide = c.wide;
    p.referenceAtFarEnd = c.reverse;
    p.logSlope = c.logSlope;
    // The open value matches the data kind: the logarithmic default when a slope is set, the
    // linear default otherwise.
    p.openValue = c.logSlope > 0 ? phantom::kDefaultLogOpenValue : phantom::kDefaultLinearOpenValue;
    p.seed = 3;
    phantom::ChartTruth truth;
    // truth receives the analytic MTF for each group, which the checks below compare against.
    const phantom::PhantomImage image = phantom::makeChart(p, &truth);

    ImageStore store;
    store.fileStream = phantom::encodeRaw16(image);
    store.matrixWidth = image.width;
    store.matrixHeight = image.height;
    AnalysisInputs in;
    in.width = image.width;
    in.height = image.height;
    in.sign = c.signedWords;
    AnalysisPlanes planes;
    datamemory(store, in, planes);

    ChartMeasurement s;
    s.pixelPitchUm = c.pitchMm * 1000;
    s.signedData = c.signedWords;
    // The steps run in pipeline order. The corners come from the detected marks, the angle from
    // the corners, and synthesis needs the valid angle that measureAngle leaves.
    peekdetect(planes, s);
    automaticCorners(planes, s);
    const AngleResult angle = measureAngle(planes, s);
    EXPECT_NEAR(s.chartAngle, c.angleDeg, 0.05);
    // Every case tilts by 2 degrees or more, so none should draw the small-angle warning.
    EXPECT_TRUE(angle.messages.empty());
    synthesise(planes, s, "chart.raw");
    // Only logarithmic cases are linearised. The slope is passed as text, as typed: 1024 becomes
    // "1024.000000".
    if (c.logSlope > 0) retry(std::to_string(c.logSlope), s, "chart.raw");

    // Nyquist in cycles/mm is 5 at 0.1 mm and about 2.86 at 0.175 mm. Groups at or above 0.8 of it
    // (4 and about 2.29) have their frequency checked but not their value.
    const double nyquist = 0.5 / c.pitchMm;
    int checked = 0;
    for (std::size_t g = 0; g < truth.mtf.size(); ++g) {
        const double f = phantom::kChartGroupFrequencies[g];
        // Row 0 of the table is the reference at zero frequency, so group g is row g + 1.
        EXPECT_EQ(s.mtfTable[g + 1].frequency, f);
        if (!(f < 0.8 * nyquist)) continue;
        EXPECT_NEAR(s.mtfTable[g + 1].value, truth.mtf[g], 0.03) << f << " cycles/mm";
        ++checked;
    }
    // At least four compared groups, so a case cannot pass on too few comparisons.
    EXPECT_GE(checked, 4);
    EXPECT_EQ(s.mtfTable[0].value, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Phantoms, ChartAccuracy,
    ::testing::Values(AccuracyCase{"linear_0_1mm_2deg_tall", 0.1, 2.0, false, false, 0},
                      AccuracyCase{"linear_0_1mm_4deg_wide", 0.1, 4.0, true, false, 0},
                      AccuracyCase{"linear_0_175mm_3deg_tall_reversed", 0.175, 3.0, false, true, 0},
                      AccuracyCase{"linear_0_175mm_minus2_5deg_wide_reversed", 0.175, -2.5, true, true, 0},
                      // Linear reduced planes: edge strengths in the thousands.
                      AccuracyCase{"signed_0_1mm_3deg_tall", 0.1, 3.0, false, false, 0, true},
                      AccuracyCase{"log_0_1mm_3deg_tall_retry", 0.1, 3.0, false, false, 1024},
                      AccuracyCase{"log_0_175mm_2_2deg_wide_retry", 0.175, 2.2, true, false, 1024}),
    [](const ::testing::TestParamInfo<AccuracyCase>& i) { return std::string(i.param.desc); });

TEST(ChartSynthesis, StripsOnTheCoresGiveTheOnePassProfile) {
    // A band of over half a million pixels is binned in strips of rows on
    // two threads; the profile and the list must have the bits of the
    // one-thread pass, for both orientations and signs of the angle.
    for (const auto& [wide, angle] : {std::pair{false, 2.5}, std::pair{true, -3.0}}) {
        phantom::ChartParams p;
        p.pitchMm = 0.05;
        p.angleDeg = angle;
        p.wide = wide;
        p.seed = 5;
        // No truth is needed here, only the two threaded runs compared. A pitch of 0.05 mm gives
        // an image large enough for the band to pass the size check below.
        const phantom::PhantomImage image = phantom::makeChart(p);
        ImageStore store;
        store.fileStream = phantom::encodeRaw16(image);
        store.matrixWidth = image.width;
        store.matrixHeight = image.height;
        AnalysisInputs in;
        in.width = image.width;
        in.height = image.height;
        AnalysisPlanes planes;
        datamemory(store, in, planes);
        ChartMeasurement measured;
        measured.pixelPitchUm = p.pitchMm * 1000;
        peekdetect(planes, measured);
        automaticCorners(planes, measured);
        measureAngle(planes, measured);

        // Each run copies the measured state, so both syntheses start from the same corners and
        // angle. KELO_THREADS is unset after the call, so later tests see the default.
        const auto run = [&](const char* threads) {
            ::setenv("KELO_THREADS", threads, 1);
            ChartMeasurement s = measured;
            const SynthesisResult r = synthesise(planes, s, "chart.raw");
            ::unsetenv("KELO_THREADS");
            return std::pair{s, r.memo};
        };
        const auto [one, oneMemo] = run("1");
        const auto [two, twoMemo] = run("2");
        // 1 << 19 is 524288 pixels. The product is taken in 64 bits so it cannot overflow.
        ASSERT_GE(std::int64_t{one.bandWidth} * one.bandLength, std::int64_t{1} << 19) << "band too small to split";
        ASSERT_EQ(one.chartProfile.size(), two.chartProfile.size());
        int differing = 0;
        for (std::size_t i = 0; i < one.chartProfile.size(); ++i)
            differing += std::memcmp(&one.chartProfile[i], &two.chartProfile[i], sizeof(double)) != 0;
        EXPECT_EQ(differing, 0) << (wide ? "wide" : "tall");
        // The memo text and the empty-bin count must also match the one-thread pass.
        EXPECT_EQ(oneMemo, twoMemo);
        EXPECT_EQ(one.emptyBins, two.emptyBins);
    }
}

}  // namespace
}  // namespace kelo::chart_mtf
