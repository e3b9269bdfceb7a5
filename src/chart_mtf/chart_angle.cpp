/*
 * Measures the tilt of a bar-pattern chart from the edge of one of its solid blocks. The chart
 * corners, given in reduced-image pixels, fix a centre line along the chart's long side. The
 * brightest point on the reduced profile of that line picks the direction to search. The
 * full-resolution profile along the same line then gives a bright plateau and the dark block next
 * to it. A box is placed across that block's edge, copied into the edge box turned to one common
 * layout, and the edge crossing is found in each line. A straight-line fit turns those crossings
 * into an angle in hundredths of a degree. All work is done on a copy of the state, committed only
 * at the end. restartAngle takes a typed angle instead, and edgePlot projects the box's samples
 * along the measured angle.
 */
#include "chart_mtf/chart_mtf.h"

#include "util/error.h"
#include "util/numbers.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace kelo::chart_mtf {

namespace {

// Reads the low 16 bits as a signed value: 0xFFFF gives -1 and 40000 gives -25536.
std::int32_t low16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

constexpr double kPi = std::numbers::pi;

const char* const kOutside = "The chart analysis reaches outside the image: place the chart corners on the chart";

// The full-resolution matrix, refusing any position outside the image.
struct Matrix {
    const Plane& m;
    // Every read through this wrapper is range-checked. The loops below that walk until a level is
    // reached stop with kOutside instead of reading past the image.
    std::int32_t operator()(std::int64_t x, std::int64_t y) const {
        if (!m.contains(x, y)) throw UserError(kOutside);
        return m.at(x, y);
    }
};

// Reduced to image pixels, truncating: with scale 0.25, reduced 100 gives image 400. The other
// way, image 401 gives 100.25, truncated to reduced 100.
std::int32_t toImage(std::int32_t reduced, double scale) {
    return static_cast<std::int32_t>(truncTowardZero(static_cast<long double>(reduced) / scale));
}
std::int32_t toReduced(std::int32_t image, double scale) {
    return static_cast<std::int32_t>(truncTowardZero(static_cast<long double>(image) * scale));
}

}  // namespace

Series edgePlot(const ChartMeasurement& s) {
    Series out;
    // Returns an empty series when no angle box has been made.
    if (s.edgeBox.empty()) return out;
    const double t = std::tan(s.chartAngleAbs * kPi / 180);
    out.reserve(s.edgeBox.size());
    for (std::int32_t b = 0; b < s.boxAlong; ++b)
        for (std::int32_t a = 0; a < s.boxAcross; ++a) {
            const double x = s.chartAngle >= 0 ? (s.boxAlong - b - 1) * t + a : b * t + a;
            out.push_back({x, static_cast<double>(s.edgeAt(a, b))});
        }
    return out;
}

AngleResult measureAngle(const AnalysisPlanes& planes, ChartMeasurement& state, std::optional<IPoint> marker) {
    if (!state.cornersSet) throw UserError("No chart corners: run 1. チャート領域認識 or set the corners first");
    if (!(planes.reducedScale > 0) || planes.analysisMatrix.empty()) throw UserError("No image has been prepared");
    if (!(state.pixelPitchUm > 0)) throw UserError("The pixel size must be greater than 0");
    const double scale = planes.reducedScale;
    const auto& c = state.chartCorners;
    for (const IPoint& p : c)
        if (p.x < 0 || p.y < 0 || p.x > planes.reducedMaxX || p.y > planes.reducedMaxY) throw UserError(kOutside);

    ChartMeasurement s = state;  // committed only when the step succeeds
    AngleResult r;
    // Tall when the left side's height exceeds the top side's width; chartOrientation is 1 for
    // tall and 2 for wide.
    const bool tall = std::abs(c[BottomLeft].y - c[TopLeft].y) > std::abs(c[TopRight].x - c[TopLeft].x);
    s.chartOrientation = tall ? 1 : 2;
    if (tall) {
        s.centreLineX0 = s.centreLineX1 = (c[TopRight].x + c[TopLeft].x) / 2;
        s.centreLineY0 = (c[TopLeft].y + c[TopRight].y) / 2;
        s.centreLineY1 = (c[BottomLeft].y + c[BottomRight].y) / 2;
    } else {
        s.centreLineY0 = s.centreLineY1 = (c[TopLeft].y + c[BottomRight].y) / 2;
        s.centreLineX0 = (c[TopLeft].x + c[BottomLeft].x) / 2;
        s.centreLineX1 = (c[TopRight].x + c[BottomRight].x) / 2;
    }
    const std::int32_t rStart = tall ? s.centreLineY0 : s.centreLineX0;
    const std::int32_t rEnd = tall ? s.centreLineY1 : s.centreLineX1;
    // A chart shorter than this in reduced pixels has no room for the
    // plateau window and the margins; the corners are degenerate.
    if (rEnd - rStart < 20)
        throw UserError("The chart corners are degenerate: the chart's centre line is too short");

    // Centre line in the reduced chart image: the brightest point.
    {
        const std::int32_t len = rEnd - rStart;
        // The brightest search skips len / 50 samples at each end; a line of 200 samples ignores 4
        // at each end.
        const std::int32_t m = len / 50;
        std::int32_t best = 0;
        s.centreMaxIndex = 0;
        std::int32_t k = 0;
        const auto shown = [&](std::int32_t v) {
            // For tall charts with unsigned data the profile is drawn as 10^(v / 1000), truncated:
            // v = 3000 shows as 1000. The search itself uses v.
            return tall && !s.signedData ? static_cast<double>(truncTowardZero(std::pow(10.0L, v / 1000.0L)))
                                         : static_cast<double>(v);
        };
        for (std::int32_t q = rStart; q <= rEnd; ++q) {
            ++k;
            const std::int32_t v = low16(tall ? planes.reducedChart.at(s.centreLineX0, q)
                                              : planes.reducedChart.at(q, s.centreLineY0));
            if (q > rStart + m && q < rEnd - m && v > best) {
                best = v;
                s.centreMaxIndex = k;
            }
            r.centreProfile.push_back({static_cast<double>(k), shown(v)});
        }
        if (s.centreMaxIndex > 0) r.centreMax = DPoint{static_cast<double>(s.centreMaxIndex), shown(best)};
        // Direction is 1 when the maximum lies past the line's middle. With len 200 and the
        // maximum at k 150, 100 < 150 gives 1.
        s.chartDirection = len / 2 < s.centreMaxIndex ? 1 : 2;
    }

    const bool manual = marker.has_value();
    const Matrix A{planes.analysisMatrix};
    const double pUm = state.pixelPitchUm;
    // Half-width of the smoothness window in image pixels, 2500 divided by the pixel pitch in
    // micrometres: a pitch of 100 gives 25, a 51-sample window.
    const std::int32_t w = static_cast<std::int32_t>(truncTowardZero(50000.0L / pUm / 20.0L));

    // Centre line in image pixels; "position" varies from start to end.
    const std::int32_t fixed = toImage(tall ? s.centreLineX0 : s.centreLineY0, scale);
    const std::int32_t start = toImage(rStart, scale);
    const std::int32_t end = toImage(rEnd, scale);
    const std::int32_t nL = end - start;
    // Every later read is written as (along, across) on the centre line; the swap covers both
    // orientations.
    const auto at = [&](std::int64_t along, std::int64_t across) { return tall ? A(across, along) : A(along, across); };

    long double sum = 0;
    std::int32_t top = 0;
    bool first = true;
    for (std::int32_t q = start; q <= end; ++q) {
        const std::int32_t v = at(q, fixed);
        sum += v;
        if (first || v > top) top = v;
        first = false;
    }
    const long double mean = sum / nL;
    // The threshold lies halfway between the line's maximum and its mean: top 3000 and mean 2000
    // give 2500.
    const std::int32_t thr = static_cast<std::int32_t>(truncTowardZero((top + mean) / 2));

    // Plateau: the flattest bright stretch.
    const std::int32_t n = nL + 1;
    // The profile is 1-based; slot 0 is kept for the plateau's value.
    std::vector<std::int32_t> prof(static_cast<std::size_t>(n) + 1, 0);
    std::int32_t plateauIndex = 0;
    double bestSd = 100.0;
    for (std::int32_t k = 1; k <= n; ++k) {
        const std::int32_t q = start + k - 1;
        prof[k] = at(q, fixed);
        if (q > start + nL / 50 && q < end - nL / 50 && prof[k] > thr) {
            long double ws = 0, wss = 0;
            for (std::int32_t d = -w; d <= w; ++d) ws += at(q + d, fixed);
            const long double wm = ws / (2 * w + 1);
            for (std::int32_t d = -w; d <= w; ++d) wss += (at(q + d, fixed) - wm) * (at(q + d, fixed) - wm);
            // Manual mode divides the root of the sum of squares by the count, not by its square
            // root. With a 51-sample window this gives the true SD divided by about 7.14, so more
            // windows pass the start limit of 100.
            const double sd = manual ? static_cast<double>(std::sqrt(wss) / (2 * w + 1))
                                     : static_cast<double>(std::sqrt(wss / (2 * w + 1)));
            if (sd < bestSd) {
                bestSd = sd;
                prof[0] = prof[k];
                plateauIndex = k;
            }
        }
        r.lineProfile.push_back({static_cast<double>(k), static_cast<double>(prof[k])});
    }
    // Reached when no bright sample away from the ends had a window SD below 100.
    if (plateauIndex == 0) throw UserError("No bright plateau found on the chart's centre line");
    r.plateau = DPoint{static_cast<double>(plateauIndex), static_cast<double>(prof[0])};

    // Dark run: the solid block next to the bright reference.
    const double mid = 0.5 * prof[0] + 0.5 * thr;
    std::int32_t runStart = 0, runLength = 0;
    bool ended = false;
    std::int32_t from = plateauIndex;
    if (manual) {
        const std::int32_t m = toImage(tall ? marker->y : marker->x, scale);
        // A marker, converted to image pixels, replaces the plateau as the start, 11 samples off
        // it on the side that depends on the direction.
        from = s.chartDirection == 1 ? (m - start) + 11 : (m - start) - 11;
    }
    // A sample may exceed its predecessor in the search direction by 1 %, or by 11 % for an
    // automatic search in direction 2.
    const double factor = manual || s.chartDirection == 1 ? 1.01 : 1.11;
    const auto consider = [&](std::int32_t i) {
        // Indices within two samples of either end of the profile are skipped, because the
        // neighbour test reads i - 2 to i + 2.
        if (i < 3 || i > n - 2) return;  // the steps look two samples each way
        // Once more than 10 dark samples are counted, the first bright sample ends the search for
        // good.
        if (prof[i] > mid && runLength > 10) ended = true;
        if (prof[i] > mid || ended) return;
        const std::int64_t base = static_cast<std::int64_t>(prof[i]) + 1;
        // base is zero only when prof[i] is -1; skipping it avoids a division by zero.
        if (base == 0) return;
        for (const int j : {1, -1, 2, -2}) {
            // Each near neighbour must lie within 10 % of the sample, in integer percent of
            // prof[i] + 1. With 1000 and a neighbour 1090, 9000 / 1001 gives 8 and passes; 1101
            // gives 10 and fails.
            const std::int64_t d = std::llabs((static_cast<std::int64_t>(prof[i + j]) - prof[i]) * 100 / base);
            if (d >= 10) return;
        }
        const bool steady = s.chartDirection == 1 ? prof[i] < factor * prof[i - 1] : prof[i] < factor * prof[i + 1];
        if (!steady) return;
        if (runLength == 0) runStart = i;
        ++runLength;
    };
    // The search runs from the start towards the profile's middle, downward in direction 1 and
    // upward in direction 2.
    if (s.chartDirection == 1)
        for (std::int32_t i = from; i >= n / 2; --i) consider(i);
    else
        for (std::int32_t i = from; i <= n / 2; ++i) consider(i);
    if (runLength == 0) throw UserError("No dark block found next to the bright plateau");
    r.runStart = DPoint{static_cast<double>(runStart), static_cast<double>(prof[runStart])};

    // The middle of the run: in direction 1 the run grows to lower indices, so the middle lies
    // below runStart.
    const std::int32_t cIdx = s.chartDirection == 1 ? runStart - runLength / 2 : runStart + runLength / 2;
    // A quarter of the way from the block to the plateau: block 1000 and plateau 3000 give (3000 +
    // 3000) / 4 = 1500.
    const std::int32_t level = (3 * prof[cIdx] + prof[0]) / 4;
    const std::int32_t p = start + cIdx;
    std::int32_t right = fixed, left = fixed;
    while (at(p, right) < level) ++right;
    while (at(p, left) < level) --left;
    // Three eighths of the block's width across the line; a width of 40 gives a half-box of 15.
    const std::int32_t halfAcross = (3 * (right - left)) / 8;
    const std::int32_t f = (right + left) / 2;
    std::int32_t b1 = cIdx, b2 = cIdx;
    while (at(start + b1, f) < level) ++b1;
    while (at(start + b2, f) < level) --b2;
    const std::int32_t q = (b1 - b2) / 2;
    // With b1 - b2 = 40 the block's half-length is 20, giving hh = 3 x 10 = 30. The box then spans
    // 60 samples across the edge at e.
    const std::int32_t hh = 3 * (q / 2);
    const std::int32_t e = s.chartDirection == 1 ? start + b1 : start + b2;
    // Below these sizes the box has too few lines to fit or too few samples for the 5-row edge
    // levels.
    if (halfAcross < 1 || hh < 5) throw UserError("The block found on the centre line is too small for the angle box");

    // Box corners c0..c3 in image pixels.
    std::array<IPoint, 4> box;
    if (tall) {
        box = {IPoint{f - halfAcross, e - hh}, IPoint{f - halfAcross, e + hh}, IPoint{f + halfAcross, e - hh},
               IPoint{f + halfAcross, e + hh}};
    } else {
        box = {IPoint{e - hh, f - halfAcross}, IPoint{e - hh, f + halfAcross}, IPoint{e + hh, f - halfAcross},
               IPoint{e + hh, f + halfAcross}};
    }
    // In the edge box, "across" runs across the block's edge, along the centre line, and "along"
    // runs along the edge.
    const std::int32_t across = 2 * hh, along = 2 * halfAcross;
    const std::int32_t xExtent = tall ? along : across, yExtent = tall ? across : along;
    const std::int32_t x0 = box[0].x, y0 = box[0].y;
    // Both opposite corners are checked, the far one inclusive, so every pixel copied below lies
    // in the image.
    if (!planes.analysisMatrix.contains(x0, y0) || !planes.analysisMatrix.contains(x0 + xExtent - 1, y0 + yExtent - 1))
        throw UserError(kOutside);
    for (std::size_t k = 0; k < 4; ++k) {
        s.angleBoxX[k] = box[k].x;
        s.angleBoxY[k] = box[k].y;
    }
    s.boxAcross = across;
    s.boxAlong = along;
    s.boxX0 = x0;
    s.boxY0 = y0;
    // Stored as a * along + b. The copy turns and flips each orientation and direction so that a
    // always runs across the edge in one sense.
    s.edgeBox.assign(static_cast<std::size_t>(across) * static_cast<std::size_t>(along), 0);
    const auto put = [&](std::int32_t a, std::int32_t b, std::int32_t v) {
        s.edgeBox[static_cast<std::size_t>(a) * static_cast<std::size_t>(along) + static_cast<std::size_t>(b)] = v;
    };
    for (std::int32_t j = 0; j < yExtent; ++j)
        for (std::int32_t i = 0; i < xExtent; ++i) {
            const std::int32_t v = planes.analysisMatrix.at(x0 + i, y0 + j);
            if (s.chartDirection == 1) {
                if (tall) put(j, along - 1 - i, v);
                else put(i, j, v);
            } else {
                if (tall) put(across - 1 - j, i, v);
                else put(across - 1 - i, along - 1 - j, v);
            }
        }

    // Drawing, in reduced pixels.
    const auto red = [&](std::int32_t ax, std::int32_t ay) { return IPoint{toReduced(ax, scale), toReduced(ay, scale)}; };
    const auto imagePoint = [&](std::int32_t alongPos, std::int32_t acrossPos) {
        return tall ? red(acrossPos, alongPos) : red(alongPos, acrossPos);
    };
    r.blockLine = {imagePoint(p, right), imagePoint(p, left - 1)};
    r.edgeLine = {imagePoint(start + cIdx, f), imagePoint(e, f)};
    r.box = {red(box[0].x, box[0].y), red(box[1].x, box[1].y), red(box[3].x, box[3].y), red(box[2].x, box[2].y)};

    // Edge level and the edge position in every line of the box.
    long double lo = 0, hi = 0;
    // lo and hi are the means of the first five and the last five lines across, taken over every
    // position along the edge; the edge level is their midpoint.
    for (std::int32_t a = 0; a < 5; ++a)
        for (std::int32_t b = 0; b < along; ++b) {
            lo += s.edgeAt(a, b);
            hi += s.edgeAt(across - 5 + a, b);
        }
    lo /= 5.0L * along;
    hi /= 5.0L * along;
    const double edgeLevel = static_cast<double>((lo + hi) / 2);
    std::vector<double> edge(static_cast<std::size_t>(along), 0.0);
    for (std::int32_t b = 0; b < along; ++b)
        for (std::int32_t a = 0; a < across; ++a) {
            const double v = s.edgeAt(a, b);
            // Linear interpolation between a - 1 and a: values 100 and 300 with level 200 give a -
            // 1 + 0.5. A later crossing in the same line overwrites an earlier one, and a line
            // with no crossing keeps 0.
            if (a >= 1 && v > edgeLevel && s.edgeAt(a - 1, b) < edgeLevel)
                edge[b] = (edgeLevel - s.edgeAt(a - 1, b)) / (v - s.edgeAt(a - 1, b)) + a - 1;
            else if (v == edgeLevel)
                edge[b] = a;
        }

    // Fit b against the edge position.
    long double sx = 0, sy = 0, sxx = 0, sxy = 0;
    // Least squares of b on the edge position; slope is db/dedge.
    for (std::int32_t b = 0; b < along; ++b) {
        sx += edge[b];
        sy += b;
        sxx += static_cast<long double>(edge[b]) * edge[b];
        sxy += static_cast<long double>(b) * edge[b];
    }
    const long double den = sxx - sx * sx / along;
    const long double num = sxy - sx * sy / along;
    s.manualAngleBox = 0;
    // Rounding leaves a hair of spread where every edge position is the
    // same; anything below this is no slope at all.
    const long double tiny = 1e-9L * (1 + sxx);
    // With no slope the copy is still committed with the angle cleared, so no earlier angle stays
    // marked valid.
    if (!(std::fabs(den) > tiny) || !(std::fabs(num) > tiny)) {
        s.angleValid = false;
        s.chartAngle = 0;
        s.chartAngleAbs = 0;
        state = std::move(s);
        throw UserError("The edge in the angle box has no defined slope: no angle was measured");
    }
    const long double slope = num / den;
    // atan(1 / slope) is the edge's tilt from the b axis, rounded half-even to hundredths of a
    // degree. Slope 28.6 gives about 2.0025 degrees, which rounds to 2.00.
    s.chartAngle = static_cast<double>(roundHalfEven(std::atan(1 / slope) * 100 / kPi * 180)) / 100.0;
    s.chartAngleAbs = std::fabs(s.chartAngle);
    s.angleValid = true;
    r.angleText = formatFloat(s.chartAngle);
    // An angle strictly between -1 and 1 degree adds the small-angle message to the result.
    if (-1 < s.chartAngle && s.chartAngle < 1) r.messages.push_back(kSmallAngleMessage);

    // The centre line is stored in image pixels; the unused end of the fixed coordinate is set to
    // 0.
    if (tall) {
        s.lineStartX = fixed;
        s.lineEndX = 0;
        s.lineStartY = start;
        s.lineEndY = end;
    } else {
        s.lineStartX = start;
        s.lineEndX = end;
        s.lineStartY = fixed;
        s.lineEndY = 0;
    }
    r.edgePlot = edgePlot(s);
    state = std::move(s);
    return r;
}

Series restartAngle(const std::string& edit3, ChartMeasurement& state) {
    // The typed text is parsed before the box check. The angle is replaced without measuring again
    // and is marked valid, and the existing edge box is plotted with it.
    const double angle = parseFloat(edit3);
    if (state.edgeBox.empty()) throw UserError("No angle box: run 2 角度   領域認識 first");
    state.chartAngle = angle;
    state.chartAngleAbs = std::fabs(angle);
    state.angleValid = true;
    return edgePlot(state);
}

}  // namespace kelo::chart_mtf
