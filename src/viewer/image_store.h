#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelo {

// How a stored 16-bit word becomes a pixel value. Readers take this from the
// "Swap" and "Sign" boxes at the moment they start; the rescale is applied
// only where a reader says so, and only when "Res.On" is checked.
struct PixelDecoding {
    bool swap = false;
    bool sign = false;
};

// The word as stored (first byte low), with the swap and sign of `d`.
inline std::int32_t decodeWord(std::uint8_t first, std::uint8_t second, PixelDecoding d) {
    const std::uint16_t word = d.swap ? static_cast<std::uint16_t>((first << 8) | second)
                                      : static_cast<std::uint16_t>((second << 8) | first);
    return d.sign ? static_cast<std::int32_t>(static_cast<std::int16_t>(word))
                  : static_cast<std::int32_t>(word);
}

// value * slope + intercept, rounded to nearest with ties to even.
std::int64_t applyRescale(std::int32_t value, double slope, double intercept);

// The loaded image: the file bytes and how the pixel matrix lies in them.
// Geometry is whatever the user or the parser says; nothing ties it to the
// size of the bytes, so every pixel read goes through the bounded accessors
// below and a position outside the loaded bytes is reported, never read.
class ImageStore {
public:
    // The bytes the pixel readers read. For most files the file itself; for
    // a file whose pixels had to be decoded (compressed, deflated, 8-bit or
    // colour samples) an uncompressed file holding the decoded words.
    std::vector<std::uint8_t> fileStream;
    std::string filePath;
    // The file's own bytes when fileStream holds decoded words instead
    // (empty otherwise): what the anonymized copy is made of.
    std::vector<std::uint8_t> sourceBytes;
    const std::vector<std::uint8_t>& fileBytes() const { return sourceBytes.empty() ? fileStream : sourceBytes; }
    // Who made the words of fileStream ("GDCM 3.0.21", "zlib 1.2.13", ...);
    // empty when they are the file's own.
    std::string decoder;
    // Set for an image the measurements must not take (colour shown as its
    // luminance): the message they refuse it with.
    std::string measurementRefusal;

    std::int32_t headerSize = 0;
    std::int32_t matrixWidth = 0;
    std::int32_t matrixHeight = 0;
    std::int32_t bytesPerPixel = 2;
    std::int32_t baseWidth = 0;
    std::int32_t baseHeight = 0;

    std::int16_t signFlag = 0;
    std::int32_t bigEndianFlag = 0;
    double rescaleSlope = 1.0;
    double rescaleIntercept = 0.0;
    std::string photometric;
    std::string fovText;

    double pixelPitch = 0.0;
    double pixelPitchUm = 0.0;
    std::string pixelSpacingText;
    long double fieldOfView = 0.0L;
    // Pitch of the MTF (PSF) and NPS 1D windows; the load roads write it too.
    double samplingPitch = 0.0;

    std::int32_t pixelValue = 0;

    bool empty() const { return fileStream.empty(); }

    // Byte offset of the word at column x, row y under the current geometry,
    // in 64 bits so that no geometry the user can type overflows it.
    std::int64_t wordOffset(std::int64_t x, std::int64_t y) const {
        return static_cast<std::int64_t>(headerSize) + 2 * (y * matrixWidth + x);
    }

    // True when both bytes of the word at `offset` lie inside fileStream.
    bool holdsWordAt(std::int64_t offset) const {
        return offset >= 0 && offset <= static_cast<std::int64_t>(fileStream.size()) - 2;
    }

    // The decoded word at a byte offset, or nothing when it lies outside.
    std::optional<std::int32_t> wordAt(std::int64_t offset, PixelDecoding d) const {
        if (!holdsWordAt(offset)) return std::nullopt;
        const auto i = static_cast<std::size_t>(offset);
        return decodeWord(fileStream[i], fileStream[i + 1], d);
    }

    // The decoded pixel at column x, row y, or nothing when the word lies
    // outside the loaded bytes. Positions outside the matrix but inside the
    // bytes are the caller's to refuse (see inMatrix).
    std::optional<std::int32_t> pixel(std::int64_t x, std::int64_t y, PixelDecoding d) const {
        return wordAt(wordOffset(x, y), d);
    }

    bool inMatrix(std::int64_t x, std::int64_t y) const {
        return x >= 0 && y >= 0 && x < matrixWidth && y < matrixHeight;
    }

    // Number of whole matrix rows whose words all lie inside the bytes.
    std::int64_t rowsAvailable() const;
};

// Throws UserError with the store's refusal when a measurement must not
// take the image.
void requireMeasurable(const ImageStore& store);

}  // namespace kelo
