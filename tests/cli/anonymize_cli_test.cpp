/*
 * Tests runAnonymize. The written copy must match dicom::anonymizeDicom applied to the same input
 * bytes. A truncated input is refused with a precise message, and neither an existing nor a new
 * output file is touched. Bad arguments throw UsageError, and an unreadable input throws
 * UserError.
 */
#include "cli/args.h"
#include "cli/commands.h"
#include "util/error.h"
#include "util/file_io.h"
#include "viewer/dicom/anonymize.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace kelo::cli {
namespace {

namespace fs = std::filesystem;

// Expects the command to print nothing, even on success. Exceptions from runAnonymize pass
// straight through to the caller, which is how the refusal tests catch them.
int run(std::vector<std::string> argv) {
    Args args(std::move(argv));
    std::ostringstream os;
    const int code = runAnonymize(args, os);
    EXPECT_EQ(os.str(), "");
    return code;
}

struct TempDir {
    // The folder name carries the process id. The constructor removes anything left from an
    // earlier run before creating it, and the destructor removes it again.
    fs::path path = fs::temp_directory_path() / ("kelo_cli_anonymize_" + std::to_string(::getpid()));
    TempDir() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

const std::string kData = std::string(KELO_TEST_DATA_DIR) + "/dicom/";

TEST(CliAnonymize, WritesTheAnonymizedCopy) {
    TempDir dir;
    const std::string out = (dir.path / "anon.dcm").string();
    ASSERT_EQ(run({kData + "anonymize_big_endian.dcm", "-o", out}), 0);
    const auto original = readFileBytes(kData + "anonymize_big_endian.dcm");
    const dicom::Dictionary dictionary;
    const auto expected = dicom::anonymizeDicom(original, dictionary, LoadMode::Dicom);
    ASSERT_EQ(expected.outcome, dicom::AnonymizeOutcome::Anonymized);
    EXPECT_TRUE(readFileBytes(out) == expected.bytes);
    EXPECT_NE(readFileBytes(out), original);
}

TEST(CliAnonymize, RefusedInputLeavesTheOutputAlone) {
    TempDir dir;
    const std::string out = (dir.path / "anon.dcm").string();
    // A file that already exists, so the test can show a refusal leaves it byte for byte.
    std::ofstream(out, std::ios::binary) << "previous";
    try {
        run({kData + "truncated_value.dcm", "-o", out});
        ADD_FAILURE() << "not refused";
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The file cannot be anonymized: the value of (0010,0010) at byte 536 runs past the end of the "
                  "data. Nothing was written.");
    }
    EXPECT_EQ(readFileBytes(out), (std::vector<std::uint8_t>{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'}));
    EXPECT_FALSE(fs::exists(dir.path / "missing.dcm"));
    // A refusal aimed at a path that does not exist must not create it; afterwards the folder
    // still holds only anon.dcm.
    EXPECT_THROW(run({kData + "truncated_value.dcm", "-o", (dir.path / "missing.dcm").string()}), UserError);
    EXPECT_FALSE(fs::exists(dir.path / "missing.dcm"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

TEST(CliAnonymize, ArgumentErrors) {
    // No input, no -o, "--mode jpeg" and "--size" are usage errors; a missing input file is a
    // UserError.
    EXPECT_THROW(run({}), UsageError);
    EXPECT_THROW(run({kData + "implicit_le.dcm"}), UsageError);  // no -o
    EXPECT_THROW(run({kData + "implicit_le.dcm", "-o", "x.dcm", "--mode", "jpeg"}), UsageError);
    EXPECT_THROW(run({kData + "implicit_le.dcm", "-o", "x.dcm", "--size", "8 6"}), UsageError);
    EXPECT_THROW(run({"/nonexistent/in.dcm", "-o", "x.dcm"}), UserError);
}

}  // namespace
}  // namespace kelo::cli
