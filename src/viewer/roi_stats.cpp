/*
 * Computes the mean and population SD of the ROI in two passes over its decoded, optionally
 * rescaled words, and builds either a tab-separated pixel table or a value histogram as clipboard
 * text. checkRoi validates the whole rectangle first, so forEachRoiPixel reads the bytes with no
 * per-pixel bounds checks. Both passes go through forEachRoiPixel and see the same values in the
 * same row-major order. The histogram is built only when the spread fits kMaxHistogramSpread and
 * the minimum fits 32 bits; otherwise a message replaces it.
 */
#include "viewer/roi_stats.h"

#include "util/error.h"
#include "util/numbers.h"
#include "util/text.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace kelo {

namespace {

// 24 bytes hold any int64 with its sign.
void appendInt(std::string& s, std::int64_t v) {
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

std::string roiText(const RoiStatsInputs& in) {
    // The range ends are formed in 64 bits, so left + width - 1 cannot wrap.
    return "columns " + std::to_string(in.left) + ".." + std::to_string(std::int64_t{in.left} + in.width - 1) +
           ", rows " + std::to_string(in.top) + ".." + std::to_string(std::int64_t{in.top} + in.height - 1);
}

// Refuses an ROI that is empty, negative or not wholly inside the matrix and
// the loaded bytes, so the passes below read every pixel without a check.
void checkRoi(const ImageStore& store, const RoiStatsInputs& in) {
    // Zero is tested before the sign, so a 0 x -3 ROI reports "Division by zero".
    if (in.width == 0 || in.height == 0) throw UserError("Division by zero");
    if (in.width < 0 || in.height < 0)
        throw UserError("The ROI size " + std::to_string(in.width) + " x " + std::to_string(in.height) +
                        " is negative.");
    const std::int64_t right = std::int64_t{in.left} + in.width - 1;
    const std::int64_t bottom = std::int64_t{in.top} + in.height - 1;
    // With positive sizes, the top-left and bottom-right corners bound the whole rectangle.
    if (!store.inMatrix(in.left, in.top) || !store.inMatrix(right, bottom))
        throw UserError("The ROI (" + roiText(in) + ") reaches outside the image (" +
                        std::to_string(store.matrixWidth) + " x " + std::to_string(store.matrixHeight) + ").");
    // Inside the matrix, word offsets grow with (row, column): the first and
    // the last word bound all the others.
    if (!store.holdsWordAt(store.wordOffset(in.left, in.top)) ||
        !store.holdsWordAt(store.wordOffset(right, bottom)))
        throw UserError("The ROI (" + roiText(in) + ") reaches beyond the loaded data; check the header size "
                        "and the matrix size.");
}

template <typename Visit>
void forEachRoiPixel(const ImageStore& store, const RoiStatsInputs& in, Visit&& visit) {
    const std::uint8_t* bytes = store.fileStream.data();
    for (std::int32_t r = 0; r < in.height; ++r) {
        // Each row starts at its own word offset; within a row, words follow each other 2 bytes
        // apart.
        const std::uint8_t* p = bytes + store.wordOffset(in.left, std::int64_t{in.top} + r);
        for (std::int32_t c = 0; c < in.width; ++c, p += 2) {
            const std::int32_t word = decodeWord(p[0], p[1], in.decoding);
            visit(in.resOn ? applyRescale(word, in.slope, in.intercept) : std::int64_t{word}, c);
        }
    }
}

}  // namespace

RoiStats roiStatistics(const ImageStore& store, const RoiStatsInputs& in) {
    checkRoi(store, in);

    RoiStats out;
    std::string text;
    const bool pixelTable = in.table == RoiTable::Pixel;
    const bool hist = in.table == RoiTable::Hist;
    // A capacity hint only; longer values still append correctly.
    if (pixelTable) text.reserve(static_cast<std::size_t>(in.width) * in.height * 7);

    // Pass 1: the sum in double, each addition made in extended precision;
    // the minimum and maximum; the pixel table.
    double sum = 0.0;
    std::int64_t minimum = 0, maximum = 0;
    // The first pixel seeds both extremes, so an ROI of only negative values gets a negative
    // maximum rather than 0.
    bool firstPixel = true;
    forEachRoiPixel(store, in, [&](std::int64_t v, std::int32_t column) {
        // Each addition is made in long double and rounded back to double, so rounding happens
        // once per pixel.
        sum = static_cast<double>(static_cast<long double>(sum) + v);
        if (firstPixel) {
            minimum = maximum = v;
            firstPixel = false;
        } else {
            if (v < minimum) minimum = v;
            if (v > maximum) maximum = v;
        }
        if (pixelTable) {
            if (column > 0) text += '\t';
            appendInt(text, v);
            // Each row is its values joined by tabs and closed by kCrLf.
            if (column == in.width - 1) text += kCrLf;
        }
    });

    // Divided by width and then by height, so the pixel count is never formed as a product; a 3 x
    // 2 ROI summing to 12 gives 2.
    out.mean = static_cast<double>(static_cast<long double>(sum) / in.width / in.height);
    out.averageText = formatFloat(out.mean);

    const std::int64_t spread = maximum - minimum;
    // Bounding the spread caps counts at 5000001 entries; the minimum must fit because it becomes
    // the graph's 32-bit xOffset.
    const bool countable = spread <= kMaxHistogramSpread &&
                           minimum >= std::numeric_limits<std::int32_t>::min() &&
                           minimum <= std::numeric_limits<std::int32_t>::max();
    std::vector<std::int32_t> counts;
    // counts stays empty when no histogram is made, and pass 2 takes that as its signal to skip
    // counting.
    if (hist && countable) counts.assign(static_cast<std::size_t>(spread) + 1, 0);

    // Pass 2: squared deviations from the mean; the histogram.
    double ss = 0.0;
    // Deviations are taken from the mean as rounded to double, the same value the user is shown.
    const long double mean = out.mean;
    forEachRoiPixel(store, in, [&](std::int64_t v, std::int32_t) {
        const long double d = static_cast<long double>(v) - mean;
        ss = static_cast<double>(static_cast<long double>(ss) + d * d);
        // v - minimum lies in 0..spread, because pass 1 found the extremes over these same pixels.
        if (!counts.empty()) ++counts[static_cast<std::size_t>(v - minimum)];
    });
    out.sd = static_cast<double>(std::sqrt(static_cast<long double>(ss) / in.width / in.height));
    out.sdText = formatFloat(out.sd);

    // Pixel or None: the table text, empty for None, goes to the clipboard.
    if (!hist) {
        out.clipboardText = std::move(text);
        return out;
    }
    // The mean and SD are already filled in; clipboardText stays unset.
    if (!countable) {
        out.message = "The ROI values span " + std::to_string(minimum) + " to " + std::to_string(maximum) +
                      " (a range of " + std::to_string(spread) + "); the histogram counts at most a range of " +
                      std::to_string(kMaxHistogramSpread) +
                      " within 32-bit values. Average and SD are shown; the histogram was not made.";
        return out;
    }

    text = "PixelValue\tCount";
    text += kCrLf;
    for (std::size_t k = 0; k < counts.size(); ++k) {
        // Values that do not occur are skipped, so rows come in ascending value order: values {5,
        // 5, 7} give rows 5 with count 2 and 7 with count 1.
        if (counts[k] <= 0) continue;
        appendInt(text, static_cast<std::int64_t>(k) + minimum);
        text += '\t';
        appendInt(text, counts[k]);
        text += kCrLf;
    }
    GraphData g;
    g.data = std::move(counts);
    g.first = 0;
    g.last = static_cast<std::int32_t>(spread);
    // The graph index k stands for the value k + minimum.
    g.xOffset = static_cast<std::int32_t>(minimum);
    g.title = "histogram";
    out.graph = std::move(g);
    out.clipboardText = std::move(text);
    return out;
}

}  // namespace kelo
