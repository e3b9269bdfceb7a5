#include "drc/box_blur.h"

#include "util/error.h"

#include <algorithm>
#include <stdexcept>

namespace kelo::drc {

namespace {

std::int32_t mirror(std::int32_t j, std::int32_t last) {
    if (j < 0) return -j;
    if (j > last) return 2 * last - j - 1;
    return j;
}

}  // namespace

bool radiusFits(std::int32_t radius, std::int32_t lastX, std::int32_t lastY) {
    if (radius < 0) return false;
    if (radius == 0) return true;
    return radius <= lastX - 1 && radius <= lastY - 1;
}

std::int32_t largestRadius(std::int32_t lastX, std::int32_t lastY) {
    return std::max(0, std::min(lastX, lastY) - 1);
}

std::string radiusMessage(std::int32_t radius, std::int32_t largest) {
    if (radius < 0) return "The mask radius " + std::to_string(radius) + " is negative.";
    return "The mask radius " + std::to_string(radius) +
           " reaches past the edge of the image, where the mask mirrors it: at most " + std::to_string(largest) +
           " here.";
}

BoxBlurRows::BoxBlurRows(const Plane& source, std::int32_t lastX, std::int32_t lastY, std::int32_t radius,
                         std::int32_t firstRow)
    : source_(source), width_(lastX + 1), lastY_(lastY), radius_(radius), firstRow_(firstRow), nextRow_(firstRow) {
    if (lastX < 0 || lastY < 0 || lastX >= source.width() || lastY >= source.height())
        throw std::out_of_range("blur extent outside the plane");
    if (firstRow < 0 || firstRow > lastY) throw std::out_of_range("first blurred row outside the extent");
    if (!radiusFits(radius, lastX, lastY)) throw UserError(radiusMessage(radius, largestRadius(lastX, lastY)));
    const std::int64_t side = 2 * std::int64_t{radius} + 1;
    area_ = side * side;
    inverseArea_ = 1.0 / static_cast<double>(area_);
    // A window sums area values of at most 2^31 in magnitude.
    exactQuotient_ = area_ < (std::int64_t{1} << 21);
    if (exactQuotient_) windows_.resize(static_cast<std::size_t>(width_));
    extended_.assign(static_cast<std::size_t>(width_) + 2 * static_cast<std::size_t>(radius), 0);
    mirroredColumn_.resize(extended_.size());
    for (std::int32_t k = -radius; k <= lastX + radius; ++k)
        mirroredColumn_[static_cast<std::size_t>(k + radius)] = mirror(k, lastX);
    for (std::int32_t j = firstRow - radius; j <= firstRow + radius; ++j) addRow(mirrorRow(j), true);
}

std::int32_t BoxBlurRows::mirrorRow(std::int32_t j) const { return mirror(j, lastY_); }

void BoxBlurRows::addRow(std::int32_t j, bool add) {
    const std::int32_t* row = source_.row(j).data();
    std::int64_t* sums = extended_.data() + radius_;
    const auto n = static_cast<std::size_t>(width_);
    if (add) {
        for (std::size_t i = 0; i < n; ++i) sums[i] += row[i];
    } else {
        for (std::size_t i = 0; i < n; ++i) sums[i] -= row[i];
    }
}

void BoxBlurRows::next(std::span<std::int32_t> out) {
    if (nextRow_ > lastY_) throw std::out_of_range("no blurred row left");
    if (out.size() < static_cast<std::size_t>(width_)) throw std::out_of_range("blurred row too short");
    const std::int32_t y = nextRow_++;
    const std::size_t r = static_cast<std::size_t>(radius_);
    const std::size_t w = static_cast<std::size_t>(width_);
    if (y > firstRow_) {
        // Slide the window of rows one down: y+r comes in, y-r-1 goes out,
        // in one pass over the sums.
        const std::int32_t* in = source_.row(mirrorRow(y + radius_)).data();
        const std::int32_t* gone = source_.row(mirrorRow(y - radius_ - 1)).data();
        std::int64_t* sums = extended_.data() + r;
        for (std::size_t i = 0; i < w; ++i) sums[i] += std::int64_t{in[i]} - gone[i];
    }

    // The column sums lie in the middle of extended_; the r mirrored
    // columns on each side are copied in.
    for (std::size_t i = 0; i < r; ++i) {
        extended_[i] = extended_[r + static_cast<std::size_t>(mirroredColumn_[i])];
        extended_[r + w + i] = extended_[r + static_cast<std::size_t>(mirroredColumn_[r + w + i])];
    }

    const std::size_t span = 2 * r + 1;
    const std::int64_t* e = extended_.data();
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < span; ++i) sum += e[i];
    std::int32_t* o = out.data();
    const std::int64_t area = area_;

    if (exactQuotient_) {
        // Every window sum is below 2^52 in magnitude, so it is exact as a
        // double and the correctly rounded quotient sum / area cannot cross
        // a whole number (the quotient's fraction is a multiple of 1 / area,
        // more than half its unit in the last place): truncating it gives the
        // integer quotient. The sums run in integers; the divisions, apart
        // from them, vectorise.
        double* windows = windows_.data();
        for (std::size_t x = 0;; ++x) {
            windows[x] = static_cast<double>(sum);
            if (x + 1 == w) break;
            sum += e[x + span] - e[x];
        }
        const double areaValue = static_cast<double>(area);
        for (std::size_t x = 0; x < w; ++x) o[x] = static_cast<std::int32_t>(windows[x] / areaValue);
        return;
    }

    for (std::size_t x = 0;; ++x) {
        // sum div area through the reciprocal: the rounded quotient (a mean
        // of 32-bit samples) is off by at most one, which the remainder
        // corrects exactly.
        std::int64_t q = static_cast<std::int64_t>(static_cast<double>(sum) * inverseArea_);
        const std::int64_t rem = sum - q * area;
        if (sum >= 0) {
            if (rem < 0) --q;
            else if (rem >= area) ++q;
        } else {
            if (rem > 0) ++q;
            else if (rem <= -area) --q;
        }
        o[x] = static_cast<std::int32_t>(q);
        if (x + 1 == w) break;
        sum += e[x + span] - e[x];
    }
}

void boxBlur(const Plane& source, std::int32_t lastX, std::int32_t lastY, std::int32_t radius, Plane& target) {
    if (lastX >= target.width() || lastY >= target.height()) throw std::out_of_range("blur extent outside the target");
    if (&source == &target) {
        // The rows still to come read rows already written.
        const Plane copy = source;
        boxBlur(copy, lastX, lastY, radius, target);
        return;
    }
    BoxBlurRows rows(source, lastX, lastY, radius);
    for (std::int32_t y = 0; y <= lastY; ++y) rows.next(target.row(y));
}

}  // namespace kelo::drc
