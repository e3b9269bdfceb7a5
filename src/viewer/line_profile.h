#pragma once

// The line tool of the view: its states, the box whose diagonal is the line,
// and the pixel profile along that diagonal. The window forwards its mouse
// events to LineTool, paints box() and diagonal(), and takes the profile when
// boxRelease() says so.

#include "viewer/graph_data.h"
#include "viewer/image_store.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelo {

// LabelLine: "", "draw*", "draw1", "move", "draw2".
enum class LineState { Off, DrawStar, Draw1, Move, Draw2 };
std::string lineStateText(LineState state);

// "-": the line runs from the box's top-left to its bottom-right corner;
// "+": from its bottom-left to its top-right corner.
enum class LineOrientation { Minus, Plus };

// The line's box (Shape1) in view pixels; width and height count both end
// pixels of the line.
struct LineBox {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend bool operator==(const LineBox&, const LineBox&) = default;
};

struct ViewLine {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t x1 = 0;
    std::int32_t y1 = 0;
    friend bool operator==(const ViewLine&, const ViewLine&) = default;
};

// The box spanning from the anchor to the pointer, in whichever quadrant the
// pointer lies, and the orientation that quadrant gives: up-left or
// down-right of the anchor is "-", up-right or down-left is "+" (a pointer
// level with or straight below/above the anchor counts as right/down).
struct SpannedBox {
    LineBox box;
    LineOrientation orientation = LineOrientation::Minus;
};
SpannedBox spanLineBox(std::int32_t anchorX, std::int32_t anchorY, std::int32_t x, std::int32_t y);

// The diagonal as drawn: "-" from (left, top) to (left + width, top +
// height), "+" from (left, top + height) to (left + width, top).
ViewLine lineDiagonal(const LineBox& box, LineOrientation orientation);

// The line tool's state machine. Event methods return true when the box or
// the line changed and the layer must be repainted.
class LineTool {
public:
    LineState state() const { return state_; }
    std::string labelText() const { return lineStateText(state_); }
    LineOrientation orientation() const { return orientation_; }
    const LineBox& box() const { return box_; }
    ViewLine diagonal() const { return lineDiagonal(box_, orientation_); }
    std::int32_t anchorX() const { return anchorX_; }  // -1: none
    std::int32_t anchorY() const { return anchorY_; }
    bool pressed() const { return pressed_; }
    bool boxMoving() const { return boxMoving_; }

    // "Line" clicked. Checking it starts the tool ("draw*") unless it is
    // already running and "PAN" is not checked; returns true when it started
    // (the window then shows the white layer and the box, and unchecks "ROI"
    // and "PAN"). Unchecking it ends the tool.
    bool setChecked(bool checked, bool panChecked);

    // Left press, move and release on the drawing layer.
    bool layerPress(std::int32_t x, std::int32_t y);
    bool layerMove(std::int32_t x, std::int32_t y);
    void layerRelease();

    // Left press, move and release on the box (Shape1). Move coordinates are
    // relative to the box's top-left. boxRelease returns true when the
    // profile is to be taken (a left-button release of the box).
    void boxPress();
    bool boxMove(std::int32_t xInBox, std::int32_t yInBox, bool lineChecked);
    bool boxRelease(bool leftButton);

private:
    void spanTo(std::int32_t x, std::int32_t y);

    LineState state_ = LineState::Off;
    LineOrientation orientation_ = LineOrientation::Minus;
    LineBox box_;
    std::int32_t anchorX_ = -1;
    std::int32_t anchorY_ = 0;
    bool pressed_ = false;
    bool boxMoving_ = false;
};

// The profile box in image pixels: first column and row, and the number of
// columns and rows it spans.
struct ProfileBox {
    std::int64_t x0 = 0;
    std::int64_t y0 = 0;
    std::int64_t nx = 0;
    std::int64_t ny = 0;
    LineOrientation orientation = LineOrientation::Minus;
    friend bool operator==(const ProfileBox&, const ProfileBox&) = default;
};

// The view box taken to image pixels: m image pixels per view pixel, view
// coordinate 256 at the image column/row (centreX, centreY).
ProfileBox profileBoxFromView(const LineBox& box, LineOrientation orientation, double m, std::int32_t centreX,
                              std::int32_t centreY);

// The box from (x0, y0) to (x1, y1) in image pixels, both ends included, as
// the line tool would draw it at 1:1.
ProfileBox profileBoxBetween(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1);

struct ProfileOptions {
    PixelDecoding decoding;  // "Swap" and SignFlag
    bool resOn = false;      // "Res.On"
    double slope = 1.0;
    double intercept = 0.0;
};

struct Profile {
    // Sample values in the order the box is visited (row by row, columns
    // left to right within a row).
    std::vector<std::int32_t> samples;
    // "PixelValue" CR LF, then one value per line; a "+" line is listed in
    // reverse, so the text always runs from the line's lower-left end.
    std::string text;
};

// Samples the box's diagonal: rows 0..ny, columns 0..nx-1 of the box; a
// pixel is a sample where its column (or, for a flat box, its row) is the
// rounded position of the diagonal. Positions outside the pixel matrix or the
// loaded bytes are skipped: the profile holds the samples inside the image.
// Throws UserError when a rescaled value does not fit in 32 bits.
Profile sampleProfile(const ImageStore& store, const ProfileBox& box, const ProfileOptions& options);

// The profile for the Graph window: samples from index 1, first 1, last the
// number of samples, offset 0, title "profile".
void profileToGraph(const Profile& profile, GraphData& graph);

}  // namespace kelo
