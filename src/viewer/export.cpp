/*
 * Builds the bytes and texts of the viewer's exports and raw-geometry corrections from box texts
 * and the image store. encodeBmp24 fills a 54-byte header through the little-endian helpers putU16
 * and putU32, then copies the grey rows bottom-up; saveBmp24 writes the result only once encoding
 * has succeeded. buildRoiDump turns view coordinates into a block start and size, and roiWords
 * checks that block before copying its words row by row. The three text functions parse box texts
 * and return a new box value.
 */
#include "viewer/export.h"

#include "util/error.h"
#include "util/file_io.h"
#include "util/numbers.h"

namespace kelo {

namespace {

// Low byte first; the casts keep only the low 16 bits of v, so 0x1234 gives 0x34 then 0x12.
void putU16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Low half first, so 0x00010036 gives the bytes 36 00 01 00.
void putU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    putU16(b, at, v & 0xFFFF);
    putU16(b, at + 2, v >> 16);
}

// Inclusive range: first 10 with count 5 gives "10..14".
std::string rangeText(std::int64_t first, std::int64_t count) {
    return std::to_string(first) + ".." + std::to_string(first + count - 1);
}

}  // namespace

// Each step backs over one byte, then over any UTF-8 continuation bytes (10xxxxxx), so one step
// removes one whole character. For "scan.dcm", end goes from 8 to 4 and the result is "scan". A
// shorter path stops at 0.
std::string exportFileStem(std::string_view path) {
    std::size_t end = path.size();
    for (int n = 0; n < 4 && end > 0; ++n) {
        --end;
        while (end > 0 && (static_cast<unsigned char>(path[end]) & 0xC0) == 0x80) --end;
    }
    return std::string(path.substr(0, end));
}

std::string bmpDefaultName(std::string_view filePath) { return exportFileStem(filePath) + "_anonymous.BMP"; }

std::vector<std::uint8_t> encodeBmp24(std::span<const std::uint8_t> grey, std::int32_t width,
                                      std::int32_t height) {
    if (width <= 0 || height <= 0) throw UserError("There is no picture to save.");
    // Rows are padded to 4 bytes: width 5 gives 15 bytes, and (15 + 3) / 4 * 4 = 16. The 64-bit
    // arithmetic keeps width * 3 from overflowing.
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * 3 + 3) / 4 * 4;
    const std::uint64_t imageBytes = stride * static_cast<std::uint64_t>(height);
    // This check comes before any write, so the copy loop never reads past the grey buffer.
    if (grey.size() != static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height))
        throw UserError("The picture does not match its size.");
    // The file size field at offset 2 is 32 bits, so the whole file, header included, must fit.
    if (imageBytes + 54 > 0xFFFFFFFFull) throw UserError("The picture is too large for a bitmap file.");

    std::vector<std::uint8_t> b(54 + imageBytes, 0);
    b[0] = 'B';
    b[1] = 'M';
    putU32(b, 2, static_cast<std::uint32_t>(b.size()));  // file size
    putU32(b, 10, 54);                                   // offset of the pixels
    putU32(b, 14, 40);                                   // BITMAPINFOHEADER size
    putU32(b, 18, static_cast<std::uint32_t>(width));
    putU32(b, 22, static_cast<std::uint32_t>(height));  // positive: rows bottom-up
    putU16(b, 26, 1);                                   // planes
    putU16(b, 28, 24);                                  // bits per pixel
    putU32(b, 30, 0);                                   // BI_RGB, no compression
    putU32(b, 34, static_cast<std::uint32_t>(imageBytes));
    // 38..53: resolution and palette counts, all 0.

    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* src = grey.data() + static_cast<std::size_t>(y) * width;
        // Source row y from the top lands at stored row height - 1 - y, because a positive height
        // means bottom-up rows. Padding bytes keep the zeros from the vector's initialisation.
        std::uint8_t* dst = b.data() + 54 + static_cast<std::size_t>(height - 1 - y) * stride;
        for (std::int32_t x = 0; x < width; ++x) {
            dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[x];
        }
    }
    return b;
}

void saveBmp24(const std::string& path, std::span<const std::uint8_t> grey, std::int32_t width,
               std::int32_t height) {
    const auto bytes = encodeBmp24(grey, width, height);
    // encodeBmp24 throws before this line, so a refused image never touches the file.
    writeFileAtomically(path, bytes);
}

std::vector<std::uint8_t> roiWords(const ImageStore& store, std::int64_t c0, std::int64_t r0, std::int64_t n,
                                   std::int64_t m, bool swap) {
    if (n <= 0 || m <= 0)
        throw UserError("The ROI is empty (" + std::to_string(n) + " x " + std::to_string(m) +
                        " pixels); nothing was saved.");
    const std::string where = "The ROI (columns " + rangeText(c0, n) + ", rows " + rangeText(r0, m) + ")";
    // The c0 + n bound refuses a block that would run past the right edge and continue on the next
    // image row.
    if (c0 < 0 || r0 < 0 || c0 + n > store.matrixWidth || r0 + m > store.matrixHeight)
        throw UserError(where + " reaches outside the image (" + std::to_string(store.matrixWidth) + " x " +
                        std::to_string(store.matrixHeight) + "); nothing was saved.");
    // Only the first and last words of the block are checked against the loaded bytes.
    if (!store.holdsWordAt(store.wordOffset(c0, r0)) || !store.holdsWordAt(store.wordOffset(c0 + n - 1, r0 + m - 1)))
        throw UserError(where + " reaches past the end of the loaded data; nothing was saved.");

    std::vector<std::uint8_t> out(static_cast<std::size_t>(n * m * 2));
    std::uint8_t* dst = out.data();
    for (std::int64_t r = 0; r < m; ++r) {
        // Each row restarts at wordOffset of its own first column, so rows are read independently
        // of the stride.
        const std::uint8_t* src = store.fileStream.data() + store.wordOffset(c0, r0 + r);
        for (std::int64_t c = 0; c < n; ++c, src += 2, dst += 2) {
            // With swap, the two bytes of each word are exchanged; without it, they are copied in
            // stored order.
            dst[0] = swap ? src[1] : src[0];
            dst[1] = swap ? src[0] : src[1];
        }
    }
    return out;
}

RoiDump buildRoiDump(const ImageStore& store, const RoiDumpInputs& in) {
    if (in.percent == 0) throw UserError("Division by zero");
    // k is image pixels per view pixel: 200 percent gives 0.5, and 50 percent gives 2.
    const long double k = 100.0L / in.percent;
    const std::int64_t w = std::int64_t{in.frame.right} - in.frame.left + 1;
    const std::int64_t h = std::int64_t{in.frame.bottom} - in.frame.top + 1;

    // A view wider than the image at this magnification shows the image from
    // its left edge, so the view position is the image position.
    std::int64_t c0 = store.matrixWidth / k > 512
                          ? truncTowardZero((in.roiPosX - 256) * k + in.centreX - w * k / 2)
                          : truncTowardZero(in.roiPosX * k - w * k / 2);
    // Same rule as the columns. For example, with width 2048, percent 100 (k = 1), roiPosX 256,
    // centreX 1024 and w 100, the column start is 0 + 1024 - 50 = 974.
    std::int64_t r0 = store.matrixHeight / k > 512
                          ? truncTowardZero((in.roiPosY - 256) * k + in.centreY - h * k / 2)
                          : truncTowardZero(in.roiPosY * k - h * k / 2);
    // A negative start is clamped to the edge rather than refused, but the size is kept. The block
    // can then still reach past the far edge, and roiWords refuses it.
    if (c0 < 0) c0 = 0;
    if (r0 < 0) r0 = 0;

    RoiDump d;
    d.firstColumn = c0;
    d.firstRow = r0;
    // Truncated sizes: w 101 at k 0.5 gives 50 columns. The default name uses the unrounded 50.5.
    d.columns = truncTowardZero(w * k);
    d.rows = truncTowardZero(h * k);
    d.frameWidth = w;
    d.defaultName = formatFloat(w * k) + " " + formatFloat(h * k);
    d.bytes = roiWords(store, c0, r0, d.columns, d.rows, in.swap);
    return d;
}

std::string modifiedHeightText(std::string_view editFileSize, std::string_view editHeader,
                               std::string_view editRawSizeX) {
    const std::int64_t fileSize = parseInt(editFileSize);
    const std::int64_t header = parseInt(editHeader);
    const std::int64_t width = parseInt(editRawSizeX);
    // For fileSize 8388720, header 112 and width 2048: 8388608 / 4096 = 2048 rows.
    return std::to_string(divChecked(fileSize - header, 2 * width));
}

std::string headerFromSizeText(std::string_view editFileSize, std::string_view editRawSizeX,
                               std::string_view editRawSizeY) {
    const std::int64_t fileSize = parseInt(editFileSize);
    const std::int64_t width = parseInt(editRawSizeX);
    const std::int64_t height = parseInt(editRawSizeY);
    std::int64_t words = 0;
    // The product is checked for overflow. A file smaller than the matrix yields a negative
    // header: for 2048 x 2048, words is 8388608, and fileSize 8388720 gives 112.
    if (__builtin_mul_overflow(2 * width, height, &words)) throw UserError("Integer overflow");
    return std::to_string(fileSize - words);
}

// The box text as an integer; any error from parseInt passes straight to the caller.
std::int32_t resetBaseWidth(std::string_view editRawSizeX) { return parseInt(editRawSizeX); }

}  // namespace kelo
