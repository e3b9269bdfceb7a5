#pragma once

// From a parsed file to the pixel words the image store holds. Files whose
// pixel data lie in the file as 16-bit grey words are left as they are; the
// others (encapsulated, deflated, 8-bit or colour samples) get a new byte
// stream in which the words lie as in any uncompressed file, so that every
// reader of the store works on them unchanged.

#include "viewer/dicom/parser.h"
#include "viewer/dicom/pixel_codec.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelo::dicom {

inline constexpr const char* kExplicitLittleUid = "1.2.840.10008.1.2.1";

// Largest data set an inflate may produce.
inline constexpr std::size_t kMaxInflatedBytes = 1024ull << 20;

// The raw deflate stream (RFC 1951) of a deflated data set, inflated. A
// stream a writer wrapped in a zlib header is taken as well. On a damaged
// stream `bytes` holds what inflated before the damage.
struct Inflated {
    std::vector<std::uint8_t> bytes;
    std::string error;  // empty when the stream ended cleanly
};
Inflated inflateDataSet(std::span<const std::uint8_t> deflated, std::size_t limit = kMaxInflatedBytes);

// The items of encapsulated pixel data whose value starts at `offset`
// (right after the undefined length of (7FE0,0010)): the basic offset table
// first, then the fragments, up to the sequence delimiter.
struct EncapsulatedItems {
    std::vector<std::span<const std::uint8_t>> fragments;  // without the offset table
    std::string error;                                     // empty when well formed
};
EncapsulatedItems encapsulatedItems(std::span<const std::uint8_t> data, std::size_t offset);

// The image pixel module of the parse; `problem` tells what is missing or
// malformed (empty when usable).
PixelGeometry geometryOf(const ParseResult& p, std::string* problem);

// What loading makes of the pixel data of a parsed file.
struct PreparedPixels {
    enum class Kind {
        AsStored,  // 16-bit grey words in the file (or no pixel data): the file's bytes serve
        Decoded,   // `stream` holds the words at `headerSize`
        Failed,    // no pixels: `stream` holds the bytes before the pixel data only
    };
    Kind kind = Kind::AsStored;
    std::vector<std::uint8_t> stream;
    std::int64_t headerSize = 0;
    std::string decoder;  // "GDCM 3.0.21", "zlib 1.2.13" (inflated), "8-bit samples widened", ...
    std::string message;  // for the user: why nothing is shown, or what is shown (first frame, luminance)
    bool colour = false;
    std::uint32_t frames = 1;
};

// `data` is what the parse walked (the inflated file for a deflated one).
// The new stream of a Decoded file is an explicit VR little endian file with
// the data set's elements before the pixel data, Bits Allocated 16, one
// frame of grey words (Samples per Pixel 1, MONOCHROME2 for colour) and a
// Pixel Data of defined length, so a writer that keeps the bytes before the
// pixels (the DRC result) writes a file any DICOM reader takes. The bytes
// before the pixels of a native file in another syntax are kept as they are,
// with Bits Allocated and the pixel data length set for the words.
PreparedPixels preparePixels(std::span<const std::uint8_t> data, const ParseResult& p, const Dictionary& dictionary,
                             const PixelCodec& codec);

}  // namespace kelo::dicom
