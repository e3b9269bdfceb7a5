#pragma once

// The one door to a codec library: encapsulated pixel data and the geometry
// the data set states go in, the first frame as 16-bit words comes out. The
// rest of the core sees only this interface, so the library behind it can
// be exchanged without touching the loader, the store or the writers.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::dicom {

// The image pixel module as the data set states it (nothing is inferred
// from the compressed stream).
struct PixelGeometry {
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
    std::uint32_t frames = 1;
    std::uint16_t samplesPerPixel = 1;
    std::uint16_t bitsAllocated = 16;
    std::uint16_t bitsStored = 16;
    std::uint16_t highBit = 15;
    std::uint16_t pixelRepresentation = 0;  // 1: two's complement samples
    std::uint16_t planarConfiguration = 0;  // colour: 0 interleaved, 1 one plane per sample
    std::string photometric = "MONOCHROME2";  // trailing padding removed
};

// The first frame, one word per pixel, row after row: grey samples as they
// are (8-bit ones widened, sign-extended when signed), colour converted to
// luminance. Empty words and a non-empty error when decoding failed.
struct DecodedFrame {
    std::vector<std::uint16_t> words;
    std::string error;
    bool colour = false;  // the samples were colour; words hold their luminance
    bool ok() const { return error.empty(); }
};

class PixelCodec {
public:
    virtual ~PixelCodec() = default;
    // Named in the info output and the notes ("GDCM 3.0.21").
    virtual std::string name() const = 0;
    // Whether this codec knows the encapsulated transfer syntax at all.
    virtual bool supports(std::string_view transferSyntaxUid) const = 0;
    // `fragments` are the values of the items after the basic offset table,
    // in order. Never throws; a failure is reported in DecodedFrame::error.
    virtual DecodedFrame decodeFirstFrame(std::string_view transferSyntaxUid,
                                          const std::vector<std::span<const std::uint8_t>>& fragments,
                                          const PixelGeometry& geometry) const = 0;
};

// The codec the viewer uses (GDCM).
const PixelCodec& defaultPixelCodec();

// Largest first frame a decode may produce, in bytes of decoded samples:
// far above any radiograph (8001 x 8001 x 3 x 2), far below what a forged
// geometry could ask for.
inline constexpr std::uint64_t kMaxDecodedFrameBytes = 512ull << 20;

// Checks the geometry before any decoder allocates for it; an empty string
// when it is one this system can show.
std::string geometryProblem(const PixelGeometry& g);

// Samples of one frame as a codec or a native file holds them (host order,
// `bitsAllocated` 8 or 16, interleaved or planar) to words, as DecodedFrame
// describes. `photometric` is the interpretation of these samples (a codec
// may have converted YBR to RGB on the way). `samples` must hold the frame.
DecodedFrame samplesToWords(std::span<const std::uint8_t> samples, const PixelGeometry& g,
                            std::string_view photometric);

}  // namespace kelo::dicom
