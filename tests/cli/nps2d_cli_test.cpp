/*
 * Tests the nps2d command against the nps2d core. Each test writes a flat phantom with a trend at
 * a chosen size and seed and keeps the image, and run captures the report the command prints. The
 * core helper copies the same square region out of the kept image, runs calculateNps2d on it and
 * formats the report, which must match the command's output exactly. The region is 768 on a side
 * for the large image and 256 for the images that are not above 768 in both directions.
 */
#include "cli/args.h"
#include "cli/commands.h"
#include "nps2d/nps2d.h"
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

class Nps2dCommand : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kelo_nps2d_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Each call overwrites image_ and flat.raw, so core must compare against the most recent
    // write.
    std::string write(int w, int h, std::uint64_t seed) {
        phantom::FlatParams fp;
        fp.width = w;
        fp.height = h;
        fp.mean = 2000;
        fp.seed = seed;
        fp.trend = true;
        image_ = phantom::makeFlat(fp);
        const std::string path = (dir_ / "flat.raw").string();
        writeFileAtomically(path, phantom::encodeRaw16(image_));
        return path;
    }

    int run(std::vector<std::string> argv) {
        Args args(std::move(argv));
        std::ostringstream o;
        const int code = runNps2d(args, o);
        out_ = o.str();
        return code;
    }

    // The core on the same pixels: the square of `side` centred on (cx, cy).
    std::string core(int cx, int cy, int side, nps2d::Nps2dParams p, bool small) const {
        Plane region(side, side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) region.at(x, y) = image_.at(cx - side / 2 + x, cy - side / 2 + y);
        // The small flag goes both into the calculation and into the report header.
        p.smallRegion = small;
        nps2d::Nps2dState st;
        nps2d::calculateNps2d(region, p, st);
        return nps2d::reportText(st, {"flat.raw", small, cx, cy});
    }

    fs::path dir_;
    phantom::PhantomImage image_;
    std::string out_;
};

TEST_F(Nps2dCommand, LargeImageTakesThe768RegionAndPrintsTheReport) {
    const std::string path = write(1000, 900, 4);
    ASSERT_EQ(run({path, "--mode", "raw", "--size", "1000 900", "--center", "500", "450", "--pixel-size", "0.1",
                   "--order", "3", "--modality", "constant", "--factor", "2"}),
              0);
    nps2d::Nps2dParams p;
    p.pitch = 0.1;
    p.order = 3;
    p.modality = nps2d::Modality::Xconstant;
    p.constantFactor = 2;
    EXPECT_EQ(out_, core(500, 450, 768, p, false));
    // 768 * 768 = 589824 data points, and the region's corner is (500 - 384, 450 - 384) = (116,
    // 66).
    EXPECT_NE(out_.find("Data point589824\r\n幅=768 高さ=768 (x,y)=(116 , 66)\r\n"), std::string::npos) << out_;

    ASSERT_EQ(run({path, "--mode", "raw", "--size", "1000 900", "--center", "500", "450", "--pixel-size", "0.1",
                   "--test-run"}),
              0);
    // Resetting p drops the order and modality of the previous run, so only pitch and test run
    // apply.
    p = {};
    p.pitch = 0.1;
    p.testRun = true;
    EXPECT_EQ(out_, core(500, 450, 768, p, false));
}

// 1000 x 700: not taller than 768, so the 256 region.
TEST_F(Nps2dCommand, ImageNotAbove768BothWaysTakesThe256Region) {
    const std::string path = write(1000, 700, 5);
    ASSERT_EQ(run({path, "--mode", "raw", "--size", "1000 700", "--center", "300", "350", "--pixel-size", "0.143"}), 0);
    nps2d::Nps2dParams p;
    p.pitch = 0.143;
    EXPECT_EQ(out_, core(300, 350, 256, p, true));
    // 256 * 256 = 65536 data points.
    EXPECT_NE(out_.find("Data point65536\r\n"), std::string::npos);
}

TEST_F(Nps2dCommand, BadArgumentsAndInput) {
    const std::string path = write(300, 300, 6);
    const std::vector<std::string> base{path, "--mode", "raw", "--size", "300 300"};
    // usage says which error type the case must throw: UsageError if true, UserError if false.
    struct Case {
        const char* desc;
        std::vector<std::string> extra;
        bool usage;
    };
    // A 300 x 300 image takes the 256 region, which centred on column 100 starts at 100 - 128 =
    // -28, outside the image.
    const std::vector<Case> cases{
        {"no centre", {"--pixel-size", "0.1"}, true},
        {"no pitch", {"--center", "150", "150"}, true},
        {"zero pitch", {"--center", "150", "150", "--pixel-size", "0"}, true},
        {"order 7", {"--center", "150", "150", "--pixel-size", "0.1", "--order", "7"}, true},
        {"bad modality", {"--center", "150", "150", "--pixel-size", "0.1", "--modality", "log"}, true},
        {"region outside the image", {"--center", "100", "150", "--pixel-size", "0.1"}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = base;
        argv.insert(argv.end(), c.extra.begin(), c.extra.end());
        if (c.usage) EXPECT_THROW(run(argv), UsageError) << c.desc;
        else EXPECT_THROW(run(argv), UserError) << c.desc;
    }
}

}  // namespace
}  // namespace kelo::cli
