#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelo {

// The two ways a file enters the viewer; each shows its own message and
// pitch for a known detector file size.
enum class LoadRoad { Load, Drop };

// One row of the known detector file sizes. Size, message and pitch are looked
// up separately: a row may carry any of them without the others. Zero width
// and null texts mean "no entry".
struct RawPreset {
    std::uint32_t fileSize;
    std::int32_t width;
    std::int32_t height;
    const char* loadMessage;
    const char* loadPitch;
    const char* dropMessage;
    const char* dropPitch;
};

// The row for a file size (its low 32 bits), or nothing.
const RawPreset* findRawPreset(std::uint64_t fileSize);

struct MatrixSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

std::optional<MatrixSize> presetSize(std::uint64_t fileSize);
std::optional<std::string> presetMessage(std::uint64_t fileSize, LoadRoad road);
std::optional<std::string> presetPitch(std::uint64_t fileSize, LoadRoad road);

// Largest power of two not above Round(sqrt(file size / bytes per pixel)),
// and at least 32, as a square.
MatrixSize rawSizeGuess(std::uint64_t fileSize, std::int32_t bytesPerPixel);

// The "Matrix Size" proposal of a raw file: the preset, else the guess, as
// "W H".
std::string rawSizeProposal(std::uint64_t fileSize, std::int32_t bytesPerPixel);

// The answer to "Matrix Size": "W H" (the integers before and after the first
// space), or one integer for a square whose height is cut to the rows the file
// holds. Throws UserError for a text that is not an integer (pair) and for a
// zero width in the single form.
MatrixSize parseSizeAnswer(const std::string& answer, std::uint64_t fileSize, std::int32_t bytesPerPixel);

// Header offset on the raw road: what precedes the pixel matrix when it fills
// the end of the file. Negative when the size needs more bytes than the file
// has.
std::int64_t rawHeaderOffset(std::uint64_t fileSize, MatrixSize size, std::int32_t bytesPerPixel);

// Shown on the raw road when rawHeaderOffset is negative: the pixels the file
// lacks are shown with the last pixel value read, and the user should correct
// the size or the header.
std::string negativeHeaderMessage(std::int64_t header);

// Shown on the drop road for files above 50 000 000 bytes (the load goes on).
inline constexpr std::uint64_t kLargeDropFileSize = 50000000;
extern const char* const kLargeDropFileMessage;

}  // namespace kelo
