/*
 * Tests the nps1d command against the nps1d core. SetUp writes a 256 x 256 flat noise phantom with
 * a fixed seed as a raw file, and run adds a ROI covering the whole image and captures both
 * streams. Each test rebuilds the expected list by calling calculateNps1d with the parameters the
 * command should have chosen, then formats it with the same list function. The last test checks
 * which refusals are usage errors and which are input errors.
 */
#include "cli/args.h"
#include "cli/commands.h"
#include "nps1d/nps1d.h"
#include "phantom/flat.h"
#include "phantom/raw_writer.h"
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

class Nps1dCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // The per-test directory is cleared first so a leftover file from an earlier run cannot be
        // read.
        dir_ = fs::temp_directory_path() /
               ("kelo_nps1d_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        phantom::FlatParams fp;
        fp.width = fp.height = 256;
        fp.sigma = 10;
        fp.mean = 2000;
        fp.seed = 3;
        // The fixed seed makes the noise, and so every expected list, repeat from run to run.
        image_ = phantom::makeFlat(fp);
        path_ = (dir_ / "flat.raw").string();
        writeFileAtomically(path_, phantom::encodeRaw16(image_));
    }
    void TearDown() override { fs::remove_all(dir_); }

    int run(std::vector<std::string> extra) {
        // The ROI centred at (127, 127) and 256 x 256 in size is the whole image, so the core can
        // read from pixel (0, 0).
        std::vector<std::string> argv{path_, "--roi", "127", "127", "256", "256", "--mode", "raw", "--size", "256 256"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        Args args(std::move(argv));
        std::ostringstream o, e;
        const int code = runNps1dTo(args, o, e);
        out_ = o.str();
        err_ = e.str();
        return code;
    }

    // The core on the same pixels (the ROI covers the whole image).
    nps1d::Nps1dResult core(const nps1d::Nps1dParams& p) const {
        ImageStore s;
        s.fileStream = phantom::encodeRaw16(image_);
        s.matrixWidth = s.matrixHeight = 256;
        nps1d::PixelSource src;
        // src only points at the local store, so the calculation must finish before s goes out of
        // scope.
        src.store = &s;
        return nps1d::calculateNps1d(p, src, 0.1);
    }

    // Only the segment and shift sizes vary between tests; every other field keeps its default.
    static nps1d::Nps1dParams params(int sx, int sy, int hx, int hy) {
        nps1d::Nps1dParams p;
        p.roiSizeX = p.roiSizeY = 256;
        p.segmentSizeX = sx;
        p.segmentSizeY = sy;
        p.shiftX = hx;
        p.shiftY = hy;
        return p;
    }

    fs::path dir_;
    std::string path_;
    phantom::PhantomImage image_;
    std::string out_, err_;
};

TEST_F(Nps1dCommand, PrintsTheResultListWithTheRecommendedParameters) {
    ASSERT_EQ(run({"--pixel-size", "0.1"}), 0);
    // Segments of 128 with shift 32 (5 a strip), strips of 32 lines with shift 8 (29).
    EXPECT_EQ(err_, "SegmentNo.: 145\n");
    // These must be the command's defaults when no segment or shift is given.
    const auto want = core(params(128, 32, 32, 8));
    EXPECT_EQ(out_, nps1d::resultList(want, "flat.raw", 0.1));
    // The first frequency is 1 / (128 * 0.1) = 0.078125 cycles per mm for a 128-pixel segment.
    EXPECT_TRUE(out_.starts_with("cycles/mm\tflat.raw\r\n0.078125\t"));

    ASSERT_EQ(run({"--pixel-size", "0.1", "--smooth"}), 0);
    EXPECT_EQ(out_, nps1d::smoothList(want, "flat.raw", 0.1));
}

TEST_F(Nps1dCommand, DirectionTrendsModalityAndBoxes) {
    // Every option here has a matching field set on p below; the comparison fails if any one is
    // dropped.
    ASSERT_EQ(run({"--pixel-size", "0.1", "--direction", "y", "--x-trend", "2", "--y-trend", "1", "--modality",
                   "linear", "--segment", "16", "64", "--shift", "4", "32", "--max", "20", "--amplify", "2"}),
              0);
    auto p = params(16, 64, 4, 32);
    p.direction = nps1d::Direction::Y;
    p.lineTrend = true;
    p.lineTrendOrder = 2;
    p.profileTrend = true;
    p.profileTrendOrder = 1;
    p.modality = nps1d::Modality::LinearSystem;
    p.maxSegments = 20;
    p.amplify = 2;
    EXPECT_EQ(out_, nps1d::resultList(core(p), "flat.raw", 0.1));
    // The cap of 20 limits the segment count that would otherwise come from the sizes.
    EXPECT_EQ(err_, "SegmentNo.: 20\n");

    // Y by default: segments of half the height along the columns.
    ASSERT_EQ(run({"--pixel-size", "0.1", "--direction", "y", "--modality", "constant", "--factor", "3"}), 0);
    auto q = params(32, 128, 8, 32);
    q.direction = nps1d::Direction::Y;
    q.modality = nps1d::Modality::Xconstant;
    q.constantFactor = 3;
    EXPECT_EQ(out_, nps1d::resultList(core(q), "flat.raw", 0.1));

    // With no direction or segment flags, the X defaults of 128, 32, 32 and 8 apply again.
    ASSERT_EQ(run({"--pixel-size", "0.1", "--modality", "nonlinear", "--slope", "512"}), 0);
    auto n = params(128, 32, 32, 8);
    n.modality = nps1d::Modality::NonLinearSystem;
    n.characteristicSlope = 512;
    EXPECT_EQ(out_, nps1d::resultList(core(n), "flat.raw", 0.1));
}

TEST_F(Nps1dCommand, BadArgumentsAndRefusedInput) {
    EXPECT_THROW(run({}), UsageError);
    EXPECT_THROW(run({"--pixel-size", "0"}), UsageError);
    EXPECT_THROW(run({"--pixel-size", "abc"}), UsageError);
    EXPECT_THROW(run({"--pixel-size", "0.1", "--direction", "z"}), UsageError);
    EXPECT_THROW(run({"--pixel-size", "0.1", "--modality", "log"}), UsageError);
    // A segment needs two numbers; one is a usage error.
    EXPECT_THROW(run({"--pixel-size", "0.1", "--segment", "64"}), UsageError);
    EXPECT_THROW(run({"--pixel-size", "0.1", "--bogus"}), UsageError);
    // try and FAIL check the exact message, which EXPECT_THROW alone cannot.
    try {
        run({"--pixel-size", "0.1", "--segment", "100", "32"});
        FAIL();
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "SegmentSize X is 100: the segment length must be a power of two from 1 to 1024.");
    }
    // An ROI reaching past the image.
    Args args({path_, "--roi", "200", "127", "256", "256", "--mode", "raw", "--size", "256 256", "--pixel-size", "0.1"});
    std::ostringstream o, e;
    EXPECT_THROW(runNps1dTo(args, o, e), UserError);
    // A refused input writes nothing to standard output.
    EXPECT_TRUE(o.str().empty());
}

}  // namespace
}  // namespace kelo::cli
