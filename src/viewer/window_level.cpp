#include "viewer/window_level.h"

#include "util/error.h"
#include "util/numbers.h"
#include "viewer/word_range.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelo {

namespace {

constexpr std::int64_t kHistogramLimit = 512;  // larger images take the extremes
constexpr std::int32_t kValueBase = 32768;     // decoded words lie in -32768..65535
constexpr std::size_t kDecodedValues = 98304;

std::size_t decodedIndex(std::int32_t v) { return static_cast<std::size_t>(v + kValueBase); }

// Rescaled pixel values, worked out once per decoded word that occurs. Values
// are kept within 32 bits so that sums and differences of them stay exact.
class PixelValues {
public:
    PixelValues(bool resOn, double slope, double intercept)
        : resOn_(resOn), slope_(slope), intercept_(intercept) {
        if (resOn_) {
            values_.resize(kDecodedValues);
            known_.resize(kDecodedValues, false);
        }
    }

    std::int64_t operator()(std::int32_t decoded) {
        if (!resOn_) return decoded;
        const std::size_t i = decodedIndex(decoded);
        if (!known_[i]) {
            values_[i] = checked(applyRescale(decoded, slope_, intercept_));
            known_[i] = true;
        }
        return values_[i];
    }

    // Rescale is monotonic (non-decreasing for a slope >= 0, non-increasing
    // otherwise), so the extremes of the rescaled values are the rescaled
    // extremes of the decoded ones.
    std::pair<std::int64_t, std::int64_t> extremes(std::int32_t decodedMin, std::int32_t decodedMax) {
        const std::int64_t a = (*this)(decodedMin);
        const std::int64_t b = (*this)(decodedMax);
        return {std::min(a, b), std::max(a, b)};
    }

private:
    static std::int64_t checked(std::int64_t v) {
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            throw UserError("Integer overflow");
        return v;
    }

    bool resOn_;
    double slope_;
    double intercept_;
    std::vector<std::int64_t> values_;
    std::vector<bool> known_;
};

// Decoded extremes over the matrix words inside the loaded bytes, which form
// one contiguous run. A large image is most of the cost of a load, so the run
// is scanned as one byte span whose two ends the store's own bound check has
// accepted, specialised on the decoding so the loop vectorises.
template <bool Swap, bool Sign>
bool decodedExtremes(const ImageStore& s, std::int64_t first, std::int64_t end, std::int32_t& mn,
                     std::int32_t& mx) {
    if (first >= end) return false;
    const std::int64_t begin = s.wordOffset(first, 0);
    const std::int64_t last = s.wordOffset(end - 1, 0);
    if (!s.holdsWordAt(begin) || !s.holdsWordAt(last)) return false;
    // Words as stored, first byte low; "Swap" reverses that.
    constexpr bool reverse = Swap != (std::endian::native == std::endian::big);
    using Word = std::conditional_t<Sign, std::int16_t, std::uint16_t>;
    const std::uint8_t* p = s.fileStream.data() + begin;
    const std::int64_t n = end - first;
    Word lo = std::numeric_limits<Word>::max();
    Word hi = std::numeric_limits<Word>::min();
    for (std::int64_t k = 0; k < n; ++k) {
        std::uint16_t u;
        std::memcpy(&u, p + 2 * k, 2);
        if constexpr (reverse) u = static_cast<std::uint16_t>((u << 8) | (u >> 8));
        const auto v = static_cast<Word>(u);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    mn = lo;
    mx = hi;
    return true;
}

bool decodedExtremes(const ImageStore& s, PixelDecoding d, std::int64_t first, std::int64_t end, std::int32_t& mn,
                     std::int32_t& mx) {
    if (d.swap) return d.sign ? decodedExtremes<true, true>(s, first, end, mn, mx)
                              : decodedExtremes<true, false>(s, first, end, mn, mx);
    return d.sign ? decodedExtremes<false, true>(s, first, end, mn, mx)
                  : decodedExtremes<false, false>(s, first, end, mn, mx);
}

struct HistogramWindow {
    std::int64_t lo = 0;
    std::int64_t hi = 0;
    std::int64_t mode = 0;
    std::int64_t counted = 0;
};

// The histogram method on an image of at most 512 x 512. The histogram is
// kept per decoded word (at most 98304 of them, whatever the spread of the
// rescaled values) and folded by value afterwards, so a spread of any size
// is counted exactly.
HistogramWindow histogramWindow(const ImageStore& s, PixelDecoding d, PixelValues& value, std::int64_t m0,
                                std::int64_t& pixels) {
    const std::int64_t w = s.matrixWidth;
    const std::int64_t h = s.matrixHeight;
    HistogramWindow out;
    if (w <= 0 || h <= 0) return out;

    std::vector<std::int64_t> colSum(static_cast<std::size_t>(w), 0);
    std::vector<std::int64_t> rowSum(static_cast<std::size_t>(h), 0);
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            if (const auto v = s.pixel(x, y, d)) {
                const std::int64_t val = value(*v);
                colSum[static_cast<std::size_t>(x)] += val;
                rowSum[static_cast<std::size_t>(y)] += val;
                ++pixels;
            }
    const auto [cmin, cmax] = std::minmax_element(colSum.begin(), colSum.end());
    const auto [rmin, rmax] = std::minmax_element(rowSum.begin(), rowSum.end());
    const std::int64_t ct = *cmin + (*cmax - *cmin) * 90 / 100;
    const std::int64_t rt = *rmin + (*rmax - *rmin) * 90 / 100;

    std::vector<std::uint32_t> count(kDecodedValues, 0);
    for (std::int64_t y = 0; y < h; ++y) {
        if (rowSum[static_cast<std::size_t>(y)] <= rt) continue;
        for (std::int64_t x = 0; x < w; ++x)
            if (colSum[static_cast<std::size_t>(x)] > ct)
                if (const auto v = s.pixel(x, y, d)) {
                    ++count[decodedIndex(*v)];
                    ++out.counted;
                }
    }

    // (offset from m0, count), by offset; several words can share a value.
    std::vector<std::pair<std::int64_t, std::int64_t>> bins;
    for (std::size_t i = 0; i < kDecodedValues; ++i)
        if (count[i] != 0) bins.emplace_back(value(static_cast<std::int32_t>(i) - kValueBase) - m0, count[i]);
    std::sort(bins.begin(), bins.end());
    std::size_t n = 0;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        if (n > 0 && bins[n - 1].first == bins[i].first) bins[n - 1].second += bins[i].second;
        else bins[n++] = bins[i];
    }
    bins.resize(n);

    // Peak: the lowest offset with the highest count. Range: the lowest and
    // highest offsets counted more than a twentieth of the peak. An empty
    // histogram leaves all three at offset 0.
    std::int64_t peak = 0;
    std::int64_t peakCount = 0;
    for (const auto& [offset, c] : bins)
        if (c > peakCount) {
            peak = offset;
            peakCount = c;
        }
    std::int64_t lowest = 0;
    std::int64_t highest = 0;
    bool found = false;
    for (const auto& [offset, c] : bins)
        if (c > peakCount / 20) {
            if (!found) lowest = offset;
            highest = offset;
            found = true;
        }
    out.lo = lowest + m0;
    out.hi = highest + m0;
    out.mode = peak + m0;
    return out;
}

}  // namespace

std::int64_t adjustAutoWidth(std::int64_t w) {
    if (w >= 30 && w < 50) w = 2 * w;
    if (w >= 20 && w < 30) w = 3 * w;
    if (w < 20) w = 4 * w;
    if (w <= 0) w = 2;
    return w;
}

AutoWindowResult autoWindow(ImageStore& store, const AutoWindowInputs& in) {
    const double intercept = parseFloat(in.editRInterupt);
    const double slope = parseFloat(in.editRSlope);
    store.headerSize = parseInt(in.editHeader);

    PixelValues value(in.resOn, slope, intercept);
    const std::int64_t w = store.matrixWidth;
    const std::int64_t h = store.matrixHeight;
    const bool large = w > kHistogramLimit || h > kHistogramLimit;

    AutoWindowResult r;
    r.simple = large || store.photometric == "MONOCHROME1 ";
    r.histogram = !large;

    // First pass: the extremes. The matrix is one run of w * h words from
    // the header on; only the part inside the loaded bytes is read.
    const std::int64_t words = (w > 0 && h > 0) ? w * h : 0;
    const auto [first, end] = detail::wordsInBytes(store, store.headerSize, words);
    std::int32_t dmin = 0;
    std::int32_t dmax = 0;
    if (decodedExtremes(store, in.decoding, first, end, dmin, dmax))
        std::tie(r.minimum, r.maximum) = value.extremes(dmin, dmax);

    if (large) {
        r.pixels = std::max<std::int64_t>(end - first, 0);
        r.lo = r.minimum;
        r.hi = r.maximum;
    } else {
        const HistogramWindow hw = histogramWindow(store, in.decoding, value, r.minimum, r.pixels);
        r.lo = hw.lo;
        r.hi = hw.hi;
        r.mode = hw.mode;
        r.counted = hw.counted;
    }

    r.width = adjustAutoWidth(r.simple ? r.hi : r.hi - r.lo + 1);
    r.level = r.simple ? (r.lo + r.hi) / 2 : r.mode;
    r.editLLVL = std::to_string(r.width);
    r.editULVL2 = std::to_string(r.level);
    return r;
}

std::int32_t dragSensitivity(int rangeItem) {
    switch (rangeItem) {
    case 0: return 1;
    case 2: return 10;
    case 3: return 30;
    default: return 3;
    }
}

WindowDragStep windowDragStep(std::string_view editLLVL, std::string_view editULVL2, int rangeItem,
                              std::int64_t dx, std::int64_t dy) {
    const std::int64_t c = dragSensitivity(rangeItem);
    WindowDragStep s;
    s.width = parseInt(editLLVL) + c * dx;
    if (s.width <= 0) s.width = 2;
    s.level = parseInt(editULVL2) + c * dy;
    s.editLLVL = std::to_string(s.width);
    s.editULVL2 = std::to_string(s.level);
    return s;
}

std::int32_t enlargeCode(std::int32_t code) {
    if (code < -16) return code;
    const std::int32_t next = code - 1;
    return next == 0 ? -1 : next;
}

std::int32_t reduceCode(std::int32_t code) {
    if (code > 16) return code;
    const std::int32_t next = code + 1;
    return next == 0 ? 1 : next;
}

std::int32_t wheelCode(std::int32_t code, std::int64_t delta) {
    if (delta > 0) return enlargeCode(code);
    if (delta < 0) return reduceCode(code);
    return code;
}

std::string magnificationPercentText(std::int32_t code) {
    const std::int64_t n = code;
    if (n > 0) return std::to_string(roundHalfEven(1.0L / n * 100));
    if (n == 0) return "0";
    return std::to_string(-n * 100);
}

std::optional<MagnificationChange> magnificationChanged(std::string_view editMF, bool zoomChecked) {
    if (!zoomChecked) return std::nullopt;
    MagnificationChange c;
    c.zoomCode = parseInt(editMF);
    c.editMF2 = magnificationPercentText(c.zoomCode);
    c.redraw = c.zoomCode != 0;
    return c;
}

}  // namespace kelo
