/*
 * Checks a stated pixel geometry and turns the raw samples of one frame into one 16-bit word per
 * pixel. samplesToWords runs geometryProblem first, so nothing is sized from a geometry it
 * refuses, and it checks that the span holds the whole frame before any sample is read. Grey
 * samples are copied, with signed 8-bit ones sign-extended. Colour samples become luminance: for
 * YBR interpretations the Y component is taken as is, otherwise a weighted sum of the three
 * components is used.
 */
#include "viewer/dicom/pixel_codec.h"

#include <cmath>

namespace kelo::dicom {

namespace {

// Matches every interpretation whose first three characters are "YBR", e.g. "YBR_FULL_422"; a
// shorter string gives a shorter prefix that cannot equal it.
bool isYbr(std::string_view photometric) { return photometric.substr(0, 3) == "YBR"; }

}  // namespace

std::string geometryProblem(const PixelGeometry& g) {
    // The checks run in order and only the first failing one is reported.
    if (g.columns == 0 || g.rows == 0) return "the image has no rows or no columns";
    if (g.frames == 0) return "the image has no frames";
    if (g.bitsAllocated != 8 && g.bitsAllocated != 16)
        return "Bits Allocated " + std::to_string(g.bitsAllocated) + " is not 8 or 16";
    if (g.bitsStored == 0 || g.bitsStored > g.bitsAllocated)
        return "Bits Stored " + std::to_string(g.bitsStored) + " does not fit Bits Allocated " +
               std::to_string(g.bitsAllocated);
    if (g.samplesPerPixel != 1 && g.samplesPerPixel != 3)
        return "Samples per Pixel " + std::to_string(g.samplesPerPixel) + " is not 1 or 3";
    // Worked against the limit: 8001 x 8001 x 3 x 2 = 384,096,006 bytes passes, since 512 MiB is
    // 536,870,912 bytes.
    const std::uint64_t frameBytes = std::uint64_t{g.columns} * g.rows * g.samplesPerPixel * (g.bitsAllocated / 8);
    if (frameBytes > kMaxDecodedFrameBytes) return "the frame is larger than this system can hold";
    return {};
}

DecodedFrame samplesToWords(std::span<const std::uint8_t> samples, const PixelGeometry& g,
                            std::string_view photometric) {
    DecodedFrame out;
    if (auto problem = geometryProblem(g); !problem.empty()) {
        out.error = problem;
        return out;
    }
    const std::size_t n = std::size_t{g.columns} * g.rows;
    const std::size_t bytes = g.bitsAllocated / 8;
    // The span may be longer than one frame, for example the rest of the file or further frames;
    // only a shorter one is refused. A 512 x 512 grey 16-bit frame needs 524,288 bytes.
    if (samples.size() < n * g.samplesPerPixel * bytes) {
        out.error = "the pixel data holds fewer samples than the image needs";
        return out;
    }
    // Here index counts samples, not bytes. A 16-bit sample is read low byte first, which is why
    // preparePixels swaps explicit big endian samples before it calls this.
    const auto sample = [&](std::size_t index) -> std::uint32_t {
        if (bytes == 1) return samples[index];
        return samples[2 * index] | (static_cast<std::uint32_t>(samples[2 * index + 1]) << 8);
    };
    out.words.resize(n);
    if (g.samplesPerPixel == 1) {
        // Only signed 8-bit samples need a sign extension, e.g. 0xFF becomes 0xFFFF (-1) rather
        // than 0x00FF. A 16-bit word already carries its two's complement bit pattern.
        const bool signed8 = bytes == 1 && g.pixelRepresentation == 1;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t v = sample(i);
            // A signed 8-bit sample keeps its value under the "Sign" reading.
            out.words[i] = signed8 ? static_cast<std::uint16_t>(static_cast<std::int8_t>(v))
                                   : static_cast<std::uint16_t>(v);
        }
        return out;
    }
    out.colour = true;
    const bool planar = g.planarConfiguration == 1;
    // Planar data stores all n samples of component 0, then those of 1, then 2; interleaved data
    // keeps the three samples of pixel i together at 3i. With n = 4, component 1 of pixel 2 is
    // sample 6 when planar and sample 7 when interleaved.
    const auto component = [&](std::size_t i, std::size_t c) { return sample(planar ? c * n + i : 3 * i + c); };
    const bool ybr = isYbr(photometric);
    for (std::size_t i = 0; i < n; ++i) {
        if (ybr) {
            out.words[i] = static_cast<std::uint16_t>(component(i, 0));  // Y is the luminance
        } else {
            // ITU-R BT.601 luma, the weights of the YBR_FULL definition.
            const double y = 0.299 * component(i, 0) + 0.587 * component(i, 1) + 0.114 * component(i, 2);
            // Because the weights add up to 1, white (255, 255, 255) maps to 255. lround rounds
            // halves away from zero.
            out.words[i] = static_cast<std::uint16_t>(std::lround(y));
        }
    }
    return out;
}

}  // namespace kelo::dicom
