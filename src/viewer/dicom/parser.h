#pragma once

#include "viewer/dicom/dictionary.h"
#include "viewer/dicom/element_reader.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::dicom {

// How the walk ended. Every early stop has its own outcome, so a caller (and
// a test) can tell exactly where a damaged file broke off.
enum class ParseOutcome {
    PixelData,          // reached (7FE0,0010); pixelOffset is set
    NotDicom,           // no group 0008/0002/0010 at byte 0 and no "DICM" at bytes 2..257
    NoPixelData,        // the data ended cleanly between two elements
    TruncatedTag,       // the data ended inside a group or element number
    TruncatedVr,        // ... inside the two VR characters
    TruncatedLength,    // ... inside a length field (or the reserved field before it)
    TruncatedValue,     // a value is longer than the bytes left
    TruncatedSequence,  // an undefined-length value has no closing delimiter
    ConversionError,    // a picked-up number did not convert; `error` holds the message
};

const char* outcomeName(ParseOutcome outcome);

// Cells of columns 0..6 of one tag-grid row: "No", "Grou", "Elem", "VR",
// "LengVR", "Data", "Name".
using GridRow = std::array<std::string, 7>;

// The main window's state that the parse reads.
struct ParseContext {
    // EditPixelSpacing as it stands before the parse (the load roads empty it).
    std::string pixelSpacingText;
};

// Everything one parse produces. Texts are UTF-8; a value's bytes become one
// character each (code 0..255), as the grid shows them. An unset optional
// means the walk did not touch that box or variable.
struct ParseResult {
    ParseOutcome outcome = ParseOutcome::NotDicom;
    std::string error;  // toolkit conversion message for ConversionError

    // Grid rows 1..n. A row cut short by the end of the data keeps the cells
    // written before the cut; cells the walk never writes hold " ".
    std::vector<GridRow> rows;

    TransferSyntax transferSyntax = TransferSyntax::None;
    // The transfer syntax display text as last shown in Edit1.
    std::optional<std::string> transferSyntaxText;
    bool compressed = false;
    std::int32_t bigEndianFlag = 0;  // BigEndianFlag as the walk leaves it

    // Offset of the first pixel byte (EditHeader); unset means "not found"
    // (EditHeader " ": the display takes the last width x height x 2 bytes).
    std::optional<std::int64_t> pixelOffset;

    // Memo1's text as last set: the summary lines, each ending in CR LF.
    std::optional<std::string> memoText;

    // Boxes and variables filled from picked-up elements.
    std::optional<std::string> widthText;   // EditrawSizeX <- Columns (0028,0011)
    std::optional<std::string> heightText;  // EditrawSizeY <- Rows (0028,0010)
    std::optional<std::string> photometric;  // as stored, padding included
    std::optional<std::string> pixelSpacingText;  // EditPixelSpacing and Editdx
    std::optional<double> pixelPitch;             // PixelPitch (mm)
    std::optional<std::string> fovText;  // FovText; EditFOV of the main, MTF (PSF) and NPS 1D windows
    std::optional<std::string> windowLevelText;  // EditULVL2 <- Window Center
    std::optional<std::string> windowWidthText;  // EditLLVL <- Window Width
    std::optional<std::string> bitsAllocatedText;  // EditBitAllo
    std::optional<std::string> bitsStoredText;     // EditBitStore
    std::optional<std::string> highBitText;        // EditBitHigh
    std::optional<std::string> rescaleInterceptText;  // EditRInterupt
    std::optional<std::string> rescaleSlopeText;      // EditRSlope
    std::optional<std::string> rescaleTypeText;       // EditRType
    std::optional<std::string> convolutionKernel;     // Label10 caption

    // The transfer syntax UID as stored (trailing NUL removed), or empty.
    std::string transferSyntaxUid;
    // The rest of the image pixel module, which no box shows but decoding
    // needs: Samples per Pixel, Pixel Representation, Planar Configuration
    // (as numbers) and Number of Frames (as stored).
    std::optional<std::string> samplesPerPixelText;
    std::optional<std::string> pixelRepresentationText;
    std::optional<std::string> planarConfigurationText;
    std::optional<std::string> numberOfFramesText;

    // A deflated file is walked inflated: its meta group followed by the
    // inflated data set. Rows, boxes and pixelOffset are those of these
    // bytes; inflateError tells when the stream broke off (the walk then
    // covers what inflated before the damage).
    std::optional<std::vector<std::uint8_t>> inflated;
    std::string inflateError;

    // Finishing steps (none of them run after a ConversionError):
    // "Swap" after the walk: unset when the walk never started (not DICOM),
    // else checked for explicit VR big endian and unchecked otherwise.
    std::optional<bool> swapChecked;
    bool askPixelSize = false;          // ask kPixelSizePrompt (empty title, empty default)
    bool showCompressedMessage = false;  // show kCompressedMessage
};

inline constexpr const char* kPixelSizePrompt = "Pixelsize(mm)?不要な場合はEnterで";
inline constexpr const char* kCompressedMessage = "圧縮ファイルのためKE-LOでは表示できません";
inline constexpr const char* kUndefinedLengthText = "未定義長さ";

// Walks the data elements of a DICOM file in one forward pass; a deflated
// data set is inflated first and its elements walked the same way. Never
// reads outside `data` and never throws for any input.
ParseResult parseDicom(std::span<const std::uint8_t> data, const Dictionary& dictionary,
                       const ParseContext& context = {});

// What the answer to the pixel-size question sets. The window first writes
// the (non-empty) answer into EditPixelSpacing and Editdx, then applies these
// fields in order; a field after a failed conversion stays unset.
struct PixelSizeAnswer {
    std::optional<double> pitch;  // PixelPitch and SamplingPitch
    std::optional<std::int32_t> baseWidth;
    std::optional<std::int32_t> baseHeight;
    std::optional<std::string> fovText;  // EditFOV of the three windows, only when it was empty
    std::string error;                   // toolkit conversion message, or empty
};

// An empty answer changes nothing (all fields unset). `widthText`,
// `heightText` and `fovText` are EditrawSizeX, EditrawSizeY and EditFOV after
// the parse result has been applied.
PixelSizeAnswer answerPixelSize(std::string_view answer, std::string_view widthText,
                                std::string_view heightText, std::string_view fovText);

// The rows as `kelo dump` prints them: cells joined by TAB, each row ended by
// CR LF. Control characters inside a cell (code below 32, and 127 to 159)
// print as a space so that binary values cannot break the lines or cells.
std::string formatGridRows(const std::vector<GridRow>& rows);

}  // namespace kelo::dicom
