#include "viewer/render.h"

#include "util/error.h"
#include "util/numbers.h"
#include "viewer/word_range.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace kelo {

namespace {

using detail::rowsInBytes;
using detail::wordsInBytes;

std::int32_t toInt32(std::int64_t v) {
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw UserError("Integer overflow");
    return static_cast<std::int32_t>(v);
}

void swapWords(ImageStore& s, std::int64_t a, std::int64_t b) {
    if (!s.holdsWordAt(a) || !s.holdsWordAt(b)) return;
    auto& f = s.fileStream;
    const auto i = static_cast<std::size_t>(a);
    const auto j = static_cast<std::size_t>(b);
    std::swap(f[i], f[j]);
    std::swap(f[i + 1], f[j + 1]);
}

}  // namespace

GreyMap GreyMap::forWindow(std::int64_t width, std::int64_t level) {
    GreyMap g;
    g.level = level;
    g.gain = static_cast<float>(256.0L / static_cast<long double>(width));
    return g;
}

std::uint8_t GreyMap::operator()(std::int32_t value) const {
    // Extended precision holds v - L exactly for every 64-bit level.
    long double d = static_cast<long double>(value) - static_cast<long double>(level);
    if (resOn) d = static_cast<long double>(roundHalfEven(d * slope + intercept));
    // Beyond +-1000 the grey is clamped anyway; limiting here keeps a far
    // away level from overflowing the rounding.
    const long double x = std::clamp(d * static_cast<long double>(gain), -1000.0L, 1000.0L);
    const std::int64_t grey = std::clamp<std::int64_t>(roundHalfEven(x) + 128, 0, 255);
    return static_cast<std::uint8_t>(invert ? 255 - grey : grey);
}

Rendering redrawImage(ImageStore& store, ViewState& view, const DisplayInputs& in, DisplayWrites& writes) {
    // Header repair: a header box holding the file size or a single space
    // takes the pixels to be the last bytes of the file.
    std::string headerText = in.editHeader;
    if (in.editHeader == in.editFileSize || in.editHeader == " ") {
        const std::int64_t w = parseInt(in.editRawSizeX);
        const std::int64_t h = parseInt(in.editRawSizeY);
        std::int64_t pixelBytes = 0;
        if (__builtin_mul_overflow(w * h, std::int64_t{2}, &pixelBytes)) throw UserError("Integer overflow");
        std::int64_t header = 0;
        if (__builtin_sub_overflow(static_cast<std::int64_t>(store.fileStream.size()), pixelBytes, &header))
            throw UserError("Integer overflow");
        headerText = std::to_string(header);
        writes.editHeader = headerText;
    }

    // Level and width; a width below 1 would make the gain meaningless.
    const std::int64_t level = roundHalfEven(parseFloat(in.editULVL2));
    std::int64_t width = roundHalfEven(parseFloat(in.editLLVL));
    if (width < 1) {
        width = 2;
        writes.editLLVL = std::string("2");
    }

    // Geometry and magnification code.
    store.matrixWidth = parseInt(in.editRawSizeX);
    store.matrixHeight = parseInt(in.editRawSizeY);
    view.centerX = parseInt(in.editRawPosX);
    view.centerY = parseInt(in.editRawPosY);
    const std::int64_t code = parseInt(in.editMF);
    const std::int64_t mw = store.matrixWidth;
    const std::int64_t mh = store.matrixHeight;
    std::int64_t m = code;
    if (code == 0) m = 1;
    if (code == -1 && divChecked(std::int64_t{kViewSize}, mw) <= 1) m = 1;  // wider than 256: 1:1
    view.magnification = static_cast<double>(m);

    Rendering r;
    std::int64_t cx = view.centerX;
    std::int64_t cy = view.centerY;
    if (m > 0) {
        // Reduction or 1:1: the view covers 512 * m image pixels, at most
        // the whole image, and the centre moves so the region stays inside.
        r.spanX = std::min<std::int64_t>(kViewSize * m, mw);
        r.left = std::max<std::int64_t>(cx - r.spanX / 2, 0);
        if (cx + r.spanX / 2 - 1 > mw - 1) r.left = mw - r.spanX;
        cx = r.left + r.spanX / 2;
        writes.editRawPosX = std::to_string(cx);
        view.centerX = toInt32(cx);

        r.spanY = std::min<std::int64_t>(kViewSize * m, mh);
        r.top = std::max<std::int64_t>(cy - r.spanY / 2, 0);
        if (cy + r.spanY / 2 - 1 > mh - 1) r.top = mh - r.spanY;
        cy = r.top + r.spanY / 2;
        writes.editRawPosY = std::to_string(cy);
        view.centerY = toInt32(cy);
        r.step = m;
    } else {
        // Enlargement. An image at most 256 wide is first spread over the
        // view by ZoomFactor; the region is square in image pixels.
        const std::int64_t k = -m;
        std::int64_t zoom = 1;
        std::int64_t base = kViewSize;
        const std::int64_t fit = divChecked(std::int64_t{kViewSize}, mw);
        if (fit >= 2) {
            base = mw;
            zoom = fit;
            const std::int64_t percent = code * zoom * 100;
            writes.editMF2 = std::to_string(percent < 0 ? -percent : percent);
        }
        view.zoomFactor = toInt32(zoom);

        const std::int64_t span = roundHalfEven(static_cast<long double>(base) / static_cast<long double>(k));
        r.spanX = span;
        r.left = std::max<std::int64_t>(cx - (r.spanX / 2 - 1), 0);
        if (cx + r.spanX / 2 > mw - 1) r.spanX = mw - r.left;  // not filled to the right
        cx = r.left + r.spanX / 2 - 1;
        writes.editRawPosX = std::to_string(cx);
        view.centerX = toInt32(cx);

        r.spanY = span;
        r.top = std::max<std::int64_t>(cy - (r.spanY / 2 - 1), 0);
        if (cy + r.spanY / 2 > mh - 1) r.spanY = mh - r.top;
        cy = r.top + r.spanY / 2 - 1;
        writes.editRawPosY = std::to_string(cy);
        view.centerY = toInt32(cy);
        r.step = 1;
        r.enlarged = true;
    }
    r.zoomFactor = view.zoomFactor;

    // Mapping and header.
    GreyMap map = GreyMap::forWindow(width, level);
    store.rescaleIntercept = parseInt(in.editRInterupt);
    store.rescaleSlope = parseFloat(in.editRSlope);
    store.headerSize = parseInt(headerText);
    map.resOn = in.resOn;
    map.slope = store.rescaleSlope;
    map.intercept = store.rescaleIntercept;
    map.invert = in.invert;

    // Bitmap size. The loop below never exceeds 512 x 512; the clamps only
    // guard the buffer against geometry nobody should be able to reach.
    std::int64_t bw, bh;
    if (r.enlarged) {
        bw = r.spanX;
        bh = r.spanY;
    } else {
        bw = roundHalfEven(static_cast<long double>(r.spanX) / m);
        bh = roundHalfEven(static_cast<long double>(r.spanY) / m);
    }
    r.width = static_cast<std::int32_t>(std::clamp<std::int64_t>(bw, 0, kViewSize));
    r.height = static_cast<std::int32_t>(std::clamp<std::int64_t>(bh, 0, kViewSize));
    r.grey.assign(static_cast<std::size_t>(r.width) * r.height, 0);

    // Each grey depends only on the decoded value, so it is worked out once
    // per distinct value of the call.
    const std::int64_t cols = std::clamp<std::int64_t>(r.spanX / r.step, 0, r.width);
    const std::int64_t rows = std::clamp<std::int64_t>(r.spanY / r.step, 0, r.height);
    constexpr std::int32_t kValueBase = 32768;  // decoded values lie in -32768..65535
    std::vector<std::int16_t> memo(kValueBase + 65536, -1);
    std::int32_t previous = 0;
    for (std::int64_t i = 0; i < rows; ++i) {
        const std::int64_t y = r.top + i * r.step;
        std::uint8_t* out = r.grey.data() + i * r.width;
        for (std::int64_t j = 0; j < cols; ++j) {
            if (const auto v = store.pixel(r.left + j * r.step, y, in.decoding)) previous = *v;
            std::int16_t& g = memo[static_cast<std::size_t>(previous + kValueBase)];
            if (g < 0) g = map(previous);
            out[j] = static_cast<std::uint8_t>(g);
        }
    }
    if (rows > 0 && cols > 0) {
        // PixelValue is 32 bits; a far away level saturates it.
        const long double d = static_cast<long double>(previous) - static_cast<long double>(level);
        store.pixelValue = static_cast<std::int32_t>(
            std::clamp<long double>(d, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    }

    // Placement.
    if (r.enlarged) {
        r.stretchRight = roundHalfEven(static_cast<long double>(r.spanX) * -m * r.zoomFactor - 1);
        r.stretchBottom = roundHalfEven(static_cast<long double>(r.spanY) * -m * r.zoomFactor - 1);
    } else {
        view.drawOffsetX = toInt32((kViewSize - r.spanX / r.step) / 2);
        view.drawOffsetY = toInt32((kViewSize - r.spanY / r.step) / 2);
        r.drawOffsetX = view.drawOffsetX;
        r.drawOffsetY = view.drawOffsetY;
    }
    return r;
}

std::vector<std::uint8_t> composeView(const Rendering& r) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(kViewSize) * kViewSize, 0);
    if (r.width <= 0 || r.height <= 0) return v;
    if (!r.enlarged) {
        for (std::int64_t i = 0; i < r.height; ++i) {
            const std::int64_t y = r.drawOffsetY + i;
            if (y < 0 || y >= kViewSize) continue;
            for (std::int64_t j = 0; j < r.width; ++j) {
                const std::int64_t x = r.drawOffsetX + j;
                if (x < 0 || x >= kViewSize) continue;
                v[static_cast<std::size_t>(y * kViewSize + x)] = r.grey[static_cast<std::size_t>(i * r.width + j)];
            }
        }
        return v;
    }
    const std::int64_t dw = r.stretchRight;
    const std::int64_t dh = r.stretchBottom;
    if (dw <= 0 || dh <= 0) return v;
    for (std::int64_t y = 0; y < std::min<std::int64_t>(dh, kViewSize); ++y) {
        const std::int64_t sy = (2 * y + 1) * r.height / (2 * dh);
        for (std::int64_t x = 0; x < std::min<std::int64_t>(dw, kViewSize); ++x) {
            const std::int64_t sx = (2 * x + 1) * r.width / (2 * dw);
            v[static_cast<std::size_t>(y * kViewSize + x)] = r.grey[static_cast<std::size_t>(sy * r.width + sx)];
        }
    }
    return v;
}

void flipLeftRight(ImageStore& store) {
    const std::int64_t w = store.matrixWidth;
    const auto [yLo, yHi] = rowsInBytes(store);
    for (std::int64_t y = yLo; y < yHi; ++y) {
        const std::int64_t base = store.wordOffset(0, y);
        const auto [lo, hi] = wordsInBytes(store, base, w);
        // Column c pairs with w - 1 - c; both must lie in [lo, hi).
        const std::int64_t cFirst = std::max<std::int64_t>(lo, w - hi);
        const std::int64_t cEnd = std::min<std::int64_t>({w / 2, hi, w - lo});
        for (std::int64_t c = cFirst; c < cEnd; ++c) swapWords(store, base + 2 * c, base + 2 * (w - 1 - c));
    }
}

void flipUpDown(ImageStore& store) {
    const std::int64_t w = store.matrixWidth;
    const std::int64_t h = store.matrixHeight;
    const auto [yLo, yHi] = rowsInBytes(store);
    // Row r pairs with h - 1 - r; both must have words in the bytes.
    const std::int64_t rFirst = std::max<std::int64_t>(yLo, h - yHi);
    const std::int64_t rEnd = std::min<std::int64_t>({h / 2, yHi, h - yLo});
    for (std::int64_t r = rFirst; r < rEnd; ++r) {
        const std::int64_t a = store.wordOffset(0, r);
        const std::int64_t b = store.wordOffset(0, h - 1 - r);
        const auto [aLo, aHi] = wordsInBytes(store, a, w);
        const auto [bLo, bHi] = wordsInBytes(store, b, w);
        for (std::int64_t x = std::max(aLo, bLo); x < std::min(aHi, bHi); ++x) swapWords(store, a + 2 * x, b + 2 * x);
    }
}

std::int64_t clearLowPixels(ImageStore& store, const ClearLowInputs& in) {
    const std::int64_t w =
        static_cast<std::int64_t>(in.magnificationCode) * (std::int64_t{in.frameRight} - in.frameLeft + 1);
    const std::int64_t h =
        static_cast<std::int64_t>(in.magnificationCode) * (std::int64_t{in.frameBottom} - in.frameTop + 1);
    const std::int64_t ox = in.originX > 0 ? in.originX : 0;
    const std::int64_t oy = in.originY > 0 ? static_cast<std::int64_t>(in.originY) + 1 : 0;
    const PixelDecoding raw{in.swap, false};
    std::int64_t cleared = 0;

    // True when the pixel was low and is now 0; false ends the walk.
    const auto clearIfLow = [&](std::int64_t x, std::int64_t y) {
        if (!store.inMatrix(x, y)) return false;
        const std::int64_t off = store.wordOffset(x, y);
        const auto word = store.wordAt(off, raw);
        if (!word) return false;
        const auto t = static_cast<std::int16_t>(static_cast<std::uint16_t>(std::int64_t{*word} + in.intercept));
        if (t > 160) return false;
        store.fileStream[static_cast<std::size_t>(off)] = 0;
        store.fileStream[static_cast<std::size_t>(off) + 1] = 0;
        ++cleared;
        return true;
    };
    const auto walkRow = [&](std::int64_t y) {
        for (std::int64_t c = 0; c < w - w / 2 && clearIfLow(ox + c, y); ++c) {
        }
        for (std::int64_t c = 0; c < w / 2 - 1 && clearIfLow(ox - 1 - c, y); ++c) {
        }
    };
    // Only matrix rows holding a word of the loaded bytes can change, and
    // each row is walked on its own, so the row counts are cut to those rows
    // before walking (a typed magnification, origin or matrix size can make
    // them huge).
    std::int64_t yLo = 0;
    std::int64_t yHi = -1;
    if (store.matrixWidth > 0 && store.matrixHeight > 0) {
        const std::int64_t rowBytes = 2 * std::int64_t{store.matrixWidth};
        const std::int64_t lastWord = static_cast<std::int64_t>(store.fileStream.size()) - 2 - store.headerSize;
        if (lastWord >= 0) {
            yHi = std::min<std::int64_t>(store.matrixHeight - 1, lastWord / rowBytes);
            // A negative header puts the first rows wholly before the bytes:
            // row y holds a word once its last word's offset is not negative.
            const std::int64_t before = -(std::int64_t{store.headerSize} + rowBytes - 2);
            yLo = before <= 0 ? 0 : (before + rowBytes - 1) / rowBytes;
        }
    }
    const std::int64_t down = std::min<std::int64_t>(h - h / 2 - 1, yHi - oy);
    for (std::int64_t r = std::max<std::int64_t>(0, yLo - oy); r <= down; ++r) walkRow(oy + r);
    const std::int64_t up = std::min<std::int64_t>(h / 2 - 1, oy - yLo);
    for (std::int64_t r = std::max<std::int64_t>(1, oy - yHi); r <= up; ++r) walkRow(oy - r);
    return cleared;
}

}  // namespace kelo
