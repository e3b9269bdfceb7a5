/*
 * Tests for writeFileAtomically and readFileBytes, each run in its own temporary directory that
 * SetUp empties and TearDown deletes. One test checks that bytes round-trip, including 0, 255 and
 * an empty vector, and that each replacement leaves no temporary file. The other checks that every
 * failure throws UserError and leaves the existing files in place.
 */
#include "util/error.h"
#include "util/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kelo {
namespace {

namespace fs = std::filesystem;

class FileIoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The run's random seed and the test name make the directory path; remove_all clears
        // anything left by an earlier run that used the same seed.
        dir_ = fs::temp_directory_path() / ("kelo_file_io_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(FileIoTest, RoundTripAndReplaceLeaveNoTemporaryFile) {
    const std::string path = (dir_ / "a.raw").string();
    const std::vector<std::uint8_t> first{1, 2, 3, 0, 255};
    writeFileAtomically(path, first);
    EXPECT_EQ(readFileBytes(path), first);
    const std::vector<std::uint8_t> second{9};
    writeFileAtomically(path, second);
    EXPECT_EQ(readFileBytes(path), second);
    writeFileAtomically(path, {});
    EXPECT_TRUE(readFileBytes(path).empty());
    // After three writes, the directory holds only a.raw, so no temporary file is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FileIoTest, FailuresAreUserErrorsAndKeepTheOldFile) {
    EXPECT_THROW(readFileBytes((dir_ / "missing").string()), UserError);
    EXPECT_THROW(readFileBytes(dir_.string()), UserError);
    EXPECT_THROW(writeFileAtomically((dir_ / "no" / "such" / "x").string(), std::vector<std::uint8_t>{1}), UserError);

    // A target that is a directory cannot be replaced: the write fails cleanly.
    fs::create_directories(dir_ / "d");
    std::ofstream(dir_ / "d" / "keep") << "x";
    EXPECT_THROW(writeFileAtomically((dir_ / "d").string(), std::vector<std::uint8_t>{1}), UserError);
    EXPECT_TRUE(fs::exists(dir_ / "d" / "keep"));
    // The directory holds only "d", so the failed write left no temporary beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace kelo
