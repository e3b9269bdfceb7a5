#include "phantom/edge.h"

#include "phantom/random.h"
#include "util/error.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace kelo::phantom {

namespace {

void checkEdge(const EdgeParams& p) {
    detail::checkGeometry(p.width, p.height, p.pitchMm);
    if (!(p.sigmaMm >= 0) || !std::isfinite(p.sigmaMm)) throw UserError("sigma must be zero or positive");
    if (!(p.noise >= 0) || !std::isfinite(p.noise)) throw UserError("The noise must be zero or positive");
    if (!std::isfinite(p.angleDeg) || std::fabs(p.angleDeg) > kMaxEdgeAngleDeg)
        throw UserError("The edge angle must lie between -45 and 45 degrees");
    if (!std::isfinite(p.meanDark) || !std::isfinite(p.meanBright))
        throw UserError("Edge parameters must be finite numbers");
}

double radians(double deg) { return deg * std::numbers::pi / 180.0; }

// 8-point Gauss-Legendre nodes and weights on [-1, 1].
constexpr std::array<double, 4> kGlNodes{0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                         0.9602898564975363};
constexpr std::array<double, 4> kGlWeights{0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                           0.1012285362903763};

// The blurred step averaged over one pixel, in the edge's own frame: u runs
// across the edge, v along it, both in mm from the point the edge passes
// through, and the step is Phi(d / sigma) with d = u cos a - v sin a. The
// pixel spans [u0, u1] x [v0, v1].
//
// For fixed v the integral over u is analytic (the antiderivative of Phi).
// What is left is a function of v that is smooth for sigma > 0 and piecewise
// linear for sigma == 0, with its bends where the edge's centre line meets
// u = u0 and u = u1. Splitting there and cutting each piece so that d moves by
// at most sigma / 2 along it leaves 8-point Gauss-Legendre exact to rounding.
double pixelFraction(double u0, double u1, double v0, double v1, double c, double s, double sigma) {
    const auto inner = [&](double v) {
        // Integral over u of Phi((u c - v s) / sigma) = (1/c) * integral of
        // Phi(d / sigma) over d from u0 c - v s to u1 c - v s.
        return detail::blurredStepIntegral(u0 * c - v * s, u1 * c - v * s, sigma) / c;
    };
    std::array<double, 4> cuts{v0, v1, v1, v1};
    int nCuts = 2;
    if (s != 0) {
        for (const double u : {u0, u1}) {
            const double v = u * c / s;
            if (v > v0 && v < v1) cuts[static_cast<std::size_t>(nCuts++)] = v;
        }
    }
    for (int i = 1; i < nCuts; ++i)  // at most four values
        for (int j = i; j > 0 && cuts[static_cast<std::size_t>(j) - 1] > cuts[static_cast<std::size_t>(j)]; --j)
            std::swap(cuts[static_cast<std::size_t>(j) - 1], cuts[static_cast<std::size_t>(j)]);
    double sum = 0;
    for (int k = 0; k + 1 < nCuts; ++k) {
        const double a = cuts[static_cast<std::size_t>(k)], b = cuts[static_cast<std::size_t>(k) + 1];
        if (!(b > a)) continue;
        int pieces = 1;
        if (sigma > 0 && s != 0) pieces = std::clamp(static_cast<int>(std::ceil((b - a) * std::fabs(s) / (0.5 * sigma))), 1, 256);
        const double h = (b - a) / pieces;
        for (int q = 0; q < pieces; ++q) {
            const double mid = a + (q + 0.5) * h, half = 0.5 * h;
            for (std::size_t i = 0; i < kGlNodes.size(); ++i)
                sum += kGlWeights[i] * half * (inner(mid - half * kGlNodes[i]) + inner(mid + half * kGlNodes[i]));
        }
    }
    return sum / ((u1 - u0) * (v1 - v0));
}

double signedAperture(const EdgeParams& p, double f) {
    const double a = radians(p.angleDeg);
    return detail::sinc(f * p.pitchMm * std::cos(a)) * detail::sinc(f * p.pitchMm * std::sin(a));
}

double gaussianMtf(const EdgeParams& p, double f) {
    const double s = p.sigmaMm * f;
    return std::exp(-2.0 * std::numbers::pi * std::numbers::pi * s * s);
}

// edgeMtf falls monotonically on [0, 1/p]: the first zero of the aperture
// lies at 1/(p cos a) >= 1/p.
double crossing(const EdgeParams& p, double level) {
    double lo = 0, hi = 1.0 / p.pitchMm;
    if (edgeMtf(p, hi) >= level) return 0;
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        (edgeMtf(p, mid) > level ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

}  // namespace

std::vector<double> edgeIdealValues(const EdgeParams& p) {
    checkEdge(p);
    const double a = radians(p.horizontal ? -p.angleDeg : p.angleDeg);
    const double c = std::cos(a), s = std::sin(a);
    const double pitch = p.pitchMm, sigma = p.sigmaMm;
    const double cx = (p.width - 1) / 2.0, cy = (p.height - 1) / 2.0;
    // Beyond this distance of a pixel's centre from the edge the blurred step
    // is 0 or 1 to below 1e-19 everywhere on the pixel.
    const double reach = 0.5 * pitch * (std::fabs(c) + std::fabs(s)) + 9.5 * sigma;
    std::vector<double> values(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height));
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            // Across (u) and along (v) the edge, mm from the image centre; a
            // horizontal edge is a vertical one with x and y exchanged and
            // the angle's sign turned (counter-clockwise stays positive).
            const double u = ((p.horizontal ? y : x) - (p.horizontal ? cy : cx)) * pitch;
            const double v = ((p.horizontal ? x : y) - (p.horizontal ? cx : cy)) * pitch;
            const double d = u * c - v * s;
            double fraction;
            if (d > reach) fraction = 1;
            else if (d < -reach) fraction = 0;
            else fraction = pixelFraction(u - pitch / 2, u + pitch / 2, v - pitch / 2, v + pitch / 2, c, s, sigma);
            values[static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) + static_cast<std::size_t>(x)] =
                p.meanDark + (p.meanBright - p.meanDark) * fraction;
        }
    }
    return values;
}

PhantomImage makeEdge(const EdgeParams& p) {
    std::vector<double> values = edgeIdealValues(p);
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

double edgeMtf(const EdgeParams& p, double f) { return gaussianMtf(p, f) * std::fabs(signedAperture(p, f)); }

double edgeUntiltedMtf(const EdgeParams& p, double f) {
    return gaussianMtf(p, f) * std::fabs(detail::sinc(f * p.pitchMm));
}

EdgeTruth edgeTruth(const EdgeParams& p) {
    checkEdge(p);
    EdgeTruth t;
    t.angleDeg = p.angleDeg;
    t.positionPx = p.horizontal ? (p.height - 1) / 2.0 : (p.width - 1) / 2.0;
    t.mtf50 = crossing(p, 0.5);
    t.mtf10 = crossing(p, 0.1);
    return t;
}

}  // namespace kelo::phantom
