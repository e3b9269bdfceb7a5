/*
 * Tests the polynomial least-squares fit. LSM returns coefficients lowest power first, checked on
 * an exact cubic over 1024 indices and an exact line over uneven abscissae. PolynomialFit gives
 * fitted values: for orders 0 to 16 at three profile lengths, the residual must be orthogonal to
 * every power and must not grow with the order. Orders outside 0..16, too few points and repeated
 * abscissae must all raise UserError.
 */
#include "nps1d/lsm.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using kelo::nps1d::LSM;
using kelo::nps1d::PolynomialFit;

// Abscissae 0, 1, ..., n - 1 as doubles.
std::vector<double> indices(int n) {
    std::vector<double> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = i;
    return x;
}

TEST(Lsm, RecoversAnExactCubicOnAFullProfile) {
    const auto x = indices(1024);
    std::vector<double> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = 1000 - 0.5 * x[i] + 3e-3 * x[i] * x[i] - 2e-6 * x[i] * x[i] * x[i];
    // Order 3 yields four coefficients. The tolerances tighten for higher powers because x^3
    // reaches about 1e9 at x = 1023.
    const auto c = LSM(3, x, y);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_NEAR(static_cast<double>(c[0]), 1000, 1e-8);
    EXPECT_NEAR(static_cast<double>(c[1]), -0.5, 1e-10);
    EXPECT_NEAR(static_cast<double>(c[2]), 3e-3, 1e-12);
    EXPECT_NEAR(static_cast<double>(c[3]), -2e-6, 1e-15);
}

TEST(Lsm, FitsOnArbitraryAbscissae) {
    const std::vector<double> x{-2, -0.5, 0, 1.5, 4};
    std::vector<double> y;
    for (double v : x) y.push_back(2 + 3 * v);
    const auto c = LSM(1, x, y);
    EXPECT_NEAR(static_cast<double>(c[0]), 2, 1e-15);
    EXPECT_NEAR(static_cast<double>(c[1]), 3, 1e-15);
}

// A least-squares residual is orthogonal to every basis function, and a
// higher order never fits worse; both hold up to order 16 on a full
// 1024-point profile, where the normal equations would fail from order 12.
TEST(Lsm, ResidualIsOrthogonalToTheBasisUpToOrder16) {
    // A fixed seed keeps the noise, and so every order's residual, the same from run to run.
    std::mt19937_64 rng(11);
    std::normal_distribution<double> noise(0, 5);
    // 17 points is the fewest that an order-16 fit with 17 coefficients accepts.
    for (int r : {17, 64, 1024}) {
        const auto x = indices(r);
        std::vector<double> y(x.size());
        for (std::size_t i = 0; i < y.size(); ++i) y[i] = 500 + 0.2 * x[i] + noise(rng);
        // Starting from infinity lets order 0 pass the "never worse" check.
        double previousRss = INFINITY;
        double yss = 0;
        for (const double v : y) yss += v * v;
        for (int order = 0; order <= 16; ++order) {
            const PolynomialFit fit(order, x);
            const auto values = fit.fitted(y);
            std::vector<double> res(y.size());
            double rss = 0;
            for (std::size_t i = 0; i < y.size(); ++i) {
                res[i] = y[i] - values[i];
                rss += res[i] * res[i];
            }
            for (int e = 0; e <= order; ++e) {
                double dot = 0, norm = 0;
                for (std::size_t i = 0; i < y.size(); ++i) {
                    // Dividing by r keeps each power within [0, 1), so high orders neither
                    // overflow nor swamp the sums. Orthogonality to (x/r)^e is the same as
                    // orthogonality to x^e.
                    const double b = std::pow(x[i] / r, e);
                    dot += res[i] * b;
                    norm += b * b;
                }
                // The dot product is divided by the norms of the basis vector and of y, so the
                // bound is relative and independent of scale.
                EXPECT_LT(std::fabs(dot) / std::sqrt(norm * yss), 1e-13) << "r " << r << " order " << order;
            }
            // More terms never fit worse.
            EXPECT_LE(rss, previousRss * (1 + 1e-9)) << "r " << r << " order " << order;
            previousRss = rss;
        }
    }
}

TEST(Lsm, RefusesOrdersOutsideTheRangeAndTooFewPoints) {
    const auto x = indices(10);
    // Order 17 is refused even with 100 points, so the bound is on the order itself.
    EXPECT_THROW(PolynomialFit(17, indices(100)), kelo::UserError);
    EXPECT_THROW(PolynomialFit(-1, x), kelo::UserError);
    EXPECT_THROW(PolynomialFit(10, x), kelo::UserError);  // 11 coefficients, 10 points
    EXPECT_NO_THROW(PolynomialFit(9, x));
    // Repeated abscissae leave the normal equations singular.
    const std::vector<double> same(5, 2.0);
    EXPECT_THROW(PolynomialFit(1, same), kelo::UserError);
}

}  // namespace
