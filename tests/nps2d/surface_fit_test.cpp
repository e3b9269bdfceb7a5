#include "nps2d/surface_fit.h"

#include "util/error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace kelo::nps2d {
namespace {

Segment noisySurface(std::uint32_t seed, double mean, double sigma) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    Segment s;
    for (int y = 0; y < kSegmentSide; ++y)
        for (int x = 0; x < kSegmentSide; ++x) {
            const double u = (x - 127.5) / 127.5, v = (y - 127.5) / 127.5;
            s.at(x, y) = std::round(mean * (1 + 0.03 * u - 0.02 * v + 0.04 * u * u + 0.01 * u * v - 0.03 * v * v +
                                            0.01 * u * u * u * v) +
                                    noise(rng));
        }
    return s;
}

double maxAbs(const Segment& s) {
    double m = 0;
    for (double v : s.values) m = std::max(m, std::abs(v));
    return m;
}

TEST(SurfaceFitTerms, EnumerationAndCounts) {
    const std::vector<TermPower> t = termPowers(2);
    const std::vector<std::pair<int, int>> expected{{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}};
    ASSERT_EQ(t.size(), expected.size());
    for (std::size_t k = 0; k < t.size(); ++k) {
        EXPECT_EQ(t[k].x, expected[k].first) << k;
        EXPECT_EQ(t[k].y, expected[k].second) << k;
    }
    for (auto [order, count] : std::vector<std::pair<int, int>>{{2, 6}, {3, 10}, {4, 15}, {5, 21}, {6, 28}}) {
        EXPECT_EQ(termCount(order), count);
        EXPECT_EQ(static_cast<int>(termPowers(order).size()), count);
        EXPECT_NO_THROW(checkOrder(order));
    }
}

TEST(SurfaceFitTerms, OrdersOutsideTwoToSixAreRefused) {
    for (int order : {-1, 0, 1, 7, 100}) {
        EXPECT_THROW(checkOrder(order), UserError) << order;
        EXPECT_THROW(SurfaceFit{order}, UserError) << order;
    }
    try {
        checkOrder(7);
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "The polynomial order must be 2 to 6, not 7.");
    }
}

TEST(SurfaceFitNormal, SeparableSumsAgreeWithTermByTerm) {
    for (int order : {2, 4, 6}) {
        const Matrix fast = normalMatrix(order);
        const Matrix ref = normalMatrixTermByTerm(order);
        ASSERT_EQ(fast.size, ref.size);
        for (int r = 0; r < fast.size; ++r)
            for (int k = 0; k < fast.size; ++k)
                EXPECT_NEAR(fast.at(r, k), ref.at(r, k), 1e-12 * std::abs(ref.at(r, k))) << order << " " << r << " " << k;
    }
    // Spot values: sum of 1 = 65536; sum of X = 256 * 32896.
    const Matrix m = normalMatrix(2);
    EXPECT_EQ(m.at(0, 0), 65536.0);
    EXPECT_EQ(m.at(0, 1), 256.0 * 32896.0);
    EXPECT_EQ(m.at(1, 2), 32896.0 * 32896.0);
}

TEST(SurfaceFitInverse, GaussJordanInvertsWithoutPivoting) {
    Matrix m{3, {4, 1, 2, 1, 5, 3, 2, 3, 6}};
    const Matrix inv = gaussJordanInverse(m);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += m.at(i, k) * inv.at(k, j);
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14);
        }
    // Stored transposed (FitInverse[i][j] = row j, column T + i): visible
    // on a non-symmetric matrix.
    Matrix a{2, {2, 1, 0, 4}};  // inverse [[0.5, -0.125], [0, 0.25]]
    const Matrix ai = gaussJordanInverse(a);
    EXPECT_DOUBLE_EQ(ai.at(0, 0), 0.5);
    EXPECT_DOUBLE_EQ(ai.at(1, 0), -0.125);
    EXPECT_DOUBLE_EQ(ai.at(0, 1), 0.0);
    // A zero pivot is not refused: the numbers carry infinities or NaN.
    const Matrix z = gaussJordanInverse(Matrix{2, {0, 1, 1, 0}});
    EXPECT_FALSE(std::isfinite(z.at(0, 0)) && std::isfinite(z.at(1, 1)) && std::isfinite(z.at(0, 1)));
}

TEST(SurfaceFitTrend, OrderTwoRemovesAQuadraticSurfaceToRounding) {
    Segment s;
    for (int y = 0; y < kSegmentSide; ++y)
        for (int x = 0; x < kSegmentSide; ++x) {
            const double X = x + 1, Y = y + 1;
            s.at(x, y) = 1200 + 0.8 * X - 1.3 * Y + 0.004 * X * X - 0.002 * X * Y + 0.003 * Y * Y;
        }
    const SurfaceFit fit(2);
    Segment trend;
    fit.trend(s, trend);
    double worst = 0;
    for (std::size_t c = 0; c < kSegmentCells; ++c) worst = std::max(worst, std::abs(s.values[c] - trend.values[c]));
    EXPECT_LT(worst, 1e-9 * maxAbs(s));
}

// The separable fit of a segment (right-hand sides, coefficients, surface)
// gives the detrended values of the term-by-term sums within 1e-9 of the
// segment's magnitude, for every order, over the same inverse.
TEST(SurfaceFitTrend, SeparableFitAgreesWithTermByTermDefinition) {
    const Segment s = noisySurface(7, 2000, 15);
    const double scale = maxAbs(s);
    for (int order = 2; order <= 6; ++order) {
        const SurfaceFit fit(order);
        Segment tFast, tRef;
        fit.trend(s, tFast);
        fit.trendTermByTerm(s, tRef);
        double worst = 0;
        for (std::size_t c = 0; c < kSegmentCells; ++c)
            worst = std::max(worst, std::abs((s.values[c] - tFast.values[c]) - (s.values[c] - tRef.values[c])));
        EXPECT_LE(worst, 1e-9 * scale) << "order " << order << " worst " << worst;
    }
}

// The whole fit, normal matrix included, against the definition summed term
// by term in double. Up to order 5 within 1e-9. At order 6 the elimination
// without pivoting turns one unit in the last place of a normal-matrix
// element into about 1e-8 of the surface, so the definition itself moves by
// that much with the order in which its 65536 products are added (double
// against extended sums, checked below); there the separable result must lie
// within 1e-7.
TEST(SurfaceFitTrend, WholeFitAgreesWithTermByTermNormalMatrix) {
    const Segment s = noisySurface(11, 2000, 15);
    const double scale = maxAbs(s);
    auto worstDiff = [&](const SurfaceFit& a, const SurfaceFit& b) {
        Segment ta, tb;
        a.trend(s, ta);
        b.trendTermByTerm(s, tb);
        double worst = 0;
        for (std::size_t c = 0; c < kSegmentCells; ++c) worst = std::max(worst, std::abs(ta.values[c] - tb.values[c]));
        return worst / scale;
    };
    for (int order = 2; order <= 6; ++order) {
        const double rel = worstDiff(SurfaceFit(order), SurfaceFit::termByTermReference(order));
        EXPECT_LE(rel, order < 6 ? 1e-9 : 1e-7) << "order " << order << " relative " << rel;
    }
    const double spread =
        worstDiff(SurfaceFit::termByTermReference(6, true), SurfaceFit::termByTermReference(6, false));
    EXPECT_GT(spread, 1e-9) << "the order-6 definition no longer depends on its summation order";
}

// A least-squares residual is orthogonal to every term of the basis.
TEST(SurfaceFitTrend, ResidualIsOrthogonalToTheTerms) {
    const Segment s = noisySurface(3, 1000, 10);
    for (int order : {2, 3, 4}) {
        const SurfaceFit fit(order);
        Segment trend;
        fit.trend(s, trend);
        for (const TermPower t : termPowers(order)) {
            long double dot = 0, norm = 0;
            for (int y = 0; y < kSegmentSide; ++y)
                for (int x = 0; x < kSegmentSide; ++x) {
                    const long double phi = std::pow(x + 1.0L, t.x) * std::pow(y + 1.0L, t.y);
                    dot += phi * (s.at(x, y) - trend.at(x, y));
                    norm += phi * std::abs(s.at(x, y));
                }
            EXPECT_LT(std::abs(static_cast<double>(dot / norm)), 1e-9) << order << " " << t.x << " " << t.y;
        }
    }
}

}  // namespace
}  // namespace kelo::nps2d
