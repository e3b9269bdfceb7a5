#include "viewer/graph_data.h"

#include <algorithm>

namespace kelo {

std::vector<GraphPoint> graphPoints(const GraphData& graph) {
    std::vector<GraphPoint> points;
    // The intersection of first..last with the stored indexes, in 64 bits so
    // that neither end can overflow.
    const std::int64_t from = std::max<std::int64_t>(graph.first, 0);
    const std::int64_t to =
        std::min<std::int64_t>(graph.last, static_cast<std::int64_t>(graph.data.size()) - 1);
    if (from > to) return points;
    points.reserve(static_cast<std::size_t>(to - from + 1));
    for (std::int64_t i = from; i <= to; ++i) {
        points.push_back({static_cast<double>(graph.xOffset) + static_cast<double>(i),
                          static_cast<double>(graph.data[static_cast<std::size_t>(i)])});
    }
    return points;
}

}  // namespace kelo
