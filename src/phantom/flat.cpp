/*
 * Generates flat-field test images and the noise statistics they are expected to show. makeFlat
 * fills a field of seeded Gaussian white noise, filters it along x and then along y with the
 * kernel from activeKernel, adds the mean and the quadratic trend from flatTrend, and quantizes
 * the result. The flatNps functions and flatPixelVariance give the matching closed-form spectra
 * and variance. activeKernel returns the single tap {1} when filtering is off, so generator and
 * formulas share one code path. The same parameters and seed give the same noise.
 */
#include "phantom/flat.h"

#include "phantom/random.h"
#include "util/error.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace kelo::phantom {

namespace {

// The returned reference points into p, so it is valid only while p lives; the identity kernel is
// a function-local static.
const std::vector<double>& activeKernel(const FlatParams& p) {
    static const std::vector<double> identity{1.0};
    return p.filter ? p.kernel : identity;
}

void checkFlat(const FlatParams& p) {
    detail::checkGeometry(p.width, p.height, p.pitchMm);
    // !(x >= 0) also rejects NaN.
    if (!(p.sigma >= 0) || !std::isfinite(p.sigma)) throw UserError("The noise must be zero or positive");
    if (!std::isfinite(p.mean)) throw UserError("The mean must be a finite number");
    if (p.filter) {
        if (p.kernel.empty() || p.kernel.size() > 63) throw UserError("The filter kernel must have 1 to 63 taps");
        for (double h : p.kernel)
            if (!std::isfinite(h)) throw UserError("The filter kernel must hold finite numbers");
    }
    // The coefficients are checked even when the trend is off.
    for (double a : p.trendCoefficients)
        if (!std::isfinite(a)) throw UserError("Trend coefficients must be finite numbers");
}

// |H(f)|^2 for the kernel at pitch p.
double kernelPower(const std::vector<double>& h, double f, double pitch) {
    // Example: the default kernel {0.25, 0.5, 0.25} gives 1 at f = 0 and 0 at f = 1/(2p), where
    // the phases alternate 1, -1, 1.
    std::complex<double> sum = 0;
    for (std::size_t k = 0; k < h.size(); ++k)
        sum += h[k] * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(k) * pitch);
    return std::norm(sum);
}

// Autocorrelation of the kernel at lag d.
double kernelAutocorrelation(const std::vector<double>& h, int d) {
    // Lags at or past the kernel length give 0. For the default kernel, r(0) = 0.375, r(1) = 0.25
    // and r(2) = 0.0625; summed over lags -2..2 they give 1 = (sum h)^2.
    d = std::abs(d);
    double r = 0;
    for (std::size_t k = 0; k + static_cast<std::size_t>(d) < h.size(); ++k) r += h[k] * h[k + static_cast<std::size_t>(d)];
    return r;
}

}  // namespace

double flatTrend(const FlatParams& p, double x, double y) {
    if (!p.trend) return 0;
    const double cx = (p.width - 1) / 2.0;
    const double cy = (p.height - 1) / 2.0;
    // For a side of one pixel the centre is 0, so the guard keeps u or v at 0 instead of dividing
    // by zero. With the defaults, the corner u = v = 1 gives 1000 * 0.07 = 70.
    const double u = cx > 0 ? (x - cx) / cx : 0;
    const double v = cy > 0 ? (y - cy) / cy : 0;
    const auto& a = p.trendCoefficients;
    return p.mean * (a[0] * u + a[1] * v + a[2] * u * u + a[3] * v * v + a[4] * u * v);
}

PhantomImage makeFlat(const FlatParams& p) {
    checkFlat(p);
    const auto& h = activeKernel(p);
    const int k = static_cast<int>(h.size());
    // White noise on a field larger by the kernel's reach, so that every
    // output pixel is a full filter sum (no edge effects).
    const std::size_t ew = static_cast<std::size_t>(p.width + k - 1);
    // ew and eh exceed the output by k - 1, so x + j and y + j stay inside the field.
    const std::size_t eh = static_cast<std::size_t>(p.height + k - 1);
    std::vector<double> white(ew * eh, 0.0);
    // With sigma 0, no random numbers are drawn and the noise is all zeros.
    if (p.sigma > 0) {
        NormalSource normal(p.seed);
        for (double& v : white) v = p.sigma * normal.next();
    }
    // Filter along x, then along y.
    std::vector<double> rows(static_cast<std::size_t>(p.width) * eh, 0.0);
    for (std::size_t y = 0; y < eh; ++y)
        for (int x = 0; x < p.width; ++x) {
            double s = 0;
            // Each output sums h[j] times the sample j steps further on. This has the same |H|^2
            // as a convolution, which is all the spectra depend on.
            for (int j = 0; j < k; ++j) s += h[static_cast<std::size_t>(j)] * white[y * ew + static_cast<std::size_t>(x + j)];
            rows[y * p.width + x] = s;
        }
    std::vector<double> values(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            double s = 0;
            for (int j = 0; j < k; ++j)
                s += h[static_cast<std::size_t>(j)] * rows[static_cast<std::size_t>(y + j) * p.width + x];
            // The trend is evaluated at integer pixel positions and added on top of the filtered
            // noise.
            values[static_cast<std::size_t>(y) * p.width + x] = p.mean + flatTrend(p, x, y) + s;
        }
    PhantomImage image;
    image.width = p.width;
    image.height = p.height;
    image.pitchMm = p.pitchMm;
    detail::quantizeInto(image, values);
    return image;
}

double flatNps(const FlatParams& p, double fx, double fy) {
    const auto& h = activeKernel(p);
    return p.sigma * p.sigma * p.pitchMm * p.pitchMm * kernelPower(h, fx, p.pitchMm) * kernelPower(h, fy, p.pitchMm);
}

// Rounding error has variance 1/12 per pixel; multiplied by p^2 it is a flat spectrum.
double flatQuantizationNps(const FlatParams& p) { return p.pitchMm * p.pitchMm / 12.0; }

double flatNpsAxis(const FlatParams& p, double f) { return flatNps(p, f, 0); }

double flatNpsSyntheticSlit(const FlatParams& p, double f, int lines) {
    if (lines < 1) throw UserError("A synthesized slit needs at least one line");
    const auto& h = activeKernel(p);
    const int k = static_cast<int>(h.size());
    double across = 0;
    // Only lags with |d| below both k and lines contribute. With the default kernel, lines = 1
    // gives 0.375 and lines = 2 gives (2 * 0.375 + 2 * 0.25) / 2 = 0.625; as lines grows the value
    // tends to 1, the flatNpsAxis case.
    for (int d = -(k - 1); d <= k - 1; ++d)
        if (std::abs(d) < lines) across += (lines - std::abs(d)) * kernelAutocorrelation(h, d);
    across /= lines;
    return p.sigma * p.sigma * p.pitchMm * p.pitchMm * kernelPower(h, f, p.pitchMm) * across;
}

double flatNpsAverage(const FlatParams& p, std::span<const std::pair<double, double>> cells) {
    if (cells.empty()) throw UserError("No frequency cells to average");
    double sum = 0;
    for (const auto& [fx, fy] : cells) sum += flatNps(p, fx, fy);
    return sum / static_cast<double>(cells.size());
}

double flatPixelVariance(const FlatParams& p) {
    // Separable filtering multiplies the variance by r(0) once per axis. The default kernel with
    // sigma 10 gives 100 * 0.375^2 = 14.0625.
    const double r0 = kernelAutocorrelation(activeKernel(p), 0);
    return p.sigma * p.sigma * r0 * r0;
}

}  // namespace kelo::phantom
