#pragma once

// The slanted-edge MTF: in an ROI holding one straight, slightly tilted edge,
// the edge is located to sub-pixel precision in every line, a straight line
// is fitted through those positions robustly, every pixel is projected onto
// its distance from that line and binned at a fraction of the pitch into an
// oversampled edge spread function (ESF); its derivative, the line spread
// function (LSF), is transformed (FFTW) into the presampled MTF.
//
// A near-vertical edge gives the MTF along x (horizontal), a near-horizontal
// edge the MTF along y (vertical). Frequencies are along the edge's normal.
//
// The computation is a pure function of typed values: it returns a result or
// throws kelo::UserError, so a caller's earlier result is never touched.

#include "viewer/image_store.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::edge_mtf {

enum class EdgeWindow { None, Hann };

// Centre and size in image pixels, as the ROI boxes hold them: the ROI's
// left column is centreX - width div 2, its top row centreY - height div 2.
struct EdgeRoi {
    std::int32_t centreX = 0;
    std::int32_t centreY = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// A quarter pixel is the ISO 12233 choice: four-fold oversampling puts the
// ESF's own sampling limit at 2/p, where the pixel aperture and any blur have
// left nothing to alias into the range up to 1/p, while each bin still
// averages many pixels. Finer bins (down to 1/20) need a larger tilt or a
// longer ROI to populate; coarser ones (up to 1/2) cost accuracy near 1/p.
inline constexpr double kDefaultBinFraction = 0.25;
inline constexpr double kMinBinFraction = 0.05;
inline constexpr double kMaxBinFraction = 0.5;

// Smallest ROI side: fewer lines cannot carry a line fit and a tilt.
inline constexpr std::int32_t kMinRoiSide = 16;

struct EdgeMtfParams {
    EdgeRoi roi;
    double pixelSizeMm = 0;  // > 0
    double binFraction = kDefaultBinFraction;  // bin width in pixels
    EdgeWindow window = EdgeWindow::None;
    // Pixels at or above this value count as clipped. Nothing: the largest
    // value the decoding can hold (65535 unsigned, 32767 signed).
    std::optional<std::int32_t> clipLevel;
};

enum class EdgeOrientation { Vertical, Horizontal };

struct MtfPoint {
    double frequency = 0;  // cycles/mm
    double mtf = 0;
};

struct EdgeMtfResult {
    EdgeOrientation orientation = EdgeOrientation::Vertical;
    // Positive: the edge turned counter-clockwise on screen from the
    // vertical (or horizontal).
    double angleDeg = 0;
    // The fitted edge's point on the ROI's middle row (vertical edge) or
    // middle column (horizontal edge), image pixel coordinates.
    double edgeX = 0;
    double edgeY = 0;
    bool darkToBright = true;  // values rise along +x (vertical) or +y
    std::int32_t linesTotal = 0;
    std::int32_t linesUsed = 0;
    double contrast = 0;  // |bright - dark| plateau difference, pixel values
    double noiseSd = 0;   // per-pixel noise estimated along the edge
    std::int64_t clippedPixels = 0;
    std::int32_t clipLevel = 0;

    double pixelSizeMm = 0;
    double binFraction = 0;
    EdgeWindow window = EdgeWindow::None;
    std::int32_t emptyBins = 0;  // filled by linear interpolation
    std::int32_t transformSize = 0;

    // Oversampled ESF (pixel values) and LSF (unit area, 1/mm, positive peak
    // whatever the polarity), at signed distances from the fitted edge in mm
    // (positive toward +x or +y).
    std::vector<double> esfPositionMm;
    std::vector<double> esf;
    std::vector<double> lsfPositionMm;
    std::vector<double> lsf;

    double nyquist = 0;                // 1 / (2 p), cycles/mm
    // The transform's grid from 0 to Nyquist: 128 to 256 intervals (every
    // bin, or every m-th of the long transform of a wide ROI).
    std::vector<MtfPoint> mtf;
    std::vector<MtfPoint> standard;    // 0, 0.5, 1.0 ... up to Nyquist
    std::optional<double> mtf50;       // first fall through 0.5, searched up to 1/p
    std::optional<double> mtf10;
    std::vector<std::string> warnings;
};

// The measurement on the loaded image, its words decoded with `decoding`
// (the rescale is not applied: the MTF of linear data does not depend on it).
//
// Refused with UserError: a pixel size not above 0; a bin fraction outside
// kMinBinFraction..kMaxBinFraction; an ROI smaller than kMinRoiSide, not
// wholly inside the image or its loaded bytes; a uniform ROI; no edge (no
// step that stands out of the noise, or no straight line through the
// edge positions of at least half the lines); more than one edge; an edge
// running along the ROI's border.
//
// Warned (the result stands): an angle outside 1 to 10 degrees; contrast
// below 20 times the noise; an ROI too short for the angle (the edge crosses
// fewer than 2 pixels along it); pixels at the clip level.
EdgeMtfResult measureEdgeMtf(const ImageStore& store, PixelDecoding decoding, const EdgeMtfParams& params);

// The same over ROI values already read: `values` holds width x height
// samples row by row; (left, top) is the ROI's place in the image, used only
// for the reported edge position.
EdgeMtfResult measureEdgeMtfRoi(std::span<const std::int32_t> values, std::int32_t width, std::int32_t height,
                                std::int32_t left, std::int32_t top, const EdgeMtfParams& params,
                                std::int32_t clipLevel);

// ---- Steps (exposed for tests) -------------------------------------------

struct LineFit {
    double intercept = 0;  // position at line index `origin`
    double slope = 0;      // position per line
    double origin = 0;
    double scale = 0;      // robust residual scale (1.4826 MAD of the inliers)
    std::vector<bool> inlier;
    double at(double line) const { return intercept + slope * (line - origin); }
};

// Fits position = a + b (line - origin) through the points whose `valid` is
// nonzero: a start from the median of the slopes of point pairs half the span
// apart, then iteratively reweighted least squares with Tukey's biweight
// (c = 4.685 robust scales, the scale floored at `minScale`). Points beyond
// c scales get no weight: they are the outliers (dust, defect pixels, lines
// the edge does not cross). Needs at least 3 valid points (UserError).
LineFit fitLineRobust(std::span<const double> positions, std::span<const std::uint8_t> valid, double minScale);

// The attenuation the ESF's processing puts on the MTF at f cycles/mm for
// bins of width `binMm`: averaging over a bin, sinc(f w), times the central
// difference over two bins, sinc(2 f w). The measurement divides by it.
double processingAttenuation(double cyclesPerMm, double binMm);

// ---- Lists ---------------------------------------------------------------

// The result list a window copies and the command prints, byte for byte:
// tab-separated, CR LF, numbers by formatFloat. The named values, the
// warnings, then after an empty line the standard frequencies, then after
// another the transform's grid.
std::string edgeMtfList(const EdgeMtfResult& r, std::string_view fileName);

// The same content as one JSON object (warnings as an array of strings).
std::string edgeMtfJson(const EdgeMtfResult& r, std::string_view fileName);

}  // namespace kelo::edge_mtf
