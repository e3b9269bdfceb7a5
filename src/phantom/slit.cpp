#include "phantom/slit.h"

#include "phantom/random.h"
#include "util/error.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace kelo::phantom {

namespace {

void checkSlit(const SlitParams& p) {
    detail::checkGeometry(p.width, p.height, p.pitchMm);
    if (!(p.sigmaMm >= 0) || !std::isfinite(p.sigmaMm)) throw UserError("sigma must be zero or positive");
    if (!(p.noise >= 0) || !std::isfinite(p.noise)) throw UserError("The noise must be zero or positive");
    if (!std::isfinite(p.phase) || !std::isfinite(p.background) || !std::isfinite(p.area))
        throw UserError("Slit parameters must be finite numbers");
}

// Signed presampled transfer function (Gaussian times pixel aperture).
double transfer(const SlitParams& p, double f) {
    const double s = p.sigmaMm * f;
    return std::exp(-2.0 * std::numbers::pi * std::numbers::pi * s * s) * detail::sinc(f * p.pitchMm);
}

// Presampled LSF in units of 1/mm: the Gaussian averaged over one pixel.
double presampledLsf(const SlitParams& p, double xMm) {
    const double h = p.pitchMm / 2;
    return (detail::blurredStep(xMm + h, p.sigmaMm) - detail::blurredStep(xMm - h, p.sigmaMm)) / p.pitchMm;
}

// The f in [0, 1/p] where the MTF falls to `level` (it decreases there).
double mtfCrossing(const SlitParams& p, double level) {
    double lo = 0, hi = 1.0 / p.pitchMm;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (slitMtf(p, mid) > level ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

}  // namespace

double slitCentre(const SlitParams& p) {
    const int across = p.horizontal ? p.height : p.width;
    return across / 2 + p.phase;
}

std::vector<double> slitIdealValues(const SlitParams& p) {
    checkSlit(p);
    const int across = p.horizontal ? p.height : p.width;
    const double c = slitCentre(p);
    std::vector<double> line(static_cast<std::size_t>(across));
    for (int i = 0; i < across; ++i) {
        const double a = (i - 0.5 - c) * p.pitchMm;
        const double b = (i + 0.5 - c) * p.pitchMm;
        line[static_cast<std::size_t>(i)] =
            p.background + p.area * (detail::blurredStep(b, p.sigmaMm) - detail::blurredStep(a, p.sigmaMm));
    }
    std::vector<double> values(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            values[static_cast<std::size_t>(y) * p.width + x] = line[static_cast<std::size_t>(p.horizontal ? y : x)];
    return values;
}

PhantomImage makeSlit(const SlitParams& p) {
    std::vector<double> values = slitIdealValues(p);
    if (p.noise > 0) {
        NormalSource normal(p.seed);
        for (double& v : values) v += p.noise * normal.next();
    }
    PhantomImage image;
    image.width = p.width;
    image.height = p.height;
    image.pitchMm = p.pitchMm;
    detail::quantizeInto(image, values);
    return image;
}

double slitMtf(const SlitParams& p, double f) { return std::fabs(transfer(p, f)); }

double slitSampledMtf(const SlitParams& p, double f) {
    const double c = slitCentre(p);
    const double frac = c - std::floor(c);
    if (p.sigmaMm == 0) {
        // The slit lies in one pixel, or is split evenly by a pixel border.
        return frac == 0.5 ? std::fabs(std::cos(std::numbers::pi * f * p.pitchMm)) : 1.0;
    }
    // Poisson summation: the sampled line's spectrum is the sum of the
    // presampled transfer function shifted by multiples of 1/p, each turned by
    // the slit's sub-pixel position. Terms beyond the Gaussian's reach are
    // below 1e-17 of the first.
    const double fs = 1.0 / p.pitchMm;
    const double reach = std::sqrt(40.0 / (2.0 * std::numbers::pi * std::numbers::pi)) / p.sigmaMm;
    const long long terms = std::min<long long>(100000, static_cast<long long>(std::ceil((reach + std::fabs(f)) / fs)) + 2);
    std::complex<double> sum = 0;
    for (long long m = -terms; m <= terms; ++m) {
        const double t = transfer(p, f - static_cast<double>(m) * fs);
        if (t == 0) continue;
        sum += t * std::polar(1.0, 2.0 * std::numbers::pi * static_cast<double>(m) * frac);
    }
    return std::abs(sum);
}

SlitTruth slitTruth(const SlitParams& p) {
    checkSlit(p);
    SlitTruth t;
    t.centrePx = slitCentre(p);
    t.mtf50 = mtfCrossing(p, 0.5);
    t.mtf10 = mtfCrossing(p, 0.1);
    // The presampled LSF is symmetric with its maximum at 0 and falls
    // monotonically on either side.
    const double half = presampledLsf(p, 0) / 2;
    double lo = 0, hi = p.pitchMm / 2 + 12 * p.sigmaMm;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (presampledLsf(p, mid) > half ? lo : hi) = mid;
    }
    t.lsfFwhmMm = lo + hi;  // 2 * the half-width
    return t;
}

}  // namespace kelo::phantom
