/*
 * Tests graphPoints, which turns a GraphData into plot points, and the point list a default
 * GraphData gives. For each index from first to last, clamped to the data, it gives the point
 * (index + xOffset, value). The cases cover first after last, clamping at both ends, empty data
 * and int32 extremes.
 */
#include "viewer/graph_data.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace kelo {
namespace {

struct GraphCase {
    const char* desc;
    std::vector<std::int32_t> data;
    std::int32_t first, last, xOffset;
    std::vector<GraphPoint> expected;
};

// Lets googletest print a failing case by its description instead of its raw bytes.
void PrintTo(const GraphCase& c, std::ostream* os) { *os << c.desc; }

class GraphPointsTest : public ::testing::TestWithParam<GraphCase> {};

TEST_P(GraphPointsTest, PlotsFirstToLastWithinTheData) {
    const auto& c = GetParam();
    GraphData g;
    g.data = c.data;
    g.first = c.first;
    g.last = c.last;
    g.xOffset = c.xOffset;
    const auto points = graphPoints(g);
    ASSERT_EQ(points.size(), c.expected.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        EXPECT_DOUBLE_EQ(points[i].x, c.expected[i].x) << "point " << i;
        EXPECT_DOUBLE_EQ(points[i].y, c.expected[i].y) << "point " << i;
    }
}

// The extreme first and last values check that clamping does not overflow. An offset of kMax gives
// x = 2147483648, so x must be computed beyond int32.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

INSTANTIATE_TEST_SUITE_P(
    Cases, GraphPointsTest,
    ::testing::Values(
        GraphCase{"profile from index 1", {0, 7, -3, 9}, 1, 3, 0, {{1, 7}, {2, -3}, {3, 9}}},
        GraphCase{"histogram offset by the minimum", {1, 0, 2}, 0, 2, 10, {{10, 1}, {11, 0}, {12, 2}}},
        GraphCase{"first after last: nothing", {1, 2, 3}, 2, 1, 0, {}},
        GraphCase{"last past the data: stops at its end", {4, 5}, 0, 100, 0, {{0, 4}, {1, 5}}},
        GraphCase{"negative first: starts at index 0", {4, 5}, -3, 1, 0, {{0, 4}, {1, 5}}},
        GraphCase{"range wholly outside the data", {4, 5}, 5, 9, 0, {}},
        GraphCase{"empty data", {}, 0, 0, 0, {}},
        GraphCase{"extreme first/last do not overflow", {4}, kMin, kMax, 0, {{0, 4}}},
        GraphCase{"offset at the int32 limit", {1, 2}, 0, 1, kMax,
                  {{static_cast<double>(kMax), 1}, {static_cast<double>(kMax) + 1.0, 2}}}));

// A default-constructed GraphData already yields one point at (0, 0) and has an empty title.
TEST(GraphData, StartStatePlotsOnePointAtTheOrigin) {
    const GraphData g;
    const auto points = graphPoints(g);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].x, 0.0);
    EXPECT_EQ(points[0].y, 0.0);
    EXPECT_TRUE(g.title.empty());
}

}  // namespace
}  // namespace kelo
