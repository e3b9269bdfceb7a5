#include "mtf_psf/pixel_grid.h"

#include "util/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace kelo::mtf_psf {
namespace {

// A store of `words` (stored little-endian) as a width x height matrix after
// `header` bytes.
ImageStore storeOf(const std::vector<std::uint16_t>& words, std::int32_t width, std::int32_t height,
                   std::int32_t header = 0) {
    ImageStore s;
    s.fileStream.assign(static_cast<std::size_t>(header), 0xEE);
    for (std::uint16_t w : words) {
        s.fileStream.push_back(static_cast<std::uint8_t>(w & 0xFF));
        s.fileStream.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    s.headerSize = header;
    s.matrixWidth = width;
    s.matrixHeight = height;
    return s;
}

TEST(PixelGrid, CopiesTheRoiAsSignedWordsWithSwapAndWrappedRescale) {
    // 4 x 3 matrix after a 6-byte header; the ROI is columns 1..2, rows 1..2.
    const ImageStore s = storeOf({0, 1, 2, 3,  //
                                  10, 0x8000, 1000, 13,
                                  20, 21, 0x7FFF, 23},
                                 4, 3, 6);
    const PixelGrid g = readPixelGrid(s, 1, 1, 2, 2, {});
    EXPECT_EQ(g.colCount(), 3);
    EXPECT_EQ(g.rowCount(), 3);
    EXPECT_EQ(g.left, 1);
    EXPECT_EQ(g.top, 1);
    // Signed whatever the main window's sign setting: 0x8000 is -32768.
    EXPECT_EQ(g.at(1, 1), -32768);
    EXPECT_EQ(g.at(2, 1), 1000);
    EXPECT_EQ(g.at(1, 2), 21);
    EXPECT_EQ(g.at(2, 2), 32767);

    // Swap: bytes 0x00 0x80 read as 0x0080 = 128.
    EXPECT_EQ(readPixelGrid(s, 1, 1, 1, 1, {.swap = true}).at(1, 1), 128);

    // Res.On with slope 1 and intercept -1024: 1000 shows as -24.
    EXPECT_EQ(readPixelGrid(s, 2, 1, 1, 1, {.resOn = true, .slope = 1, .intercept = -1024}).at(1, 1), -24);
    // 32767 + 1 leaves the 16-bit range and wraps to -32768; 1000 * 2.5 +
    // 0.5 = 2500.5 rounds to the even 2500.
    EXPECT_EQ(readPixelGrid(s, 2, 2, 1, 1, {.resOn = true, .slope = 1, .intercept = 1}).at(1, 1), -32768);
    EXPECT_EQ(readPixelGrid(s, 2, 1, 1, 1, {.resOn = true, .slope = 2.5, .intercept = 0.5}).at(1, 1), 2500);
}

TEST(PixelGrid, RefusesAnRoiThatIsEmptyOutsideTheImageOrPastTheData) {
    const ImageStore s = storeOf(std::vector<std::uint16_t>(12, 5), 4, 3);
    EXPECT_THROW(readPixelGrid(s, 0, 0, 0, 2, {}), UserError);
    EXPECT_THROW(readPixelGrid(s, 0, 0, 2, -1, {}), UserError);
    EXPECT_THROW(readPixelGrid(s, -1, 0, 2, 2, {}), UserError);
    EXPECT_THROW(readPixelGrid(s, 3, 0, 2, 2, {}), UserError);
    EXPECT_THROW(readPixelGrid(s, 0, 2, 2, 2, {}), UserError);
    // The geometry says 4 x 4 but the bytes hold three rows.
    ImageStore shortData = s;
    shortData.matrixHeight = 4;
    EXPECT_THROW(readPixelGrid(shortData, 0, 2, 4, 2, {}), UserError);
    EXPECT_NO_THROW(readPixelGrid(shortData, 0, 1, 4, 2, {}));
}

TEST(PixelGrid, StatisticsAndTheFirstMaximumInRowOrder) {
    PixelGrid g;
    g.width = 3;
    g.height = 3;
    g.values = {1, 2, 9,  //
                9, 3, 4,   //
                5, 9, 0};
    const GridStatistics s = gridStatistics(g, 1, 3, 1, 3);
    EXPECT_DOUBLE_EQ(s.mean, 42.0 / 9);
    // Population SD: sum of squared deviations / 9.
    double ss = 0;
    for (int v : g.values) ss += (v - 42.0 / 9) * (v - 42.0 / 9);
    EXPECT_DOUBLE_EQ(s.sd, std::sqrt(ss / 9));
    EXPECT_EQ(s.max, 9);
    EXPECT_EQ(s.min, 0);
    // 9 occurs three times; the first in row-by-row order is (3, 1).
    EXPECT_EQ(s.maxCol, 3);
    EXPECT_EQ(s.maxRow, 1);

    // A maximum in the top-left cell stays at (1, 1).
    g.values = {7, 7, 1, 1, 7, 1, 1, 1, 7};
    const GridStatistics t = gridStatistics(g, 1, 3, 1, 3);
    EXPECT_EQ(t.maxCol, 1);
    EXPECT_EQ(t.maxRow, 1);

    // A sub-rectangle starts its maximum at its own first cell.
    const GridStatistics u = gridStatistics(g, 2, 3, 2, 3);
    EXPECT_EQ(u.maxCol, 2);
    EXPECT_EQ(u.maxRow, 2);
    EXPECT_EQ(u.min, 1);

    EXPECT_THROW(gridStatistics(g, 0, 3, 1, 3), UserError);
    EXPECT_THROW(gridStatistics(g, 1, 4, 1, 3), UserError);
    EXPECT_THROW(gridStatistics(PixelGrid{}, 1, 1, 1, 1), UserError);
}

}  // namespace
}  // namespace kelo::mtf_psf
