#pragma once

// The image a command works on: the file read into an image store, sized and
// decoded as the viewer would after loading it.
//
// For now only the raw road: the size comes from --size "W H" (or one
// integer for a square, as the answer to "Matrix Size"), else from the table
// of known detector file sizes, else from the size guess; the header is what
// precedes the matrix when it fills the end of the file. DICOM files and the
// decoding flags are to be added here, in this one place.

#include "cli/args.h"
#include "viewer/image_store.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelo::cli {

struct InputImage {
    ImageStore store;
    PixelDecoding decoding;  // "Swap" and SignFlag
    bool resOn = false;      // "Res.On" (rescale from the store)
};

// Reads `path` and consumes the input flags (--size) from `args`.
InputImage loadInputImage(const std::string& path, Args& args);

// The raw road over bytes already read; `sizeAnswer` as --size takes it.
// Throws UsageError for a size text that does not convert.
InputImage rawInputImage(std::vector<std::uint8_t> bytes, const std::string& path,
                         const std::optional<std::string>& sizeAnswer);

}  // namespace kelo::cli
