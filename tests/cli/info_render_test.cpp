/*
 * Tests the info and render commands end to end. Each test gets a fresh directory from mkdtemp,
 * where the fixture writes raw pixel files, and the directory is removed in TearDown. The run
 * helper builds Args from an argv list, calls a command function against a string stream and hands
 * back the captured text. Tests then compare the CRLF-ended info lines, the gray levels of the
 * rendered PNG and BMP files, and which error type refused arguments or unreadable files throw.
 */
#include "cli/args.h"
#include "cli/commands.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace kelo::cli {
namespace {

namespace fs = std::filesystem;

// If fn throws, the exception leaves before out is assigned, so out keeps whatever it held; the
// EXPECT_THROW checks rely on the throw passing straight through.
int run(int (*fn)(Args&, std::ostream&), std::vector<std::string> argv, std::string& out) {
    Args args(std::move(argv));
    std::ostringstream os;
    const int code = fn(args, os);
    out = os.str();
    return code;
}

// KELO_TEST_DATA_DIR is a compile-time string, so fixture paths do not depend on the working
// directory.
std::string fixture(const char* name) {
    return std::string(KELO_TEST_DATA_DIR) + "/dicom/" + name;
}

// A file that cannot be opened gives an empty vector rather than an error, so size checks on the
// result catch a missing output.
std::vector<std::uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class InfoRender : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing XXXXXX of the buffer in place, so tmpl must be a writable
        // string and then holds the created path.
        std::string tmpl = (fs::temp_directory_path() / "kelo_cli_XXXXXX").string();
        // A failed ASSERT in SetUp skips the test body, so no test runs without its directory.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps TearDown from throwing when the directory is already gone
        // or only partly removable.
        fs::remove_all(dir_, ec);
    }

    // A raw file of `size` bytes whose last width x height words hold f(x, y).
    std::string raw(const char* name, std::size_t size, int width, int height, const std::function<int(int, int)>& f) {
        std::vector<char> bytes(size, 0);
        // The pixel words fill the end of the file and the header is what is left in front; for
        // cr6f this is 3684400 - 2 * 1220 * 1510 = 0.
        const std::size_t header = size - 2 * static_cast<std::size_t>(width) * height;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const std::size_t at = header + 2 * (static_cast<std::size_t>(y) * width + x);
                // Each word is stored little endian, low byte first, matching the default swap of
                // 0.
                bytes[at] = static_cast<char>(f(x, y) & 0xFF);
                bytes[at + 1] = static_cast<char>((f(x, y) >> 8) & 0xFF);
            }
        const fs::path p = dir_ / name;
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return p.string();
    }
    // Konica CR 6F, 1220 x 1510, each pixel holding its column.
    std::string cr6f() { return raw("cr6f.raw", 3684400, 1220, 1510, [](int x, int) { return x; }); }
    // Output paths sit inside the per-test directory, so TearDown removes every file a render
    // writes.
    std::string out(const char* name) const { return (dir_ / name).string(); }

    // Set once in SetUp and used by raw, out and TearDown.
    fs::path dir_;
};

// Each pixel holds its column, 0..1219, and the expected automatic window is 1219 wide at level
// 609.
TEST_F(InfoRender, InfoOfARawPresetFile) {
    const std::string path = cr6f();
    std::string text;
    EXPECT_EQ(run(runInfo, {path}, text), 0);
    EXPECT_EQ(text,
              "file_size: 3684400\r\n"
              "mode: raw\r\n"
              "transfer_syntax: \r\n"
              "width: 1220\r\n"
              "height: 1510\r\n"
              "header: 0\r\n"
              "pixel_spacing: 0.175\r\n"
              "photometric: \r\n"
              "swap: 0\r\n"
              "compressed: 0\r\n"
              "bits_allocated: \r\n"
              "bits_stored: \r\n"
              "high_bit: \r\n"
              "rescale_slope: 1\r\n"
              "rescale_intercept: 0\r\n"
              "window_width: 1219\r\n"
              "window_level: 609\r\n");

    // The size answer, "Swap" and the mode are the user's.
    EXPECT_EQ(run(runInfo, {path, "--size", "1000 1000", "--swap"}, text), 0);
    // With the size forced to 1000 x 1000, the header becomes 3684400 - 2 * 1000 * 1000 = 1684400
    // bytes.
    EXPECT_NE(text.find("width: 1000\r\nheight: 1000\r\nheader: 1684400\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("swap: 1\r\n"), std::string::npos);
    // A single number gives a square matrix of that side.
    EXPECT_EQ(run(runInfo, {path, "--size", "1000"}, text), 0);
    EXPECT_NE(text.find("width: 1000\r\nheight: 1000\r\n"), std::string::npos) << text;
    // Forcing DICOM mode on a plain raw file keeps the header at 0, because the pixels still run
    // to the file's end.
    EXPECT_EQ(run(runInfo, {path, "--mode", "dicom", "--size", "1220 1510"}, text), 0);
    EXPECT_NE(text.find("mode: dicom\r\n"), std::string::npos);
    EXPECT_NE(text.find("header: 0\r\n"), std::string::npos) << "not DICOM: the pixels are the file's last bytes";
}

// The implicit little endian fixture is 900 bytes with an 8 x 6 matrix, so its header is 900 - 2 *
// 48 = 804.
TEST_F(InfoRender, InfoOfDicomFixtures) {
    std::string text;
    EXPECT_EQ(run(runInfo, {fixture("implicit_le.dcm")}, text), 0);
    EXPECT_EQ(text,
              "file_size: 900\r\n"
              "mode: dicom\r\n"
              "transfer_syntax: 暗黙的VRリトルエンディアン\r\n"
              "width: 8\r\n"
              "height: 6\r\n"
              "header: 804\r\n"
              "pixel_spacing: 0.143\r\n"
              "photometric: MONOCHROME1 \r\n"
              "swap: 0\r\n"
              "compressed: 0\r\n"
              "bits_allocated: 16\r\n"
              "bits_stored: 12\r\n"
              "high_bit: 11\r\n"
              "rescale_slope: 1.5\r\n"
              "rescale_intercept: -1024\r\n"
              "window_width: 1739\r\n"
              "window_level: 1739\r\n");
    // The big endian fixture must turn swap on; the JPEG lossless one must report compressed.
    EXPECT_EQ(run(runInfo, {fixture("big_endian.dcm")}, text), 0);
    EXPECT_NE(text.find("transfer_syntax: 明示的VRビッグエンディアン\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("swap: 1\r\n"), std::string::npos);
    EXPECT_EQ(run(runInfo, {fixture("jpeg_lossless.dcm")}, text), 0);
    EXPECT_NE(text.find("compressed: 1\r\n"), std::string::npos);
    // Read as raw, the same file is 900 bytes guessed as 32 x 32.
    EXPECT_EQ(run(runInfo, {fixture("implicit_le.dcm"), "--mode", "raw"}, text), 0);
    // A 900-byte file guessed as 32 x 32 gives a header of 900 - 2048 = -1148, which info prints
    // as is.
    EXPECT_NE(text.find("mode: raw\r\ntransfer_syntax: \r\nwidth: 32\r\nheight: 32\r\nheader: -1148\r\n"),
              std::string::npos)
        << text;
}

// The view is always 512 x 512; at 1:1 its column i shows image column 354 + i, and the gray level
// is Round((column - level) * 256 / width) + 128.
TEST_F(InfoRender, RenderPngAsTheWindowShowsIt) {
    const std::string path = cr6f();
    std::string text;
    const auto png = [&](std::vector<std::string> extra) {
        std::vector<std::string> argv{path, "-o", out("v.png")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        EXPECT_EQ(run(runRender, argv, text), 0);
        // QImage picks the decoder from the file, so a wrong format or missing file shows up as a
        // size mismatch.
        QImage image(QString::fromStdString(out("v.png")));
        EXPECT_EQ(image.size(), QSize(512, 512));
        return image;
    };
    // Auto window 1219 / 609, 1:1 around the centre (columns 354..865).
    QImage v = png({});
    // Column 354 gives Round(-255 * 256 / 1219) + 128 = -54 + 128 = 74.
    EXPECT_EQ(qGray(v.pixel(0, 0)), 74);
    // Column 609 equals the level, so it sits at mid gray, 128.
    EXPECT_EQ(qGray(v.pixel(255, 300)), 128);
    // Column 865 gives Round(256 * 256 / 1219) + 128 = 54 + 128 = 182.
    EXPECT_EQ(qGray(v.pixel(511, 511)), 182);
    // A successful render writes nothing to the output stream.
    EXPECT_TRUE(text.empty());

    v = png({"--ww", "1000", "--wl", "600"});
    EXPECT_EQ(qGray(v.pixel(255, 0)), 130);  // Round(9 * 0.256) + 128
    v = png({"--ww", "1000", "--wl", "600", "--invert"});
    // Inversion mirrors the level: 255 - 130 = 125.
    EXPECT_EQ(qGray(v.pixel(255, 0)), 125);
    v = png({"--wl", "0"});  // the width stays automatic
    EXPECT_EQ(qGray(v.pixel(0, 0)), 202);  // Round(354 * 256 / 1219) + 128
    v = png({"--mag", "2"});  // every other pixel: columns 98..1120
    // Column 98 gives Round(-511 * 256 / 1219) + 128 = -107 + 128 = 21.
    EXPECT_EQ(qGray(v.pixel(0, 0)), 21);
    v = png({"--center", "100", "100"});  // clamped to the left edge
    // Column 0 gives Round(-609 * 256 / 1219) = -128, so the level reaches 0.
    EXPECT_EQ(qGray(v.pixel(0, 0)), 0);
    // Round(-353 * 256 / 1219) + 128 = -74 + 128 = 54.
    EXPECT_EQ(qGray(v.pixel(256, 0)), 54);  // column 256
}

// The 512 * 3 bytes of each row are already a multiple of 4, so the rows carry no padding and the
// file is exactly the 54-byte header plus pixels.
TEST_F(InfoRender, RenderBmpIsA24BitBottomUpBitmap) {
    const std::string path = cr6f();
    std::string text;
    EXPECT_EQ(run(runRender, {path, "-o", out("v.BMP")}, text), 0);
    const auto bmp = readAll(out("v.BMP"));
    ASSERT_EQ(bmp.size(), 54u + 512u * 512u * 3u);
    EXPECT_EQ(bmp[0], 'B');
    EXPECT_EQ(bmp[1], 'M');
    // The first stored row is the view's bottom row: column 354, then 865.
    EXPECT_EQ(bmp[54], 74);
    EXPECT_EQ(bmp[54 + 2], 74);
    // The last pixel of the first stored row starts at byte 54 + 3 * 511.
    EXPECT_EQ(bmp[54 + 3 * 511], 182);
}

TEST_F(InfoRender, BadArgumentsAreUsageErrorsBadInputIsInputError) {
    // 2048 bytes hold exactly 32 x 32 words, so the file loads with header 0.
    const std::string path = raw("small.raw", 2048, 32, 32, [](int, int) { return 1; });
    std::string text;
    EXPECT_THROW(run(runRender, {path}, text), UsageError);
    EXPECT_THROW(run(runRender, {path, "-o", out("v.jpg")}, text), UsageError);
    EXPECT_THROW(run(runRender, {path, "-o", out("v.png"), "--ww", "wide"}, text), UsageError);
    EXPECT_THROW(run(runRender, {path, "-o", out("v.png"), "--mag", "1.5"}, text), UsageError);
    EXPECT_THROW(run(runRender, {path, "-o", out("v.png"), "--center", "1"}, text), UsageError);
    EXPECT_THROW(run(runRender, {path, "-o", out("v.png"), "--bogus"}, text), UsageError);
    EXPECT_THROW(run(runInfo, {path, "--mode", "jpeg"}, text), UsageError);
    EXPECT_THROW(run(runInfo, {path, "--size", "a b"}, text), UsageError);
    EXPECT_THROW(run(runInfo, {path, "--size", "0"}, text), UsageError);
    EXPECT_THROW(run(runInfo, {}, text), UsageError);
    // No refused argument list may leave an output file behind.
    EXPECT_FALSE(fs::exists(out("v.png")));

    // Missing input files and an output directory that does not exist are UserError, not
    // UsageError.
    EXPECT_THROW(run(runInfo, {out("missing.raw")}, text), UserError);
    EXPECT_THROW(run(runRender, {out("missing.raw"), "-o", out("v.png")}, text), UserError);
    EXPECT_THROW(run(runRender, {path, "-o", (dir_ / "no" / "v.png").string()}, text), UserError);
    // The failed write into a missing directory must not create v.png either.
    EXPECT_FALSE(fs::exists(out("v.png")));
}

}  // namespace
}  // namespace kelo::cli
