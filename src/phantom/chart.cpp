#include "phantom/chart.h"

#include "phantom/random.h"
#include "util/error.h"
#include "util/numbers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kelo::phantom {

namespace {

// Plate geometry (mm). The openings leave 2.5 mm of lead at each side so that
// the angle box (3/4 of the plate's width) and the synthesis band (17.5 mm
// less the drift over 50 mm) stay inside them.
constexpr double kPlateWidth = 30;
constexpr double kOpeningHalfLength = 12.5;
constexpr double kFrameWidth = 5;
// Chamfer: 50 reduced pixels times the tilt's tangent, plus this margin, up
// to kMaxChamfer (mm), which keeps the cut outside the synthesis band.
constexpr double kChamferMarginPx = 4;
constexpr double kMaxChamfer = 5;
// Along the chart: the dark section must exceed the 5 mm the group marking
// counts before the reference, with room for an imprecise chart outline; the
// reference opening must hold the 5.1 mm plateau window plus the blur; the
// angle box reaches 3/4 of the block's length into the reference.
constexpr double kDarkStart = 8;
constexpr double kReferenceLength = 7;
constexpr double kBlockLength = 5;
// Gaps between groups: the marking needs more than 1.44 mm of dark.
constexpr double kGroupGap = 2.5;
constexpr double kMinTail = 6;
// Everything as bright as the reference must lie this far inside the
// reference half of the chart, since the brightest point on the centre line
// tells the chart method which end the reference is at.
constexpr double kHalfMargin = 6;
// An opening whose blurred peak reaches this fraction of the full contrast
// can be the brightest point on the centre line (noise decides).
constexpr double kBrightPeak = 0.98;
// Margin of the image around the plate's bounding box: the recognition scans
// only the middle 80 % of the reduced image.
constexpr double kLongSideFill = 0.76;
constexpr double kShortSideFill = 0.62;
// Samples across the slow pixel axis; the fast axis is integrated exactly.
constexpr int kSlowSamples = 8;

constexpr double kPi = std::numbers::pi;

void checkChart(const ChartParams& p) {
    if (!(p.pitchMm > 0) || !std::isfinite(p.pitchMm)) throw UserError("The pixel pitch must be positive");
    if (!(p.sigmaMm >= 0) || !std::isfinite(p.sigmaMm)) throw UserError("sigma must be zero or positive");
    if (!(std::fabs(p.angleDeg) <= kMaxChartAngleDeg))
        throw UserError("The chart angle must lie within +-" + formatFloat(kMaxChartAngleDeg) + " degrees");
    if (!(p.noise >= 0) || !std::isfinite(p.noise)) throw UserError("The noise must be zero or positive");
    if (!std::isfinite(p.openValue)) throw UserError("The open-field value must be a finite number");
    if (!(p.logSlope >= 0) || !std::isfinite(p.logSlope)) throw UserError("The log slope must be zero or positive");
    if (p.logSlope == 0 && !(p.openValue > 0)) throw UserError("The open-field value must be positive");
    if ((p.width == 0) != (p.height == 0)) throw UserError("Give both the width and the height, or neither");
    if (p.width != 0) detail::checkGeometry(p.width, p.height, p.pitchMm);
    // The synthesis pitch of the chart method is Round(0.17 * pitch in um);
    // it must be at least 1 um.
    if (roundHalfEven(0.17L * p.pitchMm * 1000.0L) < 1) throw UserError("The pixel pitch must be at least 0.003 mm");
}

double sigmaEffective(const ChartParams& p) {
    // Gaussian with the variance of blur plus square aperture.
    return std::sqrt(p.sigmaMm * p.sigmaMm + p.pitchMm * p.pitchMm / 12.0);
}

double storedValue(const ChartParams& p, double exposure) {
    if (p.logSlope > 0) return p.openValue + p.logSlope * std::log10(exposure);
    return p.openValue * exposure;
}

// Relative height (0..1 of the bar contrast) of a 1-D profile of openings
// [a_k, b_k] at x, blurred by a Gaussian.
double barProfile(const std::vector<std::pair<double, double>>& openings, double x, double sigma) {
    double s = 0;
    for (const auto& [a, b] : openings) s += detail::blurredStep(x - a, sigma) - detail::blurredStep(x - b, sigma);
    return s;
}

// A group of n openings of equal line and space; the first opening starts
// `lead` mm earlier and the last one ends `tail` mm later (see GroupSize).
std::vector<std::pair<double, double>> groupOpenings(double start, double frequency, int n, double lead = 0,
                                                     double tail = 0) {
    const double period = 1.0 / frequency;
    std::vector<std::pair<double, double>> o;
    for (int k = 0; k < n; ++k) o.emplace_back(start + lead + k * period, start + lead + k * period + period / 2);
    o.front().first = start;
    o.back().second += tail;
    return o;
}

// How a group is built: n openings of equal line and space, except that the
// first is widened at its start by `lead` mm and the last at its end by
// `tail` mm (negative: narrowed).
struct GroupSize {
    int openings = 10;
    double lead = 0;
    double tail = 0;
};

// How far (mm) before a group's first opening the profile rises through
// `level` (a fraction of the bar contrast).
double crossingLead(double frequency, int n, double sigma, double level) {
    const auto o = groupOpenings(0, frequency, n);
    double lo = -1.0 - 10 * sigma, hi = o[0].second;
    if (barProfile(o, hi, sigma) <= level) return 0;  // never crosses: no lead
    for (int i = 0; i < 100; ++i) {
        const double mid = 0.5 * (lo + hi);
        (barProfile(o, mid, sigma) > level ? hi : lo) = mid;
    }
    return -0.5 * (lo + hi);
}

// A group that the chart method analyses in ten parts. The method cuts the
// group's span (in synthesis bins, from the first bin above the profile mean
// to the last) into ten parts of N = span div 10 bins, takes one peak in
// each and counts periods between peaks; that works when every part holds
// exactly one opening, whole (with low modulation, noise decides where on an
// opening the peak lands). So the group has ten openings, one per part. In
// bins, with period T and the profile crossing the mean `delta` before the
// first opening and after the last: part k is [kN, (k+1)N) from the first
// bright bin, and regular opening k lies at A + kT .. A + kT + T/2 with
// A = delta + lead. All openings stay in their parts when
//   max(delta, 9 (N - T)) <= A <= N - T/2 + min(0, 8 (N - T)),
// so N must lie near T; the span A + 9.5 T + tail + delta must give that N
// while the last opening still ends inside part 9:
//   10 N - A - 9.5 T - delta <= tail <= 10 N - A - 9.5 T.
// The widened first and last openings set A and the span; their own peaks
// are never used by the group routines (they keep the middle ones). Each
// choice sits in the middle of its range.
GroupSize partitionedGroup(double frequency, double binMm, double sigma, double level) {
    const double t = 1.0 / frequency / binMm;
    const double delta = crossingLead(frequency, 10, sigma, level) / binMm;
    GroupSize best;
    double bestMargin = -std::numeric_limits<double>::max();
    for (const double n : {std::floor(t), std::ceil(t), std::floor(t) - 1, std::ceil(t) + 1}) {
        if (n < 1) continue;
        const double e = n - t;
        const double lo = std::max({delta, 9 * e, 0.0});
        const double hi = n - t / 2 + std::min(0.0, 8 * e);
        const double a = 0.5 * (lo + hi);
        const double margin = 0.5 * (hi - lo);
        if (margin <= bestMargin) continue;
        bestMargin = margin;
        // Neither end opening narrower than a quarter period.
        const double lead = std::max(-t / 4, a - delta);
        const double tail = std::max(-t / 4, 10 * n - (delta + lead) - 9.5 * t - delta / 2);
        best = {10, lead * binMm, tail * binMm};
    }
    return best;
}

// Fills groups and openings from the group sizes; returns the end of the last group.
double placeGroups(ChartLayout& layout, const std::array<GroupSize, 11>& sizes) {
    layout.groups.clear();
    layout.openings.assign(1, {layout.referenceStart, layout.referenceEnd});
    double u = layout.blockEnd;
    for (std::size_t g = 0; g < kChartGroupFrequencies.size(); ++g) {
        const double f = kChartGroupFrequencies[g];
        if (g > 0) u += kGroupGap;
        const auto o = groupOpenings(u, f, sizes[g].openings, sizes[g].lead, sizes[g].tail);
        layout.groups.push_back({f, sizes[g].openings, o.front().first, o.back().second, sizes[g].lead, sizes[g].tail});
        layout.openings.insert(layout.openings.end(), o.begin(), o.end());
        u = o.back().second;
    }
    return u;
}

// The mean of the synthesised profile along the plate, as a fraction of the
// bar contrast in exposure. The chart method compares the profile in stored
// values, so for log data this is the mean of the logarithms: blurred groups
// sit at mid exposure, which lifts that mean well above a plain average.
double meanLevel(const ChartParams& p, const ChartLayout& layout) {
    const double sigma = sigmaEffective(p);
    const double step = std::min(0.005, sigma / 4);
    const double reach = 8.5 * sigma;
    const bool log = p.logSlope > 0;
    double sum = 0;
    long long count = 0;
    std::size_t first = 0;
    for (double u = step / 2; u < layout.length; u += step, ++count) {
        while (first < layout.openings.size() && layout.openings[first].second < u - reach) ++first;
        double open = 0;
        for (std::size_t k = first; k < layout.openings.size() && layout.openings[k].first <= u + reach; ++k)
            open += detail::blurredStep(u - layout.openings[k].first, sigma) -
                    detail::blurredStep(u - layout.openings[k].second, sigma);
        const double e = kLeadExposure + (kOpeningExposure - kLeadExposure) * open;
        sum += log ? std::log10(e) : e;
    }
    const double mean = sum / static_cast<double>(count);
    const double e = log ? std::pow(10.0, mean) : mean;
    return (e - kLeadExposure) / (kOpeningExposure - kLeadExposure);
}

struct ImageSize {
    int width, height;
};

void plateBoundingBoxMm(const ChartParams& p, const ChartLayout& layout, double& bw, double& bh) {
    const double a = p.angleDeg * kPi / 180;
    const double ca = std::fabs(std::cos(a)), sa = std::fabs(std::sin(a));
    const double along = layout.length + 2 * layout.frameWidth, across = layout.width + 2 * layout.frameWidth;
    if (p.wide) {
        bw = along * ca + across * sa;
        bh = along * sa + across * ca;
    } else {
        bw = along * sa + across * ca;
        bh = along * ca + across * sa;
    }
}

ImageSize imageSize(const ChartParams& p, const ChartLayout& layout) {
    double bw = 0, bh = 0;
    plateBoundingBoxMm(p, layout, bw, bh);
    if (p.width != 0) {
        if (bw > (p.width - 1) * p.pitchMm || bh > (p.height - 1) * p.pitchMm)
            throw UserError("The chart (" + formatFloat(bw) + " x " + formatFloat(bh) + " mm) does not fit in " +
                            std::to_string(p.width) + " x " + std::to_string(p.height) + " pixels of " +
                            formatFloat(p.pitchMm) + " mm");
        return {p.width, p.height};
    }
    const double longFill = kLongSideFill, shortFill = kShortSideFill;
    const double w = bw / ((p.wide ? longFill : shortFill) * p.pitchMm);
    const double h = bh / ((p.wide ? shortFill : longFill) * p.pitchMm);
    if (w > kMaxPhantomSide || h > kMaxPhantomSide)
        throw UserError("The chart needs more than " + std::to_string(kMaxPhantomSide) +
                        " pixels per side at a pitch of " + formatFloat(p.pitchMm) + " mm");
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

// Signed distance (mm) of (u, v) from the chamfer at corner k (numbered as
// in ChartLayout), positive on the plate's side.
double chamferDistance(const ChartLayout& l, int k, double u, double v) {
    const double along = l.chamferAlong[static_cast<std::size_t>(k)];
    const double across = l.chamferAcross[static_cast<std::size_t>(k)];
    if (!(along > 0 && across > 0)) return std::numeric_limits<double>::max();
    const double uc = k < 2 ? 0 : l.length;
    const double vc = k % 2 == 0 ? -l.width / 2 : l.width / 2;
    const double su = k < 2 ? 1 : -1;
    const double sv = k % 2 == 0 ? 1 : -1;
    return (su * (u - uc) / along + sv * (v - vc) / across - 1) / std::hypot(1 / along, 1 / across);
}

// The plate's outline, chamfers included, as (u, v) vertices in order.
std::array<std::pair<double, double>, 8> plateOutline(const ChartLayout& l) {
    const double hw = l.width / 2, len = l.length;
    const auto& a = l.chamferAlong;
    const auto& c = l.chamferAcross;
    return {{{0, -hw + c[0]},
             {a[0], -hw},
             {len - a[2], -hw},
             {len, -hw + c[2]},
             {len, hw - c[3]},
             {len - a[3], hw},
             {a[1], hw},
             {0, hw - c[1]}}};
}

struct Axes {
    ChartPoint axis, across;  // unit vectors in image coordinates
};

Axes chartAxes(const ChartParams& p) {
    // Before the turn: tall charts run down the image, wide ones to the right;
    // reversed when the reference end is at the far end.
    ChartPoint a0 = p.wide ? ChartPoint{1, 0} : ChartPoint{0, 1};
    ChartPoint c0 = p.wide ? ChartPoint{0, 1} : ChartPoint{1, 0};
    if (p.referenceAtFarEnd) {
        a0 = {-a0.x, -a0.y};
        c0 = {-c0.x, -c0.y};
    }
    // Counter-clockwise on screen (y runs down): (x, y) -> (x cos + y sin, -x sin + y cos).
    const double t = p.angleDeg * kPi / 180;
    const double ct = std::cos(t), st = std::sin(t);
    const auto turn = [&](ChartPoint v) { return ChartPoint{v.x * ct + v.y * st, -v.x * st + v.y * ct}; };
    return {turn(a0), turn(c0)};
}

ChartPoint nearestOnSegment(ChartPoint a, ChartPoint b, ChartPoint q) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((q.x - a.x) * dx + (q.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return {a.x + t * dx, a.y + t * dy};
}

}  // namespace

ChartLayout chartLayout(const ChartParams& p) {
    checkChart(p);
    ChartLayout layout;
    layout.width = kPlateWidth;
    layout.frameWidth = kFrameWidth;
    layout.openingHalfLength = kOpeningHalfLength;
    layout.referenceStart = kDarkStart;
    layout.referenceEnd = kDarkStart + kReferenceLength;
    layout.blockStart = layout.referenceEnd;
    layout.blockEnd = layout.blockStart + kBlockLength;
    layout.virtualPitchUm = static_cast<int>(roundHalfEven(0.17L * p.pitchMm * 1000.0L));

    // Groups read by their bar centres need at least 4 (0.5 lp/mm) and 8
    // centres; two to spare.
    std::array<GroupSize, 11> sizes;
    sizes[0].openings = 6;
    const double sigma = sigmaEffective(p);
    const double binMm = layout.virtualPitchUm / 1000.0 * std::cos(p.angleDeg * kPi / 180);
    // The group sizes depend on the profile mean, which depends a little on
    // the sizes: two rounds settle it.
    double groupsEnd = placeGroups(layout, sizes);
    layout.length = groupsEnd + kMinTail;
    for (int round = 0; round < 2; ++round) {
        const double level = meanLevel(p, layout);
        for (std::size_t g = 5; g < sizes.size(); ++g)
            sizes[g] = partitionedGroup(kChartGroupFrequencies[g], binMm, sigma, level);
        groupsEnd = placeGroups(layout, sizes);
        double brightEnd = layout.referenceEnd;
        for (const auto& g : layout.groups) {
            const double period = 1.0 / g.frequency;
            const auto probe = groupOpenings(-5 * period, g.frequency, 11);
            if (barProfile(probe, period / 4, sigma) >= kBrightPeak) brightEnd = g.end;
        }
        layout.length = std::max(groupsEnd + kMinTail, 2 * (brightEnd + kHalfMargin));
    }
    const ImageSize image = imageSize(p, layout);
    const double reducedPixelMm = p.pitchMm * std::max(image.width, image.height) / 512.0;
    // Why chamfers: the chart recognition marks the two strongest edge
    // points of every row and every column of the reduced image, the second
    // at least 50 reduced pixels from the first. Near a corner a tilted end
    // edge and a side cross the same columns (or rows) closer than that, so
    // one of them goes unmarked and the traced outline would break. A cut
    // bridges that stretch. Of the two passes, one always meets the cut with
    // no rival within 50 pixels; the cut is laid steep (2 rows per column)
    // when that is the row pass and shallow (2 columns per row) for the
    // column pass, so that its marks, one per line, touch each other even
    // when they jitter by a pixel.
    const double tilt = std::fabs(std::tan(p.angleDeg * kPi / 180));
    const double scale = (50 * tilt + kChamferMarginPx) * reducedPixelMm;  // mm per unit of the cut's direction
    const Axes axes = chartAxes(p);
    for (int k = 0; k < 4; ++k) {
        const double su = k < 2 ? 1 : -1, sv = k % 2 == 0 ? 1 : -1;
        const ChartPoint side{su * axes.axis.x, su * axes.axis.y};     // from the corner along the side
        const ChartPoint end{sv * axes.across.x, sv * axes.across.y};  // ... along the end edge
        const bool endIsHorizontal = std::fabs(end.x) >= std::fabs(side.x);
        double along = 0, across = 0;
        bool found = false;
        for (const bool steep : {true, false}) {
            for (const ChartPoint d : steep ? std::array<ChartPoint, 4>{{{1, 2}, {1, -2}, {-1, 2}, {-1, -2}}}
                                            : std::array<ChartPoint, 4>{{{2, 1}, {2, -1}, {-2, 1}, {-2, -1}}}) {
                // The cut runs from A = corner + e * end to B = corner + s * side.
                const double s = scale * (d.x * side.x + d.y * side.y);
                const double e = -scale * (d.x * end.x + d.y * end.y);
                if (!(s > 0 && e > 0)) continue;
                const ChartPoint a{e * end.x, e * end.y}, b{s * side.x, s * side.y};
                // The horizontal-ish edge leaves the cut at its end point and
                // runs on; it rivals the cut's marks in the rows when it runs
                // into the cut's rows (the vertical-ish edge likewise in the
                // columns).
                const ChartPoint hPoint = endIsHorizontal ? a : b, hRun = endIsHorizontal ? end : side;
                const ChartPoint hOther = endIsHorizontal ? b : a;
                const ChartPoint vPoint = endIsHorizontal ? b : a, vRun = endIsHorizontal ? side : end;
                const ChartPoint vOther = endIsHorizontal ? a : b;
                const bool rowsRivalled = (hOther.y - hPoint.y) * hRun.y > 0;
                const bool columnsRivalled = (vOther.x - vPoint.x) * vRun.x > 0;
                if (steep ? rowsRivalled : columnsRivalled) continue;
                along = s;
                across = e;
                found = true;
                break;
            }
            if (found) break;
        }
        // Keep the cut outside the synthesis band and the reference section.
        const double shrink = std::min(1.0, kMaxChamfer / std::max({along, across, 1e-12}));
        layout.chamferAlong[static_cast<std::size_t>(k)] = along * shrink;
        layout.chamferAcross[static_cast<std::size_t>(k)] = across * shrink;
    }
    return layout;
}

ChartPlacement::ChartPlacement(const ChartParams& p, const ChartLayout& layout, int width, int height)
    : pitch_(p.pitchMm), halfLength_(layout.length / 2) {
    centreMm_ = {(width - 1) / 2.0 * p.pitchMm, (height - 1) / 2.0 * p.pitchMm};
    const Axes axes = chartAxes(p);
    axis_ = axes.axis;
    across_ = axes.across;
}

ChartPoint ChartPlacement::toImage(double u, double v) const {
    const double x = centreMm_.x + (u - halfLength_) * axis_.x + v * across_.x;
    const double y = centreMm_.y + (u - halfLength_) * axis_.y + v * across_.y;
    return {x / pitch_, y / pitch_};
}

std::pair<double, double> ChartPlacement::toChart(double x, double y) const {
    const double dx = x * pitch_ - centreMm_.x;
    const double dy = y * pitch_ - centreMm_.y;
    return {halfLength_ + dx * axis_.x + dy * axis_.y, dx * across_.x + dy * across_.y};
}

double chartMtf(const ChartParams& p, double f) {
    const double t = p.angleDeg * kPi / 180;
    const double s = p.sigmaMm * f;
    return std::exp(-2 * kPi * kPi * s * s) *
           std::fabs(detail::sinc(f * p.pitchMm * std::cos(t)) * detail::sinc(f * p.pitchMm * std::sin(t)));
}

ChartTruth chartTruth(const ChartParams& p) {
    ChartTruth t;
    t.layout = chartLayout(p);
    const ImageSize size = imageSize(p, t.layout);
    t.width = size.width;
    t.height = size.height;
    t.angleDeg = p.angleDeg;
    t.tall = !p.wide;
    t.referenceEnd = p.wide ? (p.referenceAtFarEnd ? "right" : "left") : (p.referenceAtFarEnd ? "bottom" : "top");
    t.reducedScale = 512.0 / std::max(t.width, t.height);

    const ChartPlacement place(p, t.layout, t.width, t.height);
    const double hw = t.layout.width / 2;
    std::array<ChartPoint, 4> c{place.toImage(0, -hw), place.toImage(0, hw), place.toImage(t.layout.length, -hw),
                                place.toImage(t.layout.length, hw)};
    // The two highest corners are the top ones; each pair sorted by x.
    std::sort(c.begin(), c.end(), [](const ChartPoint& a, const ChartPoint& b) { return a.y < b.y; });
    if (c[0].x > c[1].x) std::swap(c[0], c[1]);
    if (c[2].x > c[3].x) std::swap(c[2], c[3]);
    t.cornersImage = {c[0], c[2], c[1], c[3]};
    for (std::size_t i = 0; i < 4; ++i)
        t.cornersReduced[i] = {t.cornersImage[i].x * t.reducedScale, t.cornersImage[i].y * t.reducedScale};
    std::array<ChartPoint, 8> outline;
    const auto vertices = plateOutline(t.layout);
    for (std::size_t i = 0; i < 8; ++i) {
        const ChartPoint q = place.toImage(vertices[i].first, vertices[i].second);
        t.outlineImage[i] = q;
        outline[i] = {q.x * t.reducedScale, q.y * t.reducedScale};
    }
    const std::array<ChartPoint, 4> squareCorners{{{0, 0}, {0, 512}, {512, 0}, {512, 512}}};
    for (std::size_t k = 0; k < 4; ++k) {
        double best = std::numeric_limits<double>::max();
        for (std::size_t i = 0; i < 8; ++i) {
            const ChartPoint n = nearestOnSegment(outline[i], outline[(i + 1) % 8], squareCorners[k]);
            const double d = std::hypot(n.x - squareCorners[k].x, n.y - squareCorners[k].y);
            if (d < best) {
                best = d;
                t.outlineCornersReduced[k] = n;
            }
        }
    }

    t.openFieldValue = storedValue(p, 1.0);
    t.openingValue = storedValue(p, kOpeningExposure);
    t.leadValue = storedValue(p, kLeadExposure);
    t.frameValue = storedValue(p, kFrameExposure);
    for (std::size_t g = 0; g < kChartGroupFrequencies.size(); ++g) t.mtf[g] = chartMtf(p, kChartGroupFrequencies[g]);
    return t;
}

std::vector<double> chartExposure(const ChartParams& p) {
    const ChartTruth truth = chartTruth(p);
    const ChartLayout& layout = truth.layout;
    const ChartPlacement place(p, layout, truth.width, truth.height);
    const double pitch = p.pitchMm;
    const double sigma = p.sigmaMm;
    // Beyond 8.5 sigma the Gaussian's tail is below 1e-17.
    const double reach = 8.5 * sigma;

    struct Rect {
        double u0, u1, v0, v1, weight;
    };
    // Exposure = 1 + sum of weight * (blurred, pixel-averaged indicator).
    const double fw = layout.frameWidth;
    const Rect frame{-fw, layout.length + fw, -layout.width / 2 - fw, layout.width / 2 + fw, kFrameExposure - 1};
    const Rect plate{0, layout.length, -layout.width / 2, layout.width / 2, kLeadExposure - kFrameExposure};
    std::vector<Rect> openings;
    for (const auto& [a, b] : layout.openings)
        openings.push_back({a, b, -layout.openingHalfLength, layout.openingHalfLength, kOpeningExposure - kLeadExposure});

    const ChartPoint a = place.axis(), c = place.across();
    // Integrate exactly along the image axis on which u changes fastest (the
    // one that resolves the bars), and by the midpoint rule across it.
    const bool exactAlongY = std::fabs(a.y) >= std::fabs(a.x);
    const double duExact = exactAlongY ? a.y : a.x, dvExact = exactAlongY ? c.y : c.x;
    const double duSlow = exactAlongY ? a.x : a.y, dvSlow = exactAlongY ? c.x : c.y;
    const double uHalf = pitch / 2 * (std::fabs(duExact) + std::fabs(duSlow));
    const double vHalf = pitch / 2 * (std::fabs(dvExact) + std::fabs(dvSlow));
    const double lineHalf = pitch / 2 * std::fabs(duExact);

    const auto coverage = [&](const Rect& r, double uc, double vc) {
        if (uc + uHalf < r.u0 - reach || uc - uHalf > r.u1 + reach) return 0.0;
        if (vc + vHalf < r.v0 - reach || vc - vHalf > r.v1 + reach) return 0.0;
        if (uc - uHalf > r.u0 + reach && uc + uHalf < r.u1 - reach && vc - vHalf > r.v0 + reach &&
            vc + vHalf < r.v1 - reach)
            return 1.0;
        double sum = 0;
        for (int q = 0; q < kSlowSamples; ++q) {
            const double s = ((q + 0.5) / kSlowSamples - 0.5) * pitch;
            const double u = uc + s * duSlow;
            const double v = vc + s * dvSlow;
            // Mean over the pixel line of Phi((u - u0)/sigma) - Phi((u - u1)/sigma).
            const double ua = u - lineHalf, ub = u + lineHalf;
            const double f = (detail::blurredStepIntegral(ua - r.u0, ub - r.u0, sigma) -
                              detail::blurredStepIntegral(ua - r.u1, ub - r.u1, sigma)) /
                             (ub - ua);
            const double g = detail::blurredStep(v - r.v0, sigma) - detail::blurredStep(v - r.v1, sigma);
            sum += f * g;
        }
        return sum / kSlowSamples;
    };

    // The plate with its chamfered corners: near a chamfer, where no product
    // of one-dimensional terms describes it, a midpoint grid over the pixel.
    const auto plateCoverage = [&](double uc, double vc) {
        const double base = coverage(plate, uc, vc);
        if (base == 0) return base;
        const double near = reach + pitch;
        bool nearChamfer = false;
        for (int k = 0; k < 4; ++k) nearChamfer = nearChamfer || chamferDistance(layout, k, uc, vc) < near;
        if (!nearChamfer) return base;
        constexpr int n = 8;
        double sum = 0;
        for (int qy = 0; qy < n; ++qy)
            for (int qx = 0; qx < n; ++qx) {
                const double sx = ((qx + 0.5) / n - 0.5) * pitch, sy = ((qy + 0.5) / n - 0.5) * pitch;
                const double u = uc + sx * a.x + sy * a.y, v = vc + sx * c.x + sy * c.y;
                double value = (detail::blurredStep(u - plate.u0, sigma) - detail::blurredStep(u - plate.u1, sigma)) *
                               (detail::blurredStep(v - plate.v0, sigma) - detail::blurredStep(v - plate.v1, sigma));
                for (int k = 0; k < 4; ++k) value *= detail::blurredStep(chamferDistance(layout, k, u, v), sigma);
                sum += value;
            }
        return sum / (n * n);
    };

    std::vector<double> exposure(static_cast<std::size_t>(truth.width) * static_cast<std::size_t>(truth.height));
    for (int j = 0; j < truth.height; ++j) {
        for (int i = 0; i < truth.width; ++i) {
            const auto [uc, vc] = place.toChart(i, j);
            double e = 1.0 + frame.weight * coverage(frame, uc, vc) + plate.weight * plateCoverage(uc, vc);
            // Openings are sorted along u: start at the first that can reach.
            auto it = std::lower_bound(openings.begin(), openings.end(), uc - uHalf - reach,
                                       [](const Rect& r, double u) { return r.u1 < u; });
            for (; it != openings.end() && it->u0 - reach <= uc + uHalf; ++it) e += it->weight * coverage(*it, uc, vc);
            exposure[static_cast<std::size_t>(j) * truth.width + i] = e;
        }
    }
    return exposure;
}

PhantomImage makeChart(const ChartParams& p, ChartTruth* truthOut) {
    const ChartTruth truth = chartTruth(p);
    std::vector<double> values = chartExposure(p);
    // Blurred edges of nested rectangles can dip a hair below the lead level;
    // the floor only keeps the logarithm finite.
    for (double& v : values) v = storedValue(p, std::max(v, 1e-9));
    if (p.noise > 0) {
        NormalSource normal(p.seed);
        for (double& v : values) v += p.noise * normal.next();
    }
    PhantomImage image;
    image.width = truth.width;
    image.height = truth.height;
    image.pitchMm = p.pitchMm;
    detail::quantizeInto(image, values);
    if (truthOut) *truthOut = truth;
    return image;
}

}  // namespace kelo::phantom
