#pragma once

// Dynamic range compression by an unsharp mask: a box-blurred copy of the
// image (the mask) says how far each neighbourhood lies above the upper
// level or below the lower level, and a fraction of that excess is taken off
// (or added to) the pixel. The window works on the reduced preview; the
// final run ("finalizing") does the same on the full-resolution image and
// writes it into a copy of the loaded file.

#include "drc/box_blur.h"
#include "viewer/analysis/analysis_planes.h"
#include "viewer/image_store.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kelo::drc {

// The levels and factors as the last level change left them (DrcUpper,
// DrcLower, DrcFactorU, DrcFactorL). All zero until a level bar moves: the
// rule then leaves every pixel as it is.
struct Levels {
    std::int32_t upper = 0;
    std::int32_t lower = 0;
    double factorU = 0;
    double factorL = 0;
};

// The values a stored 16-bit word holds: 0..65535, or -32768..32767 when the
// image is signed. A compressed value is clamped to this range, so a bright
// pixel never wraps to a dark one in the written file.
struct WordRange {
    std::int32_t low = 0;
    std::int32_t high = 65535;
};
constexpr WordRange wordRange(bool sign) { return sign ? WordRange{-32768, 32767} : WordRange{0, 65535}; }

// The compression rule for a pixel value v and its mask value m:
//   v > upper:  v - Trunc(((m - upper) div 10) * factorU)
//   v < lower:  v + Trunc(((lower - m) div 10) * factorL)
//   otherwise:  v
// "div" truncates toward zero before the factor applies; the pixel picks the
// branch, the mask the amount. The product is taken in extended precision;
// the result is clamped to `range`.
std::int32_t compressPixel(std::int32_t v, std::int32_t m, const Levels& levels, WordRange range);

// The rule over rows, with the amounts looked up by mask value for masks
// within [maskLow, maskHigh] (a span of at most 2^20); other masks take the
// rule pixel by pixel.
class Compressor {
public:
    Compressor(const Levels& levels, WordRange range, std::int32_t maskLow, std::int32_t maskHigh);
    void row(std::span<const std::int32_t> values, std::span<const std::int32_t> masks,
             std::span<std::int32_t> out) const;

private:
    Levels levels_;
    WordRange range_;
    std::int32_t maskLow_;
    std::vector<std::int64_t> upperAmount_;  // by mask - maskLow
    std::vector<std::int64_t> lowerAmount_;
};

// LastP, steps 3 and 4: the mask of `image` with `radius` (mirrored edges)
// and the rule applied to every pixel. `progress`, when given, hears the
// number of rows done now and then. Throws UserError for a radius that does
// not fit the image.
using Progress = std::function<void(std::int32_t rowsDone, std::int32_t rows)>;
Plane compressFull(const Plane& image, std::int32_t radius, const Levels& levels, WordRange range,
                   const Progress& progress = {});

// The histogram of a plane's extent in bins of 10 (bin = value div 10, so
// -9..9 all fall in bin 0). The bins drawn start at bin 1000 or lower and
// end at bin 0 or higher, whatever the data (DrcHistMin starts at 1000,
// DrcHistMax at 0). The counts are sized to the spread; a spread of more
// than kMaxHistogramBins bins is refused (16-bit data spans at most 9832).
inline constexpr std::int64_t kMaxHistogramBins = std::int64_t{1} << 20;
struct Histogram {
    std::int32_t minBin = 1000;        // DrcHistMin
    std::int32_t maxBin = 0;           // DrcHistMax
    std::vector<std::int32_t> counts;  // DrcHist: index = bin - minBin
    // The chart's point i: x = (i + minBin) * 10, y = counts[i].
    std::int64_t xOf(std::size_t i) const { return (static_cast<std::int64_t>(i) + minBin) * 10; }
};
Histogram histogram(const Plane& plane, std::int32_t lastX, std::int32_t lastY);

// Dipimage5's grey level of a value: Trunc((v - wl) * 256 / ww + 127)
// limited to 0..255, inverted with `invert`. A width of 0 is refused
// ("Division by zero").
std::uint8_t previewGrey(std::int32_t v, std::int32_t ww, std::int32_t wl, bool invert);
// The extent's grey levels, row by row.
std::vector<std::uint8_t> previewGreys(const Plane& plane, std::int32_t lastX, std::int32_t lastY, std::int32_t ww,
                                       std::int32_t wl, bool invert);

// What the written file keeps of the loaded one, taken when the window
// opens: its bytes before the pixels and after them, byte for byte whatever
// the parity of either, and how the pixel words were decoded (their byte
// order and sign), which the written words follow.
struct SourceFile {
    std::string path;  // EditPathFileName
    std::int32_t headerSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool bigEndian = false;
    bool sign = false;
    std::vector<std::uint8_t> header;
    std::vector<std::uint8_t> trailing;
    // The loaded pixels were decoded (a compressed, deflated, 8-bit or
    // colour file): the header is that of the uncompressed file the loader
    // made, so the copy is written uncompressed.
    bool decoded = false;
};

// What the save dialog of "finalizing" says for a decoded source.
inline constexpr const char* kUncompressedSaveCaption =
    "Save: written uncompressed (Explicit VR Little Endian), with the file's elements and the new pixels";

// Throws UserError when the file does not hold the header and the matrix.
SourceFile sourceFile(const ImageStore& store, const AnalysisInputs& in, std::string path);

// The processed copy: the header, the result's words (clamped values, in the
// decode's byte order), the trailing bytes. `result` must be the image's size.
std::vector<std::uint8_t> processedFile(const SourceFile& file, const Plane& result);

// The window's working state (the globals of its module). The preview planes
// are the reduced size; values count only within the extent
// [0..lastX] x [0..lastY], and the rest keeps what it held.
struct DrcState {
    Plane preview{kReducedPlaneSize, kReducedPlaneSize};   // what Image2 shows (the window's ReducedImage)
    Plane original{kReducedPlaneSize, kReducedPlaneSize};  // DrcOriginal
    Plane blurred{kReducedPlaneSize, kReducedPlaneSize};   // DrcBlurred
    double reducedScale = 0;
    std::int32_t lastX = 0;  // ReducedMaxX
    std::int32_t lastY = 0;  // ReducedMaxY
    std::int32_t minValue = 0;  // DrcMinValue
    std::int32_t maxValue = 0;  // DrcMaxValue
    std::int32_t maskRadius = 0;     // DrcMaskRadius
    std::int32_t reducedRadius = 0;  // DrcReducedRadius
    Levels levels;

    // Full resolution: the image the window was opened on, what its file
    // keeps, and the last result (DrcFull is `full` itself).
    Plane full;
    SourceFile file;
    Plane result;  // DrcResult

    bool launched() const { return !full.empty(); }
};

// The launch: the reduced image and the decoded matrix of `planes` (which it
// takes over) and the file's kept bytes. The levels, factors and the last
// mask stay.
void takeLaunch(DrcState& s, AnalysisPlanes&& planes, SourceFile file);

// start, steps 3 and 4: DrcOriginal := the preview, and its smallest and
// largest value.
void takeOriginal(DrcState& s);

// The radius on the preview, Trunc(maskRadius * reducedScale).
std::int32_t reducedRadiusOf(std::int32_t maskRadius, double reducedScale);

// LPF ("blurred image"): blurs DrcOriginal into DrcBlurred with the reduced
// radius and shows the mask. A radius that fits neither the preview nor the
// full image is refused (UserError) before anything changes.
void blurPreview(DrcState& s, std::int32_t maskRadius);

// subtra: takes the factors and shows the rule applied to DrcOriginal with
// DrcBlurred as the mask.
void compressPreview(DrcState& s, double factorU, double factorL);

// "Original Image".
void showOriginal(DrcState& s);

}  // namespace kelo::drc
