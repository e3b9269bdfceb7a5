// libFuzzer entry point for the DICOM parser. Also linked into the corpus
// replay program, so every normal test run parses the whole corpus.
#include "viewer/dicom/parser.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const kelo::dicom::Dictionary dictionary;
    const std::span<const std::uint8_t> bytes(data, size);
    const auto r = kelo::dicom::parseDicom(bytes, dictionary);

    // What the callers rely on, beyond not crashing.
    // A deflated file is walked inflated: offsets and rows are those of
    // the inflated bytes.
    const std::size_t walked = r.inflated ? r.inflated->size() : size;
    if (r.inflated && r.transferSyntax != kelo::dicom::TransferSyntax::Deflated) std::abort();
    const bool atPixels = r.outcome == kelo::dicom::ParseOutcome::PixelData;
    if (atPixels != r.pixelOffset.has_value()) std::abort();
    if (r.pixelOffset && (*r.pixelOffset < 0 || *r.pixelOffset > static_cast<std::int64_t>(walked))) std::abort();
    if (r.rows.size() > walked / 4) std::abort();  // every row read a tag
    if ((r.outcome == kelo::dicom::ParseOutcome::ConversionError) == r.error.empty()) std::abort();

    const auto dump = kelo::dicom::formatGridRows(r.rows);
    for (const char c : dump)
        if (c == '\0') std::abort();
    if (r.pixelSpacingText) kelo::dicom::answerPixelSize(*r.pixelSpacingText, "512", "512", "");
    return 0;
}
