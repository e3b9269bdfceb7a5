#include "edge_mtf/edge_mtf.h"

#include "util/error.h"
#include "util/numbers.h"
#include "util/text.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <type_traits>

namespace kelo::edge_mtf {

namespace {

constexpr double kPi = std::numbers::pi;

// Tukey's biweight tuning constant: 95 % efficiency on Gaussian residuals.
constexpr double kBiweightC = 4.685;
constexpr double kMadToSd = 1.4826;

// Warnings.
constexpr double kMinAngleDeg = 1.0;
constexpr double kMaxAngleDeg = 10.0;
constexpr double kMinContrastToNoise = 20.0;
constexpr double kMinEdgeTravelPx = 2.0;

// Refusals.
constexpr double kNoEdgeContrastToNoise = 2.0;
// Edge processing of clinical images leaves over- and undershoots; beyond
// these the ROI holds another step, not a halo.
constexpr double kSecondEdgeProfileRatio = 2.0;
constexpr double kSecondEdgeEsfFraction = 0.25;
// Distance the ESF needs on each side of the edge, pixels.
constexpr double kMinSidePx = 4.0;
constexpr const char* kBorderMessage =
    "The edge runs along the ROI's border: place the ROI so that the edge crosses its middle";

// The ESF is binned over a band of the lines around the fitted edge, not
// their whole length: a half-width of kEsfMinHalfSpanPx pixels, widened to
// keep 10 LSF standard deviations plus margin (the Hann taper reaches zero at
// 10 SD + 4 px, so it always lies inside). Pixels further out hold only the
// plateaus' noise for a Gaussian-like LSF; a detector's glare beyond the band
// (beyond 6.4 mm at 0.1 mm pitch) is not part of the measured MTF.
constexpr int kEsfMinHalfSpanPx = 64;
constexpr double kEsfSpanLsfSds = 10.0;
constexpr double kEsfSpanMarginPx = 16.0;
// The coarse edge search runs over this many lines (evenly spread) at most:
// it only seeds the centroids' windows, which every line gets.
constexpr int kCoarseLines = 64;

// The transform's grid gets at least this many points up to Nyquist.
constexpr int kMinGridPointsToNyquist = 128;
constexpr double kMaxGridIntervalsToNyquist = 256;

std::string fmt(double v) { return formatFloat(v); }

template <typename T>
double median(std::vector<T>& v) {
    if (v.empty()) return 0;
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
    double m = static_cast<double>(v[mid]);
    if (v.size() % 2 == 0) {
        const double lower = static_cast<double>(*std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid)));
        m = 0.5 * (m + lower);
    }
    return m;
}

// The same median of non-negative integers by counting, when it lies below
// kSmallLimit (noise differences nearly always do); else by selection.
double medianOfCounts(std::vector<std::int32_t>& v) {
    constexpr std::int32_t kSmallLimit = 4096;
    if (v.empty()) return 0;
    std::vector<std::int32_t> counts(kSmallLimit, 0);
    for (const std::int32_t d : v)
        if (d >= 0 && d < kSmallLimit) ++counts[static_cast<std::size_t>(d)];
    // The sorted values at `mid` and, for an even count, at mid - 1.
    const std::size_t mid = v.size() / 2;
    std::size_t seen = 0;
    std::int32_t lower = -1;
    for (std::int32_t d = 0; d < kSmallLimit; ++d) {
        const auto c = static_cast<std::size_t>(counts[static_cast<std::size_t>(d)]);
        if (c == 0) continue;
        if (lower < 0 && mid >= 1 && seen + c >= mid) lower = d;  // holds index mid - 1
        seen += c;
        if (seen > mid) return v.size() % 2 == 0 ? 0.5 * (lower + d) : static_cast<double>(d);
    }
    return median(v);
}

double sinc(double x) {
    if (x == 0) return 1.0;
    return std::sin(kPi * x) / (kPi * x);
}

std::size_t nextPow2(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// The ROI as lines across the edge: for a vertical edge the lines are the
// ROI's rows, for a horizontal one its columns.
struct Lines {
    int count = 0;      // L
    int length = 0;     // P, samples per line
    const std::int32_t* data = nullptr;  // the ROI itself, or `transposed`
    std::vector<std::int32_t> transposed;
    const std::int32_t* line(int l) const { return data + static_cast<std::size_t>(l) * static_cast<std::size_t>(length); }
};

// Sub-pixel edge position of one line: the centroid of the first difference
// d_j = s (v[j+1] - v[j]) (placed at j + 1/2) over the 2K differences
// around `guess`. Differences of pixel values are the LSF sampled through the
// pixel aperture and the difference itself, whose transfer functions vanish
// together at f = 1/p (up to the small tilt of the aperture), so the centroid
// has no bias periodic in the edge's sub-pixel phase to speak of; unlike an
// error-function fit it assumes no shape of the LSF, and it is linear in the
// data, so noise averages out over the lines. The window keeps far-off noise
// out; it is sized to the LSF's width. Nothing when the window does not hold
// at least a quarter of the step (a line the edge does not cross).
struct Centroid {
    bool valid = false;
    double position = 0;
    double secondMoment = 0;
};

Centroid centroidAt(const std::int32_t* v, int length, double guess, int halfWindow, double sign, double contrast) {
    const int centre = static_cast<int>(std::floor(guess + 0.5));
    const int j0 = std::max(0, centre - halfWindow);
    const int j1 = std::min(length - 2, centre + halfWindow - 1);
    Centroid c;
    if (j1 < j0) return c;
    double s0 = 0, s1 = 0, s2 = 0;
    for (int j = j0; j <= j1; ++j) {
        const double d = sign * static_cast<double>(v[j + 1] - v[j]);
        const double x = j + 0.5 - guess;  // relative to the guess, for precision
        s0 += d;
        s1 += d * x;
        s2 += d * x * x;
    }
    if (!(s0 > 0.25 * contrast)) return c;
    const double mean = s1 / s0;
    c.valid = true;
    c.position = guess + mean;
    c.secondMoment = std::max(0.0, s2 / s0 - mean * mean);
    return c;
}

// FFTW's planner is not re-entrant; plans are made and destroyed under this
// lock (executing a plan is safe).
std::mutex& fftwPlannerLock() {
    static std::mutex m;
    return m;
}

// |sum_k x_k exp(-2 pi i f (k - origin) w)| for the first n/2 + 1 bins of an
// n-point transform of x zero-padded, f = bin / (n w).
std::vector<double> fftMagnitudes(const std::vector<double>& x, std::size_t n) {
    std::vector<double> in(n, 0.0);
    std::copy(x.begin(), x.end(), in.begin());
    std::vector<fftw_complex> out(n / 2 + 1);
    fftw_plan plan;
    {
        std::lock_guard<std::mutex> lock(fftwPlannerLock());
        plan = fftw_plan_dft_r2c_1d(static_cast<int>(n), in.data(), out.data(), FFTW_ESTIMATE);
    }
    if (!plan) throw std::runtime_error("FFTW could not plan a transform");
    fftw_execute(plan);
    {
        std::lock_guard<std::mutex> lock(fftwPlannerLock());
        fftw_destroy_plan(plan);
    }
    std::vector<double> mag(n / 2 + 1);
    for (std::size_t k = 0; k < mag.size(); ++k) mag[k] = std::hypot(out[k][0], out[k][1]);
    return mag;
}

// The transform of the windowed LSF at any frequency, summed directly; the
// same sums as the FFT's bins, for the standard frequencies and the 50 % and
// 10 % crossings between bins.
class DirectTransform {
public:
    DirectTransform(const std::vector<double>& lsf, double stepMm) : lsf_(lsf), step_(stepMm) {}

    double magnitude(double f) const {
        // Phasor turned by a fixed rotation per sample; over the few thousand
        // samples of an LSF the drift stays near 1e-12.
        const std::complex<double> rot = std::polar(1.0, -2.0 * kPi * f * step_);
        std::complex<double> ph = 1.0, sum = 0.0;
        for (const double v : lsf_) {
            sum += v * ph;
            ph *= rot;
        }
        return std::abs(sum);
    }

private:
    const std::vector<double>& lsf_;
    double step_;
};

}  // namespace

double processingAttenuation(double f, double binMm) {
    // Averaging samples spread evenly over a bin of width w convolves the ESF
    // with a box of width w: sinc(f w). The central difference
    // (e[k+1] - e[k-1]) / (2 w) has the transfer sin(2 pi f w) / (2 pi f w)
    // = sinc(2 f w).
    return sinc(f * binMm) * sinc(2.0 * f * binMm);
}

LineFit fitLineRobust(std::span<const double> positions, std::span<const std::uint8_t> valid, double minScale) {
    std::vector<int> idx;
    for (std::size_t i = 0; i < positions.size() && i < valid.size(); ++i)
        if (valid[i] && std::isfinite(positions[i])) idx.push_back(static_cast<int>(i));
    const std::size_t n = idx.size();
    if (n < 3) throw UserError("No edge found in the ROI: too few lines cross an edge");
    LineFit fit;
    double sumIdx = 0;
    for (const int i : idx) sumIdx += i;
    fit.origin = sumIdx / static_cast<double>(n);
    const auto pos = [&](std::size_t k) { return positions[static_cast<std::size_t>(idx[k])]; };
    const auto t = [&](std::size_t k) { return idx[k] - fit.origin; };

    // Start: the median slope of pairs half the points apart (robust to
    // almost a quarter of outliers), the median intercept with it.
    std::vector<double> tmp;
    const std::size_t half = n / 2;
    for (std::size_t k = 0; k + half < n; ++k) tmp.push_back((pos(k + half) - pos(k)) / (t(k + half) - t(k)));
    double b = median(tmp);
    tmp.clear();
    for (std::size_t k = 0; k < n; ++k) tmp.push_back(pos(k) - b * t(k));
    double a = median(tmp);

    std::vector<double> r(n);
    double scale = minScale;
    const auto residuals = [&] {
        tmp.resize(n);
        for (std::size_t k = 0; k < n; ++k) {
            r[k] = pos(k) - (a + b * t(k));
            tmp[k] = std::fabs(r[k]);
        }
        scale = std::max(kMadToSd * median(tmp), minScale);
    };
    for (int iter = 0; iter < 100; ++iter) {
        residuals();
        const double c = kBiweightC * scale;
        double sw = 0, st = 0, sx = 0, stt = 0, stx = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const double u = r[k] / c;
            if (std::fabs(u) >= 1) continue;
            const double w = (1 - u * u) * (1 - u * u);
            sw += w;
            st += w * t(k);
            sx += w * pos(k);
            stt += w * t(k) * t(k);
            stx += w * t(k) * pos(k);
        }
        const double det = sw * stt - st * st;
        if (!(sw > 0) || !(det > 1e-12 * sw * stt)) break;
        const double nb = (sw * stx - st * sx) / det;
        const double na = (sx - nb * st) / sw;
        const bool done = std::fabs(na - a) < 1e-9 && std::fabs(nb - b) < 1e-11;
        a = na;
        b = nb;
        if (done) break;
    }
    residuals();
    fit.intercept = a;
    fit.slope = b;
    fit.scale = scale;
    fit.inlier.assign(positions.size(), false);
    for (std::size_t k = 0; k < n; ++k)
        fit.inlier[static_cast<std::size_t>(idx[k])] = std::fabs(r[k]) < kBiweightC * scale;
    return fit;
}

// The per-pixel loops over the whole ROI, built twice on x86-64: for the
// baseline (SSE2) and for AVX2, picked at load time by the processor. They
// are integer sums, so both give the same results.
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define KELO_EDGE_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef KELO_EDGE_CLONES
#define KELO_EDGE_CLONES
#endif

namespace detail {

struct RowSums {
    std::int32_t differ = 0;   // nonzero when a value differs from `first`
    std::int32_t clipped = 0;  // values at or above the clip level
    std::int64_t sum = 0;
};

// One row's sums, and the row added into the column block sums. All in
// 32-bit lanes: a row of up to 32767 values below 2^16 sums without
// overflow (wider rows take the 64-bit loop).
KELO_EDGE_CLONES RowSums sumRow(const std::int32_t* __restrict row, std::int32_t n, std::int32_t first,
                                std::int32_t clip, std::int32_t* __restrict block) {
    RowSums r;
    std::int32_t differ = 0, clipped = 0;
    if (n <= 32767) {
        std::int32_t sum = 0;
        for (std::int32_t x = 0; x < n; ++x) {
            const std::int32_t v = row[x];
            differ |= v ^ first;
            clipped += v >= clip;
            sum += v;
            block[x] += v;
        }
        r.sum = sum;
    } else {
        std::int64_t sum = 0;
        for (std::int32_t x = 0; x < n; ++x) {
            const std::int32_t v = row[x];
            differ |= v ^ first;
            clipped += v >= clip;
            sum += v;
            block[x] += v;
        }
        r.sum = sum;
    }
    r.differ = differ;
    r.clipped = clipped;
    return r;
}

// sumRow over the words themselves (first byte low unless swapped): each
// word is read, widened, stored into `out` and summed at once.
KELO_EDGE_CLONES RowSums decodeSumRow(const std::uint8_t* __restrict src, std::int32_t n,
                                      std::int32_t* __restrict out, bool swap, bool sign, std::int32_t first,
                                      std::int32_t clip, std::int32_t* __restrict block) {
    RowSums r;
    const auto loop = [&](auto swapped, auto isSigned, auto sum) {
        std::int32_t differ = 0, clipped = 0;
        for (std::int32_t x = 0; x < n; ++x) {
            const std::uint8_t lo = src[2 * x], hi = src[2 * x + 1];
            const auto word = static_cast<std::uint16_t>(swapped ? (lo << 8) | hi : (hi << 8) | lo);
            const std::int32_t v =
                isSigned ? static_cast<std::int32_t>(static_cast<std::int16_t>(word)) : static_cast<std::int32_t>(word);
            out[x] = v;
            differ |= v ^ first;
            clipped += v >= clip;
            sum += v;
            block[x] += v;
        }
        r.differ = differ;
        r.clipped = clipped;
        r.sum = sum;
    };
    // As in sumRow: 32-bit row sums up to 32767 values.
    const auto pick = [&](auto sumZero) {
        if (swap)
            sign ? loop(std::true_type{}, std::true_type{}, sumZero) : loop(std::true_type{}, std::false_type{}, sumZero);
        else
            sign ? loop(std::false_type{}, std::true_type{}, sumZero) : loop(std::false_type{}, std::false_type{}, sumZero);
    };
    if (n <= 32767)
        pick(std::int32_t{0});
    else
        pick(std::int64_t{0});
    return r;
}

// Total variation along a row and from it to the next. Differences of
// values below 2^16 are summed in 32 bits over at most 32767 samples at a
// time.
KELO_EDGE_CLONES void rowVariation(const std::int32_t* __restrict row, const std::int32_t* __restrict next,
                                   std::int32_t n, std::int64_t& gx, std::int64_t& gy) {
    for (std::int32_t start = 0; start + 1 < n; start += 32767) {
        const std::int32_t end = std::min(n - 1, start + 32767);
        std::int32_t sx = 0, sy = 0;
        for (std::int32_t x = start; x < end; ++x) {
            sx += std::abs(row[x + 1] - row[x]);
            sy += std::abs(next[x] - row[x]);
        }
        gx += sx;
        gy += sy;
    }
}

}  // namespace detail

namespace {

void checkParams(const EdgeMtfParams& params, std::int32_t width, std::int32_t height) {
    const double pitch = params.pixelSizeMm;
    if (!(pitch > 0) || !std::isfinite(pitch)) throw UserError("The pixel size must be greater than 0");
    const double frac = params.binFraction;
    if (!(frac >= kMinBinFraction && frac <= kMaxBinFraction))
        throw UserError("The bin width must be between " + fmt(kMinBinFraction) + " and " + fmt(kMaxBinFraction) +
                        " of a pixel");
    if (width < kMinRoiSide || height < kMinRoiSide)
        throw UserError("The ROI must be at least " + std::to_string(kMinRoiSide) + " x " +
                        std::to_string(kMinRoiSide) + " pixels");
}

// One pass over the ROI, row by row as the rows arrive (the caller may
// still be reading the next ones): extremes, clipped pixels, the column and
// row sums (the profile across either kind of edge) and, between every
// fourth row and the next, the total variation along x and along y, which
// tells a near-vertical edge (steps along x) from a near-horizontal one.
class RoiScan {
public:
    RoiScan(std::int32_t width, std::int32_t height, std::int32_t clipLevel)
        : columnSums(static_cast<std::size_t>(width), 0), rowSums(static_cast<std::size_t>(height), 0),
          width_(width), height_(height), clipLevel_(clipLevel), blockSums_(static_cast<std::size_t>(width), 0) {}

    // Row y; row y - 1 must still be at row - width.
    void add(const std::int32_t* row, int y) {
        if (y == 0) first_ = row[0];
        finish(detail::sumRow(row, width_, first_, clipLevel_, blockSums_.data()), row, y);
    }

    // Row y from its words at `src`, decoded into `row` on the way.
    void addWords(const std::uint8_t* src, PixelDecoding decoding, std::int32_t* row, int y) {
        if (y == 0) first_ = decodeWord(src[0], src[1], decoding);
        finish(detail::decodeSumRow(src, width_, row, decoding.swap, decoding.sign, first_, clipLevel_, blockSums_.data()),
               row, y);
    }

    bool uniform = true;
    std::int64_t gx = 0, gy = 0;
    std::int64_t clippedPixels = 0;
    std::vector<std::int64_t> columnSums, rowSums;

private:
    void finish(const detail::RowSums& r, const std::int32_t* row, int y) {
        rowSums[static_cast<std::size_t>(y)] = r.sum;
        uniform = uniform && r.differ == 0;
        clippedPixels += r.clipped;
        if ((y + 1) % kColumnBlock == 0 || y + 1 == height_) {
            for (int x = 0; x < width_; ++x) columnSums[static_cast<std::size_t>(x)] += blockSums_[static_cast<std::size_t>(x)];
            std::fill(blockSums_.begin(), blockSums_.end(), 0);
        }
        if (y % 4 == 1) detail::rowVariation(row - width_, row, width_, gx, gy);
    }

    // Column sums gather in 32 bits over blocks of rows (|value| < 2^16, so
    // a block of 2^14 rows cannot overflow; 32-bit lanes vectorise twice as
    // wide) and go into the 64-bit totals at the end of each block.
    static constexpr int kColumnBlock = 1 << 14;
    std::int32_t width_, height_, clipLevel_;
    std::int32_t first_ = 0;
    std::vector<std::int32_t> blockSums_;
};

EdgeMtfResult measureScanned(std::span<const std::int32_t> values, std::int32_t width, std::int32_t height,
                             std::int32_t left, std::int32_t top, const EdgeMtfParams& params,
                             std::int32_t clipLevel, const RoiScan& scan);

}  // namespace

EdgeMtfResult measureEdgeMtfRoi(std::span<const std::int32_t> values, std::int32_t width, std::int32_t height,
                                std::int32_t left, std::int32_t top, const EdgeMtfParams& params,
                                std::int32_t clipLevel) {
    checkParams(params, width, height);
    if (values.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        throw std::invalid_argument("measureEdgeMtfRoi: values do not match the size");
    RoiScan scan(width, height, clipLevel);
    for (int y = 0; y < height; ++y) scan.add(values.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width), y);
    return measureScanned(values, width, height, left, top, params, clipLevel, scan);
}

namespace {

EdgeMtfResult measureScanned(std::span<const std::int32_t> values, std::int32_t width, std::int32_t height,
                             std::int32_t left, std::int32_t top, const EdgeMtfParams& params,
                             std::int32_t clipLevel, const RoiScan& scan) {
    const double pitch = params.pixelSizeMm;
    const double frac = params.binFraction;
    EdgeMtfResult res;
    res.pixelSizeMm = pitch;
    res.binFraction = frac;
    res.window = params.window;
    res.clipLevel = clipLevel;
    res.nyquist = 1.0 / (2.0 * pitch);
    res.clippedPixels = scan.clippedPixels;
    const std::int64_t gx = scan.gx, gy = scan.gy;
    const std::vector<std::int64_t>& columnSums = scan.columnSums;
    const std::vector<std::int64_t>& rowSums = scan.rowSums;
    if (scan.uniform) throw UserError("The ROI is uniform: there is no edge in it");
    const bool vertical = gx >= gy;
    res.orientation = vertical ? EdgeOrientation::Vertical : EdgeOrientation::Horizontal;

    Lines lines;
    lines.count = vertical ? height : width;
    lines.length = vertical ? width : height;
    if (vertical) {
        lines.data = values.data();
    } else {
        lines.transposed.resize(values.size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                lines.transposed[static_cast<std::size_t>(x) * static_cast<std::size_t>(height) + static_cast<std::size_t>(y)] =
                    values[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
        lines.data = lines.transposed.data();
    }
    const int L = lines.count, P = lines.length;
    res.linesTotal = L;

    // Noise: differences between neighbouring lines at the same position
    // cancel the edge (up to its tilt), leaving twice the pixel variance;
    // the median of their magnitudes ignores the few that cross the edge.
    {
        std::vector<std::int32_t> diffs;
        const std::size_t total = static_cast<std::size_t>(L - 1) * static_cast<std::size_t>(P);
        const std::size_t stride = std::max<std::size_t>(1, total / 8000);
        diffs.reserve(total / stride + 1);
        for (std::size_t i = 0; i < total; i += stride) diffs.push_back(std::abs(lines.data[i + P] - lines.data[i]));
        res.noiseSd = kMadToSd * medianOfCounts(diffs) / std::numbers::sqrt2;
    }

    // The profile averaged over the lines: the step between its ends is the
    // edge's contrast and polarity.
    std::vector<double> profile(static_cast<std::size_t>(P), 0.0);
    for (int x = 0; x < P; ++x)
        profile[static_cast<std::size_t>(x)] =
            static_cast<double>(vertical ? columnSums[static_cast<std::size_t>(x)] : rowSums[static_cast<std::size_t>(x)]) / L;
    const int ends = std::max(1, P / 8);
    double lo = 0, hi = 0;
    for (int x = 0; x < ends; ++x) {
        lo += profile[static_cast<std::size_t>(x)];
        hi += profile[static_cast<std::size_t>(P - 1 - x)];
    }
    lo /= ends;
    hi /= ends;
    const double contrast = std::fabs(hi - lo);
    const double sign = hi >= lo ? 1.0 : -1.0;
    res.darkToBright = hi >= lo;
    res.contrast = contrast;
    const auto [pmin, pmax] = std::minmax_element(profile.begin(), profile.end());
    const double profileNoise = res.noiseSd / std::sqrt(static_cast<double>(L));
    // The profile's steepest point (differences over 2 b samples): an edge
    // that leaves the ROI, or runs within the end columns, spoils the end
    // levels, and is refused as lying along the border.
    const int box = std::max(1, std::min(4, P / 4));
    {
        double steepest = -1;
        int steepestAt = 0;
        for (int x = box; x + box < P; ++x) {
            const double d = std::fabs(profile[static_cast<std::size_t>(x + box)] - profile[static_cast<std::size_t>(x - box)]);
            if (d > steepest) steepest = d, steepestAt = x;
        }
        if (steepest > 10 * profileNoise && (steepestAt < ends + box || steepestAt > P - 1 - ends - box))
            throw UserError(kBorderMessage);
    }
    if (*pmax - *pmin > kSecondEdgeProfileRatio * contrast + 10 * profileNoise)
        throw UserError("The ROI holds more than one edge: place it over a single edge");
    if (!(contrast > kNoEdgeContrastToNoise * res.noiseSd))
        throw UserError("No edge found in the ROI: its two sides differ by " + fmt(contrast) +
                        ", less than twice the noise (" + fmt(res.noiseSd) + ")");

    // Where the edge can be: the line-averaged profile is the mean of every
    // line's step, so it leaves its end levels where the first line's edge
    // lies and reaches the other where the last one's does. The coarse
    // search looks there, with two boxes and 4 samples to spare.
    int searchFrom = box, searchTo = P - box;
    {
        const double off = 0.01 * contrast + 3 * profileNoise;
        int first = 0, last = P - 1;
        while (first < P - 1 && sign * (profile[static_cast<std::size_t>(first)] - lo) <= off) ++first;
        while (last > 0 && sign * (hi - profile[static_cast<std::size_t>(last)]) <= off) --last;
        if (first <= last) {
            searchFrom = std::max(box, first - 2 * box - 4);
            searchTo = std::min(P - box, last + 2 * box + 4);
        }
    }

    // Coarse positions: the largest difference of box sums of b samples
    // either side, with the edge's polarity, on every `coarseStep`-th line
    // (the others stay invalid; the fit is over the line index all the same).
    std::vector<double> coarse(static_cast<std::size_t>(L), 0.0);
    std::vector<std::uint8_t> valid(static_cast<std::size_t>(L), 0);
    const int coarseStep = std::max(1, L / kCoarseLines);
    int coarseCount = 0;
    for (int l = coarseStep / 2; l < L; l += coarseStep) {
        ++coarseCount;
        const std::int32_t* v = lines.line(l);
        std::int64_t leftSum = 0, rightSum = 0;
        for (int k = 0; k < box; ++k) {
            leftSum += v[searchFrom - box + k];
            rightSum += v[searchFrom + k];
        }
        // In integers: the step with the edge's polarity.
        const std::int64_t polarity = sign > 0 ? 1 : -1;
        std::int64_t best = std::numeric_limits<std::int64_t>::min();
        int bestX = searchFrom;
        for (int x = searchFrom;; ++x) {
            const std::int64_t s = polarity * (rightSum - leftSum);
            if (s > best) {
                best = s;
                bestX = x;
            }
            if (x + box >= P || x >= searchTo) break;
            leftSum += v[x] - v[x - box];
            rightSum += v[x + box] - v[x];
        }
        coarse[static_cast<std::size_t>(l)] = bestX - 0.5;
        valid[static_cast<std::size_t>(l)] = static_cast<double>(best) > 0.1 * contrast * box;
    }
    const LineFit coarseFit = fitLineRobust(coarse, valid, 0.5);
    // At least half the lines looked at, and 8, must lie on the line.
    const auto needLines = [&](const LineFit& fit, const std::vector<std::uint8_t>& ok, int lookedAt) {
        int used = 0;
        for (int l = 0; l < L; ++l) used += ok[static_cast<std::size_t>(l)] && fit.inlier[static_cast<std::size_t>(l)];
        if (used < std::max(8, lookedAt / 2))
            throw UserError("No straight edge found in the ROI: only " + std::to_string(used) + " of " +
                            std::to_string(lookedAt) + " lines cross it on a straight line");
        return used;
    };
    needLines(coarseFit, valid, coarseCount);
    if (coarseFit.scale > std::max(2.0, P / 10.0))
        throw UserError("No straight edge found in the ROI: the edge positions of its lines scatter by " +
                        fmt(coarseFit.scale) + " pixels");

    // Sub-pixel positions around the coarse line; the window is sized from
    // the LSF's second moment (median over the lines, which noise in the
    // tails does not bias) found with a first window of 8 samples.
    std::vector<double> fine(static_cast<std::size_t>(L), 0.0);
    std::vector<std::uint8_t> fineValid(static_cast<std::size_t>(L), 0);
    const auto centroids = [&](int halfWindow) {
        std::vector<double> moments;
        for (int l = 0; l < L; ++l) {
            const Centroid c = centroidAt(lines.line(l), P, coarseFit.at(l), halfWindow, sign, contrast);
            fine[static_cast<std::size_t>(l)] = c.position;
            fineValid[static_cast<std::size_t>(l)] = c.valid;
            if (c.valid) moments.push_back(c.secondMoment);
        }
        return std::sqrt(median(moments));
    };
    const int firstWindow = std::max(2, std::min(8, P / 4));
    const double lsfSd = centroids(firstWindow);
    const int halfWindow = std::clamp(static_cast<int>(std::ceil(4 * lsfSd + 3)), 4, std::max(4, P / 2));
    if (halfWindow != firstWindow) centroids(halfWindow);
    const LineFit fit = fitLineRobust(fine, fineValid, 0.02);
    res.linesUsed = needLines(fit, fineValid, L);

    const double slope = fit.slope;
    const double angle = std::atan(slope) * 180.0 / kPi;
    res.angleDeg = vertical ? angle : -angle;
    const double cosA = 1.0 / std::sqrt(1.0 + slope * slope);
    const double mid = (L - 1) / 2.0;
    if (vertical) {
        res.edgeX = left + fit.at(mid);
        res.edgeY = top + mid;
    } else {
        res.edgeX = left + mid;
        res.edgeY = top + fit.at(mid);
    }

    // The distances every line covers on both sides of the edge.
    const double eFirst = fit.at(0), eLast = fit.at(L - 1);
    const double sidePx = std::min(std::min(eFirst, eLast), (P - 1) - std::max(eFirst, eLast)) * cosA;
    if (!(sidePx >= std::max(kMinSidePx, 2 * lsfSd)))
        throw UserError(kBorderMessage);

    std::vector<int> used;
    for (int l = 0; l < L; ++l)
        if (fineValid[static_cast<std::size_t>(l)] && fit.inlier[static_cast<std::size_t>(l)]) used.push_back(l);

    // Oversampled ESF: each pixel of a used line goes to the bin of its
    // distance from the fitted edge, measured along the edge's normal in
    // pixels, rounded to the bin width. Lines the fit rejected (defects,
    // dust) stay out.
    const double bandPx = std::max<double>(kEsfMinHalfSpanPx, kEsfSpanLsfSds * lsfSd + kEsfSpanMarginPx);
    const int halfBins = static_cast<int>(std::floor(std::min(sidePx, bandPx) / frac));
    const int nBins = 2 * halfBins + 1;
    // Sums of values in integers (exact), of bin coordinates in double; the
    // mean offset from the bin's start is taken at the end.
    std::vector<std::int64_t> sum(static_cast<std::size_t>(nBins), 0);
    std::vector<double> offset(static_cast<std::size_t>(nBins), 0.0);
    std::vector<std::int32_t> count(static_cast<std::size_t>(nBins), 0);
    const double inc = cosA / frac;
    const auto nBinsU = static_cast<std::size_t>(nBins);
    for (const int l : used) {
        const std::int32_t* v = lines.line(l);
        // Bin coordinate of sample x, shifted so that bin 0 starts at 0. It
        // rises with x, so the samples inside the bins are one run
        // [x0, x1), found before the loop (the estimates by division are
        // set right against the very expression the loop uses).
        const double start = -fit.at(l) * inc + halfBins + 0.5;
        const auto binOf = [&](int x) { return start + x * inc; };
        int x0 = std::clamp(static_cast<int>(std::ceil(-start / inc)), 0, P);
        while (x0 < P && binOf(x0) < 0) ++x0;
        while (x0 > 0 && binOf(x0 - 1) >= 0) --x0;
        int x1 = std::clamp(static_cast<int>(std::ceil((nBins - start) / inc)), x0, P);
        while (x1 > x0 && static_cast<std::size_t>(binOf(x1 - 1)) >= nBinsU) --x1;
        while (x1 < P && static_cast<std::size_t>(binOf(x1)) < nBinsU) ++x1;
        for (int x = x0; x < x1; ++x) {
            const double t = binOf(x);
            // 0 <= t < nBins here: the plain int conversion is enough.
            const auto k = static_cast<std::size_t>(static_cast<int>(t));
            sum[k] += v[x];
            offset[k] += t;
            ++count[k];
        }
    }
    // Empty bins take the straight line between their filled neighbours
    // (the ends the nearest filled value): nothing is made up that the
    // neighbouring samples do not show.
    std::vector<double> esf(static_cast<std::size_t>(nBins), 0.0);
    int lastFilled = -1;
    for (int k = 0; k < nBins; ++k) {
        const auto uk = static_cast<std::size_t>(k);
        if (count[uk] == 0) {
            ++res.emptyBins;
            continue;
        }
        esf[uk] = static_cast<double>(sum[uk]) / count[uk];
        offset[uk] = offset[uk] / count[uk] - k - 0.5;
        if (lastFilled < 0) {
            for (int j = 0; j < k; ++j) esf[static_cast<std::size_t>(j)] = esf[uk];
        } else {
            for (int j = lastFilled + 1; j < k; ++j)
                esf[static_cast<std::size_t>(j)] = esf[static_cast<std::size_t>(lastFilled)] +
                                                   (esf[uk] - esf[static_cast<std::size_t>(lastFilled)]) *
                                                       (j - lastFilled) / static_cast<double>(k - lastFilled);
        }
        lastFilled = k;
    }
    if (lastFilled < 0) throw UserError("No edge found in the ROI");
    for (int j = lastFilled + 1; j < nBins; ++j) esf[static_cast<std::size_t>(j)] = esf[static_cast<std::size_t>(lastFilled)];

    // Each bin's mean refers to the mean distance of its samples, which is
    // not the bin's centre: the samples' sub-pixel phases advance by the
    // slope from line to line and form a lattice (tan 5 deg is close to 7/80,
    // so about 80 phases), whose points in a bin sit off its centre by up to
    // half their spacing, by an amount that repeats every pixel. Left alone,
    // those shifts fold the MTF about 1/p into the range below it. The
    // ESF's local slope (central difference) times the shift moves each mean
    // back to its bin's centre; what remains is second order in the shift.
    {
        const std::vector<double> raw = esf;
        for (int k = 0; k < nBins; ++k) {
            const auto uk = static_cast<std::size_t>(k);
            if (offset[uk] == 0 || count[uk] == 0) continue;
            const int a = std::max(0, k - 1), b = std::min(nBins - 1, k + 1);
            if (b == a) continue;
            const double slopePerBin = (raw[static_cast<std::size_t>(b)] - raw[static_cast<std::size_t>(a)]) / (b - a);
            esf[uk] -= slopePerBin * offset[uk];
        }
    }

    // A second step beside the edge: outside the edge's own zone the ESF,
    // smoothed over one pixel, must stay near the level of its end.
    {
        const int endBins = std::max(1, nBins / 10);
        double eLo = 0, eHi = 0;
        for (int k = 0; k < endBins; ++k) {
            eLo += esf[static_cast<std::size_t>(k)];
            eHi += esf[static_cast<std::size_t>(nBins - 1 - k)];
        }
        eLo /= endBins;
        eHi /= endBins;
        const double step = sign * (eHi - eLo);
        if (!(step > 0.5 * contrast))
            throw UserError("No edge found in the ROI: the step across the fitted edge is " + fmt(step));
        const int zone = static_cast<int>(std::ceil((4 * lsfSd + 2) / frac));
        const int smooth = std::max(1, static_cast<int>(std::lround(1 / frac)));
        double run = 0;
        for (int k = 0; k < nBins; ++k) {
            run += esf[static_cast<std::size_t>(k)];
            if (k >= smooth) run -= esf[static_cast<std::size_t>(k - smooth)];
            if (k < smooth - 1) continue;
            const int centre = k - (smooth - 1) / 2;
            if (std::abs(centre - halfBins) <= zone) continue;
            const double level = centre < halfBins ? eLo : eHi;
            if (std::fabs(run / smooth - level) > kSecondEdgeEsfFraction * step)
                throw UserError("The ROI holds more than one edge: place it over a single edge");
        }
        // Beyond the band nothing was binned: there the line-averaged profile
        // (the samples every line has beyond its band) must stay at the
        // ESF's end levels too, or another step lies further out.
        const double reach = halfBins * frac / cosA;  // along the lines
        const double eMin = std::min(eFirst, eLast), eMax = std::max(eFirst, eLast);
        const double tolerance = kSecondEdgeEsfFraction * step + 5 * profileNoise;
        for (int x = 0; x < P; ++x) {
            const bool before = x < eMin - reach, after = x > eMax + reach;
            if (!before && !after) continue;
            if (std::fabs(profile[static_cast<std::size_t>(x)] - (before ? eLo : eHi)) > tolerance)
                throw UserError("The ROI holds more than one edge: place it over a single edge");
        }
    }

    // LSF by the central difference, at the bin centres 1 .. nBins - 2, with
    // the polarity turned so that its peak is positive.
    const double binMm = frac * pitch;
    const int nLsf = nBins - 2;
    std::vector<double> lsf(static_cast<std::size_t>(nLsf));
    for (int k = 1; k <= nLsf; ++k)
        lsf[static_cast<std::size_t>(k - 1)] =
            sign * (esf[static_cast<std::size_t>(k + 1)] - esf[static_cast<std::size_t>(k - 1)]) / (2 * binMm);
    // Optional Hann taper of the tails (a Tukey window) for noisy data: 1
    // within T of the edge, a half cosine from T down to 0 at 2 T, 0 beyond,
    // with T = 5 LSF standard deviations + 2 pixels (the second moment
    // measured in the lines, the 2 pixels for the aperture of a sharp edge).
    // The plateaus' noise beyond 2 T goes, while the LSF, which has lost all
    // but about 1e-6 of its area by T if it is near Gaussian, is untouched. A
    // detector with long, low tails (scatter, glare) loses them with the
    // window and gains a little MTF at low frequencies: keep "none" for it.
    if (params.window == EdgeWindow::Hann) {
        const double flatPx = 5 * lsfSd + 2;
        const double centre = (nLsf - 1) / 2.0;  // the edge
        for (int i = 0; i < nLsf; ++i) {
            const double u = std::fabs(i - centre) * frac / flatPx;  // 1 at T
            double w = 1;
            if (u >= 2) w = 0;
            else if (u > 1) w = 0.5 * (1 + std::cos(kPi * (u - 1)));
            lsf[static_cast<std::size_t>(i)] *= w;
        }
    }
    double area = 0;
    for (const double v : lsf) area += v;
    area *= binMm;
    if (!(area > 0)) throw UserError("No edge found in the ROI: the LSF has no area");

    res.esfPositionMm.resize(static_cast<std::size_t>(nBins));
    for (int k = 0; k < nBins; ++k) res.esfPositionMm[static_cast<std::size_t>(k)] = (k - halfBins) * binMm;
    res.esf = std::move(esf);
    res.lsfPositionMm.assign(res.esfPositionMm.begin() + 1, res.esfPositionMm.end() - 1);
    res.lsf.resize(lsf.size());
    for (std::size_t i = 0; i < lsf.size(); ++i) res.lsf[i] = lsf[i] / area;

    // The MTF: |transform| normalised at zero frequency (the LSF's area),
    // divided by the attenuation of bin averaging and central difference.
    // Zero padding to at least kMinGridPointsToNyquist bins up to Nyquist
    // gives the fine grid; the bins up to 1/p serve the crossing search.
    const std::size_t n = std::max(nextPow2(static_cast<std::size_t>(nLsf)),
                                   nextPow2(static_cast<std::size_t>(std::ceil(2 * kMinGridPointsToNyquist / frac))));
    res.transformSize = static_cast<std::int32_t>(n);
    const std::vector<double> mag = fftMagnitudes(res.lsf, n);
    const double df = 1.0 / (static_cast<double>(n) * binMm);
    const double zero = mag[0];
    const auto corrected = [&](double f, double m) { return m / zero / processingAttenuation(f, binMm); };
    const DirectTransform direct(res.lsf, binMm);
    const auto mtfAt = [&](double f) { return corrected(f, direct.magnitude(f)); };

    // The listed grid: every bin, or every m-th of a long transform (an ROI
    // wide across the edge), so that at most kMaxGridIntervalsToNyquist
    // intervals reach Nyquist; finer steps show nothing more of an MTF this
    // smooth and make the list long.
    const double tolerance = 1e-9 * res.nyquist;
    const double binsToNyquist = res.nyquist / df;
    const auto gridStep = static_cast<std::size_t>(std::max(1.0, std::ceil(binsToNyquist / kMaxGridIntervalsToNyquist - 1e-9)));
    for (std::size_t k = 0; k < mag.size(); k += gridStep) {
        const double f = static_cast<double>(k) * df;
        if (f > res.nyquist + tolerance) break;
        res.mtf.push_back({f, corrected(f, mag[k])});
    }
    for (int i = 0;; ++i) {
        const double f = 0.5 * i;
        if (f > res.nyquist + tolerance) break;
        res.standard.push_back({f, i == 0 ? 1.0 : mtfAt(f)});
    }
    // First fall through a level on the grid, then regula falsi (Illinois)
    // on the direct sums between the two bins.
    const double limit = 1.0 / pitch;
    const auto crossing = [&](double level) -> std::optional<double> {
        double prevF = 0, prevM = 1;
        for (std::size_t k = 1; k < mag.size(); ++k) {
            const double f = static_cast<double>(k) * df;
            if (f > limit + tolerance) break;
            const double m = corrected(f, mag[k]);
            if (m <= level) {
                double a = prevF, fa = prevM - level, b = f, fb = m - level;
                int side = 0;
                for (int it = 0; it < 60 && b - a > 1e-12 * limit; ++it) {
                    const double c = (a * fb - b * fa) / (fb - fa);
                    const double fc = mtfAt(c) - level;
                    if (fc == 0) return c;
                    if ((fc > 0) == (fa > 0)) {
                        a = c;
                        fa = fc;
                        if (side == -1) fb /= 2;
                        side = -1;
                    } else {
                        b = c;
                        fb = fc;
                        if (side == 1) fa /= 2;
                        side = 1;
                    }
                }
                return std::fabs(fa) < std::fabs(fb) ? a : b;
            }
            prevF = f;
            prevM = m;
        }
        return std::nullopt;
    };
    res.mtf50 = crossing(0.5);
    res.mtf10 = crossing(0.1);

    if (std::fabs(res.angleDeg) < kMinAngleDeg || std::fabs(res.angleDeg) > kMaxAngleDeg)
        res.warnings.push_back("The edge angle " + fmt(std::round(res.angleDeg * 100) / 100) +
                               " degrees is outside 1 to 10 degrees");
    if (contrast < kMinContrastToNoise * res.noiseSd)
        res.warnings.push_back("The edge contrast " + fmt(contrast) + " is low against the noise (SD " +
                               fmt(res.noiseSd) + "): below 20 times");
    const double travel = std::fabs(slope) * (L - 1);
    if (travel < kMinEdgeTravelPx)
        res.warnings.push_back("The ROI is too short for the angle: the edge crosses " + fmt(travel) +
                               " pixels along it, at least 2 are needed");
    if (res.clippedPixels > 0)
        res.warnings.push_back(std::to_string(res.clippedPixels) + " pixels are clipped at the detector maximum (" +
                               std::to_string(clipLevel) + ")");
    return res;
}

}  // namespace

EdgeMtfResult measureEdgeMtf(const ImageStore& store, PixelDecoding decoding, const EdgeMtfParams& params) {
    requireMeasurable(store);
    if (!(params.pixelSizeMm > 0) || !std::isfinite(params.pixelSizeMm))
        throw UserError("The pixel size must be greater than 0");
    const EdgeRoi& roi = params.roi;
    if (roi.width < kMinRoiSide || roi.height < kMinRoiSide)
        throw UserError("The ROI must be at least " + std::to_string(kMinRoiSide) + " x " +
                        std::to_string(kMinRoiSide) + " pixels");
    const std::int64_t left = static_cast<std::int64_t>(roi.centreX) - roi.width / 2;
    const std::int64_t top = static_cast<std::int64_t>(roi.centreY) - roi.height / 2;
    const std::int64_t right = left + roi.width - 1, bottom = top + roi.height - 1;
    if (left < 0 || top < 0 || right >= store.matrixWidth || bottom >= store.matrixHeight)
        throw UserError("The ROI (columns " + std::to_string(left) + " to " + std::to_string(right) + ", rows " +
                        std::to_string(top) + " to " + std::to_string(bottom) + ") lies outside the image (" +
                        std::to_string(store.matrixWidth) + " x " + std::to_string(store.matrixHeight) + ")");
    if (bottom >= store.rowsAvailable() || store.bytesPerPixel != 2)
        throw UserError("The file holds no pixel data for part of the ROI");

    // The words straight into the plane (not zeroed first: every element is
    // written), each row scanned while it is still in the cache.
    const std::size_t count = static_cast<std::size_t>(roi.width) * static_cast<std::size_t>(roi.height);
    const auto values = std::make_unique_for_overwrite<std::int32_t[]>(count);
    const std::int32_t clip = params.clipLevel ? *params.clipLevel : (decoding.sign ? 32767 : 65535);
    checkParams(params, roi.width, roi.height);
    RoiScan scan(roi.width, roi.height, clip);
    std::int32_t* out = values.get();
    for (std::int64_t y = top; y <= bottom; ++y, out += roi.width) {
        scan.addWords(store.fileStream.data() + store.wordOffset(left, y), decoding, out, static_cast<int>(y - top));
    }
    return measureScanned({values.get(), count}, roi.width, roi.height, static_cast<std::int32_t>(left),
                          static_cast<std::int32_t>(top), params, clip, scan);
}

namespace {

std::string windowName(EdgeWindow w) { return w == EdgeWindow::Hann ? "hann" : "none"; }

std::string optionalText(const std::optional<double>& v) { return v ? fmt(*v) : std::string("none"); }

struct Field {
    std::string label;  // list
    std::string key;    // JSON
    std::string text;   // formatted value
    bool number = true;
};

std::vector<Field> fields(const EdgeMtfResult& r) {
    const bool vertical = r.orientation == EdgeOrientation::Vertical;
    return {
        {"edge", "edge", vertical ? "vertical" : "horizontal", false},
        {"MTF direction", "mtf_direction", vertical ? "horizontal" : "vertical", false},
        {"pixel size mm", "pixel_size_mm", fmt(r.pixelSizeMm)},
        {"angle deg", "angle_deg", fmt(r.angleDeg)},
        {"edge x px", "edge_x_px", fmt(r.edgeX)},
        {"edge y px", "edge_y_px", fmt(r.edgeY)},
        {"polarity", "polarity", r.darkToBright ? "dark to bright" : "bright to dark", false},
        {"lines used", "lines_used", std::to_string(r.linesUsed)},
        {"lines", "lines", std::to_string(r.linesTotal)},
        {"contrast", "contrast", fmt(r.contrast)},
        {"noise SD", "noise_sd", fmt(r.noiseSd)},
        {"clipped pixels", "clipped_pixels", std::to_string(r.clippedPixels)},
        {"bin px", "bin_px", fmt(r.binFraction)},
        {"empty bins", "empty_bins", std::to_string(r.emptyBins)},
        {"window", "window", windowName(r.window), false},
        {"Nyquist cycles/mm", "nyquist_cycles_per_mm", fmt(r.nyquist)},
        {"50%MTF cycles/mm", "mtf50_cycles_per_mm", optionalText(r.mtf50), r.mtf50.has_value()},
        {"10%MTF cycles/mm", "mtf10_cycles_per_mm", optionalText(r.mtf10), r.mtf10.has_value()},
    };
}


}  // namespace

std::string edgeMtfList(const EdgeMtfResult& r, std::string_view fileName) {
    std::string out = tsvLine({"Edge MTF", std::string(fileName)});
    for (const Field& f : fields(r)) out += tsvLine({f.label, f.text});
    for (const std::string& w : r.warnings) out += tsvLine({"warning", w});
    out += kCrLf;
    out += tsvLine({"cycles/mm", "MTF"});
    for (const MtfPoint& p : r.standard) out += tsvLine({fmt(p.frequency), fmt(p.mtf)});
    out += kCrLf;
    out += tsvLine({"cycles/mm", "MTF"});
    for (const MtfPoint& p : r.mtf) out += tsvLine({fmt(p.frequency), fmt(p.mtf)});
    return out;
}

std::string edgeMtfJson(const EdgeMtfResult& r, std::string_view fileName) {
    std::string out = "{\n  \"file\": " + jsonString(fileName);
    for (const Field& f : fields(r)) {
        out += ",\n  " + jsonString(f.key) + ": ";
        out += f.number ? f.text : (f.text == "none" && f.key.starts_with("mtf") ? "null" : jsonString(f.text));
    }
    out += ",\n  \"warnings\": [";
    for (std::size_t i = 0; i < r.warnings.size(); ++i) out += (i ? ", " : "") + jsonString(r.warnings[i]);
    out += "]";
    const auto table = [&](const char* key, const std::vector<MtfPoint>& points) {
        out += ",\n  " + jsonString(key) + ": [";
        for (std::size_t i = 0; i < points.size(); ++i)
            out += std::string(i ? ",\n    " : "\n    ") + "{\"f\": " + fmt(points[i].frequency) +
                   ", \"mtf\": " + fmt(points[i].mtf) + "}";
        out += points.empty() ? "]" : "\n  ]";
    };
    table("standard", r.standard);
    table("mtf", r.mtf);
    out += "\n}\n";
    return out;
}

}  // namespace kelo::edge_mtf
