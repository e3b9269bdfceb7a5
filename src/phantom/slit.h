#pragma once

#include "phantom/phantom_image.h"

#include <cstdint>
#include <vector>

namespace kelo::phantom {

// An ideal thin slit imaged by a detector whose presampled line spread
// function is a Gaussian of standard deviation sigma convolved with the
// pixel aperture: each pixel holds background + area * (the fraction of the
// Gaussian that falls on the pixel), plus optional white noise.
struct SlitParams {
    int width = 256;
    int height = 256;
    double pitchMm = 0.1;
    double sigmaMm = 0.1;      // 0 gives a pure pixel-aperture LSF
    double phase = 0.25;       // slit centre = size / 2 + phase pixels across the slit
    bool horizontal = false;   // false: vertical slit, profile along x
    double background = 100;
    double area = 10000;       // sum over one line of the signal above background
    double noise = 0;          // standard deviation of the added noise
    std::uint64_t seed = 1;
};

// Position of the slit centre in pixels across the slit (pixel centres at
// integers).
double slitCentre(const SlitParams& p);

// Noise-free pixel values before rounding, row by row.
std::vector<double> slitIdealValues(const SlitParams& p);

// The image: ideal values plus noise, rounded and clamped. Throws UserError
// for a geometry or parameter out of range.
PhantomImage makeSlit(const SlitParams& p);

// Presampled MTF along the profile: exp(-2 pi^2 sigma^2 f^2) |sinc(f p)|.
double slitMtf(const SlitParams& p, double cyclesPerMm);

// What the discrete Fourier transform of one noise-free sampled line gives,
// normalised at zero frequency: the presampled transfer function aliased at
// this slit's sub-pixel phase, |sum_m T(f - m/p) exp(2 pi i m c)|. Valid for a
// line long enough to hold the whole LSF.
double slitSampledMtf(const SlitParams& p, double cyclesPerMm);

struct SlitTruth {
    double centrePx = 0;
    double mtf50 = 0;      // cycles/mm where the presampled MTF is 0.5
    double mtf10 = 0;      // ... and 0.1
    double lsfFwhmMm = 0;  // FWHM of the presampled LSF (Gaussian * pixel aperture)
};

SlitTruth slitTruth(const SlitParams& p);

}  // namespace kelo::phantom
