/*
 * Tests the export helpers. encodeBmp24 turns a grey picture into a 24-bit bitmap, checked by a
 * reader written here and by one exact byte image, and saveBmp24 writes it to disk. The tests also
 * cover default file names and buildRoiDump and roiWords, which cut a rectangle of 16-bit words
 * out of the loaded image. That rectangle is mapped from a frame on the view through the
 * magnification and the image centre. The header-size helpers convert between file size, header,
 * width and height text. Refusals arrive as UserError carrying user-facing messages.
 */
#include "util/error.h"
#include "util/file_io.h"
#include "viewer/export.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kelo {
namespace {

namespace fs = std::filesystem;

// --- a reader of 24-bit bitmap files, written from the file format alone ----

std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    // Reads a little-endian unsigned integer of 1 to 4 bytes, starting from its most significant
    // byte. For example, bytes 62, 0, 0, 0 give 62. b.at throws rather than reading past the end.
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b.at(at + i);
    return v;
}

struct Bitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<std::vector<std::uint8_t>> bgrRows;  // top row first, 3 bytes per pixel
};

// Checks the 14-byte file header and the 40-byte info header: signature, file size, zero reserved
// field, one plane, 24 bits, no compression, and an image size equal to padded row bytes times
// height. It also checks that pixel data ends exactly at the end of the file. Rows come back top
// row first, and padding bytes must be zero.
Bitmap readBmp(const std::vector<std::uint8_t>& b) {
    Bitmap bmp;
    EXPECT_EQ(b.at(0), 'B');
    EXPECT_EQ(b.at(1), 'M');
    EXPECT_EQ(le(b, 2, 4), b.size());
    EXPECT_EQ(le(b, 6, 4), 0u);
    const std::uint32_t offBits = le(b, 10, 4);
    EXPECT_EQ(le(b, 14, 4), 40u);
    bmp.width = static_cast<std::int32_t>(le(b, 18, 4));
    bmp.height = static_cast<std::int32_t>(le(b, 22, 4));
    EXPECT_EQ(le(b, 26, 2), 1u);
    EXPECT_EQ(le(b, 28, 2), 24u);
    EXPECT_EQ(le(b, 30, 4), 0u);
    // Three bytes per pixel, rounded up to a multiple of 4. Width 3 gives 9 bytes, padded to 12;
    // width 5 gives 15, padded to 16; width 4 gives 12 with no padding.
    const std::size_t rowBytes = ((bmp.width * 24 + 31) / 32) * 4;
    EXPECT_EQ(le(b, 34, 4), rowBytes * bmp.height);
    EXPECT_EQ(offBits + rowBytes * bmp.height, b.size());
    // Row 0 in the file is the bottom row, so walking from height - 1 down to 0 pushes the top row
    // first.
    for (int r = bmp.height - 1; r >= 0; --r) {  // stored bottom-up
        const std::size_t start = offBits + rowBytes * r;
        bmp.bgrRows.emplace_back(b.begin() + start, b.begin() + start + 3 * bmp.width);
        for (std::size_t pad = start + 3 * bmp.width; pad < start + rowBytes; ++pad) EXPECT_EQ(b.at(pad), 0);
    }
    return bmp;
}

struct BmpCase {
    const char* desc;
    int w, h;
};

class Bmp24 : public ::testing::TestWithParam<BmpCase> {};

TEST_P(Bmp24, GreyRowsBottomUpPadded) {
    const int w = GetParam().w, h = GetParam().h;
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(w) * h);
    // i * 37 + 5 wraps modulo 256, so neighbouring pixels differ and a misplaced pixel shows up.
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i * 37 + 5);
    const Bitmap bmp = readBmp(encodeBmp24(grey, w, h));
    ASSERT_EQ(bmp.width, w);
    ASSERT_EQ(bmp.height, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto g = grey[static_cast<std::size_t>(y) * w + x];
            // The grey value must be repeated in all three channels.
            EXPECT_EQ(bmp.bgrRows[y][3 * x], g);
            EXPECT_EQ(bmp.bgrRows[y][3 * x + 1], g);
            EXPECT_EQ(bmp.bgrRows[y][3 * x + 2], g);
        }
}

INSTANTIATE_TEST_SUITE_P(Table, Bmp24,
                         ::testing::Values(BmpCase{"1x1", 1, 1}, BmpCase{"3x2 pads 3 bytes", 3, 2},
                                           BmpCase{"4x3 no padding", 4, 3}, BmpCase{"5x1 pads 1 byte", 5, 1},
                                           BmpCase{"view 512x512", 512, 512}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, so every
                             // other character becomes '_'.
                             std::string n = info.param.desc;
                             for (auto& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(Bmp24, ExactBytesOfTwoByOne) {
    const std::vector<std::uint8_t> grey = {0x10, 0x20};
    // The file size is 62: 14 header bytes, 40 info bytes and 8 pixel bytes, which is one row of 6
    // bytes padded to 8. Pixels start at offset 54. Width 2, height 1, and the image size 8
    // follow; the remaining info fields are zero.
    const std::vector<std::uint8_t> expected = {
        'B', 'M', 62, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,                 // file header
        40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0,  // info header
        8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    //
        0x10, 0x10, 0x10, 0x20, 0x20, 0x20, 0, 0};
    EXPECT_EQ(encodeBmp24(grey, 2, 1), expected);
}

TEST(Bmp24, EmptyOrMismatchedPictureIsRefused) {
    // -2 times -3 equals the six bytes given, so the last refusal comes from the negative
    // dimensions rather than a size mismatch.
    EXPECT_THROW(encodeBmp24({}, 0, 0), UserError);
    const std::vector<std::uint8_t> six(6, 1);
    EXPECT_THROW(encodeBmp24(six, 2, 2), UserError);
    EXPECT_THROW(encodeBmp24(six, -2, -3), UserError);
}

class ExportFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own temporary directory, named from the random seed and the test
        // name. Any directory left by an earlier run is removed first.
        dir_ = fs::temp_directory_path() /
               ("kelo_export_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(ExportFiles, SaveBmpWritesTheEncodedBytesAndLeavesNoTemporaryFile) {
    const std::vector<std::uint8_t> grey = {1, 2, 3, 4, 5, 6};
    const auto path = (dir_ / "view_anonymous.BMP").string();
    saveBmp24(path, grey, 3, 2);
    EXPECT_EQ(readFileBytes(path), encodeBmp24(grey, 3, 2));
    // Exactly one entry must remain, so no temporary file is left beside the bitmap.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ExportFiles, RefusedBitmapLeavesAnExistingFileAlone) {
    const auto path = (dir_ / "old.BMP").string();
    const std::vector<std::uint8_t> old = {9, 9, 9};
    writeFileAtomically(path, old);
    // The existing file must still hold its old bytes after the refusal.
    EXPECT_THROW(saveBmp24(path, {}, 0, 0), UserError);
    EXPECT_EQ(readFileBytes(path), old);
}

// --- default names --------------------------------------------------------------

TEST(ExportNames, StemDropsTheLastFourCharacters) {
    // Exactly four characters are dropped, whether or not they form an extension, so "/data/noext"
    // loses "oext". Names of four characters or fewer give an empty stem. Characters are counted
    // as code points, and bmpDefaultName appends "_anonymous.BMP" to the stem.
    EXPECT_EQ(exportFileStem("/data/chart.dcm"), "/data/chart");
    EXPECT_EQ(bmpDefaultName("/data/chart.dcm"), "/data/chart_anonymous.BMP");
    EXPECT_EQ(exportFileStem("/data/noext"), "/data/n");
    EXPECT_EQ(exportFileStem("a.b"), "");
    EXPECT_EQ(exportFileStem(""), "");
    EXPECT_EQ(exportFileStem("/d/写真.画像"), "/d/写");  // characters, not bytes
}

// --- ROI dump ---------------------------------------------------------------------

// width x height words, value y * 256 + x (x, y below 256), little-endian.
ImageStore gridImage(int w, int h, int header = 0) {
    // Header bytes are 0xAA and come before the pixels. Each pixel word has x as its low byte and
    // y as its high byte, so a dumped word shows its column and row modulo 256.
    ImageStore s;
    s.matrixWidth = w;
    s.matrixHeight = h;
    s.headerSize = header;
    s.fileStream.assign(static_cast<std::size_t>(header), 0xAA);
    s.fileStream.reserve(s.fileStream.size() + 2u * w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s.fileStream.push_back(static_cast<std::uint8_t>(x & 0xFF));
            s.fileStream.push_back(static_cast<std::uint8_t>(y & 0xFF));
        }
    return s;
}

TEST(RoiDump, LargeImageAtOneToOne) {
    const ImageStore s = gridImage(2048, 2048, 10);
    RoiDumpInputs in;
    // A 64 x 64 frame around view position (255, 255) at magnification 1.0.
    in.frame = roiFrameFromBoxes(255, 255, 64, 64, 1.0);
    in.roiPosX = 255;
    in.roiPosY = 255;
    in.centreX = 1024;
    in.centreY = 1024;
    const RoiDump d = buildRoiDump(s, in);
    EXPECT_EQ(d.firstColumn, 991);  // (255 - 256) + 1024 - 32
    EXPECT_EQ(d.firstRow, 991);
    EXPECT_EQ(d.columns, 64);
    EXPECT_EQ(d.rows, 64);
    EXPECT_EQ(d.frameWidth, 64);
    EXPECT_EQ(d.defaultName, "64 64");
    // 64 x 64 words of two bytes each. The 10-byte header is not included.
    ASSERT_EQ(d.bytes.size(), 8192u);
    EXPECT_EQ(d.bytes[0], 991 & 0xFF);  // column 991, row 991
    EXPECT_EQ(d.bytes[1], 991 & 0xFF);
    // The last word is column 1054, row 1054, and each byte keeps only the low 8 bits.
    EXPECT_EQ(d.bytes[8190], (991 + 63) & 0xFF);
    EXPECT_EQ(d.bytes[8191], (991 + 63) & 0xFF);
}

TEST(RoiDump, HalfMagnificationCoversTwiceTheImagePixels) {
    const ImageStore s = gridImage(2048, 2048);
    RoiDumpInputs in;
    // From 223 to 286 inclusive is 64 view pixels.
    in.frame = {223, 223, 286, 286};  // 64 view pixels
    in.roiPosX = 255;
    in.roiPosY = 255;
    in.percent = 50;
    in.centreX = 1024;
    in.centreY = 1024;
    const RoiDump d = buildRoiDump(s, in);
    EXPECT_EQ(d.defaultName, "128 128");
    EXPECT_EQ(d.columns, 128);
    // At 50% the view offset doubles, so (255 - 256) * 2 = -2. Half of the 128 image columns is
    // 64, taken from the centre 1024.
    EXPECT_EQ(d.firstColumn, 1024 - 2 - 64);
    EXPECT_EQ(d.bytes.size(), 128u * 128u * 2u);
}

TEST(RoiDump, SmallImageTakesTheViewPositionAsImagePosition) {
    const ImageStore s = gridImage(300, 200);
    RoiDumpInputs in;
    in.frame = {90, 40, 99, 44};  // 10 x 5
    in.roiPosX = 100;
    in.roiPosY = 2;  // above: the first row counts as 0
    in.centreX = 150;
    in.centreY = 100;
    // swap writes each word high byte first.
    in.swap = true;
    const RoiDump d = buildRoiDump(s, in);
    EXPECT_EQ(d.firstColumn, 95);  // Trunc(100 - 5)
    EXPECT_EQ(d.firstRow, 0);      // Trunc(2 - 2.5) = 0
    EXPECT_EQ(d.rows, 5);
    ASSERT_EQ(d.bytes.size(), 100u);
    EXPECT_EQ(d.bytes[0], 0);  // swapped: row byte first
    EXPECT_EQ(d.bytes[1], 95);
}

TEST(RoiDump, OddMagnificationNamesTheRealSize) {
    const ImageStore s = gridImage(2048, 2048);
    RoiDumpInputs in;
    in.frame = {250, 250, 259, 259};
    in.roiPosX = 255;
    in.roiPosY = 255;
    in.percent = 33;
    in.centreX = 1024;
    in.centreY = 1024;
    const RoiDump d = buildRoiDump(s, in);
    // 10 view pixels times 100 / 33 is 30.30..., and the name prints the full double. The column
    // count truncates it to 30.
    EXPECT_EQ(d.defaultName, "30.3030303030303 30.3030303030303");
    EXPECT_EQ(d.columns, 30);
}

struct DumpRefuseCase {
    const char* desc;
    // First column and row, then column and row counts; bytesCut bytes are removed from the end of
    // the loaded data.
    std::int64_t c0, r0, n, m;
    int bytesCut;
    const char* messagePart;
};

class RoiWordsRefused : public ::testing::TestWithParam<DumpRefuseCase> {};

// An 8 x 6 image with a 4-byte header is used. Each case must throw UserError whose message holds
// both its own reason and "nothing was saved".
TEST_P(RoiWordsRefused, NothingIsProduced) {
    const auto& c = GetParam();
    ImageStore s = gridImage(8, 6, 4);
    s.fileStream.resize(s.fileStream.size() - c.bytesCut);
    try {
        roiWords(s, c.c0, c.r0, c.n, c.m, false);
        FAIL() << "not refused";
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("nothing was saved"), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RoiWordsRefused,
    ::testing::Values(DumpRefuseCase{"past the right edge would wrap", 6, 0, 3, 2, 0, "outside the image"},
                      DumpRefuseCase{"past the last row", 0, 5, 2, 2, 0, "outside the image"},
                      DumpRefuseCase{"data cut short", 0, 4, 8, 2, 1, "past the end of the loaded data"},
                      DumpRefuseCase{"empty", 2, 2, 0, 3, 0, "empty"}),
    [](const auto& info) {
        std::string n = info.param.desc;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(RoiWords, WholeImageExactly) {
    const ImageStore s = gridImage(8, 6, 4);
    const auto bytes = roiWords(s, 0, 0, 8, 6, false);
    // The whole image returns exactly the pixel bytes after the header, in file order because swap
    // is false.
    EXPECT_EQ(bytes, std::vector<std::uint8_t>(s.fileStream.begin() + 4, s.fileStream.end()));
}

TEST(RoiDump, ZeroMagnificationIsDivisionByZero) {
    const ImageStore s = gridImage(8, 6);
    RoiDumpInputs in;
    in.percent = 0;
    // The inner catch checks the message and then rethrows, so EXPECT_THROW still sees the
    // UserError type.
    EXPECT_THROW(
        {
            try {
                buildRoiDump(s, in);
            } catch (const UserError& e) {
                EXPECT_STREQ(e.what(), "Division by zero");
                throw;
            }
        },
        UserError);
}

// --- header corrections -----------------------------------------------------------

TEST(HeaderEdits, HeaderModifyAndReset) {
    // Header = size - width * height * 2, so 8388800 - 8388608 = 192. Height = (size - header) /
    // (width * 2), so 8388608 / 4096 = 2048. Division truncates toward zero: 1000 / 6 = 166 and
    // -200 / 6 = -33. Results may be negative, and the largest widths give a product that only 64
    // bits can hold. resetBaseWidth ignores surrounding spaces.
    EXPECT_EQ(headerFromSizeText("8388800", "2048", "2048"), "192");
    EXPECT_EQ(modifiedHeightText("8388800", "192", "2048"), "2048");
    EXPECT_EQ(modifiedHeightText("1000", "0", "3"), "166");  // div truncates
    EXPECT_EQ(modifiedHeightText("100", "300", "3"), "-33");
    EXPECT_EQ(headerFromSizeText("100", "10", "10"), "-100");
    EXPECT_EQ(headerFromSizeText("0", "2147483647", "2147483647"), "-9223372028264841218");
    EXPECT_EQ(resetBaseWidth(" 2048 "), 2048);
}

TEST(HeaderEdits, ConversionAndDivisionErrors) {
    // Text that is not an integer and a zero width each raise UserError with a fixed message. An
    // empty field and a non-number width are refused too.
    try {
        modifiedHeightText("8388800", "abc", "2048");
        FAIL();
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
    try {
        modifiedHeightText("8388800", "192", "0");
        FAIL();
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "Division by zero");
    }
    EXPECT_THROW(headerFromSizeText("1", "", "2"), UserError);
    EXPECT_THROW(resetBaseWidth("x"), UserError);
}

}  // namespace
}  // namespace kelo
