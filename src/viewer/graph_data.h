#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelo {

// The last line profile or ROI histogram, carried to the Graph window. The
// profile and the histogram write it; the Graph window only reads it, when
// its chart is clicked.
//   data    - GraphData: the counters (profile samples from index 1,
//             histogram counts by value - minimum). Sized by the writer to
//             what it holds; index 0 exists from the start and reads 0.
//   first   - GraphFirst, the first index to plot
//   last    - GraphLast, the last index to plot (inclusive)
//   xOffset - GraphXOffset, added to the index to give the x value
//   title   - GraphTitle, the chart title after a plot ("profile",
//             "histogram"); empty at start
struct GraphData {
    std::vector<std::int32_t> data = std::vector<std::int32_t>(1, 0);
    std::int32_t first = 0;
    std::int32_t last = 0;
    std::int32_t xOffset = 0;
    std::string title;
};

struct GraphPoint {
    double x = 0.0;
    double y = 0.0;
};

// The points the Graph window plots: (xOffset + i, data[i]) for i from
// first to last inclusive, in that order; none when first > last. Indexes
// outside data (negative, or at or past its end) are skipped, never read: a
// writer that leaves first/last beyond what it stored gets the points it did
// store, not memory that belongs to something else. x is computed in double,
// so an offset near the int32 limits cannot overflow.
std::vector<GraphPoint> graphPoints(const GraphData& graph);

}  // namespace kelo
