#pragma once

// Least-squares polynomial fit of the NPS 1D trend removal.
//
// The fit is the least-squares polynomial of the given order; it is computed
// by orthogonalising the powers of the centred and scaled abscissae (QR by
// modified Gram-Schmidt, twice, in extended precision) rather than by
// solving the normal equations. On a profile of 1024 points the normal
// equations of order 12 and up lose every digit (the moments reach 1023^32)
// and return fits worse than those of lower orders; the orthogonal route
// stays accurate up to order 16.

#include <cstdint>
#include <span>
#include <vector>

namespace kelo::nps1d {

inline constexpr int kMaxTrendOrder = 16;

// A fit of order `order` to fixed abscissae. The orthogonal basis depends on
// the abscissae only, so it is built once and every line of a strip reuses it.
class PolynomialFit {
public:
    // Throws UserError for an order outside 0..16, fewer abscissae than
    // coefficients, or abscissae that cannot carry the order (too few
    // distinct values).
    PolynomialFit(int order, std::span<const double> x);

    int order() const { return order_; }
    std::size_t points() const { return points_; }

    // The fitted polynomial's values at the abscissae; y must hold points().
    // With an orthonormal basis double precision loses nothing that matters
    // here (the residual is exact to about 1e-16 of the values).
    std::vector<double> fitted(std::span<const double> y) const;
    void fitted(std::span<const double> y, std::span<double> out) const;

    // c0 .. c_order in powers of x of the same fit.
    std::vector<long double> coefficients(std::span<const double> y) const;

private:
    std::vector<long double> projections(std::span<const double> y) const;

    int order_;
    std::size_t points_;
    long double centre_ = 0;
    long double halfWidth_ = 1;
    std::vector<long double> q_;  // orthonormal columns: q_[e * points + i]
    std::vector<double> qd_;      // the same in double, for fitted()
    std::vector<long double> r_;  // upper triangle, row major (order + 1)^2
};

// LSM(js, nd): c0 .. c_js of the least-squares polynomial through
// (x[i], y[i]), i < nd = x.size().
std::vector<long double> LSM(int js, std::span<const double> x, std::span<const double> y);

}  // namespace kelo::nps1d
