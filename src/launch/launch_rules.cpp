/*
 * Derives launch-time decisions and values from the main window's box texts and the store's flags:
 * whether to ask for a pixel size, how an answer sets the pitch and fills an empty FOV box, the
 * inputs an analysis reads, and a starting window and level clamped to the bars' ranges.
 */
#include "launch/launch_rules.h"

#include "util/numbers.h"

#include <algorithm>

namespace kelo::launch {

std::optional<PixelSizeQuestion> pixelSizeQuestion(std::string_view spacingText) {
    // A question is asked only when the spacing box is empty; any text at all, even text that
    // cannot be parsed, suppresses it.
    if (!spacingText.empty()) return std::nullopt;
    return PixelSizeQuestion{};
}

PixelSizeQuestion pixelSizeProposal(std::string_view spacingText, std::string_view fileSpacingText) {
    PixelSizeQuestion q;
    // The proposed default is the box's own text, falling back to the spacing read from the file.
    q.defaultText = std::string(spacingText.empty() ? fileSpacingText : spacingText);
    return q;
}

std::string fovText(std::int32_t width, std::int32_t height, double pitch, FovSpan span) {
    // Example: 512×1024 at a pitch of 0.1 gives 102.4 for LongerSide and 51.2 for Width.
    const std::int32_t side = span == FovSpan::Width ? width : std::max(width, height);
    return formatFloat(static_cast<long double>(side) * pitch);
}

PixelSizeTaken takePixelSize(std::string_view answer, std::string_view widthText, std::string_view heightText,
                             std::string_view fovBoxText, FovSpan span) {
    PixelSizeTaken t;
    t.pitch = parseFloat(answer);
    t.width = parseInt(widthText);
    t.height = parseInt(heightText);
    // The FOV text is filled only when the FOV box is empty; otherwise fovText stays unset and the
    // caller keeps the box.
    if (fovBoxText.empty()) t.fovText = fovText(t.width, t.height, t.pitch, span);
    return t;
}

AnalysisInputs analysisInputs(const ViewerBoxes& boxes, const ImageStore& store) {
    AnalysisInputs in;
    in.headerSize = parseInt(boxes.editHeader);
    in.width = parseInt(boxes.editRawSizeX);
    in.height = parseInt(boxes.editRawSizeY);
    // Big-endian whenever the flag is positive; signed only when the flag is exactly 1.
    in.bigEndian = store.bigEndianFlag > 0;
    in.sign = store.signFlag == 1;
    return in;
}

WindowLevel startWindowLevel(std::int32_t width, std::int32_t level, long double levelScale, const LevelRange& range) {
    // In 64 bits: a level near the top of the int range times 1.5 does not
    // fit 32 bits, and the bar's limit is what it ends at anyway.
    const std::int64_t scaled = truncTowardZero(static_cast<long double>(level) * levelScale);
    WindowLevel wl;
    wl.width = std::clamp(width, range.widthMin, range.widthMax);
    // The level is clamped in 64 bits and then narrowed, which cannot overflow because levelMin
    // and levelMax are both 32-bit values.
    wl.level = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(scaled, range.levelMin, range.levelMax));
    return wl;
}

}  // namespace kelo::launch
