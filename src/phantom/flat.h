#pragma once

#include "phantom/phantom_image.h"

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace kelo::phantom {

// A flat field: mean + noise [+ trend]. The noise is white Gaussian noise of
// standard deviation `sigma`, optionally filtered along x and along y by the
// same kernel h; the trend is a smooth quadratic surface.
struct FlatParams {
    int width = 512;
    int height = 512;
    double pitchMm = 0.1;
    double mean = 1000;
    double sigma = 10;         // of the white noise, before the filter
    bool filter = false;
    std::vector<double> kernel{0.25, 0.5, 0.25};
    bool trend = false;
    // Trend coefficients as fractions of the mean, in normalised coordinates
    // u = (x - cx) / cx, v = (y - cy) / cy with cx = (width - 1) / 2, cy
    // likewise: mean * (a[0] u + a[1] v + a[2] u^2 + a[3] v^2 + a[4] u v).
    std::array<double, 5> trendCoefficients{0.02, -0.01, 0.03, 0.02, 0.01};
    std::uint64_t seed = 1;
};

// The trend surface at pixel (x, y) (0 when the trend is off).
double flatTrend(const FlatParams& p, double x, double y);

PhantomImage makeFlat(const FlatParams& p);

// The noise model's power spectrum, in (pixel value)^2 mm^2:
// sigma^2 p^2 |H(fx)|^2 |H(fy)|^2 with H(f) = sum_k h_k exp(-2 pi i f k p)
// (H = 1 without the filter). Rounding to integers adds white noise of
// variance 1/12, that is flatQuantizationNps() at every frequency, valid while
// the noise is much larger than one step.
double flatNps(const FlatParams& p, double fx, double fy);
double flatQuantizationNps(const FlatParams& p);

// Along one axis (the other frequency 0): what a synthesized slit of
// infinitely many lines measures.
double flatNpsAxis(const FlatParams& p, double f);

// What the synthesized-slit method expects from the mean of `lines` adjacent
// lines, scaled by the slit length lines * p: the noise correlation between
// lines through the filter makes it sigma^2 p^2 |H(f)|^2 (1/w) sum_{|d|<w}
// (w - |d|) r(d), with r the kernel's autocorrelation. Without quantisation.
double flatNpsSyntheticSlit(const FlatParams& p, double f, int lines);

// The mean of flatNps over a set of (fx, fy) frequency cells in cycles/mm.
double flatNpsAverage(const FlatParams& p, std::span<const std::pair<double, double>> cells);

// Variance of one pixel's noise before rounding: sigma^2 (sum h_k^2)^2.
double flatPixelVariance(const FlatParams& p);

}  // namespace kelo::phantom
