// The `kelo phantom` command: what it writes and prints.

#include "cli/args.h"
#include "cli/commands.h"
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

// Builds Args from argv, runs the command into a string stream and hands back the printed text and
// the exit code; nothing here catches, so a UsageError or UserError from runPhantom reaches the
// test's EXPECT_THROW.
int run(std::vector<std::string> argv, std::string& out) {
    Args args(std::move(argv));
    std::ostringstream os;
    const int code = runPhantom(args, os);
    out = os.str();
    return code;
}

// Each test gets its own scratch directory, named from the run's random seed and the test name, so
// tests in one run never share files.
class PhantomCli : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("kelo_phantom_cli_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clearing first means files left by an earlier run with the same seed cannot satisfy the
        // checks below.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

TEST_F(PhantomCli, TruthIsTsvWithCrLfOrJson) {
    std::string out;
    ASSERT_EQ(run({"slit", "--truth", "--sigma", "0.08"}, out), 0);
    // rfind at position 0 matches only a prefix: the output must start with this line.
    EXPECT_EQ(out.rfind("phantom\tslit\r\n", 0), 0u);
    std::size_t lines = 0;
    // Every '\n' must follow a '\r'; the ASSERT keeps out[at - 1] in range if the text starts with
    // a newline.
    for (std::size_t at = out.find('\n'); at != std::string::npos; at = out.find('\n', at + 1)) {
        ASSERT_GT(at, 0u);
        EXPECT_EQ(out[at - 1], '\r');
        ++lines;
    }
    EXPECT_GT(lines, 100u);
    phantom::SlitParams p;
    p.sigmaMm = 0.08;
    EXPECT_NE(out.find("\r\nmtf50_cycles_per_mm\t" + formatFloat(phantom::slitTruth(p).mtf50) + "\r\n"), std::string::npos);
    // A blank line parts the key-value header from the table, whose first row, at 0 cycles/mm, has
    // both MTFs equal to 1.
    EXPECT_NE(out.find("\r\n\r\ncycles/mm\tpresampled MTF\tsampled MTF\r\n0\t1\t1\r\n"), std::string::npos);

    ASSERT_EQ(run({"chart", "--json"}, out), 0);
    EXPECT_EQ(out.rfind("{\n  \"phantom\": \"chart\",\n", 0), 0u);
    EXPECT_NE(out.find("\"groups\": ["), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - 2), "}\n");
}

TEST_F(PhantomCli, WritesRawAndDeterministicDicom) {
    std::string out;
    ASSERT_EQ(run({"slit", "-o", path("a.raw"), "--size", "40", "30", "--noise", "3", "--seed", "9"}, out), 0);
    // Writing a file prints nothing.
    EXPECT_EQ(out, "");
    phantom::SlitParams p;
    p.width = 40;
    p.height = 30;
    p.noise = 3;
    p.seed = 9;
    // The file must equal the raw encoding of a slit built from the same values, which ties each
    // flag to its SlitParams field.
    EXPECT_EQ(readFileBytes(path("a.raw")), phantom::encodeRaw16(phantom::makeSlit(p)));

    ASSERT_EQ(run({"flat", "-o", path("a.dcm"), "--size", "50", "20", "--filter"}, out), 0);
    // The upper-case extension also selects DICOM, and equal bytes show the file name does not
    // enter the output.
    ASSERT_EQ(run({"flat", "-o", path("b.DCM"), "--size", "50", "20", "--filter"}, out), 0);
    ASSERT_EQ(run({"flat", "-o", path("c.dcm"), "--size", "50", "20", "--filter", "--seed", "2"}, out), 0);
    const auto a = readFileBytes(path("a.dcm"));
    EXPECT_EQ(a, readFileBytes(path("b.DCM")));
    EXPECT_NE(a, readFileBytes(path("c.dcm")));
    // A 128-byte preamble, then "DICM"; 50 x 20 pixels of 2 bytes give 2000 bytes of pixel data on
    // top.
    EXPECT_EQ(a.size() > 132 + 2000 && std::string(a.begin() + 128, a.begin() + 132) == "DICM", true);
}

TEST_F(PhantomCli, BadArgumentsAndBadInput) {
    std::string out;
    EXPECT_THROW(run({"ramp", "--truth"}, out), UsageError);
    EXPECT_THROW(run({"slit"}, out), UsageError);                           // neither -o nor --truth
    EXPECT_THROW(run({"slit", "-o", path("x.png")}, out), UsageError);      // unknown format
    EXPECT_THROW(run({"flat", "--truth", "--sigma", "1"}, out), UsageError);
    EXPECT_THROW(run({"slit", "--truth", "--seed", "-1"}, out), UsageError);
    EXPECT_THROW(run({"slit", "--truth", "--angle", "3"}, out), UsageError);  // not a slit flag
    EXPECT_THROW(run({"chart", "--truth", "--size", "10"}, out), UsageError);
    // UsageError covers flags and argument shapes; values the phantom itself refuses, such as a
    // zero size, raise UserError.
    EXPECT_THROW(run({"slit", "--truth", "--size", "0", "10"}, out), UserError);
    EXPECT_THROW(run({"chart", "--truth", "--angle", "45"}, out), UserError);
    EXPECT_THROW(run({"slit", "-o", path("missing/x.dcm")}, out), UserError);
    // A failed write leaves no directory behind.
    EXPECT_FALSE(std::filesystem::exists(path("missing")));
}

TEST_F(PhantomCli, ClampingIsReportedInTheTruth) {
    std::string out;
    ASSERT_EQ(run({"slit", "--truth", "--mean", "65535", "--size", "16", "2"}, out), 0);
    EXPECT_NE(out.find("\r\nclamped\tyes\r\n"), std::string::npos);
    ASSERT_EQ(run({"slit", "--truth", "--size", "16", "2"}, out), 0);
    EXPECT_NE(out.find("\r\nclamped\tno\r\n"), std::string::npos);
}

}  // namespace
}  // namespace kelo::cli
