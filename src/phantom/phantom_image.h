#pragma once

#include <cstdint>
#include <vector>

namespace kelo::phantom {

// A generated image: unsigned 16-bit samples, row by row from the top row,
// each row from the left; pixel (x, y) has its centre at x * pitch, y * pitch.
struct PhantomImage {
    int width = 0;
    int height = 0;
    double pitchMm = 0;
    std::vector<std::uint16_t> pixels;
    // Samples whose value fell outside 0..65535 and were clamped.
    std::int64_t clampedLow = 0;
    std::int64_t clampedHigh = 0;

    std::uint16_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};

// Largest width or height a phantom may have: the analysis matrix of the
// workstation holds 8001 x 8001 samples.
inline constexpr int kMaxPhantomSide = 8000;

namespace detail {

// Throws UserError unless 1 <= width, height <= kMaxPhantomSide and the pitch
// is positive and finite.
void checkGeometry(int width, int height, double pitchMm);

// Stores real values as samples: rounded to nearest (ties to even) and
// clamped to 0..65535, counting the clamped ones.
void quantizeInto(PhantomImage& image, const std::vector<double>& values);

// Standard normal distribution function.
double normalCdf(double z);

// The fraction of a Gaussian of standard deviation sigma, centred at 0, that
// lies below x; for sigma == 0 a unit step (0.5 at x == 0).
double blurredStep(double x, double sigma);

// Integral of blurredStep(x, sigma) over x from a to b (any order).
double blurredStepIntegral(double a, double b, double sigma);

// sin(pi x) / (pi x), 1 at x == 0.
double sinc(double x);

}  // namespace detail

}  // namespace kelo::phantom
