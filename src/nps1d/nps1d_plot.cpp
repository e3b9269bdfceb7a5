/*
 * Turns strip profiles and spectra into pixel points, pen widths and colours for the window to
 * paint; nothing here paints. drawProfileLine maps a profile onto the picture using a vertical
 * range fixed by the first profile after drawCount was set to zero. drawSpectrumLine takes log10
 * of the positive bins and places them on a scale that is fixed when calcCount is 1. The state
 * objects passed in carry these scales from call to call, so later curves share the same axes.
 */
#include "nps1d/nps1d_plot.h"

#include "util/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelo::nps1d {

namespace {

// Profiles pick their colour by drawCount modulo 6, and spectra by the calculation count clamped
// to 0..5.
constexpr PenColour kCycle[6] = {PenColour::White, PenColour::Red,   PenColour::Blue,
                                 PenColour::Yellow, PenColour::Green, PenColour::Fuchsia};

// Far-off points are still drawn toward the right side; a coordinate of a
// billion pixels is as good as infinity and keeps the rounding in range.
std::int64_t pixel(long double v) {
    return roundHalfEven(std::clamp(v, -1e9L, 1e9L));
}

}  // namespace

PlotLine drawProfileLine(ProfilePlotState& state, std::span<const double> profile, int width, int height) {
    const std::size_t r = profile.size();
    // Only the first profile sets the range: it takes the centre c of its extremes and doubles the
    // spread about it. Values 10..20 give c = 15, max 25 and min 5, so this profile fills the
    // middle half of the height.
    if (state.drawCount == 0 && r > 0) {
        const auto [lo, hi] = std::minmax_element(profile.begin(), profile.end());
        const long double c = (static_cast<long double>(*hi) + *lo) / 2;
        state.max = static_cast<double>(c + 2 * (*hi - c));
        state.min = static_cast<double>(c + 2 * (*lo - c));
    }
    PlotLine line;
    // Pen width is 1 for profiles 0..5, 2 for profiles 6..11, and so on.
    line.penWidth = state.drawCount / 6 + 1;
    line.colour = kCycle[state.drawCount % 6];
    const long double span = static_cast<long double>(state.max) - state.min;
    const long double w = width;
    const long double h = height;
    for (std::size_t i = 0; i < r; ++i) {
        PlotPoint p;
        // Sample i sits at the centre of its 1/r share of the width: with r = 4 and width 400, x
        // is 50, 150, 250 and 350.
        p.x = pixel(w * (static_cast<long double>(i) + 0.5L) / static_cast<long double>(r));
        // min maps to the bottom edge (y = h) and max to the top (y = 0); later profiles beyond
        // this range leave the picture.
        p.y = span == 0 ? pixel(h / 2) : pixel(h - h * (profile[i] - static_cast<long double>(state.min)) / span);
        line.points.push_back(p);
    }
    ++state.drawCount;
    return line;
}

SpectrumPlotStep drawSpectrumLine(SpectrumPlotState& state, std::span<const double> nps, std::int32_t s,
                                  std::int32_t dataPoints, std::int32_t calcCount, bool pageShowing, int width,
                                  int height) {
    SpectrumPlotStep step;
    // PlotPoints keeps the point count of the curve that set the scale, so a
    // shorter segment's bin k lands where the reference curve has bin k q.
    const std::int32_t m = std::min<std::int64_t>({dataPoints, s, static_cast<std::int64_t>(nps.size())});

    // log10 of bins 1 .. m-1; a bin <= 0 has none.
    std::vector<long double> v(static_cast<std::size_t>(std::max(m, 0)), 0.0L);
    std::vector<bool> has(v.size(), false);
    for (std::int32_t k = 1; k < m; ++k) {
        if (nps[static_cast<std::size_t>(k)] > 0) {
            v[static_cast<std::size_t>(k)] = std::log10(static_cast<long double>(nps[static_cast<std::size_t>(k)]));
            has[static_cast<std::size_t>(k)] = true;
        } else {
            ++step.binsWithoutLog;
        }
    }

    // Only the call with count 1 clears the picture and fixes the scale. logMax is the highest log
    // and logMin is one decade below the lowest. If no bin is positive, scaleSet and the old scale
    // stay as they were.
    if (calcCount == 1) {
        step.fillBlack = true;
        state.refLength = s;
        state.points = m;
        long double hi = -std::numeric_limits<long double>::infinity();
        long double lo = std::numeric_limits<long double>::infinity();
        for (std::size_t k = 1; k < v.size(); ++k)
            if (has[k]) {
                hi = std::max(hi, v[k]);
                lo = std::min(lo, v[k]);
            }
        if (std::isfinite(hi)) {
            state.logMax = static_cast<double>(hi);
            state.logMin = static_cast<double>(lo - 1);
            state.scaleSet = true;
        }
    }

    // fillBlack and binsWithoutLog are still returned when no curve is produced.
    if (!pageShowing || !state.scaleSet || state.points <= 0 || s <= 0) return step;

    step.drawn = true;
    step.line.penWidth = 2;
    // Counts past 5 keep the last colour.
    step.line.colour = kCycle[std::clamp(calcCount, 0, 5)];
    // With a reference length of 256 and s = 128, q = 2, so bin k is drawn where the reference's
    // bin 2k is, which is the same frequency.
    const std::int32_t q = state.refLength / s;
    const long double w = width;
    const long double h = height;
    const long double range = static_cast<long double>(state.logMax) - state.logMin;
    for (std::int32_t k = 1; k < m; ++k) {
        if (!has[static_cast<std::size_t>(k)]) continue;
        PlotPoint p;
        p.x = pixel(static_cast<long double>(k) * q / state.points * w);
        // logMin maps to 90% of the way down and logMax to 30% down, which leaves room above for
        // curves that rise higher than the first.
        p.y = pixel(h - (h * 0.6L * (v[static_cast<std::size_t>(k)] - state.logMin) / range + h / 10));
        step.line.points.push_back(p);
    }
    return step;
}

}  // namespace kelo::nps1d
