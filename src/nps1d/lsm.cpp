/*
 * Fits least-squares polynomials through an orthonormal basis. The constructor maps the abscissae
 * onto t in [-1, 1] and orthonormalises 1, t·q0, t·q1, … into q_ with modified Gram-Schmidt. It
 * also stores R = Qᵀ·T, where T holds the powers of t. fitted() projects y onto the columns of q_
 * in double precision. coefficients() solves R·a = Qᵀy and rewrites a in powers of x. LSM builds a
 * fit for one call and returns its coefficients.
 */
#include "nps1d/lsm.h"

#include "util/error.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kelo::nps1d {

PolynomialFit::PolynomialFit(int order, std::span<const double> x) : order_(order), points_(x.size()) {
    if (order < 0 || order > kMaxTrendOrder)
        throw UserError("The trend order " + std::to_string(order) + " is outside 0.." +
                        std::to_string(kMaxTrendOrder) + ".");
    const std::size_t n = static_cast<std::size_t>(order) + 1;
    if (points_ < n)
        throw UserError("A trend of order " + std::to_string(order) + " needs at least " + std::to_string(n) +
                        " points; the profile has " + std::to_string(points_) + ".");

    // t = (x - centre) / halfWidth lies in [-1, 1]; polynomials in t and in
    // x of the same order span the same functions.
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    // Example: x = 0..1023 gives centre 511.5 and halfWidth 511.5, so t runs from -1 to 1. If
    // every x is equal, halfWidth would be 0; it becomes 1 so t is 0, and any order above 0 is
    // then refused by the norm check.
    centre_ = (static_cast<long double>(*lo) + *hi) / 2;
    halfWidth_ = (static_cast<long double>(*hi) - *lo) / 2;
    if (halfWidth_ == 0) halfWidth_ = 1;

    // q_ stores each basis vector contiguously: vector e occupies [e·points, (e+1)·points).
    q_.assign(n * points_, 0.0L);
    r_.assign(n * n, 0.0L);
    std::vector<long double> t(points_), v(points_, 1.0L);
    for (std::size_t i = 0; i < points_; ++i) t[i] = (x[i] - centre_) / halfWidth_;
    for (std::size_t e = 0; e < n; ++e) {
        // For e = 0, v keeps its initial ones and gives the constant vector.
        if (e > 0)
            for (std::size_t i = 0; i < points_; ++i) v[i] = t[i] * q_[(e - 1) * points_ + i];
        // Starting from t times the previous basis vector rather than t^e
        // spans the same space and keeps the columns far from parallel.
        long double before = 0;
        for (const long double a : v) before += a * a;
        // The length before orthogonalisation is the reference for the relative test below.
        before = std::sqrt(before);
        // A second sweep removes the components that rounding left behind in the first sweep,
        // keeping the columns orthogonal.
        for (int pass = 0; pass < 2; ++pass)
            for (std::size_t j = 0; j < e; ++j) {
                long double d = 0;
                for (std::size_t i = 0; i < points_; ++i) d += q_[j * points_ + i] * v[i];
                for (std::size_t i = 0; i < points_; ++i) v[i] -= d * q_[j * points_ + i];
            }
        long double norm = 0;
        for (const long double a : v) norm += a * a;
        norm = std::sqrt(norm);
        // Less than 1e-12 of the original length left means v is a combination of the earlier
        // columns; the negated test also refuses NaN. Example: x with two distinct values and
        // order 2 gives t·q1 parallel to the constant, which is refused.
        if (!(norm > 1e-12L * before) || !std::isfinite(norm))
            throw UserError("The trend of order " + std::to_string(order) +
                            " cannot be fitted: the profile has too few distinct points. Use a lower order.");
        for (std::size_t i = 0; i < points_; ++i) q_[e * points_ + i] = v[i] / norm;
    }

    qd_.assign(q_.begin(), q_.end());

    // R = Q^T T, with T the matrix of t^e, for the coefficients.
    std::vector<long double> power(points_, 1.0L);
    for (std::size_t e = 0; e < n; ++e) {
        for (std::size_t j = 0; j <= e; ++j) {
            long double d = 0;
            for (std::size_t i = 0; i < points_; ++i) d += q_[j * points_ + i] * power[i];
            // Only j ≤ e is filled; the rest of r_ stays at the zeros it was assigned with.
            r_[j * n + e] = d;
        }
        for (std::size_t i = 0; i < points_; ++i) power[i] *= t[i];
    }
}

std::vector<long double> PolynomialFit::projections(std::span<const double> y) const {
    // Only the first points_ values of y are used.
    if (y.size() < points_) throw UserError("The fit needs one value per abscissa.");
    const std::size_t n = static_cast<std::size_t>(order_) + 1;
    std::vector<long double> d(n, 0.0L);
    for (std::size_t e = 0; e < n; ++e) {
        long double s = 0;
        for (std::size_t i = 0; i < points_; ++i) s += q_[e * points_ + i] * y[i];
        d[e] = s;
    }
    return d;
}

std::vector<double> PolynomialFit::fitted(std::span<const double> y) const {
    std::vector<double> out(points_);
    fitted(y, out);
    return out;
}

void PolynomialFit::fitted(std::span<const double> y, std::span<double> out) const {
    if (y.size() < points_ || out.size() < points_) throw UserError("The fit needs one value per abscissa.");
    const std::size_t n = static_cast<std::size_t>(order_) + 1;
    // The result is Σ (q_e·y)·q_e, the orthogonal projection of y. Entries of out beyond points_
    // are left untouched.
    std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(points_), 0.0);
    for (std::size_t e = 0; e < n; ++e) {
        const double* q = &qd_[e * points_];
        double d = 0;
        for (std::size_t i = 0; i < points_; ++i) d += q[i] * y[i];
        for (std::size_t i = 0; i < points_; ++i) out[i] += d * q[i];
    }
}

std::vector<long double> PolynomialFit::coefficients(std::span<const double> y) const {
    const std::size_t n = static_cast<std::size_t>(order_) + 1;
    std::vector<long double> a = projections(y);
    // Back substitution R a = Q^T y: coefficients of powers of t.
    for (std::size_t e = n; e-- > 0;) {
        for (std::size_t j = e + 1; j < n; ++j) a[e] -= r_[e * n + j] * a[j];
        a[e] /= r_[e * n + e];
    }
    // sum a_e ((x - m) / h)^e = sum_j c_j x^j, by the binomial expansion.
    std::vector<long double> c(n, 0.0L);
    std::vector<long double> binom(n, 0.0L);  // row e of Pascal's triangle
    for (std::size_t e = 0; e < n; ++e) {
        // Updating from the high index down means each entry adds the previous row's values before
        // they are overwritten.
        for (std::size_t j = e; j > 0; --j) binom[j] += binom[j - 1];
        binom[0] = 1;
        // a_e·((x − m)/h)^e adds a_e/h^e · C(e, j) · (−m)^(e−j) to c_j. Example: e = 1, a_1 = 2, m
        // = h = 511.5 gives +2/511.5 to c_1 and −2 to c_0.
        const long double scale = a[e] / std::pow(halfWidth_, static_cast<long double>(e));
        for (std::size_t j = 0; j <= e; ++j)
            c[j] += scale * binom[j] * std::pow(-centre_, static_cast<long double>(e - j));
    }
    return c;
}

std::vector<long double> LSM(int js, std::span<const double> x, std::span<const double> y) {
    if (y.size() < x.size()) throw UserError("The fit needs one value per abscissa.");
    // The basis is rebuilt on every call; callers that fit many lines to the same abscissae keep a
    // PolynomialFit instead.
    return PolynomialFit(js, x).coefficients(y.first(x.size()));
}

}  // namespace kelo::nps1d
