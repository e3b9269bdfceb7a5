#pragma once

// Exports of the loaded image that need no DICOM knowledge (the bitmap of the
// view, the raw dump of the ROI) and the three corrections of the raw-file
// geometry ("Reset", "modify", "Header"). Writing goes through
// writeFileAtomically: a failed write leaves no partial file.

#include "viewer/image_store.h"
#include "viewer/roi_geometry.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelo {

// Default file name stem of an export: the path without its last four
// characters (its extension with the dot, for a usual name); empty for a
// path of four characters or fewer. Characters, not bytes: a name ending in
// UTF-8 text loses whole characters.
std::string exportFileStem(std::string_view filePath);

// The proposed name of "SaveBMP": stem + "_anonymous.BMP".
std::string bmpDefaultName(std::string_view filePath);

// A Windows bitmap file, 24 bits per pixel, from an 8-bit grey image given
// row by row from the top: BITMAPFILEHEADER + BITMAPINFOHEADER (54 bytes),
// then the rows bottom-up, each pixel's blue, green and red equal to its
// grey, each row padded with zeros to a multiple of 4 bytes. Throws
// UserError for an empty image or a buffer that does not match the size.
std::vector<std::uint8_t> encodeBmp24(std::span<const std::uint8_t> grey, std::int32_t width,
                                      std::int32_t height);

// encodeBmp24 written to `path` (temporary file in the folder, then renamed).
void saveBmp24(const std::string& path, std::span<const std::uint8_t> grey, std::int32_t width,
               std::int32_t height);

// The 16-bit words of `columns` x `rows` pixels from (firstColumn, firstRow),
// as stored (2 bytes each, low byte first unless swapped), row after row.
// The block must lie inside the pixel matrix and the loaded bytes and must
// not be empty; otherwise UserError and nothing is produced (a block that ran
// past the right edge would wrap into the next row of the image).
std::vector<std::uint8_t> roiWords(const ImageStore& store, std::int64_t firstColumn, std::int64_t firstRow,
                                   std::int64_t columns, std::int64_t rows, bool swap);

// "SaveROIarea(raw)" inputs, converted from the boxes. The store's header
// and matrix size must be the ones of the boxes.
struct RoiDumpInputs {
    RoiFrame frame;              // the ROI frame on the view
    std::int32_t roiPosX = 0;    // EditroiPosX (view pixels)
    std::int32_t roiPosY = 0;    // EditroiPosY
    std::int32_t percent = 100;  // EditMF2: view magnification in percent
    std::int32_t centreX = 0;    // EditrawPosX
    std::int32_t centreY = 0;    // EditrawPosY
    bool swap = false;           // "Swap"
};

struct RoiDump {
    std::int64_t firstColumn = 0;
    std::int64_t firstRow = 0;
    std::int64_t columns = 0;
    std::int64_t rows = 0;
    std::int64_t frameWidth = 0;  // shown in EditHSBP
    std::string defaultName;      // w*k, a space, h*k
    std::vector<std::uint8_t> bytes;
};

// The samples under the ROI frame, k = 100 / percent image pixels per view
// pixel. Throws UserError for a zero percentage ("Division by zero") and for
// a block refused by roiWords.
RoiDump buildRoiDump(const ImageStore& store, const RoiDumpInputs& in);

// "modify": the rows a raw file of `fileSize` bytes holds after `header`
// bytes at `width` columns, (fileSize - header) div (2 * width). The texts
// are those of EditFileSize, EditHeader and EditrawSizeX; the result is the
// new text of EditrawSizeY. Throws UserError for a text that is not an
// integer and for a zero width ("Division by zero").
std::string modifiedHeightText(std::string_view editFileSize, std::string_view editHeader,
                               std::string_view editRawSizeX);

// "Header": the header size that puts the width x height matrix at the end of
// the file, fileSize - 2 * width * height, as the new text of EditHeader.
std::string headerFromSizeText(std::string_view editFileSize, std::string_view editRawSizeX,
                               std::string_view editRawSizeY);

// "Reset": the new BaseWidth, the value of EditrawSizeX.
std::int32_t resetBaseWidth(std::string_view editRawSizeX);

}  // namespace kelo
