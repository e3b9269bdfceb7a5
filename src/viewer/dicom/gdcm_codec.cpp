// The codec behind PixelCodec: GDCM. It decodes every encapsulated syntax
// a DR or CR system writes (JPEG baseline and extended through its IJG
// builds, JPEG lossless, JPEG-LS through CharLS, JPEG 2000 through
// OpenJPEG, RLE) from one library that Debian keeps; DCMTK, the other
// candidate, has no JPEG 2000 decoder.
#include "viewer/dicom/pixel_codec.h"

#include <gdcmConfigure.h>
#include <gdcmDataElement.h>
#include <gdcmFragment.h>
#include <gdcmImage.h>
#include <gdcmPhotometricInterpretation.h>
#include <gdcmPixelFormat.h>
#include <gdcmSequenceOfFragments.h>
#include <gdcmTrace.h>
#include <gdcmTransferSyntax.h>

#include <algorithm>
#include <string>

namespace kelo::dicom {

namespace {

constexpr std::string_view kSupported[] = {
    "1.2.840.10008.1.2.4.50",  // JPEG Baseline
    "1.2.840.10008.1.2.4.51",  // JPEG Extended
    "1.2.840.10008.1.2.4.57",  // JPEG Lossless, process 14
    "1.2.840.10008.1.2.4.70",  // JPEG Lossless, process 14 SV1
    "1.2.840.10008.1.2.4.80",  // JPEG-LS lossless
    "1.2.840.10008.1.2.4.81",  // JPEG-LS near-lossless
    "1.2.840.10008.1.2.4.90",  // JPEG 2000 lossless
    "1.2.840.10008.1.2.4.91",  // JPEG 2000
    "1.2.840.10008.1.2.5",     // RLE Lossless
};

bool isRle(std::string_view uid) { return uid == "1.2.840.10008.1.2.5"; }

// JPEG, JPEG-LS and JPEG 2000 streams end with the marker FF D9 (EOI, or
// EOC in JPEG 2000), which cannot occur inside their coded data. A frame
// without it was cut short: the IJG decoder would fill the missing rows
// with invented pixels, and the JPEG-LS decoder spends many seconds before
// failing, so such a frame is refused before decoding. Writers may pad the
// stream to even length, or add a few bytes after the marker.
bool endsWithEndMarker(std::span<const std::uint8_t> last) {
    const std::size_t from = last.size() > 32 ? last.size() - 32 : 0;
    for (std::size_t i = last.size(); i-- > from + 1;)
        if (last[i - 1] == 0xFF && last[i] == 0xD9) return true;
    return false;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}

class GdcmCodec final : public PixelCodec {
public:
    GdcmCodec() {
        // The library reports problems on stderr by default; ours go into
        // DecodedFrame::error instead.
        gdcm::Trace::SetDebug(false);
        gdcm::Trace::SetWarning(false);
        gdcm::Trace::SetError(false);
    }

    std::string name() const override { return std::string("GDCM ") + GDCM_VERSION; }

    bool supports(std::string_view uid) const override {
        return std::find(std::begin(kSupported), std::end(kSupported), uid) != std::end(kSupported);
    }

    DecodedFrame decodeFirstFrame(std::string_view uid, const std::vector<std::span<const std::uint8_t>>& fragments,
                                  const PixelGeometry& geometry) const override {
        DecodedFrame failed;
        if (!supports(uid)) {
            failed.error = "no decoder for this transfer syntax";
            return failed;
        }
        if (auto problem = geometryProblem(geometry); !problem.empty()) {
            failed.error = problem;
            return failed;
        }
        if (fragments.empty()) {
            failed.error = "the pixel data holds no fragment";
            return failed;
        }
        try {
            return decode(uid, fragments, geometry);
        } catch (...) {
            failed.error = "the decoder stopped on the compressed data";
            return failed;
        }
    }

private:
    static DecodedFrame decode(std::string_view uid, const std::vector<std::span<const std::uint8_t>>& fragments,
                               const PixelGeometry& g) {
        DecodedFrame failed;
        // One fragment per frame (the usual layout, and RLE's rule): the
        // first fragment is the first frame, and only it is decoded.
        // Otherwise every frame is decoded and the first one kept.
        const bool firstOnly = g.frames > 1 && fragments.size() == g.frames;
        const std::uint32_t frames = firstOnly ? 1 : g.frames;
        if (!isRle(uid) && (frames == 1 || firstOnly) && !endsWithEndMarker(firstOnly ? fragments.front()
                                                                                      : fragments.back())) {
            failed.error = "the compressed stream is cut short (it has no end marker)";
            return failed;
        }

        gdcm::SmartPointer<gdcm::SequenceOfFragments> sq = new gdcm::SequenceOfFragments;
        for (std::size_t i = 0; i < (firstOnly ? 1 : fragments.size()); ++i) {
            gdcm::Fragment f;
            f.SetByteValue(reinterpret_cast<const char*>(fragments[i].data()),
                           static_cast<std::uint32_t>(fragments[i].size()));
            sq->AddFragment(f);
        }
        gdcm::DataElement pixelData(gdcm::Tag(0x7FE0, 0x0010));
        pixelData.SetVR(gdcm::VR::OB);
        pixelData.SetValue(*sq);

        gdcm::Image image;
        image.SetNumberOfDimensions(frames > 1 ? 3 : 2);
        image.SetDimension(0, g.columns);
        image.SetDimension(1, g.rows);
        if (frames > 1) image.SetDimension(2, frames);
        image.SetPixelFormat(gdcm::PixelFormat(g.samplesPerPixel, g.bitsAllocated, g.bitsStored, g.highBit,
                                               g.pixelRepresentation));
        const auto pi = gdcm::PhotometricInterpretation::GetPIType(g.photometric.c_str());
        if (pi == gdcm::PhotometricInterpretation::UNKNOWN || pi == gdcm::PhotometricInterpretation::PI_END) {
            failed.error = "Photometric Interpretation \"" + g.photometric + "\" is not one the decoder knows";
            return failed;
        }
        image.SetPhotometricInterpretation(pi);
        if (g.samplesPerPixel == 3) image.SetPlanarConfiguration(g.planarConfiguration);
        const std::string uidText(uid);
        image.SetTransferSyntax(gdcm::TransferSyntax::GetTSType(uidText.c_str()));
        image.SetDataElement(pixelData);

        const unsigned long length = image.GetBufferLength();
        const std::uint64_t frameBytes =
            std::uint64_t{g.columns} * g.rows * g.samplesPerPixel * (g.bitsAllocated / 8);
        if (length < frameBytes || length > frameBytes * frames) {
            failed.error = "the decoder's buffer does not match the image size";
            return failed;
        }
        std::vector<std::uint8_t> buffer(length);
        if (!image.GetBuffer(reinterpret_cast<char*>(buffer.data()))) {
            failed.error = "the compressed data does not decode";
            return failed;
        }
        // The codec may have changed the layout on the way (YBR to RGB,
        // planes interleaved): read the frame as the image now says.
        PixelGeometry decoded = g;
        decoded.planarConfiguration = static_cast<std::uint16_t>(image.GetPlanarConfiguration());
        const std::string photometric = trimmed(image.GetPhotometricInterpretation().GetString()
                                                    ? image.GetPhotometricInterpretation().GetString()
                                                    : g.photometric.c_str());
        return samplesToWords(std::span<const std::uint8_t>(buffer.data(), frameBytes), decoded, photometric);
    }
};

}  // namespace

const PixelCodec& defaultPixelCodec() {
    static const GdcmCodec codec;
    return codec;
}

}  // namespace kelo::dicom
