/*
 * Rescales pixel values, counts the matrix rows that the loaded bytes fully hold, and turns a
 * store's measurement refusal into a UserError.
 */
#include "viewer/image_store.h"

#include "util/error.h"
#include "util/numbers.h"

#include <algorithm>

namespace kelo {

std::int64_t applyRescale(std::int32_t value, double slope, double intercept) {
    return roundHalfEven(static_cast<long double>(value) * slope + intercept);
}

std::int64_t ImageStore::rowsAvailable() const {
    if (matrixWidth <= 0 || matrixHeight <= 0 || headerSize < 0) return 0;
    // Only whole rows count: width 512, header 128 and 10 250 bytes leave 10 122 bytes, which is
    // nine rows of 1 024 bytes.
    const std::int64_t bytes = static_cast<std::int64_t>(fileStream.size()) - headerSize;
    if (bytes <= 0) return 0;
    const std::int64_t rowBytes = 2 * static_cast<std::int64_t>(matrixWidth);
    return std::min<std::int64_t>(matrixHeight, bytes / rowBytes);
}

void requireMeasurable(const ImageStore& store) {
    if (!store.measurementRefusal.empty()) throw UserError(store.measurementRefusal);
}

}  // namespace kelo
