/*
 * Builds an InputImage from raw bytes as a matrix of 2-byte pixels, without the Load road. The
 * size comes from --size when given, else a preset for that file size, else rawSizeGuess.
 * rawHeaderOffset then gives the header length for that size. The store takes the bytes, the path,
 * that size as both matrix and base size, and the header.
 */
#include "cli/image_input.h"

#include "util/error.h"
#include "util/file_io.h"
#include "viewer/raw_presets.h"

#include <limits>

namespace kelo::cli {

InputImage rawInputImage(std::vector<std::uint8_t> bytes, const std::string& path,
                         const std::optional<std::string>& sizeAnswer) {
    const std::uint64_t fileSize = bytes.size();
    MatrixSize size;
    if (sizeAnswer) {
        try {
            // The 2 passed to each size helper is the bytes per pixel, matching bytesPerPixel
            // below.
            size = parseSizeAnswer(*sizeAnswer, fileSize, 2);
        } catch (const UserError& e) {
            // A bad size answer is reported as a bad argument, prefixed with "--size: ".
            throw UsageError{std::string("--size: ") + e.what()};
        }
    } else if (const auto preset = presetSize(fileSize)) {
        size = *preset;
    } else {
        size = rawSizeGuess(fileSize, 2);
    }
    const std::int64_t header = rawHeaderOffset(fileSize, size, 2);
    // A size needing more bytes than the file has leaves a negative header;
    // the readers refuse what lies outside the bytes.
    if (header < std::numeric_limits<std::int32_t>::min() || header > std::numeric_limits<std::int32_t>::max())
        throw UserError("The matrix size " + std::to_string(size.width) + " x " + std::to_string(size.height) +
                        " does not fit the file of " + std::to_string(fileSize) + " bytes.");

    InputImage in;
    in.store.fileStream = std::move(bytes);
    in.store.filePath = path;
    in.store.matrixWidth = size.width;
    in.store.matrixHeight = size.height;
    in.store.baseWidth = size.width;
    in.store.baseHeight = size.height;
    // The range check above makes this narrowing exact.
    in.store.headerSize = static_cast<std::int32_t>(header);
    in.store.bytesPerPixel = 2;
    return in;
}

InputImage loadInputImage(const std::string& path, Args& args) {
    // The --size text from the arguments, if any, is passed on unchecked; rawInputImage parses it.
    const auto sizeAnswer = args.value("--size");
    return rawInputImage(readFileBytes(path), path, sizeAnswer);
}

}  // namespace kelo::cli
