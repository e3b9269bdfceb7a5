// libFuzzer entry point for the road from a file's bytes to the pixels the
// store holds: the parse (inflating a deflated data set), the fragments of
// encapsulated pixel data, the codec (GDCM), the widening of 8-bit and
// colour samples, and the uncompressed file the words are put in. Also
// linked into the corpus replay program.
#include "viewer/dicom/parser.h"
#include "viewer/dicom/pixel_data.h"

#include <cstdint>
#include <cstdlib>
#include <span>

// GDCM 3.0.21's JPEG-LS codec does not free its output buffer when a
// damaged stream fails to decode (JPEGLSCodec::Decode). That leak is the
// library's, not ours: LeakSanitizer is told to pass over leaks made inside
// it, and reports every other one as before.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgdcmMSFF.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using kelo::dicom::PreparedPixels;
    static const kelo::dicom::Dictionary dictionary;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto r = kelo::dicom::parseDicom(bytes, dictionary);
    const std::span<const std::uint8_t> walked = r.inflated ? std::span<const std::uint8_t>(*r.inflated) : bytes;
    const auto p = kelo::dicom::preparePixels(walked, r, dictionary, kelo::dicom::defaultPixelCodec());

    // What the loader relies on, beyond not crashing.
    switch (p.kind) {
        case PreparedPixels::Kind::AsStored:
            if (!p.stream.empty()) std::abort();
            break;
        case PreparedPixels::Kind::Failed:
            // No pixels: the stream ends where they would begin.
            if (p.message.empty() || p.headerSize != static_cast<std::int64_t>(p.stream.size())) std::abort();
            break;
        case PreparedPixels::Kind::Decoded: {
            std::string problem;
            const auto g = kelo::dicom::geometryOf(r, &problem);
            if (!problem.empty() || p.decoder.empty()) std::abort();
            const auto words = std::uint64_t{g.columns} * g.rows;
            if (p.headerSize < 0 || p.stream.size() != static_cast<std::uint64_t>(p.headerSize) + 2 * words) std::abort();
            // The words lie in a file the parser walks to them.
            const auto again = kelo::dicom::parseDicom(p.stream, dictionary);
            if (again.pixelOffset != p.headerSize && r.transferSyntax != kelo::dicom::TransferSyntax::None &&
                r.transferSyntax != kelo::dicom::TransferSyntax::ImplicitLittle &&
                r.transferSyntax != kelo::dicom::TransferSyntax::ExplicitLittle &&
                r.transferSyntax != kelo::dicom::TransferSyntax::ExplicitBig)
                std::abort();
            break;
        }
    }
    return 0;
}
