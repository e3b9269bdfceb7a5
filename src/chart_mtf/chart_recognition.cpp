/*
 * Renders the reduced chart as 8-bit grey and finds the chart's region and four corners on the
 * reduced planes. peekdetect marks the two strongest edge values along each row and column inside
 * a margin. It keeps the marks that have other marks nearby and takes the strongest kept mark as
 * the seed, leaving a dilated 0/1 outline in reducedWork1. saikiq must follow it: floodFill turns
 * the seed's 8-connected 1-cells into 2, and every other cell is cleared. automaticCorners then
 * takes the kept points nearest each image corner, and manualCorners does the same for four given
 * markers.
 */
#include "chart_mtf/chart_mtf.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace kelo::chart_mtf {

namespace {

// The reduced planes hold 16-bit values in 32-bit cells.
std::int32_t low16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

constexpr std::int32_t kSide = kReducedPlaneSize;  // 513

// Marks the largest value of `values` (first of equals) and then the largest
// more than 50 positions away from it, when positive.
template <typename Get, typename Mark>
void markTwoStrongest(std::int32_t from, std::int32_t to, Get get, Mark mark) {
    // An empty range marks nothing.
    if (from > to) return;
    std::int32_t best = get(from);
    std::int32_t at = from;
    for (std::int32_t i = from + 1; i <= to; ++i) {
        if (get(i) > best) {
            best = get(i);
            at = i;
        }
    }
    // The strict > keeps the earliest of equal maxima. A non-positive maximum is not marked, but
    // its position still excludes its neighbourhood from the second search.
    if (best > 0) mark(at, best);
    bool any = false;
    std::int32_t second = 0;
    std::int32_t secondAt = 0;
    for (std::int32_t i = from; i <= to; ++i) {
        // Only positions at least 51 away count; with at = 100, only i <= 49 or i >= 151 qualify.
        if (!(i > at + 50 || i < at - 50)) continue;
        // The first qualifying position seeds `second` even when it is negative, so a later one
        // must beat it strictly.
        if (!any || get(i) > second) {
            any = true;
            second = get(i);
            secondAt = i;
        }
    }
    if (any && second > 0) mark(secondAt, second);
}

}  // namespace

std::vector<std::uint8_t> renderChart(const AnalysisPlanes& planes, std::int16_t ww, std::int16_t wl) {
    // The sizes are the largest indices plus one.
    const std::int32_t w = planes.reducedMaxX + 1, h = planes.reducedMaxY + 1;
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    // With no chart, or a width below 2, the image stays all 0.
    if (planes.reducedChart.empty() || ww < 2) return grey;
    std::size_t i = 0;
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x, ++i) {
            // Example with ww = 400 and wl = 1000: the value 1200 gives 200*256/400 + 127 = 255.
            // The value 1000 gives 127, and 800 gives -1, which is clamped to 0.
            const std::int64_t product = (static_cast<std::int64_t>(low16(planes.reducedChart.at(x, y))) - wl) * 256;
            const double g = std::trunc(static_cast<double>(product) / ww + 127);
            grey[i] = static_cast<std::uint8_t>(g >= 255 ? 255 : (g <= 0 ? 0 : g));
        }
    return grey;
}

void peekdetect(AnalysisPlanes& planes, ChartMeasurement& state) {
    Plane& work1 = planes.reducedWork1;
    Plane& work2 = planes.reducedWork2;
    const Plane& edge = planes.reducedEdge;
    work1.fill(0);
    work2.fill(0);
    const std::int32_t w = planes.reducedMaxX;
    const std::int32_t h = planes.reducedMaxY;
    // Integer division floors the margin: w = 512 gives 5*10 = 50, and any w below 100 gives no
    // margin.
    const std::int32_t mx = (w / 100) * 10;
    const std::int32_t my = (h / 100) * 10;
    const auto e = [&](std::int32_t x, std::int32_t y) { return low16(edge.at(x, y)); };

    // The row pass and the column pass both write into work2, so a point may be marked by either
    // pass.
    for (std::int32_t y = my; y <= h - my; ++y)
        markTwoStrongest(
            mx, w - mx, [&](std::int32_t x) { return e(x, y); },
            [&](std::int32_t x, std::int32_t v) { work2.at(x, y) = v; });
    for (std::int32_t x = mx; x <= w - mx; ++x)
        markTwoStrongest(
            my, h - my, [&](std::int32_t y) { return e(x, y); },
            [&](std::int32_t y, std::int32_t v) { work2.at(x, y) = v; });

    // Density filter. The sum is taken in 64 bits: edge strengths of linear
    // data reach thousands, and a 16-bit sum would wrap negative and drop
    // exactly the marks of strong edges.
    for (std::int32_t y = 2; y <= h - 2; ++y)
        for (std::int32_t x = 2; x <= w - 2; ++x) {
            std::int64_t s = 0;
            for (std::int32_t yy = y - 2; yy <= y + 2; ++yy)
                for (std::int32_t xx = x - 2; xx <= x + 2; ++xx) s += low16(work2.at(xx, yy));
            // Only the 24 neighbours count. A mark survives when they sum above 1, and an isolated
            // mark is dropped.
            s -= low16(work2.at(x, y));
            if (s > 1) work1.at(x, y) = work2.at(x, y);
        }

    // Seed: the first strongest kept mark in the middle 80 %.
    std::int32_t best = 0;
    state.maskSeedX = w / 2;
    state.maskSeedY = h / 2;
    // The strict > keeps the first maximum in row-major order. With no positive kept mark, the
    // seed stays at the centre.
    for (std::int32_t y = h / 10; y <= h - h / 10; ++y)
        for (std::int32_t x = w / 10; x <= w - w / 10; ++x)
            if (work1.at(x, y) > best) {
                best = work1.at(x, y);
                state.maskSeedX = x;
                state.maskSeedY = y;
            }

    // Binarise and dilate by one pixel. Read from a copy: dilating in place
    // would turn a mark that a neighbour earlier in the scan had already set
    // to 1 into 0, and break the outline into pieces.
    const Plane marks = work1;
    work1.fill(0);
    work2.fill(0);
    for (std::int32_t y = 0; y < kSide; ++y)
        for (std::int32_t x = 0; x < kSide; ++x) {
            // Kept marks of value 1 or less are not dilated.
            if (marks.at(x, y) <= 1) continue;
            for (std::int32_t dy = -1; dy <= 1; ++dy)
                for (std::int32_t dx = -1; dx <= 1; ++dx)
                    if (work1.contains(x + dx, y + dy)) work1.at(x + dx, y + dy) = 1;
        }
}

std::int64_t floodFill(AnalysisPlanes& planes, std::int32_t x, std::int32_t y) {
    Plane& work1 = planes.reducedWork1;
    Plane& work2 = planes.reducedWork2;
    // An out-of-range start fills nothing and returns 0.
    if (!work1.contains(x, y)) return 0;
    static constexpr std::array<std::pair<int, int>, 8> kNeighbours{
        {{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {-1, -1}, {1, 1}, {1, -1}, {-1, 1}}};
    std::vector<IPoint> stack{{x, y}};
    // The start is set to 2 whatever it held, so the seed always belongs to the kept part.
    work1.at(x, y) = 2;
    work2.at(x, y) = 1;
    std::int64_t count = 1;
    while (!stack.empty()) {
        const IPoint p = stack.back();
        stack.pop_back();
        for (const auto& [dx, dy] : kNeighbours) {
            const std::int32_t nx = p.x + dx, ny = p.y + dy;
            // Only 1-cells spread the fill. Setting them to 2 before pushing keeps any cell from
            // being pushed twice, and work2 records the filled set as 1.
            if (!work1.contains(nx, ny) || work1.at(nx, ny) != 1) continue;
            work1.at(nx, ny) = 2;
            work2.at(nx, ny) = 1;
            ++count;
            stack.push_back({nx, ny});
        }
    }
    return count;
}

void saikiq(AnalysisPlanes& planes, ChartMeasurement& state) {
    floodFill(planes, state.maskSeedX, state.maskSeedY);
    Plane& work1 = planes.reducedWork1;
    // Everything outside the seed's part, including unreached outline pieces, becomes 0.
    for (std::int32_t y = 0; y < kSide; ++y)
        for (std::int32_t x = 0; x < kSide; ++x)
            if (work1.at(x, y) != 2) work1.at(x, y) = 0;
}

void automaticCorners(AnalysisPlanes& planes, ChartMeasurement& state) {
    saikiq(planes, state);
    const Plane& work1 = planes.reducedWork1;
    // The starting best is 512 squared, and a point must be strictly nearer to take a corner. For
    // example, (0,512) at exactly 262144 from (0,0) does not take the top-left corner.
    std::array<std::int64_t, 4> best{262144, 262144, 262144, 262144};
    // The seed is always in the kept part; it stands for every corner that
    // no point beats (a one-point part).
    std::array<IPoint, 4> found;
    found.fill({state.maskSeedX, state.maskSeedY});
    for (std::int32_t y = 0; y < kSide; ++y)
        for (std::int32_t x = 0; x < kSide; ++x) {
            if (work1.at(x, y) != 2) continue;
            const std::int64_t X = x, Y = y;
            // These are squared distances to (0,0), (512,0), (0,512) and (512,512); the point
            // (10,20) gives 500 for the first.
            const std::array<std::int64_t, 4> d{X * X + Y * Y, (512 - X) * (512 - X) + Y * Y,
                                                X * X + (512 - Y) * (512 - Y),
                                                (512 - X) * (512 - X) + (512 - Y) * (512 - Y)};
            for (std::size_t k = 0; k < 4; ++k)
                if (d[k] < best[k]) {
                    best[k] = d[k];
                    found[k] = {x, y};
                }
        }
    state.foundCorners = found;  // top-left, top-right, bottom-left, bottom-right
    // The corners are reordered to top-left, bottom-left, top-right, bottom-right.
    state.chartCorners = {found[0], found[2], found[1], found[3]};
    state.cornersSet = true;
}

void manualCorners(const std::array<IPoint, 4>& markers, ChartMeasurement& state) {
    std::array<std::int64_t, 4> best{262144, 262144, 262144, 262144};
    std::array<IPoint, 4> role;  // top-left, top-right, bottom-left, bottom-right
    // Roles that no marker wins keep markers[0], and one marker may take several roles.
    role.fill(markers[0]);
    for (const IPoint& m : markers) {
        const std::int64_t X = m.x, Y = m.y;
        const std::array<std::int64_t, 4> d{X * X + Y * Y, (512 - X) * (512 - X) + Y * Y, X * X + (512 - Y) * (512 - Y),
                                            (512 - X) * (512 - X) + (512 - Y) * (512 - Y)};
        for (std::size_t k = 0; k < 4; ++k)
            if (d[k] < best[k]) {
                best[k] = d[k];
                role[k] = m;
            }
    }
    state.manualCorners = {role[0], role[2], role[1], role[3]};
    state.chartCorners = state.manualCorners;
    state.cornersSet = true;
}

}  // namespace kelo::chart_mtf
