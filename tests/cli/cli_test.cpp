/*
 * Tests the dict and dump commands. Dict prints a tag's dictionary text ending in CRLF and accepts
 * the tag with or without parentheses. A malformed tag or bad arguments throw UsageError, while a
 * well-formed tag missing from the dictionary throws UserError. Dump must match a golden file byte
 * for byte.
 */
#include "cli/args.h"
#include "cli/commands.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace kelo::cli {
namespace {

// Runs any command taking Args and a stream, and hands back its exit code and everything it
// printed.
int run(int (*fn)(Args&, std::ostream&), std::vector<std::string> argv, std::string& out) {
    Args args(std::move(argv));
    std::ostringstream os;
    const int code = fn(args, os);
    out = os.str();
    return code;
}

TEST(CliDict, PrintsNameTextWithCrLf) {
    std::string out;
    EXPECT_EQ(run(runDict, {"0028,0010"}, out), 0);
    EXPECT_EQ(out, "縦列 Rows US \r\n");
    EXPECT_EQ(run(runDict, {"(0028,0010)"}, out), 0);
    EXPECT_EQ(out, "縦列 Rows US \r\n");
}

TEST(CliDict, BadTagIsUsageErrorUnknownTagIsInputError) {
    std::string out;
    EXPECT_THROW(run(runDict, {"0028"}, out), UsageError);
    EXPECT_THROW(run(runDict, {"00G8,0010"}, out), UsageError);
    EXPECT_THROW(run(runDict, {}, out), UsageError);
    EXPECT_THROW(run(runDict, {"0028,0010", "--bogus"}, out), UsageError);
    EXPECT_THROW(run(runDict, {"0009,0010"}, out), UserError);
}

TEST(CliDump, PrintsTheTagGridAsTheGoldenDump) {
    const std::string dir = std::string(KELO_TEST_DATA_DIR) + "/dicom/";
    std::string out;
    EXPECT_EQ(run(runDump, {dir + "sequences.dcm"}, out), 0);
    // The golden file is opened in binary so its CRLF line ends are compared as stored; the
    // non-empty check keeps a missing golden file from passing against empty output.
    std::ifstream golden(dir + "golden/sequences.txt", std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(out, expected);
}

TEST(CliDump, MissingFileIsInputErrorBadArgumentsAreUsageErrors) {
    std::string out;
    EXPECT_THROW(run(runDump, {"/nonexistent/file.dcm"}, out), UserError);
    EXPECT_THROW(run(runDump, {}, out), UsageError);
    EXPECT_THROW(run(runDump, {"a.dcm", "--mode", "raw"}, out), UsageError);
}

}  // namespace
}  // namespace kelo::cli
