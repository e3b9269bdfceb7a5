#pragma once

// View arithmetic of the ROI frame and of panning, as plain values: the
// window forwards its mouse events here and paints what comes back.
// Coordinates are view pixels (0..511) unless a name says otherwise.

#include "viewer/view_state.h"  // imagePixelsPerViewPixel

#include <array>
#include <cstdint>
#include <optional>

namespace kelo {

// The items of the ROI size menu; each writes its number into both ROI size
// boxes and redraws nothing.
inline constexpr std::array<std::int32_t, 7> kRoiSizeMenuItems = {32, 64, 128, 256, 512, 1024, 2048};

// The ROI frame as drawn on the view (left, top, right, bottom, all
// inclusive).
struct RoiFrame {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    friend bool operator==(const RoiFrame&, const RoiFrame&) = default;
};

// The frame drawn when "ROI" is checked: centred on the ROI position boxes,
// the size boxes (image pixels) scaled by `viewScale` (view pixels per image
// pixel, the magnification percentage / 100). Throws UserError when a side
// does not fit in 32 bits.
RoiFrame roiFrameFromBoxes(std::int32_t posX, std::int32_t posY, std::int32_t sizeX, std::int32_t sizeY,
                           double viewScale);

// What a press on the view takes hold of.
enum class RoiGrip { None, TopLeft, BottomRight, Frame };

// Up-left of the frame takes the top-left corner, down-right of it the
// bottom-right corner, strictly inside it the whole frame; anything else
// (on the frame line, beside it) takes nothing.
RoiGrip roiGripAt(const RoiFrame& frame, std::int32_t x, std::int32_t y);

// The four ROI boxes as a drag writes them. A corner drag writes all four,
// with the size in view pixels; a frame move writes only the position.
struct RoiBoxValues {
    std::int32_t posX = 0;
    std::int32_t posY = 0;
    std::optional<std::int32_t> sizeX;
    std::optional<std::int32_t> sizeY;

    friend bool operator==(const RoiBoxValues&, const RoiBoxValues&) = default;
};

// Boxes after a corner drag: size = right - left + 1, position = size div 2
// + left - 1 (so a frame drawn from these boxes sits one pixel up-left of
// the dragged one; the release redraws it from the boxes).
RoiBoxValues roiBoxesFromFrame(const RoiFrame& frame);

// The frame with the held corner moved to (x, y). Corners may cross: the
// frame then has a negative size, as the boxes will.
RoiFrame moveRoiCorner(const RoiFrame& frame, RoiGrip grip, std::int32_t x, std::int32_t y);

// The frame keeping its size, centred on (x, y): left = x - w div 2,
// right = x + w div 2 - (1 for an even w).
RoiFrame centreRoiFrame(const RoiFrame& frame, std::int32_t x, std::int32_t y);

// The left-button gesture on the view while "ROI" is checked.
class RoiDrag {
public:
    struct Update {
        RoiFrame frame;      // draw this frame
        RoiBoxValues boxes;  // write these boxes
    };

    // Press at (x, y) on the frame currently drawn.
    void press(const RoiFrame& frame, std::int32_t x, std::int32_t y);
    // Nothing when nothing is held.
    std::optional<Update> move(std::int32_t x, std::int32_t y);
    // Clears the hold; the window then redraws the frame from the boxes.
    void release() { grip_ = RoiGrip::None; }

    RoiGrip grip() const { return grip_; }
    const RoiFrame& frame() const { return frame_; }

private:
    RoiGrip grip_ = RoiGrip::None;
    RoiFrame frame_;
};


// How far the view centre moves (image pixels) for a pointer step `d` (view
// pixels): -Round(m * d) when one view pixel covers more than one image
// pixel, else 2 image pixels against the pointer's direction.
std::int64_t panStep(double m, std::int64_t d);

// The left-button pan on the view while "PAN" is checked and "ROI" is not.
class PanGesture {
public:
    struct Centre {
        std::int64_t x = 0;
        std::int64_t y = 0;
        friend bool operator==(const Centre&, const Centre&) = default;
    };
    // The pointer's move since the last press or step, in view pixels.
    struct Step {
        std::int64_t dx = 0;
        std::int64_t dy = 0;
        friend bool operator==(const Step&, const Step&) = default;
    };

    void press(std::int32_t x, std::int32_t y);
    // The pointer moved to (x, y): the step from where it was, or nothing
    // when no pan is in progress. The view reports the step; the window
    // turns it into a centre with `centreAfter`.
    std::optional<Step> step(std::int32_t x, std::int32_t y);
    // The centre the boxes hold moved against a step at m image pixels per
    // view pixel.
    static Centre centreAfter(const Step& s, std::int64_t centreX, std::int64_t centreY, double m);
    // The new centre from the centre the boxes hold, or nothing when no pan
    // is in progress. The window writes it into the boxes and redraws (the
    // redraw clamps it).
    std::optional<Centre> move(std::int32_t x, std::int32_t y, std::int64_t centreX, std::int64_t centreY,
                               double m);
    void release() { active_ = false; }
    bool active() const { return active_; }

private:
    bool active_ = false;
    std::int32_t lastX_ = 0;
    std::int32_t lastY_ = 0;
};

}  // namespace kelo
