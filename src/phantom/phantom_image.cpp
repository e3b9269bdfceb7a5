/*
 * Shared helpers for the phantom generators: checkGeometry rejects bad sizes and pitches before
 * any work, and quantizeInto turns computed real values into the image's 16-bit samples, counting
 * those it clamps. The normal-distribution functions supply the blurred step, its integral and
 * sinc, which the edge model and its MTF build on.
 */
#include "phantom/phantom_image.h"

#include "util/error.h"
#include "util/numbers.h"

#include <cmath>
#include <numbers>
#include <string>

namespace kelo::phantom::detail {

void checkGeometry(int width, int height, double pitchMm) {
    if (width < 1 || height < 1 || width > kMaxPhantomSide || height > kMaxPhantomSide)
        throw UserError("Image size " + std::to_string(width) + " x " + std::to_string(height) +
                        " is outside 1.." + std::to_string(kMaxPhantomSide));
    // !(pitch > 0) also rejects NaN.
    if (!(pitchMm > 0) || !std::isfinite(pitchMm)) throw UserError("The pixel pitch must be positive");
}

void quantizeInto(PhantomImage& image, const std::vector<double>& values) {
    image.pixels.resize(values.size());
    image.clampedLow = 0;
    image.clampedHigh = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        // Far-out values are clamped before rounding, which only takes what
        // fits in 64 bits; NaN (which no generator should produce) counts low.
        std::int64_t q = 0;
        // The 1e9 bound keeps the input of roundHalfEven far inside the int64 range; 65536 and -1
        // only send values beyond it into the clamp branches. Example: 70000.2 rounds to 70000, is
        // stored as 65535, and clampedHigh goes up by one.
        if (v > -1e9 && v < 1e9) q = roundHalfEven(v);
        else if (v >= 1e9) q = 65536;
        else q = -1;
        if (q < 0) {
            q = 0;
            ++image.clampedLow;
        } else if (q > 65535) {
            q = 65535;
            ++image.clampedHigh;
        }
        image.pixels[i] = static_cast<std::uint16_t>(q);
    }
}

// The erfc form keeps relative accuracy far out in the lower tail, where 1 + erf would cancel.
double normalCdf(double z) { return 0.5 * std::erfc(-z / std::numbers::sqrt2); }

double blurredStep(double x, double sigma) {
    if (sigma > 0) return normalCdf(x / sigma);
    if (x > 0) return 1.0;
    if (x < 0) return 0.0;
    return 0.5;
}

namespace {

// Antiderivative of normalCdf: z * Phi(z) + phi(z).
double normalCdfAntiderivative(double z) {
    constexpr double kInvSqrt2Pi = 0.398942280401432677939946059934;
    // Check: d/dz (z Phi + phi) = Phi + z phi - z phi = Phi.
    return z * normalCdf(z) + kInvSqrt2Pi * std::exp(-0.5 * z * z);
}

}  // namespace

double blurredStepIntegral(double a, double b, double sigma) {
    if (sigma > 0) return sigma * (normalCdfAntiderivative(b / sigma) - normalCdfAntiderivative(a / sigma));
    // Integral of the unit step: a = -1, b = 2 gives 2 - 0 = 2; swapped bounds give -2.
    return std::max(b, 0.0) - std::max(a, 0.0);
}

double sinc(double x) {
    // The guard avoids 0/0.
    if (x == 0) return 1.0;
    const double px = std::numbers::pi * x;
    return std::sin(px) / px;
}

}  // namespace kelo::phantom::detail
