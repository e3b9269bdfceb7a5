#include "viewer/analysis/analysis_planes.h"

#include "dsp/parallel.h"
#include "util/error.h"
#include "util/numbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <string>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kelo {

void* Plane::allocateLarge(std::size_t bytes) {
    constexpr std::size_t kHugePage = std::size_t{2} << 20;
    const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, rounded);
    if (p == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Only advice: without huge pages the plane works the same.
    ::madvise(p, rounded, MADV_HUGEPAGE);
#endif
    return p;
}

namespace {

// Low 16 bits read as signed, sign-extended.
std::int32_t low16(std::int64_t v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(v) & 0xFFFF));
}

// Low 32 bits, as an assignment of a 64-bit integer to a 32-bit one stores.
std::int32_t low32(std::int64_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
}

// Integer power in extended precision by squaring, lowest bit first: the
// rounding of v^20 and v^5 depends on the order of the products.
long double intPower(long double base, unsigned exponent) {
    long double result = 1.0L;
    long double x = base;
    while (true) {
        if (exponent & 1u) result *= x;
        exponent >>= 1;
        if (exponent == 0) break;
        x *= x;
    }
    return result;
}

// Conversion toward zero of a value known to fit (the reduced values lie
// within the range of the samples).
std::int64_t truncSmall(long double x) { return static_cast<std::int64_t>(x); }

// Trunc((v^e * mx) / mx^e) with the numerator and the denominator rounded to
// double; stored as a 32-bit value takes its low 32 bits. A quotient beyond
// 64 bits (a sample far below the negative of the maximum) stops the launch
// with the toolkit's message, as the conversion would.
std::int32_t stretch(std::int64_t v, std::int32_t mx, unsigned exponent, double denominator) {
    const double numerator = static_cast<double>(intPower(static_cast<long double>(v), exponent) * mx);
    const long double q = static_cast<long double>(numerator) / denominator;
    if (!(q > -9.2e18L && q < 9.2e18L)) return low32(truncTowardZero(q));
    return low32(static_cast<std::int64_t>(q));
}

// The 3x3 neighbourhood of (x, y), low 16 bits signed; x and y are interior.
std::array<std::int32_t, 9> neighbours(const Plane& p, std::int32_t x, std::int32_t y) {
    std::array<std::int32_t, 9> v;
    int n = 0;
    for (std::int32_t dy = -1; dy <= 1; ++dy) {
        const std::int32_t* row = p.row(y + dy).data() + x - 1;
        for (int dx = 0; dx < 3; ++dx) v[n++] = low16(row[dx]);
    }
    return v;
}

// The fifth of nine values in ascending order (a fixed exchange network).
std::int32_t median9(std::array<std::int32_t, 9> p) {
    const auto s = [&p](int a, int b) {
        if (p[a] > p[b]) std::swap(p[a], p[b]);
    };
    s(1, 2), s(4, 5), s(7, 8), s(0, 1), s(3, 4), s(6, 7), s(1, 2), s(4, 5), s(7, 8), s(0, 3), s(5, 8), s(4, 7),
        s(3, 6), s(1, 4), s(2, 5), s(4, 7), s(4, 2), s(6, 4), s(4, 2);
    return p[4];
}

void checkInputs(const ImageStore& store, const AnalysisInputs& in) {
    requireMeasurable(store);
    if (in.width == 0 && in.height == 0) throw UserError("Division by zero");
    if (in.width < 1 || in.height < 1)
        throw UserError("The matrix size " + std::to_string(in.width) + " x " + std::to_string(in.height) +
                        " is not an image.");
    const std::int64_t needed = std::int64_t{in.headerSize} + 2 * std::int64_t{in.width} * in.height;
    if (in.headerSize < 0 || needed > static_cast<std::int64_t>(store.fileStream.size()))
        throw UserError("The file holds " + std::to_string(store.fileStream.size()) + " bytes; a " +
                        std::to_string(in.width) + " x " + std::to_string(in.height) +
                        " matrix after a header of " + std::to_string(in.headerSize) + " bytes needs " +
                        std::to_string(needed) + ". Correct the size or the header.");
}

template <bool BigEndian, bool Sign>
void decodeRows(const std::uint8_t* src, Plane& m, std::int32_t firstRow, std::int32_t endRow) {
    src += 2 * static_cast<std::size_t>(firstRow) * static_cast<std::size_t>(m.width());
    for (std::int32_t y = firstRow; y < endRow; ++y) {
        const auto row = m.row(y);
        std::int32_t* dst = row.data();
        const std::size_t n = row.size();
        for (std::size_t i = 0; i < n; ++i, src += 2) {
            const auto pattern = static_cast<std::uint16_t>(BigEndian ? (src[0] << 8) | src[1]
                                                                      : (src[1] << 8) | src[0]);
            dst[i] = Sign ? static_cast<std::int32_t>(static_cast<std::int16_t>(pattern))
                          : static_cast<std::int32_t>(pattern);
        }
    }
}

// The widening of every word, in strips of rows on the cores (the fresh
// plane's first touch, its page faults, is much of the cost, and they are
// taken on both cores too).
Plane decodeMatrix(const ImageStore& store, const AnalysisInputs& in) {
    Plane m = Plane::unset(in.width, in.height);
    const std::uint8_t* src = store.fileStream.data() + in.headerSize;
    const auto strip = [&](unsigned, std::int64_t begin, std::int64_t end) {
        const auto first = static_cast<std::int32_t>(begin);
        const auto stop = static_cast<std::int32_t>(end);
        if (in.bigEndian) {
            in.sign ? decodeRows<true, true>(src, m, first, stop) : decodeRows<true, false>(src, m, first, stop);
        } else {
            in.sign ? decodeRows<false, true>(src, m, first, stop) : decodeRows<false, false>(src, m, first, stop);
        }
    };
    // Below about a million pixels a thread costs more than it saves.
    const std::int64_t minRows = std::max<std::int64_t>(1, (std::int64_t{1} << 20) / in.width);
    dsp::forStrips(in.height, dsp::stripCount(in.height, minRows, dsp::workerCount()), strip);
    return m;
}

enum class Reduction { Log16, Linear };

// Scale, extent and the bilinear reduction into reducedImage and
// reducedChart (zero elsewhere).
void reduce(AnalysisPlanes& p, const AnalysisInputs& in, Reduction mode) {
    const Plane& m = p.analysisMatrix;
    p.reducedScale = static_cast<double>(512.0L / std::max(in.width, in.height));
    const long double scale = p.reducedScale;
    p.reducedMaxX = static_cast<std::int16_t>(truncTowardZero((in.width - 1) * scale));
    p.reducedMaxY = static_cast<std::int16_t>(truncTowardZero((in.height - 1) * scale));

    for (std::int32_t y = 0; y <= p.reducedMaxY; ++y) {
        const double sy = static_cast<double>(y / scale);
        const std::int64_t iy = truncSmall(sy);
        const long double fy = static_cast<double>(std::fabs(iy - static_cast<long double>(sy)));
        for (std::int32_t x = 0; x <= p.reducedMaxX; ++x) {
            const double sx = static_cast<double>(x / scale);
            const std::int64_t ix = truncSmall(sx);
            const long double fx = static_cast<double>(std::fabs(ix - static_cast<long double>(sx)));
            // A neighbour beyond the last column or row is 0; it enters with
            // the weight 0, up to the rounding of the fractions.
            const double l = static_cast<double>((1 - fx) * (1 - fy) * m.valueOr0(ix, iy) +
                                                 fx * (1 - fy) * m.valueOr0(ix + 1, iy) +
                                                 (1 - fx) * fy * m.valueOr0(ix, iy + 1) +
                                                 fx * fy * m.valueOr0(ix + 1, iy + 1));
            std::int32_t v;
            if (mode == Reduction::Linear) {
                v = low32(truncSmall(l));
            } else if (!in.sign) {
                v = low16(truncSmall(std::log10(static_cast<long double>(l) + 1) * 1000));
            } else {
                v = low16(truncSmall(l));
            }
            p.reducedImage.at(x, y) = v;
            p.reducedChart.at(x, y) = v;
        }
    }
}

// The chart filters over the reduced extent.
void chartFilters(AnalysisPlanes& p) {
    const std::int32_t maxX = p.reducedMaxX;
    const std::int32_t maxY = p.reducedMaxY;

    // 1. 3x3 median into reducedWork2, with the running maximum.
    std::int16_t mx = 0;
    for (std::int32_t y = 1; y <= maxY - 1; ++y)
        for (std::int32_t x = 1; x <= maxX - 1; ++x) {
            const std::int32_t median = median9(neighbours(p.reducedImage, x, y));
            p.reducedWork2.at(x, y) = median;
            if (median > mx) mx = static_cast<std::int16_t>(median);
        }

    if (mx == 0) {
        // Nothing to stretch by: the filtered planes stay zero.
        p.reducedImage.fill(0);
        p.reducedWork2.fill(0);
        return;
    }

    // 2. Power-20 stretch, 3. into reducedImage.
    const double den20 = static_cast<double>(intPower(mx, 20));
    for (std::int32_t y = 0; y <= maxY; ++y)
        for (std::int32_t x = 0; x <= maxX; ++x)
            p.reducedWork2.at(x, y) = stretch(p.reducedWork2.at(x, y), mx, 20, den20);
    p.reducedImage = p.reducedWork2;
    p.reducedWork2.fill(0);

    // 4. 3x3 range, max - min + 1000; the maximum runs on from the median
    //    and keeps only the low 16 bits of what it takes.
    Plane range(kReducedPlaneSize, kReducedPlaneSize);
    for (std::int32_t y = 1; y <= maxY - 1; ++y)
        for (std::int32_t x = 1; x <= maxX - 1; ++x) {
            const auto v = neighbours(p.reducedImage, x, y);
            const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
            const std::int32_t value = *hi - *lo + 1000;
            range.at(x, y) = value;
            if (value > mx) mx = static_cast<std::int16_t>(low16(value));
        }

    // 5. Power-5 stretch, 6. into reducedEdge. A maximum that wrapped to 0
    //    leaves the edge plane zero.
    if (mx == 0) return;
    const double den5 = static_cast<double>(intPower(mx, 5));
    for (std::int32_t y = 0; y <= maxY; ++y)
        for (std::int32_t x = 0; x <= maxX; ++x) p.reducedEdge.at(x, y) = stretch(range.at(x, y), mx, 5, den5);
}

AnalysisPlanes freshPlanes(const ImageStore& store, const AnalysisInputs& in, Reduction mode) {
    AnalysisPlanes p;
    p.analysisMatrix = decodeMatrix(store, in);
    p.reducedImage = Plane(kReducedPlaneSize, kReducedPlaneSize);
    p.reducedChart = Plane(kReducedPlaneSize, kReducedPlaneSize);
    p.reducedEdge = Plane(kReducedPlaneSize, kReducedPlaneSize);
    p.reducedWork1 = Plane(kReducedPlaneSize, kReducedPlaneSize);
    p.reducedWork2 = Plane(kReducedPlaneSize, kReducedPlaneSize);
    reduce(p, in, mode);
    return p;
}

void takeCommon(AnalysisPlanes& from, AnalysisPlanes& to) {
    to.analysisMatrix = std::move(from.analysisMatrix);
    to.reducedImage = std::move(from.reducedImage);
    to.reducedChart = std::move(from.reducedChart);
    to.reducedEdge = std::move(from.reducedEdge);
    to.reducedWork1 = std::move(from.reducedWork1);
    to.reducedWork2 = std::move(from.reducedWork2);
    to.reducedScale = from.reducedScale;
    to.reducedMaxX = from.reducedMaxX;
    to.reducedMaxY = from.reducedMaxY;
}

}  // namespace

void datamemory(const ImageStore& store, const AnalysisInputs& in, AnalysisPlanes& planes) {
    checkInputs(store, in);
    AnalysisPlanes p = freshPlanes(store, in, Reduction::Log16);
    chartFilters(p);
    takeCommon(p, planes);
}

void dataDR(const ImageStore& store, const AnalysisInputs& in, const NpsRegionRequest& nps,
            AnalysisPlanes& planes) {
    checkInputs(store, in);
    const std::int32_t half = nps.small ? 128 : 384;
    const std::int64_t x0 = std::int64_t{nps.roiCenterX} - half;
    const std::int64_t y0 = std::int64_t{nps.roiCenterY} - half;
    if (x0 < 0 || y0 < 0 || x0 + 2 * half > in.width || y0 + 2 * half > in.height)
        throw UserError("The NPS region of " + std::to_string(2 * half) + " x " + std::to_string(2 * half) +
                        " pixels around the ROI centre (" + std::to_string(nps.roiCenterX) + ", " +
                        std::to_string(nps.roiCenterY) + ") reaches outside the image (" +
                        std::to_string(in.width) + " x " + std::to_string(in.height) +
                        "). Move the ROI centre at least " + std::to_string(half) +
                        " pixels away from every edge.");

    AnalysisPlanes p = freshPlanes(store, in, Reduction::Linear);
    Plane region(2 * half, 2 * half);
    for (std::int32_t y = 0; y < 2 * half; ++y)
        for (std::int32_t x = 0; x < 2 * half; ++x) region.at(x, y) = p.analysisMatrix.at(x0 + x, y0 + y);

    takeCommon(p, planes);
    planes.npsRegion = std::move(region);
    planes.npsSmallRegion = nps.small ? 1 : 0;
    planes.npsCenterOffsetX = in.width / 2 - nps.roiCenterX;
    planes.npsCenterOffsetY = in.height / 2 - nps.roiCenterY;
}

void dataDR(const ImageStore& store, const AnalysisInputs& in, AnalysisPlanes& planes) {
    checkInputs(store, in);
    AnalysisPlanes p = freshPlanes(store, in, Reduction::Linear);
    takeCommon(p, planes);
}

}  // namespace kelo
