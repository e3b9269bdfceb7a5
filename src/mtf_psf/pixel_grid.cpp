/*
 * Copies a rectangular ROI of 16-bit words from the image store's loaded bytes into a PixelGrid.
 * It first checks that the ROI is non-empty, inside the matrix and inside the loaded data, and
 * optionally applies the rescale. gridStatistics then gives the mean, population SD, minimum,
 * maximum and the maximum's cell over an inclusive, 1-based range of that grid.
 */
#include "mtf_psf/pixel_grid.h"

#include "util/error.h"

#include <cmath>
#include <string>

namespace kelo::mtf_psf {

namespace {

// The end index is computed in 64 bits: left 2147483647 with width 2 gives 2147483648 instead of
// wrapping.
std::string roiText(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
    return "columns " + std::to_string(left) + ".." + std::to_string(std::int64_t{left} + width - 1) + ", rows " +
           std::to_string(top) + ".." + std::to_string(std::int64_t{top} + height - 1);
}

}  // namespace

PixelGrid readPixelGrid(const ImageStore& store, std::int32_t left, std::int32_t top, std::int32_t width,
                        std::int32_t height, const GridDecoding& decoding) {
    requireMeasurable(store);
    if (width <= 0 || height <= 0)
        throw UserError("The ROI is empty (" + std::to_string(width) + " x " + std::to_string(height) + ").");
    const std::int64_t right = std::int64_t{left} + width - 1;
    const std::int64_t bottom = std::int64_t{top} + height - 1;
    // Checking both corners covers every cell, since all others lie between them in both
    // directions.
    if (!store.inMatrix(left, top) || !store.inMatrix(right, bottom))
        throw UserError("The ROI (" + roiText(left, top, width, height) + ") reaches outside the image (" +
                        std::to_string(store.matrixWidth) + " x " + std::to_string(store.matrixHeight) + ").");
    // Inside the matrix, word offsets grow with (row, column): the first and
    // the last word bound all the others.
    if (!store.holdsWordAt(store.wordOffset(left, top)) || !store.holdsWordAt(store.wordOffset(right, bottom)))
        throw UserError("The ROI (" + roiText(left, top, width, height) +
                        ") reaches beyond the loaded data; check the header size and the matrix size.");

    PixelGrid grid;
    grid.left = left;
    grid.top = top;
    grid.width = width;
    grid.height = height;
    // Values are stored row by row: cell (c, r), counted from 0, sits at r * width + c, filled by
    // k.
    grid.values.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    const PixelDecoding words{decoding.swap, /*sign=*/true};
    const std::uint8_t* bytes = store.fileStream.data();
    std::size_t k = 0;
    for (std::int32_t r = 0; r < height; ++r) {
        // Each row starts from its own offset; within a row the words are read as consecutive
        // 2-byte pairs.
        const std::uint8_t* p = bytes + store.wordOffset(left, std::int64_t{top} + r);
        for (std::int32_t c = 0; c < width; ++c, p += 2) {
            std::int32_t v = decodeWord(p[0], p[1], words);
            if (decoding.resOn) {
                const std::int64_t scaled = applyRescale(v, decoding.slope, decoding.intercept);
                // The rescaled value keeps only its low 16 bits, read as signed: 40000 becomes
                // 40000 - 65536 = -25536.
                v = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint64_t>(scaled) & 0xFFFFu));
            }
            grid.values[k++] = v;
        }
    }
    return grid;
}

GridStatistics gridStatistics(const PixelGrid& grid, std::int32_t firstCol, std::int32_t lastCol,
                              std::int32_t firstRow, std::int32_t lastRow) {
    // An empty grid, a reversed range or any bound outside 1..width or 1..height is refused.
    if (grid.empty() || firstCol < 1 || firstRow < 1 || lastCol > grid.width || lastRow > grid.height ||
        firstCol > lastCol || firstRow > lastRow)
        throw UserError("The cells " + std::to_string(firstCol) + ".." + std::to_string(lastCol) + " x " +
                        std::to_string(firstRow) + ".." + std::to_string(lastRow) + " are not inside the grid.");
    GridStatistics s;
    s.max = s.min = grid.at(firstCol, firstRow);
    s.maxCol = firstCol;
    s.maxRow = firstRow;
    long double sum = 0;
    for (std::int32_t r = firstRow; r <= lastRow; ++r)
        for (std::int32_t c = firstCol; c <= lastCol; ++c) {
            const std::int32_t v = grid.at(c, r);
            sum += v;
            // The strict comparison keeps the first maximum in row-then-column order when values
            // tie.
            if (v > s.max) {
                s.max = v;
                s.maxCol = c;
                s.maxRow = r;
            }
            if (v < s.min) s.min = v;
        }
    // Example: columns 1..3 and rows 1..2 give n = 6.
    const long double n = static_cast<long double>(lastCol - firstCol + 1) * (lastRow - firstRow + 1);
    const long double mean = sum / n;
    long double squares = 0;
    for (std::int32_t r = firstRow; r <= lastRow; ++r)
        for (std::int32_t c = firstCol; c <= lastCol; ++c) {
            const long double d = grid.at(c, r) - mean;
            squares += d * d;
        }
    s.mean = static_cast<double>(mean);
    // Divides by n, not n - 1. Values 1 and 3 give mean 2, squares 2 and SD 1.
    s.sd = static_cast<double>(std::sqrt(squares / n));
    return s;
}

}  // namespace kelo::mtf_psf
