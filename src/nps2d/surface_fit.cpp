/*
 * Fits a least-squares polynomial surface to a 256 x 256 segment and evaluates it as the segment's
 * trend. A SurfaceFit builds the normal matrix once from separable power sums and inverts it by
 * Gauss-Jordan elimination. trend() then forms the right-hand side from row moments, multiplies it
 * by that inverse to get the coefficients, and writes the surface row by row into the caller's
 * segment. The power tables are built on first use and only read afterwards. The term-by-term
 * variants compute the same quantities point by point, as references for the separable paths.
 */
#include "nps2d/surface_fit.h"

#include "util/error.h"

#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace kelo::nps2d {

namespace {

// X^e for X = 1..256 (index X - 1) and e = 0..12, exact in extended
// precision (256^12 = 2^96 needs 97 bits only for its one set bit).
struct PowerTable {
    // Indexed [exponent][X - 1]. Exponents reach 2 * kMaxOrder because the Y sums of the normal
    // matrix add two terms' Y powers.
    std::array<std::array<long double, kSegmentSide>, 2 * kMaxOrder + 1> p{};
    PowerTable() {
        for (int i = 0; i < kSegmentSide; ++i) {
            long double v = 1.0L;
            for (int e = 0; e <= 2 * kMaxOrder; ++e) {
                p[static_cast<std::size_t>(e)][static_cast<std::size_t>(i)] = v;
                // Each step multiplies by X, so row e holds X^e: for X = 2 and e = 3 the entry is
                // 8.
                v *= static_cast<long double>(i + 1);
            }
        }
    }
    long double operator()(int e, int index) const {
        return p[static_cast<std::size_t>(e)][static_cast<std::size_t>(index)];
    }
};

const PowerTable& powers() {
    // A function-local static, built on the first call and reused by every later one.
    static const PowerTable table;
    return table;
}

// The row term's X^d as the normal matrix takes it: rounded to single
// precision.
long double rowFactor(int d, int index) {
    // Whole numbers above 2^24 can lose low bits here: 255^4 is odd and needs 32 bits, so it
    // changes, while 256^4 = 2^32 stays exact. Only the row side is rounded, so the normal matrix
    // is not exactly symmetric.
    return static_cast<long double>(static_cast<float>(powers()(d, index)));
}

}  // namespace

int termCount(int order) {
    // Order 2 gives 6 terms and order 6 gives 28, which is kMaxTerms.
    return (order + 1) * (order + 2) / 2;
}

void checkOrder(int order) {
    if (order < kMinOrder || order > kMaxOrder)
        throw UserError("The polynomial order must be 2 to 6, not " + std::to_string(order) + ".");
}

std::vector<TermPower> termPowers(int order) {
    std::vector<TermPower> t;
    for (int c = 0; c <= order; ++c)
        for (int d = c; d >= 0; --d) t.push_back({d, c - d});
    return t;
}

Matrix normalMatrix(int order) {
    checkOrder(order);
    const std::vector<TermPower> t = termPowers(order);
    const int n = static_cast<int>(t.size());
    const PowerTable& pw = powers();
    // sx[a][b] = sum over X of float(X^a) X^b; sy[e] = sum over Y of Y^e.
    std::array<std::array<long double, kMaxOrder + 1>, kMaxOrder + 1> sx{};
    // The Y exponents of two terms add, so sy runs to 2 * order. The X exponents stay paired in sx
    // because only the row's X^d is rounded.
    std::array<long double, 2 * kMaxOrder + 1> sy{};
    for (int a = 0; a <= order; ++a)
        for (int b = 0; b <= order; ++b) {
            long double s = 0;
            for (int i = 0; i < kSegmentSide; ++i) s += rowFactor(a, i) * pw(b, i);
            sx[static_cast<std::size_t>(a)][static_cast<std::size_t>(b)] = s;
        }
    for (int e = 0; e <= 2 * order; ++e) {
        long double s = 0;
        for (int i = 0; i < kSegmentSide; ++i) s += pw(e, i);
        sy[static_cast<std::size_t>(e)] = s;
    }
    Matrix m{n, std::vector<double>(static_cast<std::size_t>(n) * n, 0.0)};
    // phi_r * phi_k splits into an X part and a Y part, so element (r, k) is the single product
    // sx[x_r][x_k] * sy[y_r + y_k], rounded to double once.
    for (int r = 0; r < n; ++r)
        for (int k = 0; k < n; ++k)
            m.at(r, k) = static_cast<double>(sx[static_cast<std::size_t>(t[r].x)][static_cast<std::size_t>(t[k].x)] *
                                             sy[static_cast<std::size_t>(t[r].y + t[k].y)]);
    return m;
}

Matrix normalMatrixTermByTerm(int order, bool extendedSums) {
    checkOrder(order);
    const std::vector<TermPower> t = termPowers(order);
    const int n = static_cast<int>(t.size());
    const PowerTable& pw = powers();
    Matrix m{n, std::vector<double>(static_cast<std::size_t>(n) * n, 0.0)};
    for (int r = 0; r < n; ++r)
        for (int k = 0; k < n; ++k) {
            double sum = 0;
            long double extended = 0;
            for (int yi = 0; yi < kSegmentSide; ++yi)
                for (int xi = 0; xi < kSegmentSide; ++xi) {
                    const long double row = rowFactor(t[r].x, xi) * pw(t[r].y, yi);
                    const long double col = pw(t[k].x, xi) * pw(t[k].y, yi);
                    // The double path rounds after every addition, so its result depends on the
                    // summation order, Y outer and X inner.
                    if (extendedSums) extended += row * col;
                    else sum = static_cast<double>(sum + row * col);
                }
            m.at(r, k) = extendedSums ? static_cast<double>(extended) : sum;
        }
    return m;
}

Matrix gaussJordanInverse(const Matrix& m) {
    const int n = m.size;
    const int w = 2 * n;
    std::vector<double> a(static_cast<std::size_t>(n) * w, 0.0);
    auto el = [&](int r, int c) -> double& { return a[static_cast<std::size_t>(r) * w + static_cast<std::size_t>(c)]; };
    // Each row of a holds n matrix columns followed by n identity columns.
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) el(r, c) = m.at(r, c);
        el(r, n + r) = 1.0;
    }
    for (int k = 0; k < n; ++k) {
        const double pivot = el(k, k);
        // Scales row k so that its pivot becomes 1. No rows are swapped, so a small pivot is used
        // as it stands.
        for (int c = 0; c < w; ++c) el(k, c) /= pivot;
        // Clears column k below the pivot. Columns left of k are already zero in these rows, so
        // the loop starts at k.
        for (int r = k + 1; r < n; ++r) {
            const double f = el(r, k);
            for (int c = k; c < w; ++c) el(r, c) -= f * el(k, c);
        }
    }
    // With a unit upper triangle on the left, clearing each column above its diagonal, last column
    // first, leaves the identity on the left and the inverse on the right.
    for (int k = n - 1; k >= 1; --k)
        for (int r = k - 1; r >= 0; --r) {
            const double f = el(r, k);
            for (int c = k; c < w; ++c) el(r, c) -= f * el(k, c);
        }
    // FitInverse[i][j] is element (row j, column n + i).
    Matrix inv{n, std::vector<double>(static_cast<std::size_t>(n) * n, 0.0)};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) inv.at(i, j) = el(j, n + i);
    return inv;
}

SurfaceFit::SurfaceFit(int order) : SurfaceFit(order, normalMatrix(order)) {}

SurfaceFit::SurfaceFit(int order, Matrix normal)
    : order_(order), powers_(termPowers(order)), normal_(std::move(normal)), inverse_(gaussJordanInverse(normal_)) {}

SurfaceFit SurfaceFit::termByTermReference(int order, bool extendedSums) {
    // Built the same way from the point-by-point normal matrix, so any difference between the two
    // fits comes only from how the matrix was summed.
    return SurfaceFit(order, normalMatrixTermByTerm(order, extendedSums));
}

namespace {

void solveCoefficients(const Matrix& inverse, SurfaceFit::Result& r) {
    const int n = inverse.size;
    for (int p = 0; p < n; ++p) {
        long double s = 0;
        // coef[p] is the sum over k of (matrix inverse)[p][k] * rhs[k], accumulated in extended
        // precision and rounded to double once.
        for (int k = 0; k < n; ++k) s += static_cast<long double>(inverse.at(k, p)) * r.rhs[static_cast<std::size_t>(k)];
        r.coef[static_cast<std::size_t>(p)] = static_cast<double>(s);
    }
}

}  // namespace

namespace {

// X^d for X = 1..256 and d = 0..6 as doubles. These are whole numbers of at
// most 256^6 = 2^48, exact in a double, so widened they are the very values
// of the extended table; an 80-bit load costs several times a 64-bit one,
// and the fit's two passes load one per product.
struct SmallPowers {
    // Only exponents 0..6 are needed, because the trend pass never multiplies two terms' powers
    // together.
    std::array<std::array<double, kSegmentSide>, kMaxOrder + 1> p{};
    SmallPowers() {
        const PowerTable& pw = powers();
        for (int e = 0; e <= kMaxOrder; ++e)
            for (int i = 0; i < kSegmentSide; ++i) {
                p[static_cast<std::size_t>(e)][static_cast<std::size_t>(i)] = static_cast<double>(pw(e, i));
                // The construction throws logic_error if any entry differs from the extended
                // table.
                if (static_cast<long double>(p[static_cast<std::size_t>(e)][static_cast<std::size_t>(i)]) != pw(e, i))
                    throw std::logic_error("a power of the fit is not exact in double");
            }
    }
};

const SmallPowers& smallPowers() {
    static const SmallPowers table;
    return table;
}

// The row moments m[d] = sum over X of X^d * row(X), d < ND, in extended
// precision, each product and sum rounded as the plain loop rounds them.
// ND fixed at compile time keeps the sums in registers.
template <std::size_t ND>
void rowMoments(const double* row, const SmallPowers& sp, std::array<long double, kMaxOrder + 1>& m) {
    long double acc[ND] = {};
    for (int x = 0; x < kSegmentSide; ++x) {
        const long double v = row[x];
        for (std::size_t d = 0; d < ND; ++d)
            acc[d] += static_cast<long double>(sp.p[d][static_cast<std::size_t>(x)]) * v;
    }
    // Entries at ND and above are never written, and no term of this order asks for an X power
    // that high.
    for (std::size_t d = 0; d < ND; ++d) m[d] = acc[d];
}

// trend(X) = sum over d < ND of a[d] * X^d for one row.
template <std::size_t ND>
void rowTrend(const std::array<long double, kMaxOrder + 1>& a, const SmallPowers& sp, double* out) {
    long double c[ND];
    for (std::size_t d = 0; d < ND; ++d) c[d] = a[d];
    for (int x = 0; x < kSegmentSide; ++x) {
        long double s = 0;
        for (std::size_t d = 0; d < ND; ++d) s += c[d] * static_cast<long double>(sp.p[d][static_cast<std::size_t>(x)]);
        // Each value is rounded to double only after the whole polynomial in X has been summed.
        out[x] = static_cast<double>(s);
    }
}

void rowMomentsOf(std::size_t nd, const double* row, const SmallPowers& sp, std::array<long double, kMaxOrder + 1>& m) {
    switch (nd) {
        case 3: rowMoments<3>(row, sp, m); return;
        case 4: rowMoments<4>(row, sp, m); return;
        case 5: rowMoments<5>(row, sp, m); return;
        case 6: rowMoments<6>(row, sp, m); return;
        // The default case serves nd = 7, that is order 6. Both constructors check the order, so
        // nd stays within 3..7.
        default: rowMoments<7>(row, sp, m); return;
    }
}

void rowTrendOf(std::size_t nd, const std::array<long double, kMaxOrder + 1>& a, const SmallPowers& sp, double* out) {
    switch (nd) {
        case 3: rowTrend<3>(a, sp, out); return;
        case 4: rowTrend<4>(a, sp, out); return;
        case 5: rowTrend<5>(a, sp, out); return;
        case 6: rowTrend<6>(a, sp, out); return;
        default: rowTrend<7>(a, sp, out); return;
    }
}

}  // namespace

SurfaceFit::Result SurfaceFit::trend(const Segment& data, Segment& trendOut) const {
    const SmallPowers& sp = smallPowers();
    const int n = terms();
    const std::size_t nd = static_cast<std::size_t>(order_) + 1;  // 3..7, the order being checked
    Result r;

    // Row moments m[y][d] = sum over X of X^d * data(X, Y), then
    // rhs[k] = sum over Y of Y^e * m[y][d].
    std::array<long double, kMaxTerms> rhs{};
    std::array<long double, kMaxOrder + 1> m{};
    for (int y = 0; y < kSegmentSide; ++y) {
        // Row y starts at offset y * 256 in the row-major values.
        rowMomentsOf(nd, data.values.data() + static_cast<std::size_t>(y) * kSegmentSide, sp, m);
        for (int k = 0; k < n; ++k) {
            const TermPower t = powers_[static_cast<std::size_t>(k)];
            // The term X^dx Y^dy takes the moment of its X power, weighted by Y^dy. For order 2
            // that is 3 moments shared by 6 terms in each row.
            rhs[static_cast<std::size_t>(k)] += static_cast<long double>(sp.p[static_cast<std::size_t>(t.y)][static_cast<std::size_t>(y)]) *
                                               m[static_cast<std::size_t>(t.x)];
        }
    }
    // The right-hand side is rounded to double before solving, since Result stores it in that
    // form.
    for (int k = 0; k < n; ++k) r.rhs[static_cast<std::size_t>(k)] = static_cast<double>(rhs[static_cast<std::size_t>(k)]);
    solveCoefficients(inverse_, r);

    // trend(X, Y) = sum over d of X^d * a_d(Y), a_d(Y) = sum of coef * Y^e
    // over the terms with X power d.
    std::array<long double, kMaxOrder + 1> a{};
    for (int y = 0; y < kSegmentSide; ++y) {
        // a_d depends on Y, so it is rebuilt from zero for every row.
        a.fill(0.0L);
        for (int k = 0; k < n; ++k) {
            const TermPower t = powers_[static_cast<std::size_t>(k)];
            a[static_cast<std::size_t>(t.x)] += static_cast<long double>(r.coef[static_cast<std::size_t>(k)]) *
                                               static_cast<long double>(sp.p[static_cast<std::size_t>(t.y)][static_cast<std::size_t>(y)]);
        }
        rowTrendOf(nd, a, sp, trendOut.values.data() + static_cast<std::size_t>(y) * kSegmentSide);
    }
    return r;
}

SurfaceFit::Result SurfaceFit::trendTermByTerm(const Segment& data, Segment& trendOut) const {
    const PowerTable& pw = powers();
    const int n = terms();
    Result r;
    for (int k = 0; k < n; ++k) {
        const TermPower t = powers_[static_cast<std::size_t>(k)];
        double sum = 0;
        for (int y = 0; y < kSegmentSide; ++y)
            for (int x = 0; x < kSegmentSide; ++x)
                sum = static_cast<double>(sum + pw(t.x, x) * pw(t.y, y) * static_cast<long double>(data.at(x, y)));
        r.rhs[static_cast<std::size_t>(k)] = sum;
    }
    solveCoefficients(inverse_, r);
    for (int y = 0; y < kSegmentSide; ++y)
        for (int x = 0; x < kSegmentSide; ++x) {
            double sum = 0;
            for (int k = 0; k < n; ++k) {
                const TermPower t = powers_[static_cast<std::size_t>(k)];
                // The coefficient is widened and multiplied by the exact powers, and the partial
                // sum is rounded to double after each term.
                sum = static_cast<double>(sum + static_cast<long double>(r.coef[static_cast<std::size_t>(k)]) *
                                                    pw(t.x, x) * pw(t.y, y));
            }
            trendOut.at(x, y) = sum;
        }
    return r;
}

}  // namespace kelo::nps2d
