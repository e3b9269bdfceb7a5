#pragma once

// Window width/level and magnification arithmetic of the main window: the
// automatic window, the right-button drag, the "+"/"-"/wheel steps of the
// magnification code and the percentage shown for it. Pure functions of the
// values the window reads; the window writes the returned texts into its
// boxes and redraws.

#include "viewer/image_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelo {

// What "AutoW" reads besides the store (matrix size, Photometric, bytes).
struct AutoWindowInputs {
    std::string editHeader = "0";
    std::string editRInterupt = "0";  // read as a decimal number here
    std::string editRSlope = "1";
    PixelDecoding decoding;  // "Swap" and SignFlag
    bool resOn = false;      // "Res.On"
};

struct AutoWindowResult {
    std::int64_t width = 0;  // for EditLLVL
    std::int64_t level = 0;  // for EditULVL2
    std::string editLLVL;
    std::string editULVL2;

    // How they came about, for "kelo info" and the tests.
    bool simple = false;     // MONOCHROME1 or larger than 512: width hi, level mid-way
    bool histogram = false;  // at most 512 x 512: lo, hi and mode from the field's histogram
    std::int64_t minimum = 0;  // m0; 0 when no pixel lies in the loaded bytes
    std::int64_t maximum = 0;  // M0
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    std::int64_t mode = 0;      // histogram method only
    std::int64_t pixels = 0;    // pixels read (those inside the loaded bytes)
    std::int64_t counted = 0;   // pixels inside the exposed field (histogram method)
};

// Automatic window of the loaded image. Reads the intercept, the slope and
// the header from their texts (in that order; a bad text throws UserError),
// stores the header in the store, and derives width and level:
//  - at most 512 x 512: the rows and columns whose sums lie in the top 10 %
//    of their range form the field; its histogram gives the most frequent
//    value and the range of values more frequent than a twentieth of it;
//  - larger images: the image extremes.
// Pixels outside the loaded bytes are left out. Every size and value spread
// is handled (the storage is sized to the data, not to a maximum); a pixel
// value that the rescale takes outside 32 bits throws UserError.
AutoWindowResult autoWindow(ImageStore& store, const AutoWindowInputs& in);

// The widening of narrow windows, in this order: 30..49 doubled, 20..29
// tripled, below 20 quadrupled, then anything not positive becomes 2.
std::int64_t adjustAutoWidth(std::int64_t w);

// Grey units per mouse pixel of RadioGroupRange items 0..3 (1, 3, 10, 30);
// no selection counts as the start item (3).
std::int32_t dragSensitivity(int rangeItem);

struct WindowDragStep {
    std::int64_t width = 0;
    std::int64_t level = 0;
    std::string editLLVL;
    std::string editULVL2;
};

// One mouse move of the right-button drag by (dx, dy) view pixels from the
// last position. The boxes must hold integers (UserError otherwise). Moving
// right widens the window, moving down raises the level; a width that would
// not be positive becomes 2.
WindowDragStep windowDragStep(std::string_view editLLVL, std::string_view editULVL2, int rangeItem,
                              std::int64_t dx, std::int64_t dy);

// Magnification code steps; codes run from -17 to 17 and skip 0.
std::int32_t enlargeCode(std::int32_t code);                  // "+"
std::int32_t reduceCode(std::int32_t code);                   // "-"
std::int32_t wheelCode(std::int32_t code, std::int64_t delta);  // forward (> 0) as "+", backward as "-"

// The percentage EditMF2 shows for a code: 100 / code rounded (ties to even)
// for a reduction, |code| x 100 for an enlargement, "0" for 0.
std::string magnificationPercentText(std::int32_t code);

// The change handler shared by EditMF and EditMF2. Acts only while "ZOOM" is
// checked (nullopt otherwise); throws UserError when EditMF is not an integer.
// The window writes editMF2 with the boxes' change signals blocked, stores
// zoomCode as its zoom code copy and redraws when redraw is set.
struct MagnificationChange {
    std::string editMF2;
    std::int32_t zoomCode = 1;
    bool redraw = false;
};
std::optional<MagnificationChange> magnificationChanged(std::string_view editMF, bool zoomChecked);

}  // namespace kelo
