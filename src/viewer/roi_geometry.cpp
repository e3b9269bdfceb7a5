/*
 * Turns pointer positions on the 512-pixel view into ROI frames, ROI box values and pan centres.
 * RoiDrag decides at press which grip the pointer took and keeps its own copy of the frame. Each
 * later move either shifts one corner, writing all four boxes from the frame, or recentres the
 * frame, writing only the position. PanGesture keeps the last pointer position, so each step is an
 * increment that panStep turns into a centre shift. Any frame or box value that leaves 32 bits
 * throws UserError through toInt32 instead of wrapping.
 */
#include "viewer/roi_geometry.h"

#include "util/error.h"
#include "util/numbers.h"

#include <limits>

namespace kelo {

namespace {

// Narrows the 64-bit intermediates back into the 32-bit frame and box fields.
std::int32_t toInt32(std::int64_t v) {
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw UserError("Integer overflow");
    return static_cast<std::int32_t>(v);
}

}  // namespace

RoiFrame roiFrameFromBoxes(std::int32_t posX, std::int32_t posY, std::int32_t sizeX, std::int32_t sizeY,
                           double viewScale) {
    // Sides in view pixels, rounded half to even: size 256 at viewScale 0.5 gives 128, size 5 at
    // 0.5 gives 2.5, which rounds to 2.
    const std::int64_t w = roundHalfEven(static_cast<long double>(sizeX) * viewScale);
    const std::int64_t h = roundHalfEven(static_cast<long double>(sizeY) * viewScale);
    // Example: w = 128 at posX 255 gives left 191 and right 191 + 128 - 1 = 318.
    const std::int64_t left = posX - w / 2;
    const std::int64_t top = posY - h / 2;
    return {toInt32(left), toInt32(top), toInt32(left + w - 1), toInt32(top + h - 1)};
}

RoiGrip roiGripAt(const RoiFrame& f, std::int32_t x, std::int32_t y) {
    if (x < f.left && y < f.top) return RoiGrip::TopLeft;
    if (x > f.right && y > f.bottom) return RoiGrip::BottomRight;
    // All four tests are strict, so a frame only one or two pixels wide has no inside and cannot
    // be moved whole.
    if (x > f.left && x < f.right && y > f.top && y < f.bottom) return RoiGrip::Frame;
    return RoiGrip::None;
}

RoiBoxValues roiBoxesFromFrame(const RoiFrame& f) {
    const std::int64_t w = std::int64_t{f.right} - f.left + 1;
    const std::int64_t h = std::int64_t{f.bottom} - f.top + 1;
    // Example: frame columns 191..318 give w = 128 and posX = 64 + 191 - 1 = 254.
    return {toInt32(w / 2 + f.left - 1), toInt32(h / 2 + f.top - 1), toInt32(w), toInt32(h)};
}

RoiFrame moveRoiCorner(const RoiFrame& frame, RoiGrip grip, std::int32_t x, std::int32_t y) {
    RoiFrame f = frame;
    if (grip == RoiGrip::TopLeft) {
        f.left = x;
        f.top = y;
    } else if (grip == RoiGrip::BottomRight) {
        f.right = x;
        f.bottom = y;
    }
    return f;
}

RoiFrame centreRoiFrame(const RoiFrame& frame, std::int32_t x, std::int32_t y) {
    const std::int64_t w = std::int64_t{frame.right} - frame.left + 1;
    const std::int64_t h = std::int64_t{frame.bottom} - frame.top + 1;
    // The size is kept: w = 5 at x = 10 gives 8..12. A negative w from crossed corners is kept
    // too: w = -4 at x = 10 gives left 12 and right 7.
    return {toInt32(x - w / 2), toInt32(y - h / 2), toInt32(x + w / 2 - (w % 2 == 0 ? 1 : 0)),
            toInt32(y + h / 2 - (h % 2 == 0 ? 1 : 0))};
}

void RoiDrag::press(const RoiFrame& frame, std::int32_t x, std::int32_t y) {
    frame_ = frame;
    // The grip is decided once here, not per move, so a corner stays held even when the pointer
    // crosses the frame.
    grip_ = roiGripAt(frame, x, y);
}

std::optional<RoiDrag::Update> RoiDrag::move(std::int32_t x, std::int32_t y) {
    switch (grip_) {
    case RoiGrip::None:
        return std::nullopt;
    case RoiGrip::TopLeft:
    case RoiGrip::BottomRight:
        frame_ = moveRoiCorner(frame_, grip_, x, y);
        return Update{frame_, roiBoxesFromFrame(frame_)};
    case RoiGrip::Frame:
        frame_ = centreRoiFrame(frame_, x, y);
        // A frame move writes the pointer position itself as the box position, not a value derived
        // from the new frame.
        return Update{frame_, RoiBoxValues{x, y, std::nullopt, std::nullopt}};
    }
    // Reached only for a grip value outside the four listed.
    return std::nullopt;
}

std::int64_t panStep(double m, std::int64_t d) {
    // Example: m = 2, d = 3 gives -6; m = 1.5, d = 3 gives -Round(4.5) = -4. Exactly m = 1 takes
    // the fixed step of 2.
    if (m > 1) return -roundHalfEven(static_cast<long double>(m) * d);
    return d > 0 ? -2 : (d < 0 ? 2 : 0);
}

void PanGesture::press(std::int32_t x, std::int32_t y) {
    active_ = true;
    lastX_ = x;
    lastY_ = y;
}

std::optional<PanGesture::Step> PanGesture::step(std::int32_t x, std::int32_t y) {
    if (!active_) return std::nullopt;
    // The difference is formed in 64 bits, so two extreme 32-bit positions cannot overflow it.
    const Step s{std::int64_t{x} - lastX_, std::int64_t{y} - lastY_};
    lastX_ = x;
    lastY_ = y;
    return s;
}

PanGesture::Centre PanGesture::centreAfter(const Step& s, std::int64_t centreX, std::int64_t centreY, double m) {
    return {centreX + panStep(m, s.dx), centreY + panStep(m, s.dy)};
}

std::optional<PanGesture::Centre> PanGesture::move(std::int32_t x, std::int32_t y, std::int64_t centreX,
                                                   std::int64_t centreY, double m) {
    const auto s = step(x, y);
    if (!s) return std::nullopt;
    // The centre comes from the boxes on each move, so the clamping the redraw applies feeds into
    // the next step.
    return centreAfter(*s, centreX, centreY, m);
}

}  // namespace kelo
