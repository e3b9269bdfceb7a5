// The edge phantom: pixel values against independent integrals, its
// orientations, noise and clamping, and its truth.

#include "phantom/edge.h"
#include "phantom/slit.h"
#include "phantom/truth_text.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kelo::phantom {
namespace {

// Area of the unit pixel square [x - 1/2, x + 1/2] x [y - 1/2, y + 1/2] on the
// bright side (n . r > c) of a line, by clipping the square as a polygon.
double brightArea(double x, double y, double nx, double ny, double c) {
    std::vector<std::pair<double, double>> poly{{x - 0.5, y - 0.5}, {x + 0.5, y - 0.5}, {x + 0.5, y + 0.5}, {x - 0.5, y + 0.5}};
    std::vector<std::pair<double, double>> out;
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const auto a = poly[i], b = poly[(i + 1) % poly.size()];
        const double da = nx * a.first + ny * a.second - c, db = nx * b.first + ny * b.second - c;
        if (da >= 0) out.push_back(a);
        if ((da >= 0) != (db >= 0)) {
            const double t = da / (da - db);
            out.push_back({a.first + t * (b.first - a.first), a.second + t * (b.second - a.second)});
        }
    }
    double area = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const auto a = out[i], b = out[(i + 1) % out.size()];
        area += a.first * b.second - b.first * a.second;
    }
    return std::fabs(area) / 2;
}

// Without blur every pixel holds the exact share of its area on the bright
// side: the split-at-the-bends quadrature is exact for the piecewise linear
// integrand.
TEST(PhantomEdge, SharpEdgeValuesAreTheExactAreaShares) {
    for (const double angle : {-8.0, 0.0, 2.5, 30.0}) {
        for (const bool horizontal : {false, true}) {
            EdgeParams p;
            p.width = 24;
            p.height = 20;
            p.sigmaMm = 0;
            p.angleDeg = angle;
            p.horizontal = horizontal;
            p.meanDark = 0;
            p.meanBright = 1;
            const std::vector<double> v = edgeIdealValues(p);
            const double a = angle * std::numbers::pi / 180;
            const double cx = (p.width - 1) / 2.0, cy = (p.height - 1) / 2.0;
            // Vertical: d = (x - cx) cos a - (y - cy) sin a; horizontal:
            // d = (y - cy) cos a + (x - cx) sin a.
            const double nx = horizontal ? std::sin(a) : std::cos(a);
            const double ny = horizontal ? std::cos(a) : -std::sin(a);
            const double c = nx * cx + ny * cy;
            double worst = 0;
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x)
                    worst = std::max(worst, std::fabs(v[static_cast<std::size_t>(y) * p.width + x] - brightArea(x, y, nx, ny, c)));
            EXPECT_LT(worst, 1e-12) << angle << (horizontal ? " horizontal" : " vertical");
        }
    }
}

// With blur, against a brute-force midpoint rule over the pixel (1000 x 1000
// points: error about 1e-7 of the contrast).
TEST(PhantomEdge, BlurredValuesMatchABruteForceAreaIntegral) {
    EdgeParams p;
    p.width = 12;
    p.height = 12;
    p.pitchMm = 0.15;
    p.sigmaMm = 0.05;
    p.angleDeg = 7;
    p.meanDark = 0;
    p.meanBright = 1;
    const std::vector<double> v = edgeIdealValues(p);
    const double a = p.angleDeg * std::numbers::pi / 180;
    constexpr int n = 1000;
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{5, 5}, {6, 2}, {4, 9}, {6, 6}, {7, 0}}) {
        double sum = 0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                const double u = (x - 5.5 + (i + 0.5) / n - 0.5) * p.pitchMm;
                const double w = (y - 5.5 + (j + 0.5) / n - 0.5) * p.pitchMm;
                sum += 0.5 * std::erfc(-(u * std::cos(a) - w * std::sin(a)) / (p.sigmaMm * std::numbers::sqrt2));
            }
        EXPECT_NEAR(v[static_cast<std::size_t>(y) * p.width + x], sum / (double(n) * n), 1e-6) << x << "," << y;
    }
}

// A horizontal edge is the vertical one turned by a quarter: transposed,
// with the angle's sign turned (both counter-clockwise positive on screen).
TEST(PhantomEdge, HorizontalIsTheTransposedVerticalWithTheAngleTurned) {
    EdgeParams v;
    v.width = 40;
    v.height = 40;
    v.angleDeg = -4;
    v.noise = 0;
    EdgeParams h = v;
    h.horizontal = true;
    h.angleDeg = 4;
    const PhantomImage a = makeEdge(v), b = makeEdge(h);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(a.at(x, y), b.at(y, x)) << x << "," << y;
}

TEST(PhantomEdge, SeededNoiseClampingAndRefusals) {
    EdgeParams p;
    p.width = 64;
    p.height = 64;
    p.noise = 50;
    p.seed = 9;
    const PhantomImage a = makeEdge(p), b = makeEdge(p);
    EXPECT_EQ(a.pixels, b.pixels);
    p.seed = 10;
    EXPECT_NE(makeEdge(p).pixels, a.pixels);
    // Far on the bright side: the mean and SD of the noise.
    double s = 0, ss = 0;
    int n = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 50; x < 64; ++x, ++n) {
            s += a.at(x, y);
            ss += double(a.at(x, y)) * a.at(x, y);
        }
    EXPECT_NEAR(s / n, p.meanBright, 5);
    EXPECT_NEAR(std::sqrt(ss / n - (s / n) * (s / n)), 50, 4);

    p.noise = 0;
    p.meanBright = 80000;
    const PhantomImage clamped = makeEdge(p);
    EXPECT_GT(clamped.clampedHigh, 0);
    EXPECT_EQ(*std::max_element(clamped.pixels.begin(), clamped.pixels.end()), 65535);

    p = EdgeParams{};
    p.angleDeg = 46;
    EXPECT_THROW(makeEdge(p), UserError);
    p = EdgeParams{};
    p.sigmaMm = -0.1;
    EXPECT_THROW(makeEdge(p), UserError);
    p = EdgeParams{};
    p.pitchMm = 0;
    EXPECT_THROW(makeEdge(p), UserError);
}

TEST(PhantomEdge, TruthIsTheTiltedApertureTimesTheGaussian) {
    EdgeParams p;
    p.sigmaMm = 0.1;
    p.pitchMm = 0.1;
    p.angleDeg = 0;
    SlitParams s;
    s.sigmaMm = 0.1;
    s.pitchMm = 0.1;
    for (double f = 0; f <= 10; f += 0.37) EXPECT_NEAR(edgeMtf(p, f), slitMtf(s, f), 1e-15);
    // Tilted: the aperture across the edge is two boxes, p cos a and p sin a;
    // up to 10 degrees within 0.001 of the untilted formula.
    p.angleDeg = 10;
    const double a = 10 * std::numbers::pi / 180;
    for (double f = 0.5; f <= 5; f += 0.5) {
        const double px = std::numbers::pi * f * 0.1;
        const double expected = std::exp(-2 * std::numbers::pi * std::numbers::pi * 0.01 * f * f) *
                                std::fabs(std::sin(px * std::cos(a)) / (px * std::cos(a)) *
                                          std::sin(px * std::sin(a)) / (px * std::sin(a)));
        EXPECT_NEAR(edgeMtf(p, f), expected, 1e-14);
        EXPECT_NEAR(edgeMtf(p, f), edgeUntiltedMtf(p, f), 0.001);
    }
    const EdgeTruth t = edgeTruth(p);
    EXPECT_NEAR(edgeMtf(p, t.mtf50), 0.5, 1e-12);
    EXPECT_NEAR(edgeMtf(p, t.mtf10), 0.1, 1e-12);
    EXPECT_EQ(t.positionPx, (p.width - 1) / 2.0);

    const TruthText text = edgeTruthText(p, makeEdge(p));
    const std::string tsv = text.tsv();
    EXPECT_NE(tsv.find("phantom\tedge\r\n"), std::string::npos);
    EXPECT_NE(tsv.find("mtf_direction\thorizontal\r\n"), std::string::npos);
    EXPECT_NE(tsv.find("cycles/mm\tpresampled MTF\tuntilted MTF\r\n"), std::string::npos);
    ASSERT_EQ(text.tables.size(), 1u);
    EXPECT_EQ(text.tables[0].rows.size(), 101u);
    EXPECT_NE(text.json().find("\"mtf50_cycles_per_mm\": "), std::string::npos);
}

}  // namespace
}  // namespace kelo::phantom
