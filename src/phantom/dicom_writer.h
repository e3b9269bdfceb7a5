#pragma once

#include "phantom/phantom_image.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::phantom {

struct DicomWriteOptions {
    std::string seriesDescription = "KE-LO phantom";  // at most 64 characters
    // Text the UIDs are derived from: the same text gives the same UIDs, so a
    // phantom made twice with the same parameters has the same bytes.
    std::string uidSource;
};

// A DICOM Part 10 file, explicit VR little endian: 128-byte preamble,
// "DICM", the file meta group with its group length, then a Secondary
// Capture image of a synthetic (ConversionType SYN) 16-bit unsigned
// MONOCHROME2 image with Imager Pixel Spacing and Pixel Spacing set to the
// pitch. Throws UserError for an image that a DICOM file cannot hold.
std::vector<std::uint8_t> encodeDicom(const PhantomImage& image, const DicomWriteOptions& options);

// A UID "2.25.<decimal>" built from a version 4 UUID whose bits are a hash of
// `source` and `which`.
std::string derivedUid(std::string_view source, int which);

}  // namespace kelo::phantom
