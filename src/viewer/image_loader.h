#pragma once

// The two roads by which a file enters the viewer (the "Load" button and a
// file dropped on the main window), as steps over the main window's box
// texts, so that the window and the command line run the very same road.
//
// A road asks the user a few things on its way (pixel size, matrix size) and
// shows a few messages. LoadRoadRun hands them out one at a time: the caller
// writes the boxes back, asks or shows the question, passes the answer in,
// and calls next() again. What a step wrote stays written when a later step
// throws, as it does in the window.

#include "viewer/dicom/dictionary.h"
#include "viewer/dicom/parser.h"
#include "viewer/image_store.h"
#include "viewer/raw_presets.h"
#include "viewer/render.h"
#include "viewer/view_state.h"
#include "viewer/window_level.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelo {

// RadioGroupMode: item 0 "16bit(raw)", item 1 "DICOM".
enum class LoadMode { Raw, Dicom };

// The boxes of the MTF (PSF) and NPS 1D windows that a load fills: the
// pixel pitch (Editdx of the MTF (PSF) window) and the field of view
// (EditFOV of both).
struct MeasurementBoxes {
    std::string mtfEditdx;
    std::string mtfEditFOV;
    std::string npsEditFOV;
};

// The main window's boxes and check boxes that loading, the display and the
// window/level controls read and write, as texts. Defaults are the start-up
// state of the window.
struct ViewerBoxes {
    std::string editPathFileName = "FileName";
    std::string editFileName;
    std::string edit1;  // transfer syntax
    std::string editFileSize = "0";
    std::string editHeader = "0";
    std::string editRawSizeX = "0";
    std::string editRawSizeY = "0";
    std::string editBitAllo;
    std::string editBitStore;
    std::string editBitHigh;
    std::string editRInterupt = "0";
    std::string editRSlope = "1";
    std::string editRType;
    std::string editPixelSpacing = "0";
    std::string editFOV = "0";
    std::string editLLVL = "600";   // window width
    std::string editULVL2 = "600";  // window level
    std::string editRawPosX = "0";
    std::string editRawPosY = "0";
    std::string editRoiPosX = "256";
    std::string editRoiPosY = "256";
    std::string editRoiSizeX = "256";
    std::string editRoiSizeY = "256";
    std::string editMF = "1";
    std::string editMF2 = "100";
    std::string label10 = ">";
    bool swap = false;    // "Swap"
    bool sign = false;    // "Sign"
    bool invert = false;  // "Invert"
    bool resOn = false;   // "Res.On"
    bool image0Visible = true;  // start-up picture
    bool image2Visible = true;  // line overlay
    MeasurementBoxes measurement;

    // Written, never read back: the window applies these when it writes the
    // boxes and then clears them.
    std::optional<std::string> memo1;  // the summary lines, CR LF line ends
    bool gridBlanked = false;          // columns 1..6 of grid rows 1..256 set to " "
    // Grid rows from row 1 on; the grid then holds exactly these data rows.
    std::optional<std::vector<dicom::GridRow>> gridRows;
};

// Which question or message a road step hands out.
enum class LoadQuestionId {
    ParsePixelSize,  // input: the parser found no pixel spacing (empty default)
    Compressed,      // message: what decoding the pixel data tells (why no image, first frame, luminance)
    PresetMessage,   // message: the detector named by the file size
    LargeFile,       // message (drop road): files above 50 000 000 bytes
    MatrixSize,      // input "Matrix Size", the proposed "W H" as default
    NegativeHeader,  // message: the size needs more bytes than the file holds
    DropPixelSize,   // input (drop road): no pixel pitch known
};

struct LoadQuestion {
    LoadQuestionId id = LoadQuestionId::PresetMessage;
    bool input = false;       // an input box (empty caption) rather than a message box
    std::string text;         // the message, or the input box's prompt
    std::string defaultText;  // what cancel returns (input boxes only)
};

inline constexpr const char* kMatrixSizePrompt = "Matrix Size";
inline constexpr const char* kDropPixelSizePrompt = "Pixelsize(mm)?不明な場合は1の入力を";
inline constexpr const char* kColourRefusal =
    "The image is in colour and is shown as its luminance; measurements need a grey image.";

// The name part of a path: after the last '/' or '\'.
std::string fileNameOf(std::string_view path);

// One run of a road, from the file's bytes to the moment the display takes
// over (the auto window and the redraw, which the caller runs with its own
// controls). The file has already been read: a file that cannot be opened
// stops the road before anything changes.
class LoadRoadRun {
public:
    LoadRoadRun(LoadRoad road, LoadMode mode, std::string path, std::vector<std::uint8_t> bytes,
                const dicom::Dictionary& dictionary);

    // Runs the steps up to the next question, writing boxes, store and view
    // as it goes; nothing once the road's headless part is done. Throws
    // UserError for a text that does not convert (a size answer, a number in
    // the DICOM header); the run is over then and what it wrote stays.
    std::optional<LoadQuestion> next(ViewerBoxes& boxes, ImageStore& store, ViewState& view);

    // The answer to the input box just handed out. Without a call the input
    // box counts as cancelled (its default).
    void answer(std::string text);

    // The parse of a DICOM road (after next() has started the road); its
    // inflated bytes are dropped once the store holds the pixels.
    const std::optional<dicom::ParseResult>& parse() const { return parse_; }
    // Whether the pixel data had to be decoded, and whether that worked.
    enum class Decoding { None, Decoded, Failed };
    Decoding decoding() const { return decoding_; }

private:
    // Where the next call resumes: each step first finishes what the
    // question it follows asked for, then runs on to its own question.
    enum class Step { Start, ParsePixelSize, Compressed, Preset, LargeFile, MatrixSize, Size, DropPixelSize, Done };

    void start(ViewerBoxes& b, ImageStore& s);
    void applyParse(ViewerBoxes& b, ImageStore& s);
    void preparePixels(ViewerBoxes& b, ImageStore& s);
    std::optional<LoadQuestion> takeSize(ViewerBoxes& b, ImageStore& s, ViewState& v);
    std::string takeAnswer();

    LoadRoad road_;
    LoadMode mode_;
    std::string path_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t fileSize_ = 0;
    const dicom::Dictionary& dictionary_;
    Step step_ = Step::Start;
    std::optional<dicom::ParseResult> parse_;
    Decoding decoding_ = Decoding::None;
    std::string decodeMessage_;
    std::string proposal_;
    std::optional<std::string> answer_;
    std::string pendingDefault_;
    bool asked_ = false;  // the last step handed out an input box
};

// The "Load" button's first step, before its file dialog (so a cancelled
// dialog leaves it done): blanks the tag grid and empties Label10.
void prepareLoadButton(ViewerBoxes& boxes);

// The drop road's last steps, after the auto window: the pixel pitch from
// EditPixelSpacing (UserError when it is not a number), the base size and
// the field of view, written into the main, MTF (PSF) and NPS 1D windows.
void finishDropRoad(ViewerBoxes& boxes, ImageStore& store);

// What "AutoW" and a redraw read, from the boxes and the sign flag.
AutoWindowInputs autoWindowInputs(const ViewerBoxes& boxes, const ImageStore& store);
DisplayInputs displayInputs(const ViewerBoxes& boxes, const ImageStore& store);

// Their results written into the boxes.
void applyAutoWindow(const AutoWindowResult& result, ViewerBoxes& boxes);
void applyDisplayWrites(const DisplayWrites& writes, ViewerBoxes& boxes);

}  // namespace kelo
