/*
 * These tests check the row-splitting helpers used for parallel passes. stripOf must cut a row
 * count into contiguous strips that follow each other in order. stripCount must pick how many
 * strips a pass gets from a minimum row count and a thread limit. forStrips must give each strip
 * to a callback, run strip 0 on the calling thread, and rethrow a strip's exception only after
 * every strip has returned.
 */
#include "dsp/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using kelo::dsp::forStrips;
using kelo::dsp::stripCount;
using kelo::dsp::stripOf;

TEST(Strips, CoverTheRowsOnceInOrder) {
    // The counts include zero and counts smaller than the strip count. Each strip must begin where
    // the previous one ended and be at most one row longer than count / strips. For example, 7
    // rows in 3 strips allows at most 7/3 + 1 = 3 rows per strip.
    for (const std::int64_t count : {0, 1, 2, 7, 100, 5052}) {
        for (const unsigned strips : {1u, 2u, 3u, 8u}) {
            std::int64_t next = 0;
            for (unsigned i = 0; i < strips; ++i) {
                const auto s = stripOf(count, strips, i);
                EXPECT_EQ(s.begin, next) << count << " rows, strip " << i << " of " << strips;
                EXPECT_GE(s.end, s.begin);
                EXPECT_LE(s.end - s.begin, count / strips + 1);
                next = s.end;
            }
            EXPECT_EQ(next, count) << count << " rows in " << strips;
        }
    }
}

TEST(Strips, SmallPassesStayOnOneThread) {
    // The expectations match count divided by the minimum, rounded down, kept at least 1 and at
    // most the limit. So 511/256 gives 1, 512/256 gives 2, 5052 rows are capped at 2 (or at 1),
    // zero rows still get one strip, and a zero minimum leaves only the cap of 4.
    EXPECT_EQ(stripCount(100, 256, 2), 1u);
    EXPECT_EQ(stripCount(511, 256, 2), 1u);
    EXPECT_EQ(stripCount(512, 256, 2), 2u);
    EXPECT_EQ(stripCount(5052, 256, 2), 2u);
    EXPECT_EQ(stripCount(5052, 256, 1), 1u);
    EXPECT_EQ(stripCount(0, 256, 4), 1u);
    EXPECT_EQ(stripCount(10, 0, 4), 4u);
}

TEST(Strips, EveryRowIsWorkedOnceAndTheFirstStripOnTheCaller) {
    // The counters are atomic because strips run on different threads. Each of the 1000 rows must
    // be counted exactly once across the three strips.
    std::vector<std::atomic<int>> visits(1000);
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> firstOnCaller{false};
    forStrips(1000, 3, [&](unsigned strip, std::int64_t begin, std::int64_t end) {
        // Only strip 0 writes the flag. Comparing thread ids shows that this strip ran on the
        // calling thread.
        if (strip == 0) firstOnCaller = std::this_thread::get_id() == caller;
        for (std::int64_t i = begin; i < end; ++i) ++visits[static_cast<std::size_t>(i)];
    });
    for (const auto& v : visits) ASSERT_EQ(v.load(), 1);
    EXPECT_TRUE(firstOnCaller);
}

TEST(Strips, AFailingStripIsRethrownAfterAllFinish) {
    std::atomic<int> finished{0};
    // Strip 1 throws, yet the other two strips must have finished (finished == 2) by the time the
    // exception reaches EXPECT_THROW. This is only true if forStrips waits for every strip before
    // rethrowing.
    EXPECT_THROW(forStrips(300, 3,
                           [&](unsigned strip, std::int64_t, std::int64_t) {
                               if (strip == 1) throw std::runtime_error("strip 1");
                               ++finished;
                           }),
                 std::runtime_error);
    EXPECT_EQ(finished.load(), 2);
}

}  // namespace
