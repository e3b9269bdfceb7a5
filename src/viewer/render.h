#pragma once

// The 512 x 512 view of the loaded image: which part of the image it shows,
// how a pixel value becomes a grey, where the rendered bitmap sits in the
// view, and the edits of the loaded bytes that the view offers (flips and
// the clearing tool).

#include "viewer/image_store.h"
#include "viewer/view_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelo {

inline constexpr int kViewSize = 512;

// What a redraw reads from the main window at the moment it starts: box
// texts (converted by the redraw itself, in its own order, so a bad text
// aborts it at the same step as in the window) and check boxes.
struct DisplayInputs {
    std::string editHeader = "0";
    std::string editFileSize;
    std::string editLLVL = "600";   // window width
    std::string editULVL2 = "600";  // window level
    std::string editRawSizeX = "0";
    std::string editRawSizeY = "0";
    std::string editRawPosX = "0";
    std::string editRawPosY = "0";
    std::string editMF = "1";  // magnification code
    std::string editRInterupt = "0";
    std::string editRSlope = "1";
    PixelDecoding decoding;  // "Swap" and SignFlag
    bool resOn = false;      // "Res.On"
    bool invert = false;     // "Invert"
};

// Box texts a redraw writes back, each set at the step that writes it. When
// the redraw throws, the boxes written before the failing step are already
// here and stay written, as in the window.
//
// editMF2 is written only for a narrow image shown enlarged. The window must
// set it with the box's change signal blocked: the change handler of EditMF2
// redraws, and a redraw started from inside a redraw would never end.
struct DisplayWrites {
    std::optional<std::string> editHeader;   // header repair
    std::optional<std::string> editLLVL;     // width below 1 becomes "2"
    std::optional<std::string> editRawPosX;  // centre after clamping
    std::optional<std::string> editRawPosY;
    std::optional<std::string> editMF2;      // percentage of a narrow enlarged image
};

// The rendered bitmap (BackGnd1) and where it goes in the view.
struct Rendering {
    // Grey bytes, row by row; width and height at most 512. Bytes the pixel
    // loop did not reach (one column or row when a reduction's rounding makes
    // the bitmap larger than the sampled grid) are 0.
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::uint8_t> grey;

    // Reduction or 1:1: drawn unscaled with its top left at the draw offset.
    // Enlargement: stretched onto the view into the rectangle from (0, 0) to
    // (stretchRight, stretchBottom), i.e. a destination of stretchRight x
    // stretchBottom view pixels.
    bool enlarged = false;
    std::int32_t drawOffsetX = 0;
    std::int32_t drawOffsetY = 0;
    std::int64_t stretchRight = 0;
    std::int64_t stretchBottom = 0;
    std::int32_t zoomFactor = 1;

    // The image region the pixel loop sampled.
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t spanX = 0;
    std::int64_t spanY = 0;
    std::int64_t step = 1;
};

// Window width/level mapping of one redraw. g is single precision on purpose:
// the greys at the rounding boundaries depend on it.
struct GreyMap {
    std::int64_t level = 0;  // L
    float gain = 1.0f;       // g = 256 / W
    bool resOn = false;
    double slope = 1.0;
    double intercept = 0.0;
    bool invert = false;

    static GreyMap forWindow(std::int64_t width, std::int64_t level);

    // The grey of a decoded (swapped, signed) pixel value.
    std::uint8_t operator()(std::int32_t value) const;
};

// RedrawImage: converts the inputs, clamps the centre, samples the shown
// region of the image into the bitmap and works out its placement. Updates
// the working copies it owns (matrix size, header, rescale and PixelValue in
// the store; centre, Magnification, ZoomFactor and the draw offsets in the
// view). Throws UserError for a box that does not convert and for a zero
// matrix width in an enlargement ("Division by zero"); the caller keeps its
// previous picture then. Pixels outside the loaded bytes repeat the previous
// pixel of the call (0 before the first); nothing outside is read.
Rendering redrawImage(ImageStore& store, ViewState& view, const DisplayInputs& in, DisplayWrites& writes);

// The 512 x 512 view as the window shows it: the bitmap placed or stretched
// (nearest pixel, sampled at the destination pixel centres) on a black view.
std::vector<std::uint8_t> composeView(const Rendering& r);

// "R/L" and "U/D": mirror the matrix in place in the loaded bytes, using the
// store's header and matrix size as they stand. A pair of words is exchanged
// only when both lie inside the loaded bytes; the rest is left alone.
void flipLeftRight(ImageStore& store);
void flipUpDown(ImageStore& store);

// Inputs of the clearing tool (double-click on the view), already converted.
struct ClearLowInputs {
    std::int32_t magnificationCode = 1;  // EditMF
    std::int32_t frameLeft = 0;          // ROI frame on the view, view pixels
    std::int32_t frameTop = 0;
    std::int32_t frameRight = 0;
    std::int32_t frameBottom = 0;
    std::int32_t intercept = 0;  // EditRInterupt
    std::int32_t originX = 0;    // EditroiPosX taken as an image column
    std::int32_t originY = 0;    // EditroiPosY taken as an image row
    bool swap = false;           // "Swap"
};

// Sets low pixels to 0 around the origin, walking each row outwards until a
// pixel above the threshold 160. The walk stays inside the pixel matrix and
// inside the loaded bytes: it never wraps into the next row and never writes
// into the header. Returns the number of words set to 0.
std::int64_t clearLowPixels(ImageStore& store, const ClearLowInputs& in);

}  // namespace kelo
