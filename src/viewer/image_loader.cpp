/*
 * Runs the loading of a file as a step machine that pauses whenever the user must be asked or told
 * something. LoadRoadRun holds the file's bytes until start moves them into the store. The caller
 * calls next(), shows any returned question, passes the reply to answer(), and calls next() again
 * until it returns nothing. start clears the boxes and, on the DICOM road, parses the file:
 * applyParse copies the parse into boxes and store, and preparePixels may replace the store's
 * stream with decoded words. takeSize later fixes the matrix, header and view centre. The free
 * functions copy boxes into the inputs of the auto window and the display, then write their
 * results back.
 */
#include "viewer/image_loader.h"

#include "util/error.h"
#include "viewer/dicom/pixel_data.h"
#include "util/numbers.h"

#include <algorithm>
#include <utility>

namespace kelo {

namespace {

// Both roads treat every pixel as two bytes, for the size proposal, the size answer and the header
// offset.
constexpr std::int32_t kBytesPerPixel = 2;
constexpr std::size_t kPreparedGridRows = 256;

// A numbered placeholder row: its number and six single-space cells.
dicom::GridRow preparedRow(std::size_t number) {
    const std::string blank(1, ' ');
    return dicom::GridRow{std::to_string(number), blank, blank, blank, blank, blank, blank};
}

// A message without an input box: only the id and text are set, whereas ask in next also sets
// input and a default.
LoadQuestion tell(LoadQuestionId id, std::string text) {
    LoadQuestion q;
    q.id = id;
    q.text = std::move(text);
    return q;
}

// The answer to the parser's pixel-size question: the answer goes into
// EditPixelSpacing and Editdx, then pitch, base size and (when none was
// given) the field of view follow from it.
void applyParsePixelSize(const std::string& answer, ViewerBoxes& b, ImageStore& s) {
    // An empty answer leaves every box and store value as it was.
    if (answer.empty()) return;
    b.editPixelSpacing = answer;
    b.measurement.mtfEditdx = answer;
    const dicom::PixelSizeAnswer a = dicom::answerPixelSize(answer, b.editRawSizeX, b.editRawSizeY, b.editFOV);
    if (a.pitch) {
        s.pixelPitch = *a.pitch;
        s.samplingPitch = *a.pitch;
    }
    if (a.baseWidth) s.baseWidth = *a.baseWidth;
    if (a.baseHeight) s.baseHeight = *a.baseHeight;
    if (a.fovText) {
        b.editFOV = *a.fovText;
        b.measurement.mtfEditFOV = *a.fovText;
        b.measurement.npsEditFOV = *a.fovText;
    }
    // The error is thrown only after the values that could be derived have been written, so a
    // partly usable answer still sets them.
    if (!a.error.empty()) throw UserError(a.error);
}

}  // namespace

// Splits at the last '/' or '\': "C:\a\b.dcm" gives "b.dcm", and a path with no separator is
// returned whole.
std::string fileNameOf(std::string_view path) {
    const auto p = path.find_last_of("/\\");
    return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

LoadRoadRun::LoadRoadRun(LoadRoad road, LoadMode mode, std::string path, std::vector<std::uint8_t> bytes,
                         const dicom::Dictionary& dictionary)
    : road_(road), mode_(mode), path_(std::move(path)), bytes_(std::move(bytes)), dictionary_(dictionary) {}

// Stored until the step after the question calls takeAnswer.
void LoadRoadRun::answer(std::string text) {
    answer_ = std::move(text);
}

std::string LoadRoadRun::takeAnswer() {
    asked_ = false;
    // With no reply, the default offered with the question is used. Both are cleared, so each
    // reply is consumed once.
    std::string a = answer_ ? std::move(*answer_) : std::move(pendingDefault_);
    answer_.reset();
    pendingDefault_.clear();
    return a;
}

std::optional<LoadQuestion> LoadRoadRun::next(ViewerBoxes& b, ImageStore& s, ViewState& v) {
    // Records the default and sets asked_, so the step after the question knows whether a reply is
    // due.
    const auto ask = [this](LoadQuestionId id, std::string prompt, std::string defaultText) {
        LoadQuestion q;
        q.id = id;
        q.input = true;
        q.text = std::move(prompt);
        q.defaultText = defaultText;
        answer_.reset();
        pendingDefault_ = std::move(defaultText);
        asked_ = true;
        return q;
    };
    try {
        // Steps that need nothing from the user run on in this loop. Each case sets step_ before
        // returning, so the next call resumes after the question just shown.
        for (;;) {
            switch (step_) {
                case Step::Start:
                    start(b, s);
                    step_ = Step::ParsePixelSize;
                    // parse_ stays empty on the raw road, so only a DICOM parse can ask for a
                    // pixel size.
                    if (parse_ && parse_->askPixelSize)
                        return ask(LoadQuestionId::ParsePixelSize, dicom::kPixelSizePrompt, "");
                    break;
                case Step::ParsePixelSize:
                    // asked_ is false when no question was shown, and the step is then skipped.
                    if (asked_) applyParsePixelSize(takeAnswer(), b, s);
                    step_ = Step::Compressed;
                    if (!decodeMessage_.empty()) return tell(LoadQuestionId::Compressed, decodeMessage_);
                    break;
                case Step::Compressed:
                    step_ = Step::Preset;
                    if (auto m = presetMessage(fileSize_, road_)) return tell(LoadQuestionId::PresetMessage, *m);
                    break;
                case Step::Preset:
                    if (auto p = presetPitch(fileSize_, road_)) b.editPixelSpacing = *p;
                    step_ = Step::LargeFile;
                    if (road_ == LoadRoad::Drop && fileSize_ > kLargeDropFileSize)
                        return tell(LoadQuestionId::LargeFile, kLargeDropFileMessage);
                    break;
                case Step::LargeFile:
                    step_ = Step::MatrixSize;
                    // The matrix size is always asked, with proposal_ as the default, on both
                    // roads.
                    return ask(LoadQuestionId::MatrixSize, kMatrixSizePrompt, proposal_);
                case Step::MatrixSize:
                    step_ = Step::Size;
                    // takeSize returns a question only for a negative header.
                    if (auto q = takeSize(b, s, v)) return q;
                    break;
                case Step::Size:
                    step_ = Step::DropPixelSize;
                    // The drop road asks for a pixel size only when neither the parse nor a preset
                    // filled the box.
                    if (road_ == LoadRoad::Drop && b.editPixelSpacing.empty())
                        return ask(LoadQuestionId::DropPixelSize, kDropPixelSizePrompt, s.pixelSpacingText);
                    break;
                case Step::DropPixelSize:
                    if (road_ == LoadRoad::Drop) {
                        if (asked_) {
                            std::string a = takeAnswer();
                            s.pixelSpacingText = a;
                            b.editPixelSpacing = std::move(a);
                        }
                        b.image2Visible = false;
                        b.image0Visible = false;
                    }
                    step_ = Step::Done;
                    break;
                case Step::Done:
                    return std::nullopt;
            }
        }
    } catch (...) {
        // Any exception ends the run, so a later call to next returns nothing instead of repeating
        // a half-done step. The exception is rethrown to the caller.
        step_ = Step::Done;
        throw;
    }
}

void LoadRoadRun::start(ViewerBoxes& b, ImageStore& s) {
    const bool drop = road_ == LoadRoad::Drop;
    s.bytesPerPixel = kBytesPerPixel;
    if (drop) {
        b.label10.clear();
        s.bigEndianFlag = 0;
    }
    s.filePath = path_;
    b.editPathFileName = path_;
    b.editFileName = fileNameOf(path_);
    // The bytes move into the store, and bytes_ is reset so that the run no longer holds a copy.
    s.fileStream = std::move(bytes_);
    bytes_ = {};
    // Emptied here; only preparePixels refills it, when it replaces the stream.
    s.sourceBytes = {};
    s.decoder.clear();
    s.measurementRefusal.clear();
    // Taken before preparePixels can replace fileStream, so the size box, the presets and the size
    // proposal all see the file as read.
    fileSize_ = s.fileStream.size();
    if (drop) {
        b.edit1.clear();
        b.invert = false;
    }
    b.editFileSize = std::to_string(fileSize_);
    if (drop) b.gridBlanked = true;

    b.editBitAllo.clear();
    b.editBitStore.clear();
    b.editBitHigh.clear();
    b.editRType.clear();
    b.editPixelSpacing.clear();
    b.editFOV.clear();
    b.editRInterupt = std::string("0");
    b.editRSlope = std::string("1");
    s.pixelSpacingText.clear();

    if (mode_ == LoadMode::Dicom) {
        dicom::ParseContext context;
        context.pixelSpacingText = b.editPixelSpacing;
        parse_ = dicom::parseDicom(s.fileStream, dictionary_, context);
        applyParse(b, s);
        preparePixels(b, s);
        // The proposal repeats the width and height the parse wrote into the boxes.
        proposal_ = b.editRawSizeX + " " + b.editRawSizeY;
    } else {
        if (drop) b.swap = false;
        // The raw road proposes a size from the file size alone.
        proposal_ = rawSizeProposal(fileSize_, kBytesPerPixel);
    }
}

void LoadRoadRun::applyParse(ViewerBoxes& b, ImageStore& s) {
    const dicom::ParseResult& p = *parse_;

    // The grid shows the rows walked. The walk starts on 256 prepared rows
    // (number and blanks) and ends by cutting the grid to the rows used; a
    // walk aborted by a conversion error never gets to the cut. A file that
    // is not DICOM keeps one prepared row, since the grid always holds one.
    std::vector<dicom::GridRow> rows = p.rows;
    // After a conversion error, the grid keeps at least 256 rows; otherwise it keeps at least 1.
    // For example, an error after 40 rows shows those 40 plus placeholders numbered 41 to 256.
    const std::size_t shown =
        p.outcome == dicom::ParseOutcome::ConversionError ? std::max(rows.size(), kPreparedGridRows)
                                                          : std::max<std::size_t>(rows.size(), 1);
    while (rows.size() < shown) rows.push_back(preparedRow(rows.size() + 1));
    b.gridRows = std::move(rows);

    // A single space marks pixel data that was not found, and takeSize tests for exactly this
    // text.
    b.editHeader = p.pixelOffset ? std::to_string(*p.pixelOffset) : std::string(" ");
    if (p.transferSyntaxText) b.edit1 = *p.transferSyntaxText;
    if (p.memoText) b.memo1 = *p.memoText;
    if (p.widthText) b.editRawSizeX = *p.widthText;
    if (p.heightText) b.editRawSizeY = *p.heightText;
    if (p.photometric) s.photometric = *p.photometric;
    if (p.pixelSpacingText) {
        b.editPixelSpacing = *p.pixelSpacingText;
        b.measurement.mtfEditdx = *p.pixelSpacingText;
    }
    if (p.pixelPitch) s.pixelPitch = *p.pixelPitch;
    if (p.fovText) {
        s.fovText = *p.fovText;
        b.editFOV = *p.fovText;
        b.measurement.mtfEditFOV = *p.fovText;
        b.measurement.npsEditFOV = *p.fovText;
    }
    if (p.windowLevelText) b.editULVL2 = *p.windowLevelText;
    if (p.windowWidthText) b.editLLVL = *p.windowWidthText;
    if (p.bitsAllocatedText) b.editBitAllo = *p.bitsAllocatedText;
    if (p.bitsStoredText) b.editBitStore = *p.bitsStoredText;
    if (p.highBitText) b.editBitHigh = *p.highBitText;
    if (p.rescaleInterceptText) b.editRInterupt = *p.rescaleInterceptText;
    if (p.rescaleSlopeText) b.editRSlope = *p.rescaleSlopeText;
    if (p.rescaleTypeText) b.editRType = *p.rescaleTypeText;
    if (p.convolutionKernel) b.label10 = *p.convolutionKernel;
    // A file that is not DICOM keeps the earlier flag, which the drop road has already set to 0 in
    // start.
    if (p.outcome != dicom::ParseOutcome::NotDicom) s.bigEndianFlag = p.bigEndianFlag;
    if (p.swapChecked) b.swap = *p.swapChecked;

    // Thrown after the boxes are filled, so the grid and values up to the error stay visible.
    // next's catch then ends the run.
    if (p.outcome == dicom::ParseOutcome::ConversionError) throw UserError(p.error);
}

// The decoded words become the store's pixels: fileStream then holds an
// uncompressed file with them (the file's own bytes stay in sourceBytes),
// and the header box says where they start in it. The grid, the transfer
// syntax text and the compressed flag stay as the file says. A failed
// decode leaves fileStream ending where the pixels would start, so the
// display and the measurements find no pixels rather than noise.
void LoadRoadRun::preparePixels(ViewerBoxes& b, ImageStore& s) {
    const dicom::ParseResult& p = *parse_;
    // A deflated file was parsed from its inflated bytes, so the pixels must be prepared from
    // those bytes too.
    const std::span<const std::uint8_t> walked =
        p.inflated ? std::span<const std::uint8_t>(*p.inflated) : std::span<const std::uint8_t>(s.fileStream);
    dicom::PreparedPixels prepared = dicom::preparePixels(walked, p, dictionary_, dicom::defaultPixelCodec());
    // The inflated bytes of a deflated file are no longer needed once the
    // store has its own stream; a large file would otherwise be held twice.
    parse_->inflated.reset();
    decodeMessage_ = prepared.message;
    // Stored pixels keep fileStream and the header from the parse as they are.
    if (prepared.kind == dicom::PreparedPixels::Kind::AsStored) return;
    decoding_ = prepared.kind == dicom::PreparedPixels::Kind::Decoded ? Decoding::Decoded : Decoding::Failed;
    // The file's own bytes move to sourceBytes before the stream is replaced, so nothing is lost
    // by the swap.
    s.sourceBytes = std::move(s.fileStream);
    s.fileStream = std::move(prepared.stream);
    // A failed decode leaves the decoder name empty.
    if (decoding_ == Decoding::Decoded) s.decoder = prepared.decoder;
    if (prepared.colour) s.measurementRefusal = kColourRefusal;
    // The header now points into the new stream, not into the file.
    b.editHeader = std::to_string(prepared.headerSize);
}

std::optional<LoadQuestion> LoadRoadRun::takeSize(ViewerBoxes& b, ImageStore& s, ViewState& v) {
    const MatrixSize size = parseSizeAnswer(takeAnswer(), fileSize_, kBytesPerPixel);
    b.editRawSizeX = std::to_string(size.width);
    b.editRawSizeY = std::to_string(size.height);
    s.matrixWidth = size.width;
    s.matrixHeight = size.height;
    // The width nudge works relative to the size of the last load.
    s.baseWidth = size.width;
    s.baseHeight = size.height;

    // The raw road puts the matrix at the end of the file. A DICOM file
    // whose pixel data was not found (" ") gets the same header the display
    // would give it, so that the auto window, which reads the header box
    // before any redraw, can run.
    std::optional<LoadQuestion> question;
    // The header is recomputed on the raw road, when no pixel data was found, or when the offset
    // equals the file size, which leaves no pixels after it.
    if (mode_ == LoadMode::Raw || b.editHeader == " " || b.editHeader == b.editFileSize) {
        const std::int64_t header = rawHeaderOffset(fileSize_, size, kBytesPerPixel);
        b.editHeader = std::to_string(header);
        // A negative header means the matrix needs more bytes than the file holds. The message is
        // returned, and the rest of this step still runs.
        if (header < 0) question = tell(LoadQuestionId::NegativeHeader, negativeHeaderMessage(header));
    }

    const std::string roiDefault = "256";
    b.editRoiPosX = b.editRoiPosY = b.editRoiSizeX = b.editRoiSizeY = roiDefault;
    // Integer halves: width 2048 gives 1024, and width 5 gives 2.
    v.centerX = size.width / 2;
    v.centerY = size.height / 2;
    b.editRawPosX = std::to_string(v.centerX);
    b.editRawPosY = std::to_string(v.centerY);
    v.roiCenterX = v.centerX;
    v.roiCenterY = v.centerY;
    b.editMF = std::string("1");
    b.image0Visible = false;
    return question;
}

void prepareLoadButton(ViewerBoxes& boxes) {
    // Used by the load button, mirroring what start does on the drop road only.
    boxes.gridBlanked = true;
    boxes.label10.clear();
}

void finishDropRoad(ViewerBoxes& b, ImageStore& s) {
    s.pixelSpacingText = b.editPixelSpacing;
    const double pitch = parseFloat(b.editPixelSpacing);
    s.pixelPitch = pitch;
    s.samplingPitch = pitch;
    s.baseWidth = s.matrixWidth;
    s.baseHeight = s.matrixHeight;
    // The field of view is width times pitch: 2048 at 0.139 gives 284.672.
    s.fieldOfView = static_cast<long double>(s.baseWidth) * s.samplingPitch;
    const std::string fov = formatFloat(s.fieldOfView);
    b.editFOV = fov;
    b.measurement.mtfEditFOV = fov;
    b.measurement.npsEditFOV = fov;
}

AutoWindowInputs autoWindowInputs(const ViewerBoxes& b, const ImageStore& s) {
    AutoWindowInputs in;
    in.editHeader = b.editHeader;
    in.editRInterupt = b.editRInterupt;
    in.editRSlope = b.editRSlope;
    // A sign flag of 1 selects signed words; any other value reads them as unsigned.
    in.decoding = PixelDecoding{b.swap, s.signFlag == 1};
    in.resOn = b.resOn;
    return in;
}

DisplayInputs displayInputs(const ViewerBoxes& b, const ImageStore& s) {
    DisplayInputs in;
    in.editHeader = b.editHeader;
    in.editFileSize = b.editFileSize;
    in.editLLVL = b.editLLVL;
    in.editULVL2 = b.editULVL2;
    in.editRawSizeX = b.editRawSizeX;
    in.editRawSizeY = b.editRawSizeY;
    in.editRawPosX = b.editRawPosX;
    in.editRawPosY = b.editRawPosY;
    in.editMF = b.editMF;
    in.editRInterupt = b.editRInterupt;
    in.editRSlope = b.editRSlope;
    in.decoding = PixelDecoding{b.swap, s.signFlag == 1};
    in.resOn = b.resOn;
    in.invert = b.invert;
    return in;
}

void applyAutoWindow(const AutoWindowResult& r, ViewerBoxes& b) {
    b.editLLVL = r.editLLVL;
    b.editULVL2 = r.editULVL2;
}

void applyDisplayWrites(const DisplayWrites& w, ViewerBoxes& b) {
    // Only the boxes the display chose to write change; the others keep their text.
    if (w.editHeader) b.editHeader = *w.editHeader;
    if (w.editLLVL) b.editLLVL = *w.editLLVL;
    if (w.editRawPosX) b.editRawPosX = *w.editRawPosX;
    if (w.editRawPosY) b.editRawPosY = *w.editRawPosY;
    if (w.editMF2) b.editMF2 = *w.editMF2;
}

}  // namespace kelo
