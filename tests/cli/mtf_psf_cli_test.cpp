/*
 * Tests the mtf-psf command against the mtf_psf core it wraps. SetUp writes a noisy vertical slit
 * phantom as a raw file, and run prepends the ROI and raw-load flags, then captures standard
 * output and standard error apart. Each expected list is rebuilt by calling the core functions
 * directly on the same pixels, using a maximum found the same way, and compared text for text. The
 * last test sorts refused options into UsageError and refused inputs into UserError.
 */
#include "cli/args.h"
#include "cli/commands.h"
#include "mtf_psf/lsf_mtf.h"
#include "mtf_psf/pixel_grid.h"
#include "phantom/raw_writer.h"
#include "phantom/slit.h"
#include "util/error.h"
#include "util/file_io.h"
#include "util/numbers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace kelo::cli {
namespace {

namespace fs = std::filesystem;

// Counts non-overlapping CRLF pairs; each hit skips two characters so the search resumes after it.
std::size_t countCrLf(const std::string& s) {
    std::size_t n = 0;
    for (std::size_t p = 0; (p = s.find("\r\n", p)) != std::string::npos; p += 2) ++n;
    return n;
}

// A vertical slit, 256 x 64 at 0.1 mm, as a raw file; the ROI is the whole
// image (centre 127, 31 at 1:1).
class MtfPsfCommand : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory is named after the running test, so tests in this suite do not share
        // files, and it is cleared first to drop leftovers.
        dir_ = fs::temp_directory_path() /
               ("kelo_mtf_psf_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        phantom::SlitParams p;
        p.width = 256;
        p.height = 64;
        p.sigmaMm = 0.15;
        p.noise = 5;
        image_ = phantom::makeSlit(p);
        path_ = (dir_ / "slit.raw").string();
        writeFileAtomically(path_, phantom::encodeRaw16(image_));
    }
    void TearDown() override { fs::remove_all(dir_); }

    int run(std::vector<std::string> extra) {
        // The ROI centred at (127, 31) and 256 x 64 in size covers the whole image, and the given
        // size avoids the raw size guess.
        std::vector<std::string> argv{path_, "--roi", "127", "31", "256", "64", "--mode", "raw", "--size", "256 64"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        Args args(std::move(argv));
        std::ostringstream o, e;
        const int code = runMtfPsfTo(args, o, e);
        out_ = o.str();
        err_ = e.str();
        return code;
    }

    // The core on the same pixels, its maximum found as the window finds it.
    mtf_psf::PixelGrid grid() const {
        // A store built from the same encoded bytes gives the core the pixels the command reads
        // from the file.
        ImageStore s;
        s.fileStream = phantom::encodeRaw16(image_);
        s.matrixWidth = 256;
        s.matrixHeight = 64;
        return mtf_psf::readPixelGrid(s, 0, 0, 256, 64, {});
    }
    mtf_psf::MtfPsfState stateAtMaximum(const mtf_psf::PixelGrid& g) const {
        mtf_psf::MtfPsfState st;
        // The state's maximum signal is taken as the column and row of the whole grid's maximum,
        // which the command is expected to find the same way.
        const auto whole = mtf_psf::gridStatistics(g, 1, g.width, 1, g.height);
        st.maxSignalX = whole.maxCol;
        st.maxSignalY = whole.maxRow;
        return st;
    }

    fs::path dir_;
    std::string path_;
    phantom::PhantomImage image_;
    std::string out_, err_;
};

TEST_F(MtfPsfCommand, PrintsTheMtfDataListWithItsReadoutsAndTheFwhm) {
    ASSERT_EQ(run({"--pixel-size", "0.1", "--lines", "5"}), 0);
    const mtf_psf::PixelGrid g = grid();
    mtf_psf::MtfPsfState st = stateAtMaximum(g);
    mtf_psf::CalcInputs in;
    in.lines = 5;
    in.pixelSize = 0.1;
    in.roiSize = 256;
    // The call fills st in place, so the data list built next reads the computed curve from it.
    const mtf_psf::CalcResult r = mtf_psf::CalculateMtfX(g, st, in);
    const mtf_psf::Plot plot = mtf_psf::mtfPlot(st, 256, 0.1);
    // The whole output must equal the core's data list, with the 50 % and 10 % frequencies
    // formatted as the command formats them.
    EXPECT_EQ(out_, mtf_psf::mtfDataList(st, "slit.raw", "5", formatFloat(plot.f50), formatFloat(plot.f10)));
    // rfind with position 0 only matches at the start, so this checks that the output begins with
    // this header.
    EXPECT_EQ(out_.rfind("c/mm\tslit.raw  Line数=5  50%MTF=" + formatFloat(plot.f50) + "  10%MTF=", 0), 0u);
    // One header line and 128 data lines for a ROI size of 256.
    EXPECT_EQ(countCrLf(out_), 1u + 128u);
    // The FWHM goes to the error stream and ends in a plain LF, unlike the CRLF lists.
    EXPECT_EQ(err_, "FWHM: " + *r.fwhmText + "\n");
    // The phantom's truth: 50 % MTF within 2 %.
    phantom::SlitParams p;
    p.sigmaMm = 0.15;
    // The measured 50 % frequency must sit within 2 % of the phantom's analytic value for the same
    // sigma.
    EXPECT_NEAR(plot.f50, phantom::slitTruth(p).mtf50, 0.02 * phantom::slitTruth(p).mtf50);
}

TEST_F(MtfPsfCommand, LsfAndChangeListsAndTheirOptions) {
    ASSERT_EQ(run({"--pixel-size", "0.1", "--list", "lsf", "--upsampling"}), 0);
    EXPECT_EQ(out_.rfind("mm\tslit.raw\r\n0\t", 0), 0u);
    EXPECT_EQ(countCrLf(out_), 1u + 2040u);
    // 0.0125 mm is one eighth of the 0.1 mm pixel size, a step that appears in the up-sampled
    // list.
    EXPECT_NE(out_.find("\r\n0.0125\t"), std::string::npos);

    // The change memo after stepping Line# from 1 to 3.
    ASSERT_EQ(run({"--pixel-size", "0.1", "--list", "change", "--lines", "3"}), 0);
    const mtf_psf::PixelGrid g = grid();
    mtf_psf::MtfPsfState st = stateAtMaximum(g);
    std::string memo;
    // Each pass repeats the calculation for one line count and appends its change line, giving the
    // header plus three lines.
    for (int l = 1; l <= 3; ++l) {
        mtf_psf::CalcInputs in;
        in.lines = l;
        in.pixelSize = 0.1;
        in.roiSize = 256;
        mtf_psf::writeChangeLine(memo, mtf_psf::Direction::X, l, mtf_psf::CalculateMtfX(g, st, in).change);
    }
    EXPECT_EQ(out_, memo);
    EXPECT_EQ(countCrLf(out_), 4u);

    // Base 0 does not measure the FWHM; the ROI size is not read.
    ASSERT_EQ(run({"--pixel-size", "0.1", "--base", "0", "--roi-size", "77"}), 0);
    EXPECT_EQ(err_, "FWHM: \n");
    EXPECT_EQ(countCrLf(out_), 1u + 128u);

    // Y direction: the profile runs down the 64 rows, padded to the ROI size.
    ASSERT_EQ(run({"--pixel-size", "0.1", "--direction", "y", "--roi-size", "64", "--list", "change"}), 0);
    EXPECT_EQ(out_.rfind("No\tMax c/mm \tMax MTF            \t0.2c/mm MTF\r\n1\t", 0), 0u);
}

TEST_F(MtfPsfCommand, BadArgumentsAndInputsAreRefused) {
    // Missing or out-of-range options are UsageError, raised before the image is measured.
    EXPECT_THROW(run({}), UsageError);  // no pixel size
    EXPECT_THROW(run({"--pixel-size", "0"}), UsageError);
    EXPECT_THROW(run({"--pixel-size", "0.1", "--direction", "z"}), UsageError);
    EXPECT_THROW(run({"--pixel-size", "0.1", "--lines", "0"}), UsageError);
    EXPECT_THROW(run({"--pixel-size", "0.1", "--lines", "101"}), UsageError);
    EXPECT_THROW(run({"--pixel-size", "0.1", "--list", "nps"}), UsageError);
    EXPECT_THROW(run({"--pixel-size", "0.1", "--bogus"}), UsageError);
    // Lines that leave the grid; a ROI size of 0; up-sampling 100 columns.
    EXPECT_THROW(run({"--pixel-size", "0.1", "--lines", "100"}), UserError);
    EXPECT_THROW(run({"--pixel-size", "0.1", "--roi-size", "0"}), UserError);
    Args narrow({path_, "--roi", "127", "31", "100", "64", "--mode", "raw", "--size", "256 64", "--pixel-size", "0.1",
                 "--upsampling"});
    std::ostringstream o, e;
    EXPECT_THROW(runMtfPsfTo(narrow, o, e), UserError);
    // A ROI outside the image.
    Args outside({path_, "--roi", "250", "31", "64", "64", "--mode", "raw", "--size", "256 64", "--pixel-size", "0.1"});
    EXPECT_THROW(runMtfPsfTo(outside, o, e), UserError);
}

}  // namespace
}  // namespace kelo::cli
