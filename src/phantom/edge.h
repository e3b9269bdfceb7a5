#pragma once

#include "phantom/phantom_image.h"

#include <cstdint>
#include <vector>

namespace kelo::phantom {

// A straight edge (a tungsten plate's border) imaged by a detector whose
// point spread function is an isotropic Gaussian of standard deviation sigma
// followed by the square pixel aperture: each pixel holds the blurred step
// averaged over the pixel's whole area, dark + (bright - dark) * fraction,
// plus optional white noise.
//
// The edge passes through the image centre ((width - 1) / 2, (height - 1) / 2)
// in pixel coordinates (pixel (i, j) centred at (i, j)). A vertical edge
// (horizontal == false) lies at x = cx + (y - cy) tan(angle); a horizontal
// one at y = cy - (x - cx) tan(angle); either way a positive angle turns it
// counter-clockwise on screen, as the measurement reports it. meanDark is the
// value on the left (vertical) or top (horizontal) side, meanBright on the
// other; either may be the larger, which turns the polarity round.
struct EdgeParams {
    int width = 256;
    int height = 256;
    double pitchMm = 0.1;
    double sigmaMm = 0.1;      // 0 gives a pure pixel-aperture edge
    double angleDeg = 3.0;     // |angle| <= kMaxEdgeAngleDeg
    double noise = 0;          // standard deviation of the added noise
    double meanDark = 1000;
    double meanBright = 10000;
    bool horizontal = false;   // false: vertical edge, MTF along x
    std::uint64_t seed = 1;
};

inline constexpr double kMaxEdgeAngleDeg = 45;

// Noise-free pixel values before rounding, row by row. The area integral is
// analytic across the edge and Gauss-Legendre along it, on pieces split where
// the edge's centre line meets the pixel's sides, each short against sigma;
// it is exact to about 1e-13 of the contrast.
std::vector<double> edgeIdealValues(const EdgeParams& p);

// The image: ideal values plus noise, rounded and clamped. Throws UserError
// for a geometry or parameter out of range.
PhantomImage makeEdge(const EdgeParams& p);

// The presampled MTF across the edge, at f cycles/mm along the edge's normal:
// exp(-2 pi^2 sigma^2 f^2) |sinc(f p cos a) sinc(f p sin a)|. The square
// aperture seen across a tilted edge is the convolution of two boxes, of
// widths p cos a and p sin a; at zero tilt this is the slit phantom's
// exp(-2 pi^2 sigma^2 f^2) |sinc(f p)|, and up to 10 degrees the two differ
// by less than 0.001.
double edgeMtf(const EdgeParams& p, double cyclesPerMm);

// The slit phantom's formula for the same sigma and pitch (the tilt ignored).
double edgeUntiltedMtf(const EdgeParams& p, double cyclesPerMm);

struct EdgeTruth {
    double angleDeg = 0;
    // Where the edge crosses the centre row (vertical) or column
    // (horizontal), pixels.
    double positionPx = 0;
    double mtf50 = 0;  // cycles/mm where edgeMtf is 0.5, searched up to 1/p
    double mtf10 = 0;  // ... and 0.1; 0 when it stays above up to 1/p
};

EdgeTruth edgeTruth(const EdgeParams& p);

}  // namespace kelo::phantom
