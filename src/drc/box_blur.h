#pragma once

// The box blur of the dynamic range compression mask, with the image
// mirrored at its edges:
//
//   B[x][y] = (sum of P[k'][j'] over j = y-r..y+r, k = x-r..x+r) div (2r+1)^2
//
// where a row index j < 0 reads row -j, j > My reads row 2*My - j - 1 (so row
// My+1 reads row My-2, not My-1), and columns likewise with Mx. The sum is
// kept in 64 bits, so no radius wraps it, and "div" truncates toward zero.
//
// Computed with running sums (a column pass, then a row pass), so the cost
// per pixel does not depend on the radius, and exactly: the sums are whole
// numbers and the division is corrected to the integer quotient.

#include "viewer/analysis/analysis_planes.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelo::drc {

// The mirror reads only rows and columns of the plane while r = 0 or
// r <= Mx - 1 and r <= My - 1 (Mx, My the last column and row). Larger
// radii would read outside the image: they are refused.
bool radiusFits(std::int32_t radius, std::int32_t lastX, std::int32_t lastY);

// The largest radius that fits an extent (0 for an extent of 1 or 2 pixels
// in either direction).
std::int32_t largestRadius(std::int32_t lastX, std::int32_t lastY);

// The message for a radius that does not fit; `largest` is the largest
// radius the user could type instead.
std::string radiusMessage(std::int32_t radius, std::int32_t largest);

// Yields the blurred rows of the extent [0..lastX] x [0..lastY] of `source`
// one after the other, top to bottom, from row `firstRow` on (so strips of
// rows can be blurred apart; the sums are whole numbers, so a strip's rows
// are those of the whole run). Throws UserError for a radius that does not
// fit.
class BoxBlurRows {
public:
    BoxBlurRows(const Plane& source, std::int32_t lastX, std::int32_t lastY, std::int32_t radius,
                std::int32_t firstRow = 0);

    // The next row (lastX + 1 values into `out`); rows come in order from 0.
    void next(std::span<std::int32_t> out);

    std::int32_t nextRow() const { return nextRow_; }

private:
    std::int32_t mirrorRow(std::int32_t j) const;
    void addRow(std::int32_t j, bool add);  // or subtract

    const Plane& source_;
    std::int32_t width_;
    std::int32_t lastY_;
    std::int32_t radius_;
    std::int64_t area_;
    double inverseArea_;
    // Per column, the sum of rows y-r..y+r at [r + column], with the r
    // mirrored columns on each side.
    std::vector<std::int64_t> extended_;
    std::vector<std::int32_t> mirroredColumn_;
    bool exactQuotient_ = false;   // window sums stay below 2^52: divide in double
    std::vector<double> windows_;  // the row's window sums, when exactQuotient_
    std::int32_t firstRow_ = 0;
    std::int32_t nextRow_ = 0;
};

// Blurs the extent of `source` into the same extent of `target` (whose other
// values stay). Both planes must hold the extent.
void boxBlur(const Plane& source, std::int32_t lastX, std::int32_t lastY, std::int32_t radius, Plane& target);

}  // namespace kelo::drc
