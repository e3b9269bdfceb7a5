#pragma once

// "Ave/SD": mean and population standard deviation of the ROI, with the ROI
// pixel table or its histogram as clipboard text.

#include "viewer/graph_data.h"
#include "viewer/image_store.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kelo {

// "Pixel" and "Hist" exclude each other; None builds no table (the clipboard
// then receives an empty text).
enum class RoiTable { None, Pixel, Hist };

// The widest value range the histogram counts (maximum - minimum). Beyond it
// the mean and SD are still given, the histogram is not.
inline constexpr std::int64_t kMaxHistogramSpread = 5000000;

struct RoiStatsInputs {
    // The ROI in image pixels (RoiLeft, RoiTop, RoiWidth, RoiHeight).
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    PixelDecoding decoding;  // "Swap" and SignFlag
    bool resOn = false;      // "Res.On"
    double slope = 1.0;
    double intercept = 0.0;
    RoiTable table = RoiTable::Pixel;
};

struct RoiStats {
    double mean = 0.0;
    double sd = 0.0;
    std::string averageText;  // EditHSBP
    std::string sdText;       // EditVSBP
    // The clipboard text. Nothing when the histogram was refused (see
    // message): the clipboard is then left as it was.
    std::optional<std::string> clipboardText;
    // The histogram for the Graph window ("Hist" only, and not when refused).
    std::optional<GraphData> graph;
    // A message for the user when the histogram was refused; empty otherwise.
    std::string message;
};

// Two passes over the ROI: the sum (and the pixel table), then the squared
// deviations from the mean (and the histogram, indexed by value - minimum).
//
// The ROI must lie inside the pixel matrix and inside the loaded bytes; one
// that does not is refused with UserError before anything is read, as are a
// zero size ("Division by zero") and a negative size.
RoiStats roiStatistics(const ImageStore& store, const RoiStatsInputs& in);

}  // namespace kelo
