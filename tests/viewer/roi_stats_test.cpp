/*
 * Tests of roiStatistics check the mean, population SD, clipboard table and histogram graph it
 * derives from a rectangle of 16-bit words in an ImageStore's file bytes. wordImage builds that
 * store from a filler header and little-endian words, and roi fills RoiStatsInputs with a
 * rectangle and a table kind. Decoding flags, rescale and table kind are then varied per test.
 * Results come back as text, an optional clipboard string, an optional graph and a message.
 * Rectangles or headers that would read outside the image or the loaded bytes must throw
 * UserError.
 */
#include "util/error.h"
#include "viewer/roi_stats.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace kelo {
namespace {

// A little-endian image of the given words, row by row.
ImageStore wordImage(int w, int h, const std::vector<std::uint16_t>& words, int header = 0) {
    ImageStore s;
    s.matrixWidth = w;
    s.matrixHeight = h;
    s.headerSize = header;
    // Header bytes are filler at the front of fileStream; pixel words start at headerSize.
    s.fileStream.assign(static_cast<std::size_t>(header), 0x55);
    for (auto v : words) {
        // Low byte first, so 0x0100 is stored as 00 01.
        s.fileStream.push_back(static_cast<std::uint8_t>(v & 0xFF));
        s.fileStream.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return s;
}

// table defaults to Pixel, so the clipboard holds the pixel rows unless a test asks otherwise.
RoiStatsInputs roi(int left, int top, int w, int h, RoiTable table = RoiTable::Pixel) {
    RoiStatsInputs in;
    in.left = left;
    in.top = top;
    in.width = w;
    in.height = h;
    in.table = table;
    return in;
}

// The ROI 10, 20 / 30, 40 inside a 4 x 3 image.
ImageStore tenToForty() {
    return wordImage(4, 3, {1, 2, 3, 4,  //
                            5, 10, 20, 6,  //
                            7, 30, 40, 8});
}

TEST(RoiStats, PixelTableMeanAndPopulationSd) {
    // Mean of 10, 20, 30, 40 is 25; squared deviations 225 + 25 + 25 + 225 = 500 over 4 values
    // gives 125, whose root is the expected SD, so the divisor is the count.
    const auto r = roiStatistics(tenToForty(), roi(1, 1, 2, 2));
    EXPECT_EQ(r.averageText, "25");
    EXPECT_EQ(r.sdText, "11.1803398874989");
    ASSERT_TRUE(r.clipboardText);
    // Pixel rows are tab-separated with CRLF line ends.
    EXPECT_EQ(*r.clipboardText, "10\t20\r\n30\t40\r\n");
    EXPECT_FALSE(r.graph);
    EXPECT_TRUE(r.message.empty());
}

TEST(RoiStats, HistogramTextAndGraph) {
    const auto r = roiStatistics(tenToForty(), roi(1, 1, 2, 2, RoiTable::Hist));
    EXPECT_EQ(r.averageText, "25");
    EXPECT_EQ(*r.clipboardText, "PixelValue\tCount\r\n10\t1\r\n20\t1\r\n30\t1\r\n40\t1\r\n");
    ASSERT_TRUE(r.graph);
    // The graph starts at the smallest value and spans last - first + 1 = 31 bins up to 40, of
    // which only the four seen values hold a count of 1.
    EXPECT_EQ(r.graph->xOffset, 10);
    EXPECT_EQ(r.graph->first, 0);
    EXPECT_EQ(r.graph->last, 30);
    EXPECT_EQ(r.graph->title, "histogram");
    const auto points = graphPoints(*r.graph);
    ASSERT_EQ(points.size(), 31u);
    EXPECT_DOUBLE_EQ(points.front().x, 10);
    EXPECT_DOUBLE_EQ(points.back().x, 40);
    int ones = 0;
    for (const auto& p : points) ones += p.y == 1;
    EXPECT_EQ(ones, 4);
}

TEST(RoiStats, NoTableGivesEmptyClipboard) {
    const auto r = roiStatistics(tenToForty(), roi(1, 1, 2, 2, RoiTable::None));
    EXPECT_EQ(r.sdText, "11.1803398874989");
    // With no table the clipboard is present but empty, unlike a refused histogram where it is
    // absent.
    EXPECT_EQ(r.clipboardText, std::string());
}

TEST(RoiStats, UniformRoi) {
    const auto s = wordImage(3, 3, std::vector<std::uint16_t>(9, 1234));
    const auto r = roiStatistics(s, roi(0, 0, 3, 3, RoiTable::Hist));
    EXPECT_EQ(r.averageText, "1234");
    EXPECT_EQ(r.sdText, "0");
    EXPECT_EQ(*r.clipboardText, "PixelValue\tCount\r\n1234\t9\r\n");
    // A single distinct value gives a one-bin graph (last 0) and an SD printed as 0.
    EXPECT_EQ(r.graph->last, 0);
}

TEST(RoiStats, SignedNegativeValuesCountFromTheMinimum) {
    // -5, -5, 3, 65535 (-1 signed)
    const auto s = wordImage(2, 2, {0xFFFB, 0xFFFB, 3, 0xFFFF});
    auto in = roi(0, 0, 2, 2, RoiTable::Hist);
    in.decoding.sign = true;
    const auto r = roiStatistics(s, in);
    // Signed, the mean is (-5 - 5 + 3 - 1) / 4 = -2; squared deviations 9 + 9 + 25 + 1 = 44 over 4
    // give 11.
    EXPECT_EQ(r.averageText, "-2");
    EXPECT_EQ(r.sdText, "3.3166247903554");  // sqrt(11)
    EXPECT_EQ(*r.clipboardText, "PixelValue\tCount\r\n-5\t2\r\n-1\t1\r\n3\t1\r\n");
    EXPECT_EQ(r.graph->xOffset, -5);
    // The graph spans 3 - (-5) = 8 from xOffset -5.
    EXPECT_EQ(r.graph->last, 8);
    // Unsigned, the same words are far apart.
    in.decoding.sign = false;
    // (65531 + 65531 + 3 + 65535) / 4 = 49150.
    EXPECT_EQ(roiStatistics(s, in).averageText, "49150");
}

TEST(RoiStats, SwapAndRescale) {
    const auto s = wordImage(2, 1, {0x0100, 0x0200});  // bytes 00 01, 00 02
    auto in = roi(0, 0, 2, 1);
    in.decoding.swap = true;
    EXPECT_EQ(*roiStatistics(s, in).clipboardText, "1\t2\r\n");
    in.resOn = true;
    in.slope = 2.5;
    in.intercept = -1;
    // 1 * 2.5 - 1 = 1.5 -> 2; 2 * 2.5 - 1 = 4
    const auto r = roiStatistics(s, in);
    EXPECT_EQ(*r.clipboardText, "2\t4\r\n");
    // The mean 3 is taken over the rounded values 2 and 4, not over 1.5 and 4.
    EXPECT_EQ(r.averageText, "3");
}

TEST(RoiStats, MeanAndSdUseShortestFifteenDigitText) {
    const auto s = wordImage(3, 1, {1, 2, 2});
    const auto r = roiStatistics(s, roi(0, 0, 3, 1, RoiTable::None));
    // 15 significant digits with trailing zeros dropped: 5/3 prints as 1.66666666666667, and the
    // SD of 1, 2, 2 is the root of 2/9.
    EXPECT_EQ(r.averageText, "1.66666666666667");
    EXPECT_EQ(r.sdText, "0.471404520791032");
}

TEST(RoiStats, HistogramSpreadLimit) {
    // 0 and 50000 scaled by 100: a range of exactly 5 000 000 is counted.
    const auto s = wordImage(2, 1, {0, 50000});
    auto in = roi(0, 0, 2, 1, RoiTable::Hist);
    in.resOn = true;
    in.slope = 100;
    const auto ok = roiStatistics(s, in);
    ASSERT_TRUE(ok.graph);
    EXPECT_EQ(ok.graph->last, 5000000);
    EXPECT_EQ(*ok.clipboardText, "PixelValue\tCount\r\n0\t1\r\n5000000\t1\r\n");

    // One more unit of slope: the mean and SD stand, the histogram is refused.
    in.slope = 101;
    // 50000 times 101 gives a range of 5 050 000, past 5 000 000, so the clipboard and graph are
    // absent and the message names that range; the SD of two values is half their gap, 2525000.
    const auto refused = roiStatistics(s, in);
    EXPECT_EQ(refused.averageText, "2525000");
    EXPECT_EQ(refused.sdText, "2525000");
    EXPECT_FALSE(refused.clipboardText);
    EXPECT_FALSE(refused.graph);
    EXPECT_NE(refused.message.find("5050000"), std::string::npos) << refused.message;

    // The pixel table is not limited by the range.
    in.table = RoiTable::Pixel;
    EXPECT_EQ(*roiStatistics(s, in).clipboardText, "0\t5050000\r\n");
}

struct RefuseCase {
    const char* desc;
    int left, top, w, h;
    int header;
    int bytesCut;  // bytes removed from the end of the file
    const char* messagePart;
};
void PrintTo(const RefuseCase& c, std::ostream* os) { *os << c.desc; }

class RoiStatsRefused : public ::testing::TestWithParam<RefuseCase> {};

TEST_P(RoiStatsRefused, NothingOutsideIsRead) {
    const auto& c = GetParam();
    // A 4 x 3 image of words after a 6-byte header, 30 bytes in all. Header and cut are changed
    // afterwards, so the stored bytes stay put and only the stated header or the length differs.
    ImageStore s = wordImage(4, 3, std::vector<std::uint16_t>(12, 7), 6);
    s.headerSize = c.header;
    s.fileStream.resize(s.fileStream.size() - c.bytesCut);
    // Only UserError with messagePart in its text passes; any other exception escapes and fails
    // the case.
    try {
        roiStatistics(s, roi(c.left, c.top, c.w, c.h));
        FAIL() << "not refused";
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find(c.messagePart), std::string::npos) << e.what();
    }
}

// The 2x2 ROI at 2, 1 ends on the last word at bytes 28 and 29, so cutting one byte leaves that
// word half loaded and must be refused.
INSTANTIATE_TEST_SUITE_P(
    Table, RoiStatsRefused,
    ::testing::Values(RefuseCase{"zero width", 0, 0, 0, 2, 6, 0, "Division by zero"},
                      RefuseCase{"zero height", 0, 0, 2, 0, 6, 0, "Division by zero"},
                      RefuseCase{"negative size", 2, 2, -1, 2, 6, 0, "negative"},
                      RefuseCase{"left of the image", -1, 0, 2, 2, 6, 0, "outside the image"},
                      RefuseCase{"above the image", 0, -1, 2, 2, 6, 0, "outside the image"},
                      RefuseCase{"past the right edge", 3, 0, 2, 2, 6, 0, "outside the image"},
                      RefuseCase{"past the last row", 0, 2, 2, 2, 6, 0, "outside the image"},
                      RefuseCase{"last word cut off", 2, 1, 2, 2, 6, 1, "beyond the loaded data"},
                      RefuseCase{"header past the data", 0, 0, 1, 1, 100, 0, "beyond the loaded data"},
                      RefuseCase{"negative header", 0, 0, 2, 2, -8, 0, "beyond the loaded data"}),
    [](const auto& info) {
        // Turns the description into a valid test name by replacing every non-alphanumeric
        // character with an underscore.
        std::string n = info.param.desc;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(RoiStats, RoiOnTheLastWordIsRead) {
    ImageStore s = wordImage(4, 3, std::vector<std::uint16_t>(12, 7), 6);
    // The 1x1 ROI at 3, 2 reads bytes 6 + 11 * 2 = 28 and 29, the file's last two, so a word
    // ending exactly at the end of the data is accepted.
    const auto r = roiStatistics(s, roi(3, 2, 1, 1));
    EXPECT_EQ(*r.clipboardText, "7\r\n");
}

}  // namespace
}  // namespace kelo
