#pragma once

// Which words of the pixel matrix lie inside the loaded bytes. The geometry
// is whatever the user typed, so loops over the matrix are cut to these
// ranges first: a typed 100000 x 100000 on a small file must not spin
// through ten billion positions that hold nothing.

#include "viewer/image_store.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kelo::detail {

inline std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

inline std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }

// Indices j in [0, count) whose word at byte base + 2j lies inside the
// loaded bytes, as a half-open range (empty when first >= second).
inline std::pair<std::int64_t, std::int64_t> wordsInBytes(const ImageStore& s, std::int64_t base,
                                                          std::int64_t count) {
    const std::int64_t last = static_cast<std::int64_t>(s.fileStream.size()) - 2;
    if (count <= 0 || last < 0) return {0, 0};
    const std::int64_t lo = std::max<std::int64_t>(0, ceilDiv(-base, 2));
    const std::int64_t hi = std::min<std::int64_t>(count, floorDiv(last - base, 2) + 1);
    return {lo, hi};
}

// Rows y in [0, matrixHeight) with at least one word inside the loaded bytes.
inline std::pair<std::int64_t, std::int64_t> rowsInBytes(const ImageStore& s) {
    const std::int64_t w = s.matrixWidth;
    const std::int64_t h = s.matrixHeight;
    const std::int64_t last = static_cast<std::int64_t>(s.fileStream.size()) - 2;
    if (w <= 0 || h <= 0 || last < 0) return {0, 0};
    const std::int64_t rowBytes = 2 * w;
    const std::int64_t lo = std::max<std::int64_t>(0, ceilDiv(-std::int64_t{s.headerSize} - 2 * (w - 1), rowBytes));
    const std::int64_t hi = std::min<std::int64_t>(h, floorDiv(last - s.headerSize, rowBytes) + 1);
    return {lo, hi};
}

}  // namespace kelo::detail
