/*
 * Drives the command that processes one image file and checks its written output, its refusals and
 * its argument errors. Each case turns a word list into Args and calls runDrc through run, which
 * also expects a zero return and hands back what the command printed. expectedCopy rebuilds the
 * same output through the library calls: load, decode to planes, compress the whole image, rebuild
 * the file bytes. The written file must then match it byte for byte. TempDir gives each test a
 * fresh folder keyed by the process id and removes it afterwards, which lets the refusal test
 * count what was left behind.
 */
#include "cli/args.h"
#include "cli/commands.h"
#include "cli/file_options.h"
#include "drc/drc.h"
#include "util/error.h"
#include "util/file_io.h"
#include "util/numbers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace kelo::cli {
namespace {

namespace fs = std::filesystem;

struct TempDir {
    // The process id in the name gives test processes running at once different folders; the
    // constructor first clears whatever a folder of the same name still holds.
    fs::path path = fs::temp_directory_path() / ("kelo_cli_drc_" + std::to_string(::getpid()));
    TempDir() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
    // Counts only the folder's direct entries; after refused runs it must be zero.
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), fs::directory_iterator()));
    }
};

const std::string kData = std::string(KELO_TEST_DATA_DIR) + "/drc/";

// An exception from runDrc leaves this helper at once, so refusals are tested by wrapping run in
// EXPECT_THROW; the return value is checked only when the command finishes.
std::string run(std::vector<std::string> argv) {
    Args args(std::move(argv));
    std::ostringstream os;
    EXPECT_EQ(runDrc(args, os), 0);
    return os.str();
}

// What the window's finalizing writes for the same file and settings.
std::vector<std::uint8_t> expectedCopy(const std::string& path, FileOptions options, std::int32_t radius,
                                       const drc::Levels& levels) {
    // The inputs come from the loader's text boxes and flags: header size, width and height parsed
    // as integers, big endian when the flag is positive, and signed only when the sign flag is
    // exactly 1.
    const LoadedFile f = loadFile(path, options);
    const AnalysisInputs in{parseInt(f.boxes.editHeader), parseInt(f.boxes.editRawSizeX),
                            parseInt(f.boxes.editRawSizeY), f.store.bigEndianFlag > 0, f.store.signFlag == 1};
    AnalysisPlanes planes;
    dataDR(f.store, in, planes);
    // The word range follows the sign, so signed data is clamped to its own ends.
    const Plane result = drc::compressFull(planes.analysisMatrix, radius, levels, drc::wordRange(in.sign));
    return drc::processedFile(drc::sourceFile(f.store, in, path), result);
}

TEST(CliDrc, WritesTheProcessedCopy) {
    TempDir dir;
    const std::string out = (dir.path / "odd_p.dcm").string();
    EXPECT_EQ(run({kData + "odd_header.dcm", "-o", out, "--radius", "2", "--upper", "62000", "--factor-u", "5",
                   "--lower", "100", "--factor-l", "3.5"}),
              "finished\n");
    const auto written = readFileBytes(out);
    // Levels list upper, lower, then the two factors, in the order of --upper, --lower, --factor-u
    // and --factor-l above.
    EXPECT_EQ(written, expectedCopy(kData + "odd_header.dcm", {}, 2, drc::Levels{62000, 100, 5, 3.5}));
    // The copy must differ from the input, so the settings did change some pixels.
    EXPECT_NE(written, readFileBytes(kData + "odd_header.dcm"));

    // Defaults: radius 30 would not fit a 12 x 10 image.
    EXPECT_THROW(run({kData + "even_header.dcm", "-o", out, "--upper", "1", "--lower", "0"}), UserError);

    // A raw reading of the file with --sign, file options before the file:
    // the raw road puts the 128 bytes the matrix leaves over in the header.
    const std::string raw = (dir.path / "raw_p.bin").string();
    // With no --factor-u or --factor-l given, the expected copy uses 7 for both.
    run({"--mode", "raw", "--size", "16 20", "--sign", kData + "even_header.dcm", "-o", raw, "--radius", "1",
         "--upper", "0", "--lower", "-100"});
    FileOptions rawOptions;
    rawOptions.mode = LoadMode::Raw;
    rawOptions.size = "16 20";
    rawOptions.sign = true;
    EXPECT_EQ(readFileBytes(raw), expectedCopy(kData + "even_header.dcm", rawOptions, 1, drc::Levels{0, -100, 7, 7}));
}

TEST(CliDrc, RefusalsLeaveNoFile) {
    TempDir dir;
    const std::string out = (dir.path / "p.dcm").string();
    EXPECT_THROW(run({kData + "even_header.dcm", "-o", out, "--radius", "9", "--upper", "1", "--lower", "0"}),
                 UserError);  // radius 9 reaches past row 9
    EXPECT_THROW(run({"/nonexistent/in.dcm", "-o", out, "--upper", "1", "--lower", "0"}), UserError);
    // A folder that does not exist: the write fails and says so.
    EXPECT_THROW(run({kData + "even_header.dcm", "-o", (dir.path / "no" / "p.dcm").string(), "--radius", "1",
                      "--upper", "1", "--lower", "0"}),
                 UserError);
    // None of the three refusals may leave an output file or any other entry in the folder.
    EXPECT_EQ(dir.entries(), 0u);
}

TEST(CliDrc, ArgumentErrors) {
    const std::string in = kData + "even_header.dcm";
    EXPECT_THROW(run({in, "--upper", "1", "--lower", "0"}), UsageError);       // no -o
    EXPECT_THROW(run({in, "-o", "x", "--lower", "0"}), UsageError);            // no --upper
    EXPECT_THROW(run({in, "-o", "x", "--upper", "1"}), UsageError);            // no --lower
    // The radius must be a whole number; 3.5 is refused, not rounded.
    EXPECT_THROW(run({in, "-o", "x", "--upper", "1", "--lower", "0", "--radius", "3.5"}), UsageError);
    EXPECT_THROW(run({in, "-o", "x", "--upper", "1", "--lower", "0", "--factor-u", "abc"}), UsageError);
    EXPECT_THROW(run({"-o", "x", "--upper", "1", "--lower", "0"}), UsageError);  // no file
    // An option the command does not know is a usage error too.
    EXPECT_THROW(run({in, "-o", "x", "--upper", "1", "--lower", "0", "--bogus"}), UsageError);
}

}  // namespace
}  // namespace kelo::cli
