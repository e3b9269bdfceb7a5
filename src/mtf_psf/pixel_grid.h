#pragma once

// The MTF (PSF) window's pixel grid: the ROI's values as the launcher copies
// them out of the image store, addressed the way the window's grid is (data
// cells from column 1 and row 1; column 0 and row 0 are the header cells
// holding the image column and row numbers).

#include "viewer/image_store.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelo::mtf_psf {

struct PixelGrid {
    std::int32_t left = 0;    // image column of data column 1
    std::int32_t top = 0;     // image row of data row 1
    std::int32_t width = 0;   // data columns (ColCount - 1)
    std::int32_t height = 0;  // data rows (RowCount - 1)
    std::vector<std::int32_t> values;  // row by row, width * height

    bool empty() const { return width <= 0 || height <= 0; }
    std::int32_t colCount() const { return width + 1; }
    std::int32_t rowCount() const { return height + 1; }

    // Data cell (col, row), both from 1. The caller keeps them in range.
    std::int32_t at(std::int32_t col, std::int32_t row) const {
        return values[static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(width) +
                      static_cast<std::size_t>(col - 1)];
    }
};

// How the launcher decodes the ROI's words: "Swap" from the main window; the
// word is always taken as signed 16 bits, whatever the main window's sign
// setting; with "Res.On" the value becomes value * slope + intercept rounded
// to nearest (ties to even) and stored back as signed 16 bits (results
// outside -32768..32767 wrap, as the 16-bit cells they were written into).
struct GridDecoding {
    bool swap = false;
    bool resOn = false;
    double slope = 1.0;
    double intercept = 0.0;
};

// The launcher's copy of the ROI (left, top, width, height in image pixels).
// An empty or negative size, or an ROI that reaches outside the pixel matrix
// or past the loaded bytes, is refused with UserError before anything is
// read.
PixelGrid readPixelGrid(const ImageStore& store, std::int32_t left, std::int32_t top, std::int32_t width,
                        std::int32_t height, const GridDecoding& decoding);

// Mean, population SD, maximum and minimum of a rectangle of data cells, and
// where the maximum is: the scan runs row by row (columns inner), starts from
// the rectangle's first cell, and only a strictly greater value moves the
// maximum, so ties keep the first cell in that order.
struct GridStatistics {
    double mean = 0.0;
    double sd = 0.0;
    std::int32_t max = 0;
    std::int32_t min = 0;
    std::int32_t maxCol = 1;  // grid column of the maximum (MaxSignalX)
    std::int32_t maxRow = 1;  // grid row of the maximum (MaxSignalY)
};

// Throws UserError for a rectangle that is empty or not inside the data
// cells.
GridStatistics gridStatistics(const PixelGrid& grid, std::int32_t firstCol, std::int32_t lastCol,
                              std::int32_t firstRow, std::int32_t lastRow);

}  // namespace kelo::mtf_psf
