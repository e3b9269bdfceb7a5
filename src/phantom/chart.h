#pragma once

#include "phantom/phantom_image.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelo::phantom {

// A lead bar-pattern chart on an open field. The lead plate is a rectangle;
// along it, from the reference end: a dark lead section, a bright reference
// opening, a dark reference block, then eleven groups of bright openings of
// equal line and space at 0.5 ... 10 line pairs per mm separated by dark gaps,
// then a dark lead tail. Openings span the middle of the plate's width.
// The layout is built for the bar-chart method and so depends a little on
// the parameters: the groups of 3 lp/mm and up are sized to the method's
// synthesis pitch Round(0.17 pitch um), and the tail is long enough that
// every group as bright as the reference lies in the reference half (the
// method finds the reference end by the brightest point); chartLayout()
// and the truth give every position.
//
// Exposure (relative to the open field): 1 outside the chart, kLeadExposure
// under lead, kOpeningExposure in the openings and kFrameExposure in a
// plastic frame around the plate. The levels serve the chart recognition,
// which sees edge strength through steep power laws of log values: the
// plate's outline (frame against lead) must be clearly the strongest edge,
// the openings' ends clearly weaker, and no edge as strong as the open field
// is bright, or the 16-bit sums of its edge marks overflow and drop them.
// The exposure pattern is blurred by a Gaussian of standard
// deviation sigma and integrated over each square pixel, so the presampled
// MTF along the chart is exp(-2 pi^2 sigma^2 f^2) |sinc(f p cos a) sinc(f p sin a)|
// (a = tilt: the bars cross the pixel grid obliquely).
//
// Stored values: linear, openValue * E; or logarithmic as CR data,
// openValue + logSlope * log10(E). Noise of standard deviation `noise` is
// added to the stored values before rounding.
struct ChartParams {
    int width = 0;    // 0 and 0: sized to hold the chart with the margins
    int height = 0;   // the chart recognition needs (about 12 % each side)
    double pitchMm = 0.1;
    double sigmaMm = 0.05;
    double angleDeg = 3.0;            // positive: turned counter-clockwise on screen
    bool wide = false;                // false: the chart runs along y (tall)
    bool referenceAtFarEnd = false;   // reference end at the bottom (tall) or right (wide)
    double openValue = 12000;         // use kDefaultLogOpenValue for log data
    double logSlope = 0;              // 0: linear data; > 0: value per decade of exposure
    double noise = 20;
    std::uint64_t seed = 1;
};

inline constexpr double kDefaultLinearOpenValue = 12000;
inline constexpr double kDefaultLogOpenValue = 3000;
inline constexpr double kOpeningExposure = 0.7;
inline constexpr double kLeadExposure = 0.1;
inline constexpr double kFrameExposure = 0.82;
inline constexpr double kMaxChartAngleDeg = 20;

inline constexpr std::array<double, 11> kChartGroupFrequencies{0.5, 1.0, 1.5, 2.0, 2.5, 3.0,
                                                              4.0, 5.0, 6.0, 8.0, 10.0};

struct ChartGroup {
    double frequency = 0;  // line pairs (cycles) per mm
    int openings = 0;
    double start = 0;      // mm along the chart from the reference end
    double end = 0;
    // The first opening is this much wider than the others (at its start),
    // the last one this much wider (at its end; negative: narrower). The
    // group routines never use their peaks; they set how the routines of the
    // upper groups cut the group into ten parts.
    double firstWider = 0;
    double lastWider = 0;
};

// Positions along the chart (u, mm from the plate's reference end) and
// across it (v, mm from the chart's centre line).
struct ChartLayout {
    double length = 0;             // plate length
    double width = 0;              // plate width
    double openingHalfLength = 0;  // openings span |v| <= this
    double frameWidth = 0;         // the frame adds this much around the plate
    // The plate's corners are cut by straight chamfers. Corner k is 0 at
    // u = 0, v = -width/2; 1 at u = 0, v = +width/2; 2 at u = length,
    // v = -width/2; 3 at u = length, v = +width/2. Its cut runs from
    // chamferAcross[k] mm along the end edge to chamferAlong[k] mm along the
    // side, and lies on a diagonal of the pixel grid.
    std::array<double, 4> chamferAcross{};
    std::array<double, 4> chamferAlong{};
    double referenceStart = 0, referenceEnd = 0;
    double blockStart = 0, blockEnd = 0;
    std::vector<ChartGroup> groups;                    // the eleven groups in order
    std::vector<std::pair<double, double>> openings;   // every opening [start, end], reference first
    int virtualPitchUm = 0;        // the synthesis pitch the groups were sized for
};

ChartLayout chartLayout(const ChartParams& p);

struct ChartPoint {
    double x = 0;
    double y = 0;
};

// Where the chart lies in an image: image coordinates in pixels, with pixel
// (i, j)'s centre at (i, j).
class ChartPlacement {
public:
    ChartPlacement(const ChartParams& p, const ChartLayout& layout, int width, int height);
    ChartPoint toImage(double u, double v) const;
    // Inverse: u and v of an image point.
    std::pair<double, double> toChart(double x, double y) const;
    // Unit vectors, in image coordinates, along the chart (u) and across (v).
    ChartPoint axis() const { return axis_; }
    ChartPoint across() const { return across_; }

private:
    double pitch_, halfLength_;
    ChartPoint centreMm_, axis_, across_;
};

struct ChartTruth {
    ChartLayout layout;
    int width = 0;
    int height = 0;
    double angleDeg = 0;
    bool tall = true;
    std::string referenceEnd;            // "top", "bottom", "left" or "right"
    double reducedScale = 0;             // 512 / max(width, height)
    // Plate corners (where its edges, extended over the chamfers, meet):
    // top-left, bottom-left, top-right, bottom-right.
    std::array<ChartPoint, 4> cornersImage;
    std::array<ChartPoint, 4> cornersReduced;
    // The points of the plate's outline nearest to the corners (0, 0),
    // (0, 512), (512, 0) and (512, 512) of the reduced 512 x 512 square, in
    // the same order: the corners as the chart recognition defines them.
    std::array<ChartPoint, 4> outlineCornersReduced;
    // The plate's outline, chamfers included: eight vertices in order.
    std::array<ChartPoint, 8> outlineImage;
    // Noise-free stored values of the four exposures.
    double openFieldValue = 0, openingValue = 0, leadValue = 0, frameValue = 0;
    std::array<double, 11> mtf{};        // presampled MTF at each group frequency
};

// Layout, image size and placement without rendering. Throws UserError for
// parameters out of range or a chart that does not fit the given size.
ChartTruth chartTruth(const ChartParams& p);

// The presampled MTF along the chart at f cycles/mm.
double chartMtf(const ChartParams& p, double cyclesPerMm);

// Relative exposure of the chart, blurred and averaged over the pixel
// (i, j), before conversion to stored values.
std::vector<double> chartExposure(const ChartParams& p);

// The image; `truth` (optional) receives chartTruth(p).
PhantomImage makeChart(const ChartParams& p, ChartTruth* truth = nullptr);

}  // namespace kelo::phantom
