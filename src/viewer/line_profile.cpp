/*
 * Drives the line tool on the view layer and samples pixel values along the line it draws.
 * LineTool moves through draw*, draw1, move and draw2 as the layer and the line's box get presses,
 * moves and releases, and spanLineBox turns the anchor and the pointer into a box with an
 * orientation. profileBoxFromView or profileBoxBetween map a box into image coordinates.
 * sampleProfile walks the box's diagonal through the store's bounded readers, and profileToGraph
 * copies the samples into a graph.
 */
#include "viewer/line_profile.h"

#include "util/error.h"
#include "util/numbers.h"
#include "util/text.h"
#include "viewer/word_range.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace kelo {

std::string lineStateText(LineState state) {
    switch (state) {
    case LineState::Off: return "";
    case LineState::DrawStar: return "draw*";
    case LineState::Draw1: return "draw1";
    case LineState::Move: return "move";
    case LineState::Draw2: return "draw2";
    }
    return "";
}

// Width and height count both end pixels, so anchor (10,10) and point (13,12) give left 10, top
// 10, width 4, height 3. The orientation is Minus when both coordinates grow or both shrink.
SpannedBox spanLineBox(std::int32_t ax, std::int32_t ay, std::int32_t x, std::int32_t y) {
    SpannedBox s;
    s.box.left = std::min(ax, x);
    s.box.top = std::min(ay, y);
    // View coordinates: the differences are small, but stay in 64 bits until
    // they are known to fit.
    const std::int64_t w = std::abs(std::int64_t{x} - ax) + 1;
    const std::int64_t h = std::abs(std::int64_t{y} - ay) + 1;
    s.box.width = static_cast<std::int32_t>(std::min<std::int64_t>(w, std::numeric_limits<std::int32_t>::max()));
    s.box.height = static_cast<std::int32_t>(std::min<std::int64_t>(h, std::numeric_limits<std::int32_t>::max()));
    s.orientation = ((x >= ax) == (y >= ay)) ? LineOrientation::Minus : LineOrientation::Plus;
    return s;
}

// Minus joins the top-left corner to the bottom-right corner, and Plus joins the bottom-left to
// the top-right; the far ends lie at left+width and top+height.
ViewLine lineDiagonal(const LineBox& b, LineOrientation o) {
    if (o == LineOrientation::Minus) return {b.left, b.top, b.left + b.width, b.top + b.height};
    return {b.left, b.top + b.height, b.left + b.width, b.top};
}

// Unchecking always turns the tool off. Checking while it is already active does nothing unless
// pan is checked; otherwise it clears the box and sets anchorX_ to -1, which marks that no anchor
// is held yet.
bool LineTool::setChecked(bool checked, bool panChecked) {
    if (!checked) {
        state_ = LineState::Off;
        pressed_ = false;
        boxMoving_ = false;
        return false;
    }
    if (state_ != LineState::Off && !panChecked) return false;
    state_ = LineState::DrawStar;
    box_ = LineBox{};
    anchorX_ = -1;
    anchorY_ = 0;
    pressed_ = false;
    boxMoving_ = false;
    return true;
}

void LineTool::spanTo(std::int32_t x, std::int32_t y) {
    const SpannedBox s = spanLineBox(anchorX_, anchorY_, x, y);
    box_ = s.box;
    orientation_ = s.orientation;
}

bool LineTool::layerPress(std::int32_t x, std::int32_t y) {
    pressed_ = true;
    if (state_ == LineState::DrawStar) {
        box_ = LineBox{x, y, 0, 0};
        anchorX_ = x;
        anchorY_ = y;
        state_ = LineState::Draw1;
        return true;
    }
    if (state_ != LineState::Draw2) return false;

    // A press beyond an end of the fixed line takes hold of that end: the
    // other end becomes the anchor and the line is drawn again from it.
    const std::int64_t right = std::int64_t{box_.left} + box_.width - 1;
    const std::int64_t bottom = std::int64_t{box_.top} + box_.height - 1;
    const auto r = static_cast<std::int32_t>(right);
    const auto b = static_cast<std::int32_t>(bottom);
    bool held = false;
    // Minus: a press below and right of the bottom-right end holds that end, which makes the
    // top-left corner the anchor; the opposite case anchors the bottom-right corner. Plus does the
    // same with its bottom-left and top-right ends.
    if (orientation_ == LineOrientation::Minus) {
        if (x > right && y > bottom) {
            anchorX_ = box_.left, anchorY_ = box_.top, held = true;
        } else if (x < box_.left && y < box_.top) {
            anchorX_ = r, anchorY_ = b, held = true;
        }
    } else {
        if (x > right && y < box_.top) {
            anchorX_ = box_.left, anchorY_ = b, held = true;
        } else if (x < box_.left && y > bottom) {
            anchorX_ = r, anchorY_ = box_.top, held = true;
        }
    }
    if (!held) {
        // Clearing the anchor keeps layerMove from stretching the line after a press that held no
        // end.
        anchorX_ = -1;
        return false;
    }
    state_ = LineState::Draw1;
    spanTo(x, y);
    return true;
}

bool LineTool::layerMove(std::int32_t x, std::int32_t y) {
    if (state_ != LineState::Draw1 || anchorX_ < 0) return false;
    spanTo(x, y);
    return true;
}

void LineTool::layerRelease() {
    // The start-up picture shares the layer's handlers; a click on it while
    // the tool is off must not put the tool into "move".
    if (state_ == LineState::Off) {
        pressed_ = false;
        return;
    }
    // A release in draw*, draw1 or draw2 alike hands the line to its box for moving.
    state_ = LineState::Move;
    pressed_ = false;
    boxMoving_ = false;
}

void LineTool::boxPress() {
    if (state_ == LineState::Move) boxMoving_ = true;
}

bool LineTool::boxMove(std::int32_t xInBox, std::int32_t yInBox, bool lineChecked) {
    if (!boxMoving_ || !lineChecked) return false;
    // Centres the box on the pointer: with width 5 and xInBox 4, left moves by 4 - 2 = 2.
    box_.left += xInBox - box_.width / 2;
    box_.top += yInBox - box_.height / 2;
    return true;
}

// Any active state ends in draw2; the return tells the caller whether it was the left button.
bool LineTool::boxRelease(bool leftButton) {
    if (state_ == LineState::Off) return false;
    state_ = LineState::Draw2;
    boxMoving_ = false;
    return leftButton;
}

ProfileBox profileBoxFromView(const LineBox& box, LineOrientation orientation, double m, std::int32_t centreX,
                              std::int32_t centreY) {
    const long double lm = m;
    ProfileBox p;
    // Coordinates are taken about view position 256, scaled by m, and shifted by the centre: left
    // 266, m 2 and centreX 1000 give x0 1020, and width 5 gives nx 10.
    p.x0 = roundHalfEven((box.left - 256.0L) * lm) + centreX;
    p.y0 = roundHalfEven((box.top - 256.0L) * lm) + centreY;
    p.nx = roundHalfEven(box.width * lm);
    p.ny = roundHalfEven(box.height * lm);
    p.orientation = orientation;
    return p;
}

ProfileBox profileBoxBetween(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    ProfileBox p;
    p.x0 = std::min(x0, x1);
    p.y0 = std::min(y0, y1);
    p.nx = (x1 > x0 ? x1 - x0 : x0 - x1) + 1;
    p.ny = (y1 > y0 ? y1 - y0 : y0 - y1) + 1;
    p.orientation = ((x1 >= x0) == (y1 >= y0)) ? LineOrientation::Minus : LineOrientation::Plus;
    return p;
}

namespace {

// Round(a * b / c) with the product and quotient in extended precision.
std::int64_t roundRatio(std::int64_t a, std::int64_t b, std::int64_t c) {
    return roundHalfEven(static_cast<long double>(a) * static_cast<long double>(b) / static_cast<long double>(c));
}

}  // namespace

Profile sampleProfile(const ImageStore& store, const ProfileBox& box, const ProfileOptions& options) {
    Profile out;
    const std::int64_t nx = box.nx;
    const std::int64_t ny = box.ny;
    const bool minus = box.orientation == LineOrientation::Minus;
    // A box with no width or with a negative height gives only the header line.
    if (nx <= 0 || ny < 0) {
        out.text = std::string("PixelValue") + kCrLf;
        return out;
    }

    // Skips positions outside the matrix or the bytes, so a profile can be shorter than its line;
    // a rescaled value outside 32 bits aborts with UserError.
    auto take = [&](std::int64_t j, std::int64_t i) {
        const std::int64_t x = box.x0 + j;
        const std::int64_t y = box.y0 + i;
        if (!store.inMatrix(x, y)) return;
        const auto v = store.pixel(x, y, options.decoding);
        if (!v) return;
        std::int64_t value = *v;
        if (options.resOn) value = applyRescale(*v, options.slope, options.intercept);
        if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
            throw UserError("Integer overflow");
        out.samples.push_back(static_cast<std::int32_t>(value));
    };

    // Only the rows of the box that lie in the matrix and in the loaded bytes
    // can hold samples; the walk is cut to them, so a box far larger than the
    // image costs no more than the image.
    const auto [rowLo, rowHi] = detail::rowsInBytes(store);
    // rowHi is used exclusively. Rows i run from 0 to ny inclusive and columns j from 0 to nx - 1,
    // and both are cut to the image.
    const std::int64_t iFirst = std::max<std::int64_t>(0, rowLo - box.y0);
    const std::int64_t iLast = std::min<std::int64_t>(ny, rowHi - 1 - box.y0);
    const std::int64_t jMin = std::max<std::int64_t>(0, -box.x0);
    const std::int64_t jMax = std::min<std::int64_t>(nx - 1, std::int64_t{store.matrixWidth} - 1 - box.x0);

    for (std::int64_t i = iFirst; i <= iLast && jMin <= jMax; ++i) {
        if (ny >= nx) {
            // One column per row.
            const std::int64_t j = minus ? roundRatio(i, nx, ny) : roundRatio(ny - i, nx, ny);
            if (j >= jMin && j <= jMax) take(j, i);
            continue;
        }
        // A flat box: the columns whose rounded row is i, left to right.
        // Candidates come from inverting the rounding with a margin; each is
        // then checked with the exact rule.
        std::int64_t lo = jMin, hi = jMax;
        // With ny 0, every column rounds to row 0, so the whole width is a candidate.
        if (ny > 0) {
            const long double a = (i - 0.5L) * nx / ny;
            const long double b = (i + 0.5L) * nx / ny;
            // Minus with nx 6, ny 2 and row 1 gives a = 1.5 and b = 4.5, so the candidates are
            // 0..6; the exact rule round(j*2/6) then keeps columns 2, 3 and 4. Plus mirrors the
            // window through nx.
            const std::int64_t c0 = minus ? static_cast<std::int64_t>(std::floor(a)) - 1
                                          : nx - static_cast<std::int64_t>(std::ceil(b)) - 1;
            const std::int64_t c1 = minus ? static_cast<std::int64_t>(std::ceil(b)) + 1
                                          : nx - static_cast<std::int64_t>(std::floor(a)) + 1;
            lo = std::max(lo, c0);
            hi = std::min(hi, c1);
        }
        // Columns of this row that lie in the loaded bytes.
        const auto [wLo, wHi] = detail::wordsInBytes(store, store.wordOffset(box.x0, box.y0 + i), nx);
        lo = std::max(lo, wLo);
        hi = std::min(hi, wHi - 1);
        for (std::int64_t j = lo; j <= hi; ++j) {
            const std::int64_t row = minus ? roundRatio(j, ny, nx) : roundRatio(nx - j, ny, nx);
            if (row == i) take(j, i);
        }
    }

    std::string& t = out.text;
    t = std::string("PixelValue") + kCrLf;
    t.reserve(t.size() + out.samples.size() * 8);
    const auto append = [&t](std::int32_t v) {
        t += std::to_string(v);
        t += kCrLf;
    };
    // Only the text is reversed for Plus; the samples, and so the graph, keep the walk order.
    if (minus) {
        for (auto v : out.samples) append(v);
    } else {
        for (auto it = out.samples.rbegin(); it != out.samples.rend(); ++it) append(*it);
    }
    return out;
}

void profileToGraph(const Profile& profile, GraphData& graph) {
    // Index 0 stays 0 and the samples fill 1..n. An empty profile leaves a single zero, with last
    // 0 below first 1.
    graph.data.assign(profile.samples.size() + 1, 0);
    std::copy(profile.samples.begin(), profile.samples.end(), graph.data.begin() + 1);
    graph.first = 1;
    graph.last = static_cast<std::int32_t>(profile.samples.size());
    graph.xOffset = 0;
    graph.title = "profile";
}

}  // namespace kelo
