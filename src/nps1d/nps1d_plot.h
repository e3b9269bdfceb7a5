#pragma once

// Geometry of the two pictures of the NPS 1D window: the strip profiles on
// the "Profile" page and the logarithmic spectrum curves on the "NPS" page.
// The window paints what these return; the scales live in the state objects
// so that curves of later calculations share the first one's axes.

#include <cstdint>
#include <span>
#include <vector>

namespace kelo::nps1d {

// Pen colours in the order the curves cycle through them.
enum class PenColour { White, Red, Blue, Yellow, Green, Fuchsia };

struct PlotPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
};

struct PlotLine {
    int penWidth = 1;
    PenColour colour = PenColour::White;
    std::vector<PlotPoint> points;  // joined in order
};

// ProfileDrawCount and the vertical range of the profile picture.
struct ProfilePlotState {
    std::int32_t drawCount = 0;
    double max = 0;  // ProfileMax
    double min = 0;  // ProfileMin
};

// DrawProfile: the first profile after "Clear" sets the range (twice its
// span about its centre); later ones use it and may leave the picture. Pen
// width grows by one every six profiles, the colour cycles. Counts the
// profile. A profile with no span (a flat strip) is drawn at mid-height.
PlotLine drawProfileLine(ProfilePlotState& state, std::span<const double> profile, int width, int height);

// The spectrum picture's scale (PlotRefLength, PlotPoints, LogMax, LogMin).
struct SpectrumPlotState {
    std::int32_t refLength = 0;
    std::int32_t points = 0;
    double logMax = 0;
    double logMin = 0;
    bool scaleSet = false;  // no scale exists before the first one is set
};

struct SpectrumPlotStep {
    bool fillBlack = false;          // the picture is cleared before the curve
    bool drawn = false;              // a curve was produced
    PlotLine line;
    std::int32_t binsWithoutLog = 0;  // bins <= 0 left out of the curve
};

// DrawWS for the spectrum `nps` of segment length s. `dataPoints` is the
// "DATA" box; `calcCount` the calculations since "Clear" before this one.
// The second calculation after "Clear" sets the scale and clears the
// picture; a curve is produced only while the "NPS" page shows and a scale
// exists. Bins with no logarithm are left out of the curve and counted.
SpectrumPlotStep drawSpectrumLine(SpectrumPlotState& state, std::span<const double> nps, std::int32_t s,
                                  std::int32_t dataPoints, std::int32_t calcCount, bool pageShowing, int width,
                                  int height);

}  // namespace kelo::nps1d
