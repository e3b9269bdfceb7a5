/*
 * Drives the image loading roads end to end and checks what they leave behind in the viewer boxes,
 * the image store and the view state. `Road` steps a `LoadRoadRun` through its questions, answers
 * the input ones from a map, records every question in order and keeps the parse result, even when
 * the run throws. `DicomBytes` builds small explicit VR little endian files, and `fixture` reads
 * prepared files from the test data directory. The tests cover the raw preset table, the drop
 * road's finishing step, DICOM fixtures (compressed, undecodable, colour, multi-frame, malformed
 * or non-DICOM), a display after a negative header, and file-name extraction.
 */
#include "util/error.h"
#include "viewer/dicom/dictionary.h"
#include "viewer/dicom/parser.h"
#include "viewer/image_loader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace kelo {
namespace {

// A function-local static is built on first use and shared by every run. `LoadRoadRun` takes the
// dictionary by reference, and static storage keeps it alive for as long as any run needs it.
const dicom::Dictionary& dictionary() {
    static const dicom::Dictionary d;
    return d;
}

// Reads the whole file under `KELO_TEST_DATA_DIR/dicom/` as bytes. A missing or empty file gives
// an empty vector and a failed expectation naming the file, but the test still goes on with those
// empty bytes.
std::vector<std::uint8_t> fixture(const std::string& name) {
    std::ifstream in(std::string(KELO_TEST_DATA_DIR) + "/dicom/" + name, std::ios::binary);
    // The extra parentheses around the first iterator stop the declaration from being parsed as a
    // function declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_FALSE(bytes.empty()) << name;
    return bytes;
}

// A small explicit VR little endian file, built element by element.
class DicomBytes {
public:
    // Writes a 128-byte zero preamble, then "DICM", then the transfer syntax element. The
    // 19-character UID plus a NUL makes 20 bytes, an even length, so `element()` adds no padding
    // space.
    DicomBytes() {
        bytes_.assign(128, 0);
        for (char c : std::string("DICM")) bytes_.push_back(static_cast<std::uint8_t>(c));
        element(0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2.1") + '\0');
    }
    // Writes the tag as two little endian words, then the two VR characters, then the length, then
    // the value. Odd values get a trailing space first, so "abc" is stored as "abc " with length
    // 4.
    DicomBytes& element(std::uint16_t g, std::uint16_t e, const char* vr, std::string value) {
        if (value.size() % 2) value += ' ';
        word(g);
        word(e);
        bytes_.push_back(static_cast<std::uint8_t>(vr[0]));
        bytes_.push_back(static_cast<std::uint8_t>(vr[1]));
        const std::string v(vr);
        // OW and OB take two reserved zero bytes and a 32-bit length, written low word then high
        // word. Every other VR takes a single 16-bit length.
        if (v == "OW" || v == "OB") {
            word(0);
            word(static_cast<std::uint16_t>(value.size()));
            word(static_cast<std::uint16_t>(value.size() >> 16));
        } else {
            word(static_cast<std::uint16_t>(value.size()));
        }
        bytes_.insert(bytes_.end(), value.begin(), value.end());
        return *this;
    }
    // Stores the value as two little endian bytes. For example, 4 becomes 0x04 0x00 with length 2.
    DicomBytes& us(std::uint16_t g, std::uint16_t e, std::uint16_t v) {
        return element(g, e, "US", std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)});
    }
    // Rows x columns of 16-bit words, value = 100 * row + column.
    DicomBytes& pixels(int rows, int columns) {
        // Rows (0028,0010) and Columns (0028,0011) come before the pixel data (7FE0,0010), which
        // is written as OW of 2·rows·columns bytes. That length is always even, so no padding is
        // added.
        us(0x0028, 0x0010, static_cast<std::uint16_t>(rows));
        us(0x0028, 0x0011, static_cast<std::uint16_t>(columns));
        std::string data;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x) {
                // Row 2, column 3 gives 203, stored as the bytes 0xCB 0x00.
                const int v = 100 * y + x;
                data += static_cast<char>(v & 0xFF);
                data += static_cast<char>(v >> 8);
            }
        return element(0x7FE0, 0x0010, "OW", data);
    }
    // Returns a copy, so the builder can go on adding elements afterwards.
    std::vector<std::uint8_t> bytes() const { return bytes_; }

private:
    // Writes the low byte first, as little endian.
    void word(std::uint16_t v) {
        bytes_.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    std::vector<std::uint8_t> bytes_;
};

// One road from start to the hand-over to the display, answering the input
// boxes from `answers` (a missing answer is a cancel) and recording every
// question in order.
struct Road {
    // The run mutates the boxes, store and view in place, and the tests then inspect them.
    ViewerBoxes boxes;
    ImageStore store;
    ViewState view;
    std::vector<LoadQuestion> questions;
    // Filled after the run, whether it ends normally or by an exception.
    std::optional<dicom::ParseResult> parse;

    void run(LoadRoad road, LoadMode mode, std::vector<std::uint8_t> bytes,
             const std::map<LoadQuestionId, std::string>& answers = {}, const std::string& path = "/data/img.raw") {
        // The path only feeds the file-name box. The default "/data/img.raw" gives "img.raw".
        LoadRoadRun r(road, mode, path, std::move(bytes), dictionary());
        try {
            // `next()` returns the next question, or nothing once the road is done. Each question
            // is recorded before it is answered.
            while (const auto q = r.next(boxes, store, view)) {
                questions.push_back(*q);
                // Only input questions are answered. Messages are just recorded, and an input
                // question with no entry in `answers` gets no `answer()` call at all.
                if (const auto a = answers.find(q->id); q->input && a != answers.end()) r.answer(a->second);
            }
        } catch (...) {
            parse = r.parse();
            EXPECT_FALSE(r.next(boxes, store, view)) << "a failed run hands out nothing more";
            throw;
        }
        parse = r.parse();
    }

    // Gives the question ids in asked order, for comparing against the expected sequences.
    std::vector<LoadQuestionId> ids() const {
        std::vector<LoadQuestionId> v;
        for (const auto& q : questions) v.push_back(q.id);
        return v;
    }
    // Returns the first question with that id, or null. The pointer points into `questions`, so it
    // is invalidated by a later `push_back`.
    const LoadQuestion* find(LoadQuestionId id) const {
        for (const auto& q : questions)
            if (q.id == id) return &q;
        return nullptr;
    }
};

using Id = LoadQuestionId;

// The raw road over the preset table: one row per case of interest.
struct RawCase {
    // Also used as the test name, once the lambda below has rewritten it.
    const char* desc;
    LoadRoad road;
    // The file is this many bytes, all 0x11.
    std::uint64_t fileSize;
    const char* sizeAnswer;  // nullptr: accept the proposal
    // The ids expected from the run, in asked order.
    std::vector<Id> questions;
    // The default text expected in the MatrixSize question, as "width height".
    const char* proposal;
    const char* message;  // nullptr: no preset message
    const char* pitch;    // EditPixelSpacing after the road
    // `width` and `height` are the expected size boxes. They are also read back with `stoi` to
    // check the store's matrix size.
    const char* width;
    const char* height;
    // Expected header box. It equals the file size minus 2·width·height, and can be negative.
    const char* header;
    // `centreX` and `centreY` are the expected view centre, half the matrix size rounded down (for
    // example 1220 × 1510 gives 610, 755).
    int centreX;
    int centreY;
};

class RawRoad : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawRoad, ProposalMessagePitchSizeHeaderAndCentre) {
    const RawCase& c = GetParam();
    Road r;
    // Both boxes start checked, so the test can see the drop road clear them while the Load road
    // leaves them alone.
    r.boxes.swap = true;  // the drop road unchecks it; Load leaves it
    r.boxes.invert = true;
    std::map<Id, std::string> answers;
    if (c.sizeAnswer) answers[Id::MatrixSize] = c.sizeAnswer;
    // Always supplied, so a drop case that asks for the pitch gets "0.1" (the last table row
    // expects that pitch).
    answers[Id::DropPixelSize] = "0.1";
    r.run(c.road, LoadMode::Raw, std::vector<std::uint8_t>(c.fileSize, 0x11), answers);

    EXPECT_EQ(r.ids(), c.questions);
    ASSERT_TRUE(r.find(Id::MatrixSize));
    EXPECT_EQ(r.find(Id::MatrixSize)->text, "Matrix Size");
    EXPECT_EQ(r.find(Id::MatrixSize)->defaultText, c.proposal);
    if (c.message) {
        ASSERT_TRUE(r.find(Id::PresetMessage));
        EXPECT_EQ(r.find(Id::PresetMessage)->text, c.message);
        EXPECT_FALSE(r.find(Id::PresetMessage)->input);
    }
    EXPECT_EQ(r.boxes.editPixelSpacing, c.pitch);
    EXPECT_EQ(r.boxes.editRawSizeX, c.width);
    EXPECT_EQ(r.boxes.editRawSizeY, c.height);
    EXPECT_EQ(r.boxes.editHeader, c.header);
    EXPECT_EQ(r.store.matrixWidth, std::stoi(c.width));
    EXPECT_EQ(r.store.matrixHeight, std::stoi(c.height));
    EXPECT_EQ(r.store.baseWidth, r.store.matrixWidth);
    EXPECT_EQ(r.view.centerX, c.centreX);
    EXPECT_EQ(r.view.centerY, c.centreY);
    EXPECT_EQ(r.boxes.editRawPosX, std::to_string(c.centreX));
    EXPECT_EQ(r.boxes.editRawPosY, std::to_string(c.centreY));
    EXPECT_EQ(r.view.roiCenterX, c.centreX);
    EXPECT_EQ(r.view.roiCenterY, c.centreY);
    // After a run, each ROI box holds "256".
    for (const auto* box : {&r.boxes.editRoiPosX, &r.boxes.editRoiPosY, &r.boxes.editRoiSizeX, &r.boxes.editRoiSizeY})
        EXPECT_EQ(*box, "256");
    EXPECT_EQ(r.boxes.editMF, "1");
    EXPECT_FALSE(r.boxes.image0Visible);
    EXPECT_EQ(r.boxes.editFileSize, std::to_string(c.fileSize));
    EXPECT_EQ(r.boxes.editFileName, "img.raw");
    EXPECT_EQ(r.store.fileStream.size(), c.fileSize);

    // The drop road clears `swap` and `invert`, blanks the grid and hides image 2. The Load road
    // does the opposite for each of these.
    const bool drop = c.road == LoadRoad::Drop;
    EXPECT_EQ(r.boxes.swap, !drop);
    EXPECT_EQ(r.boxes.invert, !drop);
    EXPECT_EQ(r.boxes.gridBlanked, drop);
    EXPECT_EQ(r.boxes.image2Visible, !drop);
}

// `kLoadPreset` is the question order when a preset matches the file size, and `kLoadPlain` the
// order when none does.
const std::vector<Id> kLoadPreset = {Id::PresetMessage, Id::MatrixSize};
const std::vector<Id> kLoadPlain = {Id::MatrixSize};

// The header values follow from the file size minus 2·w·h. For 2 000 000 bytes at 512×512, that is
// 2 000 000 − 524 288 = 1 475 712. For 5 875 200 bytes at 1536×1920, it is 5 875 200 − 5 898 240 =
// −23 040. The single answer "1000" gives 1 000 000 / (2·1000) = 500 rows and header 0.
INSTANTIATE_TEST_SUITE_P(
    Presets, RawRoad,
    ::testing::Values(
        RawCase{"Konica CR 6F by Load", LoadRoad::Load, 3684400, nullptr, kLoadPreset, "1220 1510",
                "Konica CR 6F 0.175mm ", "0.175", "1220", "1510", "0", 610, 755},
        RawCase{"Konica CR 6F dropped", LoadRoad::Drop, 3684400, nullptr, kLoadPreset, "1220 1510",
                "Konica CR 6F 0.175mm ", "0.175", "1220", "1510", "0", 610, 755},
        RawCase{"no preset: 512 guessed from 2 000 000 bytes", LoadRoad::Load, 2000000, nullptr, kLoadPlain,
                "512 512", nullptr, "", "512", "512", "1475712", 256, 256},
        RawCase{"8000 bytes: at least 32", LoadRoad::Load, 8000, nullptr, kLoadPlain, "32 32", nullptr, "", "32",
                "32", "5952", 16, 16},
        RawCase{"one number: square cut to the rows the file holds", LoadRoad::Load, 1000000, "1000", kLoadPlain,
                "512 512", nullptr, "", "1000", "500", "0", 500, 250},
        RawCase{"negative header from a preset", LoadRoad::Load, 5875200, nullptr,
                {Id::PresetMessage, Id::MatrixSize, Id::NegativeHeader}, "1536 1920",
                "FujiFPD CalneoU/MT/MB 4F 0.15mm ", "0.15", "1536", "1920", "-23040", 768, 960},
        RawCase{"the roads name the detector differently", LoadRoad::Drop, 9690840, nullptr, kLoadPreset,
                "1994 2430", "Konica FPD 17×14 0.0875mm ", "0.175", "1994", "2430", "0", 997, 1215},
        RawCase{"Load message and pitch without a size", LoadRoad::Load, 13876800, nullptr, kLoadPreset,
                "2048 2048", "Konica CR 6F 0.0875mm ", "0.0875", "2048", "2048", "5488192", 1024, 1024},
        RawCase{"drop pitch without a message", LoadRoad::Drop, 13876800, nullptr, kLoadPlain, "2048 2048",
                nullptr, "0.0875", "2048", "2048", "5488192", 1024, 1024},
        RawCase{"no Load entry for this size", LoadRoad::Load, 6905360, nullptr, kLoadPlain, "1652 2090", nullptr,
                "", "1652", "2090", "0", 826, 1045},
        RawCase{"dropped without a pitch: asked", LoadRoad::Drop, 6905360, nullptr,
                {Id::PresetMessage, Id::MatrixSize, Id::DropPixelSize}, "1652 2090", "Konica CR 大4つ 0.175mm ",
                "0.1", "1652", "2090", "0", 826, 1045}),
    [](const auto& info) {
        // Google Test parameter names may hold only letters, digits and underscores, so every
        // other character of `desc` becomes '_'.
        std::string name;
        for (const char* p = info.param.desc; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// 3 684 400 bytes is 1220×1510 words, which picks the 0.175 mm preset. The field of view is then
// 1220 × 0.175 = 213.5, written to all three windows.
TEST(DropRoad, FinishSetsPitchVariablesAndFieldOfViewInThreeWindows) {
    Road r;
    r.run(LoadRoad::Drop, LoadMode::Raw, std::vector<std::uint8_t>(3684400, 0));
    finishDropRoad(r.boxes, r.store);
    EXPECT_EQ(r.store.pixelSpacingText, "0.175");
    EXPECT_DOUBLE_EQ(r.store.pixelPitch, 0.175);
    EXPECT_DOUBLE_EQ(r.store.samplingPitch, 0.175);
    EXPECT_EQ(r.store.baseWidth, 1220);
    EXPECT_EQ(r.store.baseHeight, 1510);
    EXPECT_EQ(r.boxes.editFOV, "213.5");
    EXPECT_EQ(r.boxes.measurement.mtfEditFOV, "213.5");
    EXPECT_EQ(r.boxes.measurement.npsEditFOV, "213.5");

    // A pitch that is not a number stops there with the conversion message.
    r.boxes.editPixelSpacing = "0,2";
    try {
        finishDropRoad(r.boxes, r.store);
        FAIL() << "no error";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "'0,2' is not a valid floating point value");
    }
    // The pitch text is stored before it is converted, so the text changes while `pixelPitch`
    // keeps its previous value.
    EXPECT_EQ(r.store.pixelSpacingText, "0,2");
    EXPECT_DOUBLE_EQ(r.store.pixelPitch, 0.175);
}

// Only the drop road warns, and only above 50 000 000 bytes: 50 000 002 warns, while exactly 50
// 000 000 does not. The warning is a plain message, and the size question still follows.
TEST(DropRoad, LargeFileWarningComesBeforeTheSizeQuestionAndTheLoadGoesOn) {
    Road drop;
    drop.run(LoadRoad::Drop, LoadMode::Raw, std::vector<std::uint8_t>(50000002, 0));
    EXPECT_EQ(drop.ids(), (std::vector<Id>{Id::LargeFile, Id::MatrixSize, Id::DropPixelSize}));
    EXPECT_EQ(drop.questions[0].text, kLargeDropFileMessage);
    EXPECT_EQ(drop.boxes.editRawSizeX, "4096");

    Road atLimit;
    atLimit.run(LoadRoad::Drop, LoadMode::Raw, std::vector<std::uint8_t>(50000000, 0));
    EXPECT_FALSE(atLimit.find(Id::LargeFile));

    Road load;
    load.run(LoadRoad::Load, LoadMode::Raw, std::vector<std::uint8_t>(50000002, 0));
    EXPECT_FALSE(load.find(Id::LargeFile));
}

// Each unreadable answer throws only after the bytes and the file-size box are set. The size,
// header, magnification and visibility boxes keep their earlier values.
TEST(LoadRoad, BadSizeAnswerStopsAfterTheFileIsLoadedAndLeavesTheSizeBoxes) {
    for (const char* answer : {"abc", "100 x", " "}) {
        Road r;
        r.boxes.editRawSizeX = std::string("7");
        r.boxes.editRawSizeY = std::string("9");
        r.boxes.editHeader = std::string("12");
        EXPECT_THROW(r.run(LoadRoad::Load, LoadMode::Raw, std::vector<std::uint8_t>(1000, 0), {{Id::MatrixSize, answer}}),
                     UserError)
            << answer;
        EXPECT_EQ(r.store.fileStream.size(), 1000u);
        EXPECT_EQ(r.boxes.editFileSize, "1000");
        EXPECT_EQ(r.boxes.editRawSizeX, "7");
        EXPECT_EQ(r.boxes.editRawSizeY, "9");
        EXPECT_EQ(r.boxes.editHeader, "12");
        EXPECT_EQ(r.boxes.editMF, "1") << "the view boxes are not reset";
        EXPECT_TRUE(r.boxes.image0Visible);
    }
    // The answer "0" reaches a division and fails with that message instead of the conversion
    // message.
    Road zero;
    try {
        zero.run(LoadRoad::Load, LoadMode::Raw, std::vector<std::uint8_t>(1000, 0), {{Id::MatrixSize, "0"}});
        FAIL() << "no error";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "Division by zero");
    }
}

TEST(DicomRoad, FixtureFillsBoxesGridMemoAndThreeWindows) {
    Road r;
    // Preset to a different value, so the test can see the road overwrite the lower level.
    r.boxes.editLLVL = "1";
    // A Windows-style path still gives just the part after the last backslash as the file name.
    r.run(LoadRoad::Load, LoadMode::Dicom, fixture("implicit_le.dcm"), {}, "C:\\images\\implicit_le.dcm");
    ASSERT_TRUE(r.parse);
    const dicom::ParseResult& p = *r.parse;
    ASSERT_EQ(p.outcome, dicom::ParseOutcome::PixelData);

    EXPECT_EQ(r.ids(), std::vector<Id>{Id::MatrixSize});
    EXPECT_EQ(r.questions[0].defaultText, "8 6");  // Columns, then Rows
    EXPECT_EQ(r.boxes.editFileName, "implicit_le.dcm");
    EXPECT_EQ(r.boxes.editRawSizeX, "8");
    EXPECT_EQ(r.boxes.editRawSizeY, "6");
    EXPECT_EQ(r.boxes.editHeader, std::to_string(*p.pixelOffset));
    EXPECT_EQ(r.boxes.edit1, "暗黙的VRリトルエンディアン");
    EXPECT_EQ(r.boxes.editPixelSpacing, "0.143");
    EXPECT_EQ(r.boxes.measurement.mtfEditdx, "0.143");
    EXPECT_DOUBLE_EQ(r.store.pixelPitch, 0.143);
    EXPECT_DOUBLE_EQ(r.store.samplingPitch, 0.0) << "the Load road leaves SamplingPitch to the parser's question";
    EXPECT_EQ(r.boxes.editFOV, *p.fovText);
    EXPECT_EQ(r.boxes.measurement.mtfEditFOV, *p.fovText);
    EXPECT_EQ(r.boxes.measurement.npsEditFOV, *p.fovText);
    EXPECT_EQ(r.store.fovText, *p.fovText);
    EXPECT_EQ(r.boxes.editULVL2, "2047");
    EXPECT_EQ(r.boxes.editLLVL, "4095");
    EXPECT_EQ(r.boxes.editBitAllo, "16");
    EXPECT_EQ(r.boxes.editBitStore, "12");
    EXPECT_EQ(r.boxes.editBitHigh, "11");
    EXPECT_EQ(r.boxes.editRSlope, "1.5");
    EXPECT_EQ(r.boxes.editRInterupt, "-1024");
    EXPECT_EQ(r.boxes.editRType, "US");
    EXPECT_EQ(r.boxes.label10, *p.convolutionKernel);
    EXPECT_EQ(r.store.photometric, "MONOCHROME1 ");
    ASSERT_TRUE(r.boxes.memo1);
    EXPECT_EQ(*r.boxes.memo1, *p.memoText);
    EXPECT_NE(r.boxes.memo1->find("MX : 6\r\n"), std::string::npos);
    ASSERT_TRUE(r.boxes.gridRows);
    EXPECT_EQ(*r.boxes.gridRows, p.rows);
    EXPECT_FALSE(r.boxes.swap);
    // The centre is half of 8×6.
    EXPECT_EQ(r.view.centerX, 4);
    EXPECT_EQ(r.view.centerY, 3);
}

// The big endian file turns `swap` on even on the drop road, which clears it for raw files.
TEST(DicomRoad, BigEndianChecksSwapAndCompressedIsReported) {
    Road big;
    big.boxes.swap = false;
    big.run(LoadRoad::Drop, LoadMode::Dicom, fixture("big_endian.dcm"));
    EXPECT_TRUE(big.boxes.swap);
    EXPECT_EQ(big.store.bigEndianFlag, 1);

}

// A compressed file is decoded: the store holds its words, read as any
// uncompressed file's, and nothing is said. The grid, the transfer syntax
// text and the compressed flag stay as the file says.
TEST(DicomRoad, CompressedFileIsDecodedIntoTheStore) {
    const auto bytes = fixture("jpeg_lossless.dcm");
    Road jpeg;
    jpeg.run(LoadRoad::Load, LoadMode::Dicom, bytes);
    EXPECT_EQ(jpeg.ids(), (std::vector<Id>{Id::MatrixSize}));
    ASSERT_TRUE(jpeg.parse);
    EXPECT_TRUE(jpeg.parse->compressed);
    EXPECT_EQ(*jpeg.boxes.gridRows, jpeg.parse->rows);
    EXPECT_EQ(jpeg.boxes.edit1, "JPEG Lossless, Non-Hierarchical, First-Order Prediction");
    EXPECT_EQ(jpeg.boxes.editFileSize, std::to_string(bytes.size()));
    EXPECT_EQ(jpeg.store.sourceBytes, bytes);  // the anonymized copy is made of these
    EXPECT_EQ(jpeg.store.fileBytes(), bytes);
    EXPECT_EQ(jpeg.store.decoder.rfind("GDCM ", 0), 0u);
    EXPECT_TRUE(jpeg.store.measurementRefusal.empty());
    // The ramp the fixture was made of: word i = 37 i mod 4096.
    jpeg.store.headerSize = std::stoi(jpeg.boxes.editHeader);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(jpeg.store.pixel(x, y, {}), (37 * (8 * y + x)) % 4096) << x << "," << y;
    EXPECT_EQ(jpeg.store.rowsAvailable(), 6);

    // The next file read as stored forgets the decoded one.
    Road again = std::move(jpeg);
    again.questions.clear();
    again.run(LoadRoad::Load, LoadMode::Dicom, fixture("implicit_le.dcm"));
    EXPECT_TRUE(again.store.sourceBytes.empty());
    EXPECT_TRUE(again.store.decoder.empty());
}

// A codec failure: the message names the syntax, the grid is shown, and
// the store holds no pixels, so the display shows none.
TEST(DicomRoad, UndecodableFileShowsTheGridAndNoPixels) {
    // The undecodable file is still kept whole, and the grid and sizes are still filled in. Only
    // the pixel accessor finds nothing to read.
    const auto bytes = fixture("codecs/mpeg2.dcm");
    Road road;
    road.run(LoadRoad::Drop, LoadMode::Dicom, bytes);
    ASSERT_EQ(road.ids(), (std::vector<Id>{Id::Compressed, Id::MatrixSize}));
    EXPECT_NE(road.questions[0].text.find("MPEG2 Main Profile @ Main Level (1.2.840.10008.1.2.4.100)"),
              std::string::npos);
    ASSERT_TRUE(road.boxes.gridRows);
    EXPECT_GT(road.boxes.gridRows->size(), 30u);
    EXPECT_EQ(road.boxes.editRawSizeX, "64");
    road.store.headerSize = std::stoi(road.boxes.editHeader);
    EXPECT_EQ(road.store.rowsAvailable(), 0);
    EXPECT_FALSE(road.store.pixel(0, 0, {}));
    EXPECT_EQ(road.store.fileBytes(), bytes);
}

// Colour is shown as luminance and refused by the measurements; a second
// frame is mentioned.
TEST(DicomRoad, ColourAndFramesAreTold) {
    Road colour;
    colour.run(LoadRoad::Load, LoadMode::Dicom, fixture("codecs/rle_rgb.dcm"));
    ASSERT_EQ(colour.ids(), (std::vector<Id>{Id::Compressed, Id::MatrixSize}));
    EXPECT_EQ(colour.questions[0].text,
              "The image is in colour: it is shown as its luminance, and the measurements refuse it.");
    EXPECT_EQ(colour.store.measurementRefusal, kColourRefusal);
    try {
        requireMeasurable(colour.store);
        // `ADD_FAILURE` lets the test go on to the frames case below instead of returning.
        ADD_FAILURE() << "colour measured";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), kColourRefusal);
    }
    Road frames;
    frames.run(LoadRoad::Load, LoadMode::Dicom, fixture("codecs/rle_two_frames.dcm"));
    ASSERT_EQ(frames.ids(), (std::vector<Id>{Id::Compressed, Id::MatrixSize}));
    EXPECT_EQ(frames.questions[0].text, "The file holds 2 frames; the first frame is shown and measured.");
    EXPECT_NO_THROW(requireMeasurable(frames.store));
}

TEST(DicomRoad, PixelSizeQuestionWhenTheFileHasNoSpacing) {
    // A 4-row, 6-column image with no pixel spacing element, so the parser asks for one.
    const auto bytes = DicomBytes().pixels(4, 6).bytes();

    Road answered;
    answered.boxes.editFOV = "99";  // emptied by the road, so the FOV follows from the answer
    answered.run(LoadRoad::Load, LoadMode::Dicom, bytes, {{Id::ParsePixelSize, "0.2"}});
    ASSERT_EQ(answered.ids(), (std::vector<Id>{Id::ParsePixelSize, Id::MatrixSize}));
    EXPECT_EQ(answered.questions[0].text, "Pixelsize(mm)?不要な場合はEnterで");
    EXPECT_EQ(answered.questions[0].defaultText, "");
    EXPECT_EQ(answered.boxes.editPixelSpacing, "0.2");
    EXPECT_EQ(answered.boxes.measurement.mtfEditdx, "0.2");
    EXPECT_DOUBLE_EQ(answered.store.pixelPitch, 0.2);
    EXPECT_DOUBLE_EQ(answered.store.samplingPitch, 0.2);
    EXPECT_EQ(answered.store.baseWidth, 6);
    // The field of view is 6 columns × 0.2 mm = 1.2.
    EXPECT_EQ(answered.boxes.editFOV, "1.2");
    EXPECT_EQ(answered.boxes.measurement.npsEditFOV, "1.2");

    Road skipped;
    // Without an answer the question counts as cancelled, and both the spacing and FOV boxes stay
    // empty.
    skipped.run(LoadRoad::Load, LoadMode::Dicom, bytes);
    EXPECT_EQ(skipped.boxes.editPixelSpacing, "");
    EXPECT_EQ(skipped.boxes.editFOV, "");

    // The drop road asks once more, with its own prompt, when still unknown.
    Road dropped;
    dropped.run(LoadRoad::Drop, LoadMode::Dicom, bytes, {{Id::DropPixelSize, "1"}});
    EXPECT_EQ(dropped.ids(), (std::vector<Id>{Id::ParsePixelSize, Id::MatrixSize, Id::DropPixelSize}));
    EXPECT_EQ(dropped.questions[2].text, "Pixelsize(mm)?不明な場合は1の入力を");
    EXPECT_EQ(dropped.boxes.editPixelSpacing, "1");
    EXPECT_EQ(dropped.store.pixelSpacingText, "1");

    Road bad;
    // The bad answer stays in the box, and the run stops before the matrix size question.
    EXPECT_THROW(bad.run(LoadRoad::Load, LoadMode::Dicom, bytes, {{Id::ParsePixelSize, "x"}}), UserError);
    EXPECT_EQ(bad.boxes.editPixelSpacing, "x");
    EXPECT_TRUE(bad.find(Id::ParsePixelSize));
    EXPECT_FALSE(bad.find(Id::MatrixSize));
}

TEST(DicomRoad, FileSizeOfAPresetGivesItsMessageAndPitchToo) {
    auto bytes = fixture("implicit_le.dcm");
    // Padding with zeros to a preset's file size brings in that preset's message and pitch, while
    // the matrix size still comes from the header.
    bytes.resize(3260400, 0);
    Road r;
    r.run(LoadRoad::Load, LoadMode::Dicom, bytes);
    EXPECT_EQ(r.ids(), (std::vector<Id>{Id::PresetMessage, Id::MatrixSize}));
    EXPECT_EQ(r.questions[0].text, "DR seminar MTF sample data Konica CR 6F 0.175mm ");
    EXPECT_EQ(r.questions[1].defaultText, "8 6") << "the size comes from the header, not the preset";
    EXPECT_EQ(r.boxes.editPixelSpacing, "0.175");
    // The MTF pitch box keeps the header's 0.143, while the spacing box takes the preset's 0.175.
    EXPECT_EQ(r.boxes.measurement.mtfEditdx, "0.143");
}

TEST(DicomRoad, ConversionErrorInTheHeaderStopsTheRoadWithWhatWasRead) {
    // The Rows element appears twice, once here and once through `pixels()`. The slope value "abc"
    // is padded to "abc ", which is why the error quotes a trailing space.
    const auto bytes = DicomBytes()
                           .us(0x0028, 0x0010, 4)
                           .element(0x0028, 0x1052, "DS", "-10")
                           .element(0x0028, 0x1053, "DS", "abc")
                           .pixels(4, 4)
                           .bytes();
    Road r;
    try {
        r.run(LoadRoad::Load, LoadMode::Dicom, bytes);
        FAIL() << "no error";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "'abc ' is not a valid floating point value");
    }
    // The conversion fails before any question is asked. The boxes show only what was read before
    // the failure.
    EXPECT_TRUE(r.questions.empty());
    EXPECT_EQ(r.boxes.editRInterupt, "-10");
    EXPECT_EQ(r.boxes.editRawSizeY, "4");
    EXPECT_EQ(r.boxes.editHeader, " ");
    ASSERT_TRUE(r.boxes.gridRows);
    EXPECT_EQ(r.boxes.gridRows->size(), 256u) << "the walk's prepared rows stay";
    EXPECT_EQ((*r.boxes.gridRows)[255][0], "256");
}

TEST(DicomRoad, NotDicomOrNoPixelDataTakesTheLastBytesOfTheFile) {
    // A file that is not DICOM in mode DICOM: nothing listed, the size boxes
    // as they stand, the pixels at the end of the file.
    Road r;
    r.boxes.editRawSizeX = "10";
    r.boxes.editRawSizeY = "20";
    // A 1000-byte file of 0x55 has no DICOM marker. The size comes from the existing boxes, giving
    // a header of 1000 − 2·10·20 = 600.
    r.run(LoadRoad::Load, LoadMode::Dicom, std::vector<std::uint8_t>(1000, 0x55));
    ASSERT_TRUE(r.parse);
    EXPECT_EQ(r.parse->outcome, dicom::ParseOutcome::NotDicom);
    EXPECT_EQ(r.ids(), (std::vector<Id>{Id::ParsePixelSize, Id::MatrixSize}));
    EXPECT_EQ(r.find(Id::MatrixSize)->defaultText, "10 20");
    ASSERT_TRUE(r.boxes.gridRows);
    EXPECT_EQ(*r.boxes.gridRows, (std::vector<dicom::GridRow>{{"1", " ", " ", " ", " ", " ", " "}}));
    EXPECT_EQ(r.boxes.editHeader, "600");
    // So the auto window, which reads the header box before any redraw, runs.
    EXPECT_NO_THROW(autoWindow(r.store, autoWindowInputs(r.boxes, r.store)));

    // A DICOM header without pixel data.
    const auto cut = DicomBytes().us(0x0028, 0x0010, 2).us(0x0028, 0x0011, 3).bytes();
    Road noPixels;
    noPixels.run(LoadRoad::Load, LoadMode::Dicom, cut);
    EXPECT_EQ(noPixels.parse->outcome, dicom::ParseOutcome::NoPixelData);
    // Rows 2 × columns 3 × 2 bytes = 12, so the pixels are taken as the file's last 12 bytes.
    EXPECT_EQ(noPixels.boxes.editHeader, std::to_string(cut.size() - 12));

    // The matrix needs more than the file: the message, and the load goes on.
    Road small;
    small.run(LoadRoad::Load, LoadMode::Dicom, cut, {{Id::MatrixSize, "100 100"}});
    EXPECT_EQ(small.ids(), (std::vector<Id>{Id::ParsePixelSize, Id::MatrixSize, Id::NegativeHeader}));
    // 100×100 words need 20 000 bytes, more than the file holds, so the header goes negative and
    // the NegativeHeader message is asked.
    EXPECT_EQ(small.boxes.editHeader, std::to_string(static_cast<long>(cut.size()) - 20000));
}

TEST(LoadRoad, DisplayAfterANegativeHeaderStaysInsideTheBytes) {
    // The 5875200-byte preset needs 23040 bytes more than the file: the
    // first 7.5 rows lie before the file. The auto window counts only the
    // loaded pixels; the redraw shows the missing ones as 0 (no pixel read
    // yet) and never reads outside.
    std::vector<std::uint8_t> bytes(5875200);
    // Only the even bytes are set, so each little endian word reads 200.
    for (std::size_t i = 0; i < bytes.size(); i += 2) bytes[i] = 200;
    Road r;
    r.run(LoadRoad::Load, LoadMode::Raw, std::move(bytes));
    ASSERT_EQ(r.boxes.editHeader, "-23040");
    const AutoWindowResult w = autoWindow(r.store, autoWindowInputs(r.boxes, r.store));
    applyAutoWindow(w, r.boxes);
    EXPECT_EQ(w.minimum, 200);
    EXPECT_EQ(w.maximum, 200);
    EXPECT_EQ(r.boxes.editULVL2, "200");
    // At magnification 4, the 1536-column image is drawn 384 wide and 480 high.
    r.boxes.editMF = "4";  // the whole image
    DisplayWrites writes;
    const Rendering view = redrawImage(r.store, r.view, displayInputs(r.boxes, r.store), writes);
    applyDisplayWrites(writes, r.boxes);
    ASSERT_EQ(view.width, 384);
    EXPECT_EQ(view.grey.front(), 0);
    // View row 2 is image row 8, the first whole row after the 7.5 missing ones.
    EXPECT_EQ(view.grey[static_cast<std::size_t>(2 * view.width)], 128) << "row 8 lies in the file";
    EXPECT_EQ(view.grey[static_cast<std::size_t>(view.width) * 479 + 383], 128);
    // The raw position box is half the 1536-column width.
    EXPECT_EQ(r.boxes.editRawPosX, "768");
}

TEST(LoadRoad, FileNameIsThePartAfterTheLastSeparator) {
    EXPECT_EQ(fileNameOf("/a/b/c.dcm"), "c.dcm");
    // Both '/' and '\\' count as separators. A path ending in a separator gives an empty name.
    EXPECT_EQ(fileNameOf("C:\\x\\y.raw"), "y.raw");
    EXPECT_EQ(fileNameOf("plain"), "plain");
    EXPECT_EQ(fileNameOf("dir/"), "");
}

}  // namespace
}  // namespace kelo
