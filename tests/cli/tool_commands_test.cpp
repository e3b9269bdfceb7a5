#include "cli/args.h"
#include "cli/commands.h"
#include "cli/file_options.h"
#include "cli/tool_commands.h"
#include "util/error.h"
#include "util/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace kelo::cli {
namespace {

namespace fs = std::filesystem;

// width x height words, value y * 100 + x, after `header` bytes.
std::vector<std::uint8_t> rawBytes(int w, int h, int header = 0) {
    std::vector<std::uint8_t> b(static_cast<std::size_t>(header), 0x77);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = y * 100 + x;
            b.push_back(static_cast<std::uint8_t>(v & 0xFF));
            b.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    return b;
}

LoadedFile loadRaw(std::vector<std::uint8_t> bytes, const std::string& name, std::optional<std::string> size) {
    FileOptions options;
    options.mode = LoadMode::Raw;
    options.size = std::move(size);
    return loadFileBytes(std::move(bytes), name, options);
}

LoadedFile image(int w, int h) { return loadRaw(rawBytes(w, h), "mem.raw", std::to_string(w) + " " + std::to_string(h)); }

std::string fixture(const char* name) { return std::string(KELO_TEST_DATA_DIR "/dicom/") + name; }

class ToolCommandFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kelo_tools_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

// The tool commands load through the file options: the raw road as the
// "Load" button runs it.
TEST(RawInput, SizeFromFlagPresetOrGuessAndHeaderBeforeTheMatrix) {
    LoadedFile a = loadRaw(rawBytes(10, 8, 6), "a.raw", std::string("10 8"));
    EXPECT_EQ(a.store.matrixWidth, 10);
    EXPECT_EQ(a.store.matrixHeight, 8);
    // The header lives in its box; the commands take it from there, as the
    // window's tools take it from EditHeader.
    EXPECT_EQ(a.boxes.editHeader, "6");
    EXPECT_EQ(a.store.baseWidth, 10);

    // No size: the guess of a 64 x 64 file.
    LoadedFile b = loadRaw(rawBytes(64, 64), "b.raw", std::nullopt);
    EXPECT_EQ(b.store.matrixWidth, 64);
    EXPECT_EQ(b.boxes.editHeader, "0");

    // One number: a square cut to the rows the file holds.
    LoadedFile c = loadRaw(rawBytes(10, 8), "c.raw", std::string("10"));
    EXPECT_EQ(c.store.matrixHeight, 8);

    std::ostringstream out;
    Args bad({"c.raw", "--size", "4 x"});
    EXPECT_THROW(runInfo(bad, out), UsageError);
}

TEST(StatsCommand, RoiCentredAtOneToOne) {
    LoadedFile im = image(20, 10);
    std::ostringstream out;
    // W 2: left = CX - Round(1) + 1 = CX; H 2 likewise.
    printStats(im, {5, 3, 2, 2}, false, out);
    EXPECT_EQ(out.str(), "Average: 355.5\r\nSD: 50.0024999375031\r\n305\t306\r\n405\t406\r\n");
    std::ostringstream hist;
    printStats(im, {5, 3, 2, 2}, true, hist);
    EXPECT_EQ(hist.str(),
              "Average: 355.5\r\nSD: 50.0024999375031\r\nPixelValue\tCount\r\n305\t1\r\n306\t1\r\n405\t1\r\n406\t1\r\n");
}

TEST(StatsCommand, RoiOutsideTheImageIsInputError) {
    LoadedFile im = image(20, 10);
    std::ostringstream out;
    EXPECT_THROW(printStats(im, {19, 5, 4, 4}, false, out), UserError);
    EXPECT_EQ(out.str(), "");
}

TEST_F(ToolCommandFiles, StatsFromAFile) {
    const auto file = path("img.raw");
    writeFileAtomically(file, rawBytes(20, 10, 4));
    Args args({file, "--roi", "10", "5", "1", "1", "--size", "20 10"});
    std::ostringstream out;
    EXPECT_EQ(runStats(args, out), 0);
    // A 1 x 1 ROI: Round(1/2) is 0, so it sits at (CX + 1, CY + 1).
    EXPECT_EQ(out.str(), "Average: 611\r\nSD: 0\r\n611\r\n");

    Args missing({file});
    EXPECT_THROW(runStats(missing, out), UsageError);
    Args bad({file, "--roi", "1", "2", "x", "4"});
    EXPECT_THROW(runStats(bad, out), UsageError);
}

// DICOM files load as the window loads them: a big endian file checks
// "Swap", and "Res.On" applies the rescale the header put in the boxes
// (-1024 + 1.5 v, ties to even).
TEST(StatsCommand, DicomFixtures) {
    std::ostringstream out;
    Args bigEndian({fixture("big_endian.dcm"), "--roi", "4", "3", "2", "2"});
    EXPECT_EQ(runStats(bigEndian, out), 0);
    EXPECT_EQ(out.str(), "Average: 1202.5\r\nSD: 149.151768343523\r\n1036\t1073\r\n1332\t1369\r\n");

    std::ostringstream rescaled;
    Args resOn({fixture("explicit_le.dcm"), "--roi", "4", "3", "2", "2", "--res-on", "--hist"});
    EXPECT_EQ(runStats(resOn, rescaled), 0);
    EXPECT_EQ(rescaled.str(), "Average: 780\r\nSD: 223.758798709682\r\n"
                              "PixelValue\tCount\r\n530\t1\r\n586\t1\r\n974\t1\r\n1030\t1\r\n");

    // Read as raw, the same bytes give other pixels: the mode flag is used.
    std::ostringstream raw;
    Args asRaw({fixture("big_endian.dcm"), "--roi", "4", "3", "2", "2", "--mode", "raw", "--size", "8 6"});
    EXPECT_EQ(runStats(asRaw, raw), 0);
    EXPECT_NE(raw.str(), out.str());
}

TEST_F(ToolCommandFiles, RoiDumpWritesTheStatsPixels) {
    const auto file = path("img.raw");
    writeFileAtomically(file, rawBytes(20, 10));
    const auto out = path("roi.raw");
    Args args({file, "--roi", "5", "3", "2", "2", "--size", "20 10", "-o", out});
    std::ostringstream os;
    EXPECT_EQ(runRoiDump(args, os), 0);
    // 305, 306 / 405, 406, low byte first
    EXPECT_EQ(readFileBytes(out), (std::vector<std::uint8_t>{0x31, 0x01, 0x32, 0x01, 0x95, 0x01, 0x96, 0x01}));
}

TEST_F(ToolCommandFiles, RefusedRoiDumpWritesNothing) {
    LoadedFile im = image(20, 10);
    const auto out = path("roi.raw");
    EXPECT_THROW(writeRoiDump(im, {18, 3, 6, 2}, out), UserError);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0);

    Args noOut({path("img.raw"), "--roi", "5", "3", "2", "2"});
    std::ostringstream os;
    EXPECT_THROW(runRoiDump(noOut, os), UsageError);
}

TEST(ProfileCommand, ClipboardTextOfTheLine) {
    LoadedFile im = image(20, 10);
    std::ostringstream out;
    printProfile(im, 2, 1, 5, 4, out);  // "-" over a 4 x 4 box
    EXPECT_EQ(out.str(), "PixelValue\r\n102\r\n203\r\n304\r\n405\r\n");
    std::ostringstream plus;
    // "+": the visit covers rows 0..ny of the box, so the samples run from
    // (2, 5) to (5, 2), listed from the lower-left end.
    printProfile(im, 2, 4, 5, 1, plus);
    EXPECT_EQ(plus.str(), "PixelValue\r\n502\r\n403\r\n304\r\n205\r\n");
    std::ostringstream outside;
    printProfile(im, 17, 0, 22, 0, outside);  // columns 20..22 do not exist
    EXPECT_EQ(outside.str(), "PixelValue\r\n17\r\n18\r\n19\r\n");
}

TEST_F(ToolCommandFiles, ProfileFromAFile) {
    const auto file = path("img.raw");
    writeFileAtomically(file, rawBytes(20, 10));
    Args args({file, "--from", "0", "0", "--to", "3", "0", "--size", "20 10"});
    std::ostringstream out;
    EXPECT_EQ(runProfile(args, out), 0);
    // A level line is a box one row high: its diagonal reaches row 1 at
    // the last column (Round(3/4) = 1).
    EXPECT_EQ(out.str(), "PixelValue\r\n0\r\n1\r\n2\r\n103\r\n");
    Args missing({file, "--from", "0", "0"});
    EXPECT_THROW(runProfile(missing, out), UsageError);
}

}  // namespace
}  // namespace kelo::cli
