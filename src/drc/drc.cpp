/*
 * Applies dynamic range compression: a pixel above the upper level is lowered, and one below the
 * lower level raised, by an amount taken from its box-blurred mask value and a factor, and the
 * result is clamped to the word range. Compressor tabulates those amounts per mask value, and
 * compressFull blurs and compresses the full image in strips of rows on several threads. DrcState
 * carries the preview through its steps: takeLaunch moves in the reduced preview and the full
 * matrix, takeOriginal copies the preview into original, blurPreview fills blurred, and
 * compressPreview combines the two. Histograms, grey previews and the rebuilt output file, with
 * its header and trailing bytes kept, complete the set.
 */
#include "drc/drc.h"

#include "dsp/parallel.h"
#include "util/error.h"
#include "util/numbers.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <utility>

namespace kelo::drc {

namespace {

// Any amount beyond this moves every 32-bit value past either end of a word
// range, so clamping the amount here changes no clamped result.
constexpr long double kAmountLimit = 1099511627776.0L;  // 2^40

// Trunc(d * factor), the product in extended precision (exact for any d of
// 32 bits), limited to +-2^40.
std::int64_t amount(std::int64_t d, double factor) {
    const long double p = static_cast<long double>(d) * factor;
    if (p >= kAmountLimit) return static_cast<std::int64_t>(kAmountLimit);
    if (p <= -kAmountLimit) return -static_cast<std::int64_t>(kAmountLimit);
    return static_cast<std::int64_t>(p);  // toward zero
}

// Example: mask 5000, upper level 4000, factorU 0.5: (5000 - 4000) div 10 = 100, giving an amount
// of 50. The difference is taken in 64 bits, so no pair of 32-bit values overflows it.
std::int64_t upperAmount(std::int32_t m, const Levels& l) {
    return amount((std::int64_t{m} - l.upper) / 10, l.factorU);
}

std::int64_t lowerAmount(std::int32_t m, const Levels& l) {
    return amount((std::int64_t{l.lower} - m) / 10, l.factorL);
}

std::int32_t clampTo(std::int64_t v, WordRange r) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, r.low, r.high));
}

// Mask values spanning more than this are computed pixel by pixel.
constexpr std::int64_t kMaxTableSpan = std::int64_t{1} << 20;

void checkExtent(const Plane& p, std::int32_t lastX, std::int32_t lastY) {
    if (lastX < 0 || lastY < 0 || lastX >= p.width() || lastY >= p.height())
        throw std::out_of_range("extent outside the plane");
}

}  // namespace

// Only a value above the upper level or below the lower one moves, and every value is clamped to
// the word range. With the amount above, v = 6000 over an upper level of 4000 becomes 5950.
std::int32_t compressPixel(std::int32_t v, std::int32_t m, const Levels& levels, WordRange range) {
    std::int64_t r = v;
    if (v > levels.upper) r -= upperAmount(m, levels);
    else if (v < levels.lower) r += lowerAmount(m, levels);
    return clampTo(r, range);
}

// Tabulates both amounts for every mask value from maskLow to maskHigh. An inverted range, or one
// of more than 2^20 values, leaves the tables empty, and row then uses compressPixel for every
// pixel.
Compressor::Compressor(const Levels& levels, WordRange range, std::int32_t maskLow, std::int32_t maskHigh)
    : levels_(levels), range_(range), maskLow_(maskLow) {
    const std::int64_t span = std::int64_t{maskHigh} - maskLow + 1;
    if (span < 1 || span > kMaxTableSpan) return;
    upperAmount_.resize(static_cast<std::size_t>(span));
    lowerAmount_.resize(static_cast<std::size_t>(span));
    for (std::int64_t i = 0; i < span; ++i) {
        const auto m = static_cast<std::int32_t>(maskLow + i);
        upperAmount_[static_cast<std::size_t>(i)] = upperAmount(m, levels);
        lowerAmount_[static_cast<std::size_t>(i)] = lowerAmount(m, levels);
    }
}

void Compressor::row(std::span<const std::int32_t> values, std::span<const std::int32_t> masks,
                     std::span<std::int32_t> out) const {
    const std::size_t n = values.size();
    if (masks.size() < n || out.size() < n) throw std::out_of_range("compressor rows of different lengths");
    const std::int32_t upper = levels_.upper;
    const std::int32_t lower = levels_.lower;
    const std::int64_t low = range_.low;
    const std::int64_t high = range_.high;
    const auto span = static_cast<std::uint32_t>(upperAmount_.size());
    const auto base = static_cast<std::uint32_t>(maskLow_);
    const std::int64_t* up = upperAmount_.data();
    const std::int64_t* down = lowerAmount_.data();
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t v = values[i];
        // The unsigned difference wraps to a large number for a mask below maskLow, so the single
        // test k >= span catches masks on either side of the table.
        const std::uint32_t k = static_cast<std::uint32_t>(masks[i]) - base;
        if (k >= span) {
            // A mask outside the table: the rule itself.
            out[i] = compressPixel(v, masks[i], levels_, range_);
            continue;
        }
        // The same rule as compressPixel, with the amounts looked up and the clamp written inline.
        const std::int64_t delta = v > upper ? -up[k] : (v < lower ? down[k] : 0);
        const std::int64_t r = v + delta;
        out[i] = static_cast<std::int32_t>(r < low ? low : (r > high ? high : r));
    }
}

Plane compressFull(const Plane& image, std::int32_t radius, const Levels& levels, WordRange range,
                   const Progress& progress) {
    const std::int32_t w = image.width();
    const std::int32_t h = image.height();
    if (w < 1 || h < 1) throw std::out_of_range("no image to compress");
    // Refuses a radius that does not fit before any thread starts.
    if (!radiusFits(radius, w - 1, h - 1)) throw UserError(radiusMessage(radius, largestRadius(w - 1, h - 1)));
    // Decoded words, and so their masks, lie within the word range.
    const Compressor compressor(levels, range, range.low, range.high);

    // Strips of rows on the cores: each strip starts its running sums
    // afresh at its first row. A strip must be much taller than the mask,
    // or setting up its sums costs more than the thread saves.
    Plane result = Plane::unset(w, h);  // every row is written below
    // Example: radius 10 gives at least 256 rows per strip, and radius 100 gives 808.
    const std::int64_t minRows = std::max<std::int64_t>(256, 8 * (std::int64_t{radius} + 1));
    const unsigned strips = dsp::stripCount(h, minRows, dsp::workerCount());
    std::atomic<std::int32_t> rowsDone{0};
    std::int32_t reported = 0;
    constexpr std::int32_t kProgressRows = 64;
    dsp::forStrips(h, strips, [&](unsigned strip, std::int64_t begin, std::int64_t end) {
        const auto first = static_cast<std::int32_t>(begin);
        const auto stop = static_cast<std::int32_t>(end);
        // Each strip blurs from its own first row; because the sums are whole numbers, its mask
        // rows equal those of a single pass over the image.
        BoxBlurRows blur(image, w - 1, h - 1, radius, first);
        std::vector<std::int32_t> mask(static_cast<std::size_t>(w));
        for (std::int32_t y = first; y < stop; ++y) {
            blur.next(mask);
            compressor.row(image.row(y), mask, result.row(y));
            // Every 64 rows of a strip add 64 to the shared count, which only feeds the progress
            // display.
            if ((y - first + 1) % kProgressRows != 0) continue;
            const std::int32_t done = rowsDone.fetch_add(kProgressRows, std::memory_order_relaxed) + kProgressRows;
            // Only the calling thread reports: the caller's progress display
            // is not made for other threads.
            if (strip == 0 && progress && done > reported && done < h) {
                reported = done;
                progress(done, h);
            }
        }
    });
    if (progress) progress(h, h);
    return result;
}

// Bins are values div 10, truncated toward zero, so -9..9 share bin 0. Example: 5, 25 and -15 fall
// in bins 0, 2 and -1, giving four bins from -1 to 2. The first pass finds the span, so that one
// over kMaxHistogramBins is refused before any counts are allocated.
Histogram histogram(const Plane& plane, std::int32_t lastX, std::int32_t lastY) {
    checkExtent(plane, lastX, lastY);
    Histogram hist;
    for (std::int32_t y = 0; y <= lastY; ++y) {
        const auto row = plane.row(y);
        for (std::int32_t x = 0; x <= lastX; ++x) {
            const std::int32_t b = row[static_cast<std::size_t>(x)] / 10;
            hist.maxBin = std::max(hist.maxBin, b);
            hist.minBin = std::min(hist.minBin, b);
        }
    }
    const std::int64_t bins = std::int64_t{hist.maxBin} - hist.minBin + 1;
    if (bins > kMaxHistogramBins)
        throw UserError("The values spread over " + std::to_string(bins) +
                        " bins of 10; the histogram holds at most " + std::to_string(kMaxHistogramBins) + ".");
    hist.counts.assign(static_cast<std::size_t>(bins), 0);
    for (std::int32_t y = 0; y <= lastY; ++y) {
        const auto row = plane.row(y);
        for (std::int32_t x = 0; x <= lastX; ++x)
            ++hist.counts[static_cast<std::size_t>(row[static_cast<std::size_t>(x)] / 10 - hist.minBin)];
    }
    return hist;
}

// grey = (v - wl) * 256 / ww + 127, clamped to 0..255 and truncated. Example: ww 400, wl 1000 and
// v 1100 give 64 + 127 = 191, and v equal to wl gives 127.
std::uint8_t previewGrey(std::int32_t v, std::int32_t ww, std::int32_t wl, bool invert) {
    if (ww == 0) throw UserError("Division by zero");
    const std::int64_t scaled = (std::int64_t{v} - wl) * 256;
    const long double g = static_cast<long double>(scaled) / ww + 127;
    // Clamped before the conversion: the grey level only needs 0..255.
    std::int32_t grey = g >= 255 ? 255 : (g <= 0 ? 0 : static_cast<std::int32_t>(g));
    if (invert) grey = 255 - grey;
    return static_cast<std::uint8_t>(grey);
}

std::vector<std::uint8_t> previewGreys(const Plane& plane, std::int32_t lastX, std::int32_t lastY, std::int32_t ww,
                                       std::int32_t wl, bool invert) {
    checkExtent(plane, lastX, lastY);
    if (ww == 0) throw UserError("Division by zero");
    std::vector<std::uint8_t> grey;
    grey.reserve(static_cast<std::size_t>(lastX + 1) * static_cast<std::size_t>(lastY + 1));
    for (std::int32_t y = 0; y <= lastY; ++y) {
        const auto row = plane.row(y);
        for (std::int32_t x = 0; x <= lastX; ++x)
            grey.push_back(previewGrey(row[static_cast<std::size_t>(x)], ww, wl, invert));
    }
    return grey;
}

// Splits the stored file into the header, the matrix of 2 * width * height bytes, and whatever
// follows. Example: a 10,000-byte file with a 1,808-byte header and a 64 x 64 matrix has 8,192
// matrix bytes and no trailing bytes. The sum is taken in 64 bits, and a file too short for the
// header and matrix is refused.
SourceFile sourceFile(const ImageStore& store, const AnalysisInputs& in, std::string path) {
    const std::int64_t size = static_cast<std::int64_t>(store.fileStream.size());
    const std::int64_t pixels = 2 * std::int64_t{in.width} * in.height;
    if (in.headerSize < 0 || in.width < 1 || in.height < 1 || std::int64_t{in.headerSize} + pixels > size)
        throw UserError("The file holds " + std::to_string(size) + " bytes, fewer than a header of " +
                        std::to_string(in.headerSize) + " bytes and a " + std::to_string(in.width) + " x " +
                        std::to_string(in.height) + " matrix.");
    SourceFile f;
    f.path = std::move(path);
    f.headerSize = in.headerSize;
    f.width = in.width;
    f.height = in.height;
    f.bigEndian = in.bigEndian;
    f.sign = in.sign;
    const auto begin = store.fileStream.begin();
    f.header.assign(begin, begin + in.headerSize);
    f.trailing.assign(begin + in.headerSize + pixels, store.fileStream.end());
    f.decoded = !store.decoder.empty();
    return f;
}

// Rebuilds the file as the header, then the result as 16-bit words in the file's byte order, then
// the trailing bytes. Only a value's low 16 bits are kept: -2 becomes 0xFFFE, written FE FF when
// little-endian.
std::vector<std::uint8_t> processedFile(const SourceFile& file, const Plane& result) {
    if (result.width() != file.width || result.height() != file.height)
        throw std::invalid_argument("result of another size than the file's matrix");
    const std::size_t pixelBytes = 2 * static_cast<std::size_t>(file.width) * static_cast<std::size_t>(file.height);
    std::vector<std::uint8_t> out(file.header.size() + pixelBytes + file.trailing.size());
    std::copy(file.header.begin(), file.header.end(), out.begin());
    std::uint8_t* dst = out.data() + file.header.size();
    for (std::int32_t y = 0; y < file.height; ++y) {
        for (const std::int32_t v : result.row(y)) {
            const auto word = static_cast<std::uint16_t>(static_cast<std::uint32_t>(v) & 0xFFFF);
            const auto low = static_cast<std::uint8_t>(word & 0xFF);
            const auto high = static_cast<std::uint8_t>(word >> 8);
            *dst++ = file.bigEndian ? high : low;
            *dst++ = file.bigEndian ? low : high;
        }
    }
    std::copy(file.trailing.begin(), file.trailing.end(), dst);
    return out;
}

// The result is cleared, so one from an earlier launch is not taken for this file's.
void takeLaunch(DrcState& s, AnalysisPlanes&& planes, SourceFile file) {
    s.preview = std::move(planes.reducedImage);
    s.reducedScale = planes.reducedScale;
    s.lastX = planes.reducedMaxX;
    s.lastY = planes.reducedMaxY;
    s.full = std::move(planes.analysisMatrix);
    s.file = std::move(file);
    s.result = Plane();
}

// The least and greatest values start from pixel (0, 0), which checkExtent has shown to lie in the
// extent.
void takeOriginal(DrcState& s) {
    checkExtent(s.preview, s.lastX, s.lastY);
    s.minValue = s.maxValue = s.preview.at(0, 0);
    for (std::int32_t y = 0; y <= s.lastY; ++y)
        for (std::int32_t x = 0; x <= s.lastX; ++x) {
            const std::int32_t v = s.preview.at(x, y);
            s.original.at(x, y) = v;
            s.minValue = std::min(s.minValue, v);
            s.maxValue = std::max(s.maxValue, v);
        }
}

// Example: radius 50 at scale 0.25 gives 12.5, truncated to 12.
std::int32_t reducedRadiusOf(std::int32_t maskRadius, double reducedScale) {
    return static_cast<std::int32_t>(truncTowardZero(static_cast<long double>(maskRadius) * reducedScale));
}

namespace {

// The radius must fit the full image, for the full run, and its reduced radius must fit the
// preview.
bool fitsBoth(std::int32_t r, double scale, std::int32_t lastX, std::int32_t lastY, std::int32_t fullLastX,
              std::int32_t fullLastY) {
    return radiusFits(r, fullLastX, fullLastY) && radiusFits(reducedRadiusOf(r, scale), lastX, lastY);
}

}  // namespace

void blurPreview(DrcState& s, std::int32_t maskRadius) {
    if (!s.launched()) throw std::logic_error("blur before a launch");
    const std::int32_t fullLastX = s.full.width() - 1;
    const std::int32_t fullLastY = s.full.height() - 1;
    if (!fitsBoth(maskRadius, s.reducedScale, s.lastX, s.lastY, fullLastX, fullLastY)) {
        // The radius the user could type instead: the full image's limit,
        // lowered while the preview's reduced radius would still not fit.
        std::int32_t largest = largestRadius(fullLastX, fullLastY);
        while (largest > 0 && !fitsBoth(largest, s.reducedScale, s.lastX, s.lastY, fullLastX, fullLastY)) --largest;
        throw UserError(radiusMessage(maskRadius, largest));
    }
    s.maskRadius = maskRadius;
    s.reducedRadius = reducedRadiusOf(maskRadius, s.reducedScale);
    // Blurs from original, not from the preview, so choosing another radius never blurs an already
    // blurred image; the mask is then shown in the preview.
    boxBlur(s.original, s.lastX, s.lastY, s.reducedRadius, s.blurred);
    for (std::int32_t y = 0; y <= s.lastY; ++y)
        for (std::int32_t x = 0; x <= s.lastX; ++x) s.preview.at(x, y) = s.blurred.at(x, y);
}

// Combines original with blurred, so blurPreview must have run for the current radius; the factors
// stay in levels, and the word range follows the file's sign.
void compressPreview(DrcState& s, double factorU, double factorL) {
    checkExtent(s.preview, s.lastX, s.lastY);
    s.levels.factorU = factorU;
    s.levels.factorL = factorL;
    const WordRange range = wordRange(s.file.sign);
    for (std::int32_t y = 0; y <= s.lastY; ++y)
        for (std::int32_t x = 0; x <= s.lastX; ++x)
            s.preview.at(x, y) = compressPixel(s.original.at(x, y), s.blurred.at(x, y), s.levels, range);
}

// Shows the unchanged image again, while blurred and the levels stay as they are.
void showOriginal(DrcState& s) {
    checkExtent(s.preview, s.lastX, s.lastY);
    for (std::int32_t y = 0; y <= s.lastY; ++y)
        for (std::int32_t x = 0; x <= s.lastX; ++x) s.preview.at(x, y) = s.original.at(x, y);
}

}  // namespace kelo::drc
