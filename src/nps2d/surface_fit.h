#pragma once

// Least-squares polynomial surface of order 2 to 6 over a 256 x 256 segment,
// the background trend the NPS 2D calculation removes before its transform.
//
// Coordinates are 1-based within the segment: X = x + 1, Y = y + 1. Terms
// run c = 0..N (outer), d = c, c-1, .., 0 (inner), term k being
// X^d * Y^(c-d): for N = 2 they are 1, X, Y, X^2, XY, Y^2.
//
// The normal matrix is inverted by Gauss-Jordan elimination without pivoting
// on the raw powers, as the measurements this workstation has always
// produced were made; for the higher orders that is ill-conditioned and the
// fit is only as good as the numbers it yields.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kelo::nps2d {

inline constexpr int kSegmentSide = 256;
inline constexpr std::size_t kSegmentCells = 256 * 256;
inline constexpr int kMinOrder = 2;
inline constexpr int kMaxOrder = 6;
inline constexpr int kMaxTerms = 28;

// A segment's values, [x][y] through at(x, y); stored row by row.
struct Segment {
    std::vector<double> values = std::vector<double>(kSegmentCells, 0.0);
    double& at(int x, int y) { return values[static_cast<std::size_t>(y) * kSegmentSide + static_cast<std::size_t>(x)]; }
    double at(int x, int y) const {
        return values[static_cast<std::size_t>(y) * kSegmentSide + static_cast<std::size_t>(x)];
    }
};

// (N + 1)(N + 2) / 2.
int termCount(int order);

// Throws UserError unless 2 <= order <= 6: the arrays hold 28 terms, and
// the window offers orders 2 to 6 only.
void checkOrder(int order);

// The exponents of X and Y of term k.
struct TermPower {
    int x = 0;
    int y = 0;
};
std::vector<TermPower> termPowers(int order);

// Square matrix of `size` rows, row-major: element (r, k) at r * size + k.
struct Matrix {
    int size = 0;
    std::vector<double> values;
    double at(int r, int k) const { return values[static_cast<std::size_t>(r) * size + static_cast<std::size_t>(k)]; }
    double& at(int r, int k) { return values[static_cast<std::size_t>(r) * size + static_cast<std::size_t>(k)]; }
};

// FitNormal: sum over the segment of phi_r * phi_k. Each power is taken in
// extended precision, the row term's X^d rounded to single precision first;
// the sums are double. Built from the separable sums (over X, times over Y).
Matrix normalMatrix(int order);

// The same matrix summed term by term over all 65536 points (rows of X
// inside columns of Y), the sums held in double or, with `extendedSums`, in
// extended precision; the reference the separable form is tested against
// (costly: 65536 T^2 products). At order 6 the elimination amplifies the
// rounding of a double sum to about 1e-8 of the surface, so which order the
// points are added in shows in the trend; the extended sums are the exact
// sums rounded once, as the separable form gives them.
Matrix normalMatrixTermByTerm(int order, bool extendedSums = false);

// Gauss-Jordan elimination without pivoting on [m | I]; returns the inverse.
// A zero pivot gives infinities and NaNs, which the caller's results carry
// (the system accepts whatever numbers the elimination yields).
Matrix gaussJordanInverse(const Matrix& m);

// The fit of one calculation: the normal matrix and its inverse, built once,
// applied to every segment.
class SurfaceFit {
public:
    // Throws UserError for an order outside 2..6.
    explicit SurfaceFit(int order);

    // The definition itself, for tests: the normal matrix summed term by
    // term (normalMatrixTermByTerm), inverted the same way.
    static SurfaceFit termByTermReference(int order, bool extendedSums = false);

    int order() const { return order_; }
    int terms() const { return static_cast<int>(powers_.size()); }
    const Matrix& normal() const { return normal_; }
    const Matrix& inverse() const { return inverse_; }

    // FitRhs, SurfaceCoef and SegmentTrend of `data`. Sums over X inside
    // sums over Y: 65536 * (N + 1) products each way instead of 65536 * T.
    struct Result {
        std::array<double, kMaxTerms> rhs{};
        std::array<double, kMaxTerms> coef{};
    };
    Result trend(const Segment& data, Segment& trendOut) const;

    // The same term by term over all points, for tests.
    Result trendTermByTerm(const Segment& data, Segment& trendOut) const;

private:
    SurfaceFit(int order, Matrix normal);

    int order_ = 0;
    std::vector<TermPower> powers_;
    Matrix normal_;
    Matrix inverse_;
};

}  // namespace kelo::nps2d
