#include "util/error.h"
#include "viewer/raw_presets.h"

#include <limits>
#include <gtest/gtest.h>

namespace kelo {
namespace {

TEST(RawPresets, LookupsAreIndependentPerRoad) {
    // Size, message and pitch all present on both roads.
    EXPECT_EQ(rawSizeProposal(3684400, 2), "1220 1510");
    EXPECT_EQ(presetMessage(3684400, LoadRoad::Load), "Konica CR 6F 0.175mm ");
    EXPECT_EQ(presetMessage(3684400, LoadRoad::Drop), "Konica CR 6F 0.175mm ");
    EXPECT_EQ(presetPitch(3684400, LoadRoad::Drop), "0.175");
    EXPECT_EQ(rawHeaderOffset(3684400, *presetSize(3684400), 2), 0);

    // A message and pitch without a size: the size is guessed.
    EXPECT_FALSE(presetSize(13876800));
    EXPECT_EQ(presetMessage(13876800, LoadRoad::Load), "Konica CR 6F 0.0875mm ");
    EXPECT_FALSE(presetMessage(13876800, LoadRoad::Drop));
    EXPECT_EQ(presetPitch(13876800, LoadRoad::Drop), "0.0875");
    EXPECT_EQ(rawSizeProposal(13876800, 2), "2048 2048");

    // A size and a drop message without any Load entry.
    EXPECT_EQ(rawSizeProposal(6905360, 2), "1652 2090");
    EXPECT_FALSE(presetMessage(6905360, LoadRoad::Load));
    EXPECT_FALSE(presetPitch(6905360, LoadRoad::Drop));
    EXPECT_EQ(presetMessage(6905360, LoadRoad::Drop), "Konica CR 大4つ 0.175mm ");

    // The roads' messages differ where the detector's pitch was mislabelled.
    EXPECT_EQ(presetMessage(9690840, LoadRoad::Drop), "Konica FPD 17×14 0.0875mm ");
    EXPECT_EQ(presetPitch(9690840, LoadRoad::Drop), "0.175");

    // Full-width space inside the PCM label; the message still ends with a space.
    EXPECT_EQ(presetMessage(168938880, LoadRoad::Load), "Konica CR 17×14　ﾏﾝﾓPCM 0.04375mm ");

    // Keyed by the low 32 bits of the size.
    EXPECT_EQ(presetMessage((std::uint64_t{1} << 32) + 3684400, LoadRoad::Load), "Konica CR 6F 0.175mm ");
    EXPECT_FALSE(findRawPreset(3684401));
}

TEST(RawPresets, HeaderOffsetsOfTheTable) {
    EXPECT_EQ(rawHeaderOffset(4762624, *presetSize(4762624), 2), 256);
    EXPECT_EQ(rawHeaderOffset(33559200, *presetSize(33559200), 2), 212400);
    EXPECT_EQ(rawHeaderOffset(5875200, *presetSize(5875200), 2), -23040);
    EXPECT_NE(negativeHeaderMessage(-23040).find("23040"), std::string::npos);
}

TEST(RawHeaderOffset, AnyAnsweredSizeIsExact) {
    // Found by fuzzing: the product of an answered size overflowed 64 bits.
    constexpr std::int32_t m = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(rawHeaderOffset(1000, {m, m}, 2), 1000 - (std::int64_t{1} << 62) - (std::int64_t{1} << 62));
    EXPECT_EQ(rawHeaderOffset(0, {m, m}, 2), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(rawHeaderOffset(10, {-3, 4}, 2), 34);
    // A file size beyond 2^63 (no real file) saturates instead of wrapping.
    EXPECT_EQ(rawHeaderOffset(std::numeric_limits<std::uint64_t>::max(), {1, 1}, 2),
              std::numeric_limits<std::int64_t>::max());
}

TEST(RawSizeGuess, LargestPowerOfTwoNotAboveRootAndAtLeast32) {
    struct Row { std::uint64_t size; int side; };
    const Row rows[] = {
        {2000000, 512},  // s = 1000
        {8000, 32},      // s = 63 < 64
        {0, 32},
        {2, 32},
        {8192, 64},      // s = 64 exactly
        {8191, 64},      // s = 63.99 rounds to 64
        {2048 * 2048 * 2, 2048},
        {2048 * 2048 * 2 - 2, 2048},  // s = 2047.9995 rounds to 2048
        // The side stays a positive 32-bit integer for any size (found by fuzzing).
        {std::uint64_t{1} << 63, 1 << 30},                       // s = 2^31
        {std::numeric_limits<std::uint64_t>::max(), 1 << 30},
    };
    for (const auto& r : rows) {
        const auto g = rawSizeGuess(r.size, 2);
        EXPECT_EQ(g.width, r.side) << r.size;
        EXPECT_EQ(g.height, r.side) << r.size;
    }
    EXPECT_EQ(rawHeaderOffset(2000000, rawSizeGuess(2000000, 2), 2), 1475712);
}

TEST(ParseSizeAnswer, PairSquareAndErrors) {
    auto s = parseSizeAnswer("1220 1510", 3684400, 2);
    EXPECT_EQ(s.width, 1220);
    EXPECT_EQ(s.height, 1510);
    s = parseSizeAnswer("1000", 1000000, 2);  // rows cut to what the file holds
    EXPECT_EQ(s.width, 1000);
    EXPECT_EQ(s.height, 500);
    s = parseSizeAnswer("100", 1000000, 2);
    EXPECT_EQ(s.height, 100);
    EXPECT_THROW(parseSizeAnswer("abc", 100, 2), UserError);
    EXPECT_THROW(parseSizeAnswer("10 x", 100, 2), UserError);
    EXPECT_THROW(parseSizeAnswer("", 100, 2), UserError);
    try {
        parseSizeAnswer("0", 100, 2);
        FAIL() << "no throw";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "Division by zero");
    }
}

}  // namespace
}  // namespace kelo
