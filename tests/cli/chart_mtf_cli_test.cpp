/*
 * Tests runChartMtfTo on one tilted bar-chart raw file, written once per suite into a per-process
 * temp folder. run puts the input, raw mode, size and pixel size before each test's extra
 * arguments and captures stdout and stderr separately. The angle and corners are read from stderr,
 * and the MTF lists are read from stdout.
 */
#include "chart_mtf/chart_mtf.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "phantom/chart.h"
#include "phantom/raw_writer.h"
#include "util/error.h"
#include "util/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

namespace kelo::cli {
namespace {

namespace fs = std::filesystem;

// A tall bar chart at 0.175 mm, tilted 3 degrees, as a raw file.
class ChartMtfCommand : public ::testing::Test {
protected:
    // The folder and image are static and shared by every test in the suite; TearDownTestSuite
    // deletes both pointers.
    static void SetUpTestSuite() {
        // One folder per process: ctest runs the tests of this suite in parallel.
        dir_ = new fs::path(fs::temp_directory_path() / ("kelo_chart_mtf_cli_" + std::to_string(::getpid())));
        fs::remove_all(*dir_);
        fs::create_directories(*dir_);
        phantom::ChartParams p;
        p.pitchMm = 0.175;
        p.angleDeg = 3;
        image_ = new phantom::PhantomImage(phantom::makeChart(p));
        writeFileAtomically((*dir_ / "chart.raw").string(), phantom::encodeRaw16(*image_));
    }
    static void TearDownTestSuite() {
        fs::remove_all(*dir_);
        delete dir_;
        delete image_;
    }

    int run(std::vector<std::string> extra) {
        // The size is passed as one argument, "width height".
        std::vector<std::string> argv{(*dir_ / "chart.raw").string(), "--mode", "raw", "--size",
                                      std::to_string(image_->width) + " " + std::to_string(image_->height),
                                      "--pixel-size", "0.175"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        Args args(std::move(argv));
        std::ostringstream o, e;
        const int code = runChartMtfTo(args, o, e);
        out_ = o.str();
        err_ = e.str();
        return code;
    }

    // Returns the text from the prefix up to the next newline, or an empty string if the prefix is
    // absent. With no newline after it, npos minus at makes substr take the rest of the text.
    static std::string line(const std::string& text, const std::string& prefix) {
        const auto at = text.find(prefix);
        if (at == std::string::npos) return "";
        return text.substr(at, text.find('\n', at) - at);
    }

    static fs::path* dir_;
    static phantom::PhantomImage* image_;
    std::string out_, err_;
};

fs::path* ChartMtfCommand::dir_ = nullptr;
phantom::PhantomImage* ChartMtfCommand::image_ = nullptr;

TEST_F(ChartMtfCommand, AutomaticRoadPrintsCornersAngleAndTheMtfList) {
    ASSERT_EQ(run({}), 0) << err_;
    // The automatic angle on the 3-degree phantom is 3.01.
    EXPECT_EQ(line(err_, "angle: "), "angle: 3.01");
    const std::string corners = line(err_, "corners: ");
    ASSERT_FALSE(corners.empty());
    EXPECT_EQ(out_.rfind("  MTF virtual Sampling Pitch30 μ\r\n", 0), 0u);
    EXPECT_NE(out_.find("cycles/mm\tchart.raw\r\n0  \t1\r\n0.5  \t0.97"), std::string::npos);

    // The same corners typed back give the same list ("Set " keeps roles).
    std::istringstream in(corners.substr(9));
    std::vector<std::string> c(8);
    for (auto& v : c) in >> v;
    const std::string automatic = out_;
    std::vector<std::string> args{"--corners"};
    args.insert(args.end(), c.begin(), c.end());
    ASSERT_EQ(run(args), 0) << err_;
    // Typing the printed corners back must give exactly the same output as the automatic run.
    EXPECT_EQ(out_, automatic);
}

TEST_F(ChartMtfCommand, ProfileTypedAngleRetryAndInterpolationInTheirOrder) {
    // The lists must appear in a fixed order: profile list, then MTF list, then interpolated list.
    // The profile line shows the typed angle as ANG=3.
    ASSERT_EQ(run({"--profile", "--angle", "3", "--retry", "1024", "--interpolate", "0.5"}), 0) << err_;
    EXPECT_EQ(line(err_, "angle: "), "angle: 3");
    EXPECT_EQ(out_.rfind("chart.raw virtual Sampling Pitch30 μ\r\n", 0), 0u);
    const auto mtf = out_.find("  MTF virtual Sampling Pitch30 μ\r\n");
    const auto interpolated = out_.find("cycle/mm\t  MTF\r\n");
    ASSERT_NE(mtf, std::string::npos);
    ASSERT_NE(interpolated, std::string::npos);
    EXPECT_LT(mtf, interpolated);
    EXPECT_NE(out_.find(" Sampling Pitch175μ  ANG=3\r\n"), std::string::npos);
}

TEST_F(ChartMtfCommand, BadArgumentsAndRefusedStepsAreReported) {
    // Two values after --corners and a missing pixel size are usage errors. A zero interpolation
    // step and corners too close together are input errors.
    EXPECT_THROW(run({"--corners", "1", "2"}), UsageError);
    Args noPitch({(*dir_ / "chart.raw").string(), "--mode", "raw"});
    std::ostringstream o, e;
    EXPECT_THROW(runChartMtfTo(noPitch, o, e), UsageError);
    EXPECT_THROW(run({"--interpolate", "0"}), UserError);
    // Corners squeezed together: no centre line to walk.
    EXPECT_THROW(run({"--corners", "100", "100", "100", "102", "102", "100", "102", "102"}), UserError);
}

}  // namespace
}  // namespace kelo::cli
