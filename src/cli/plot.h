#pragma once

// The charts the measurement windows draw, written as PNG or SVG for
// --plot: lines through the points of each series, axes with ticks and
// labels, a title, and a log10 y axis where the window uses one.

#include <optional>
#include <string>
#include <vector>

namespace kelo::cli {

struct Series {
    std::string name;
    std::vector<double> x;
    std::vector<double> y;
};

struct Chart {
    std::string title;
    std::string xLabel;
    std::string yLabel;
    bool logY = false;
    std::vector<Series> series;
    // Fixed axis ends; otherwise the data's range (non-finite points and,
    // on a log axis, points <= 0 are left out).
    std::optional<double> xMin, xMax, yMin, yMax;
};

// PNG or SVG by the name's extension (case-insensitive); anything else is a
// UsageError. Written through a temporary file; UserError when it cannot be.
void writeChart(const Chart& chart, const std::string& path);

// Whether PATH names a format writeChart writes.
bool isPlotPath(const std::string& path);

}  // namespace kelo::cli
