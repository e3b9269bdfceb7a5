// The NPS 2D calculation against the flat-field phantom's analytic spectrum:
// a 768 region of a 1024 x 1024 flat field at 0.1 mm with the phantom's
// quadratic trend, detrended at order 2.
#include "nps2d/nps2d.h"
#include "phantom/flat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace kelo::nps2d {
namespace {

Plane centredRegion(const phantom::PhantomImage& img, int side) {
    const int left = img.width / 2 - side / 2, top = img.height / 2 - side / 2;
    Plane r(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) r.at(x, y) = img.at(left + x, top + y);
    return r;
}

phantom::FlatParams flatField(bool filtered) {
    phantom::FlatParams f;
    f.width = f.height = 1024;
    f.pitchMm = 0.1;
    f.mean = 2000;
    f.sigma = filtered ? 24 : 10;
    f.filter = filtered;
    f.trend = true;
    f.seed = filtered ? 29 : 17;
    return f;
}

Nps2dState run(const phantom::FlatParams& f) {
    Nps2dParams p;
    p.pitch = f.pitchMm;
    Nps2dState st;
    calculateNps2d(centredRegion(phantom::makeFlat(f), 768), p, st);
    return st;
}

TEST(Nps2dAccuracy, WhiteNoiseGivesSigmaSquaredPitchSquared) {
    const phantom::FlatParams f = flatField(false);
    const Nps2dState st = run(f);
    const double expected = f.sigma * f.sigma * f.pitchMm * f.pitchMm + phantom::flatQuantizationNps(f);
    double sumH = 0, sumV = 0, worst = 0;
    for (int b = 1; b <= kReportedBins; ++b) {
        const double eh = st.npsTable[b].npsH / expected - 1, ev = st.npsTable[b].npsV / expected - 1;
        sumH += std::abs(eh);
        sumV += std::abs(ev);
        worst = std::max({worst, std::abs(eh), std::abs(ev)});
        EXPECT_LT(std::abs(eh), 0.15) << "h bin " << b;
        EXPECT_LT(std::abs(ev), 0.15) << "v bin " << b;
    }
    EXPECT_LT(sumH / kReportedBins, 0.05);
    EXPECT_LT(sumV / kReportedBins, 0.05);
    std::printf("white noise: mean |error| h %.4f v %.4f, worst bin %.4f\n", sumH / kReportedBins,
                sumV / kReportedBins, worst);
}

// The filtered noise against the analytic NPS averaged over exactly the
// band cells each bin takes (u = i, v = j - 7 across the horizontal axis;
// u = 7 - j, v = i across the vertical one), plus the rounding's white part.
//
// The segments are transformed without a data window, so every cell also
// picks up leakage from the strong low frequencies of the same line: about
// sigma^2 (sum of h^2) p^2 / 256 for each of the two directions (the
// spectrum along the line, integrated, spread over 256 cells). The phantom's
// default kernel (1/4, 1/2, 1/4) has a null at Nyquist, where that floor is
// many times the true spectrum; the bins are held to 10 % wherever the
// floor stays below 2 % of the spectrum. A milder kernel (spectrum down to
// 0.16 of its peak) keeps the floor low at every bin and is held to 10 % at
// all 24.
void expectBandAverages(const phantom::FlatParams& f, bool allBins) {
    const Nps2dState st = run(f);
    const BandTables t = bandTables(st.constants);
    const double fp = st.constants.fpitch;
    double h2 = 0;
    for (double h : f.kernel) h2 += h * h;
    const double floor = 2 * f.sigma * f.sigma * h2 * f.pitchMm * f.pitchMm / 256;
    double worst = 0;
    int checked = 0;
    for (int b = 1; b <= kReportedBins; ++b) {
        std::vector<std::pair<double, double>> cellsH, cellsV;
        for (int i = 0; i < kBandLength; ++i)
            for (int j = 0; j < kBandWidth; ++j)
                if (t.binAt(i, j) == b) {
                    cellsH.emplace_back(i * fp, (j - 7) * fp);
                    cellsV.emplace_back((7 - j) * fp, i * fp);
                }
        const double q = phantom::flatQuantizationNps(f);
        const double eh = phantom::flatNpsAverage(f, cellsH) + q;
        const double ev = phantom::flatNpsAverage(f, cellsV) + q;
        if (!allBins && floor > 0.02 * std::min(eh, ev)) continue;
        ++checked;
        const double rh = st.npsTable[b].npsH / eh - 1, rv = st.npsTable[b].npsV / ev - 1;
        EXPECT_LT(std::abs(rh), 0.10) << "h bin " << b << " measured " << st.npsTable[b].npsH << " expected " << eh;
        EXPECT_LT(std::abs(rv), 0.10) << "v bin " << b << " measured " << st.npsTable[b].npsV << " expected " << ev;
        worst = std::max({worst, std::abs(rh), std::abs(rv)});
    }
    if (allBins) EXPECT_EQ(checked, kReportedBins);
    else EXPECT_GE(checked, 10);
    std::printf("filtered noise (%s kernel): %d bins checked, worst error %.4f\n", allBins ? "mild" : "default",
                checked, worst);
}

TEST(Nps2dAccuracy, FilteredNoiseMatchesTheAnalyticSpectrumOverTheBandCells) {
    expectBandAverages(flatField(true), false);
    phantom::FlatParams mild = flatField(true);
    mild.kernel = {0.6, 0.3, 0.1};
    mild.sigma = 30;
    mild.seed = 31;
    expectBandAverages(mild, true);
}

// The phantom's trend alone is a quadratic surface: order 2 leaves nothing.
TEST(Nps2dAccuracy, OrderTwoOnThePureTrendLeavesZero) {
    phantom::FlatParams f = flatField(false);
    Plane region(768, 768);
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 768; ++x) region.at(x, y) = 0;
    // The surface itself, unrounded, through the segment planes.
    Segment s;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) s.at(x, y) = f.mean + phantom::flatTrend(f, 300 + x, 200 + y);
    const SurfaceFit fit(2);
    Segment trend;
    fit.trend(s, trend);
    double worst = 0;
    for (std::size_t c = 0; c < kSegmentCells; ++c) worst = std::max(worst, std::abs(s.values[c] - trend.values[c]));
    EXPECT_LT(worst, 1e-9 * f.mean);
    std::printf("pure quadratic: largest detrended value %.3g\n", worst);
}

}  // namespace
}  // namespace kelo::nps2d
