#pragma once

// What a measurement window's launcher works out from the main window's boxes
// before it opens, as plain functions over typed values, so a window and the
// command that runs the same measurement share one rule.

#include "viewer/analysis/analysis_planes.h"
#include "viewer/image_loader.h"
#include "viewer/image_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelo::launch {

// The question launchers ask when the main window holds no pixel pitch.
inline constexpr const char* kPixelSizePrompt = "Pixelsize(mm)?";

struct PixelSizeQuestion {
    std::string prompt = kPixelSizePrompt;  // asked with an empty caption
    std::string defaultText;                // what cancel returns
};

// The MTF (PSF), NPS 1D and NPS 2D launchers ask (with an empty default)
// only when the pixel-spacing box is empty.
std::optional<PixelSizeQuestion> pixelSizeQuestion(std::string_view spacingText);

// The chart launcher always asks, proposing the box's text or, when that is
// empty, the pixel spacing the file named.
PixelSizeQuestion pixelSizeProposal(std::string_view spacingText, std::string_view fileSpacingText);

// Which side the field of view of an empty FOV box spans: the NPS 1D window
// divides it by the matrix width; the others take the longer side.
enum class FovSpan { Width, LongerSide };

// formatFloat of the side times the pitch.
std::string fovText(std::int32_t width, std::int32_t height, double pitch, FovSpan span);

// A non-empty answer to the pixel-size question with the matrix boxes, in
// the order the launchers convert them (answer, width, height). Throws
// UserError on a text that does not convert. fovText is set only when the
// FOV box was empty.
struct PixelSizeTaken {
    double pitch = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::optional<std::string> fovText;
};
PixelSizeTaken takePixelSize(std::string_view answer, std::string_view widthText, std::string_view heightText,
                             std::string_view fovBoxText, FovSpan span);

// The decoding inputs of datamemory and dataDR from the header and matrix
// boxes (converted in that order; UserError when one does not) and the byte
// order and sign the load left in the store.
AnalysisInputs analysisInputs(const ViewerBoxes& boxes, const ImageStore& store);

// The window and level a window's own display starts from: the main window's
// width and level boxes, the level scaled (by 1.5 for the reduced images of
// NPS 2D and DRC, then truncated toward zero), each clamped to the range of
// the window's scroll bar.
struct LevelRange {
    std::int32_t widthMin = 0, widthMax = 0;
    std::int32_t levelMin = 0, levelMax = 0;
};
struct WindowLevel {
    std::int32_t width = 0;
    std::int32_t level = 0;
};
WindowLevel startWindowLevel(std::int32_t width, std::int32_t level, long double levelScale, const LevelRange& range);

}  // namespace kelo::launch
