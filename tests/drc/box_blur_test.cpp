#include "drc/box_blur.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <utility>
#include <string>
#include <vector>

namespace kelo::drc {
namespace {

// The definition, sample by sample: (2r+1)^2 reads through the mirror, a
// 64-bit sum, division truncating toward zero.
std::int32_t directBlur(const Plane& p, std::int32_t lastX, std::int32_t lastY, std::int32_t r, std::int32_t x,
                        std::int32_t y) {
    const auto mirror = [](std::int32_t j, std::int32_t last) {
        if (j < 0) return -j;
        if (j > last) return 2 * last - j - 1;
        return j;
    };
    std::int64_t sum = 0;
    for (std::int32_t j = y - r; j <= y + r; ++j)
        for (std::int32_t k = x - r; k <= x + r; ++k) sum += p.at(mirror(k, lastX), mirror(j, lastY));
    const std::int64_t area = (2 * std::int64_t{r} + 1) * (2 * std::int64_t{r} + 1);
    return static_cast<std::int32_t>(sum / area);
}

Plane randomPlane(std::int32_t w, std::int32_t h, std::mt19937& rng) {
    std::uniform_int_distribution<std::int32_t> value(-32768, 65535);
    Plane p(w, h);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) p.at(x, y) = value(rng);
    return p;
}

TEST(BoxBlur, EqualsTheDirectDefinitionOnEveryPixelAndRadius) {
    std::mt19937 rng(20240611);
    // Extents from one pixel up, square, wide and tall; every radius that
    // fits, edges included.
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{1, 1}, {1, 7}, {2, 2}, {3, 3}, {3, 8},
                                                           {5, 4}, {17, 9}, {9, 17}, {40, 33}};
    for (const auto& [w, h] : sizes) {
        const Plane p = randomPlane(w, h, rng);
        for (std::int32_t r = 0; r <= largestRadius(w - 1, h - 1); ++r) {
            Plane b(w, h);
            boxBlur(p, w - 1, h - 1, r, b);
            for (std::int32_t y = 0; y < h; ++y)
                for (std::int32_t x = 0; x < w; ++x)
                    ASSERT_EQ(b.at(x, y), directBlur(p, w - 1, h - 1, r, x, y))
                        << w << " x " << h << ", r " << r << ", at " << x << "," << y;
        }
    }
}

TEST(BoxBlur, WorksOnTheExtentOnlyAndInPlace) {
    std::mt19937 rng(7);
    const Plane p = randomPlane(30, 20, rng);
    Plane b(30, 20);
    b.fill(-5);
    boxBlur(p, 18, 11, 4, b);  // extent 19 x 12
    for (std::int32_t y = 0; y < 20; ++y)
        for (std::int32_t x = 0; x < 30; ++x) {
            if (x <= 18 && y <= 11)
                ASSERT_EQ(b.at(x, y), directBlur(p, 18, 11, 4, x, y));
            else
                ASSERT_EQ(b.at(x, y), -5) << "outside the extent at " << x << "," << y;
        }

    Plane same = p;
    boxBlur(same, 18, 11, 4, same);
    for (std::int32_t y = 0; y <= 11; ++y)
        for (std::int32_t x = 0; x <= 18; ++x) ASSERT_EQ(same.at(x, y), b.at(x, y));
}

// A 32-bit sum of bright samples wraps from radius 90 on; the mask of a flat
// field must stay the field.
TEST(BoxBlur, LargeRadiiDoNotWrapTheSum) {
    for (const std::int32_t value : {65535, -32768}) {
        Plane p(200, 200);
        p.fill(value);
        Plane b(200, 200);
        boxBlur(p, 199, 199, 198, b);
        EXPECT_EQ(b.at(0, 0), value);
        EXPECT_EQ(b.at(100, 57), value);
        EXPECT_EQ(b.at(199, 199), value);
    }
}

TEST(BoxBlur, RowsFromAnyFirstRowAreThoseOfTheWholeRun) {
    // Strips start their running sums at their own first row: near the top
    // and bottom mirrors, in the middle, at the last row; radius 0 and the
    // largest that fits.
    std::mt19937 rng(99);
    const Plane p = randomPlane(23, 41, rng);
    for (const std::int32_t r : {0, 1, 5, 21}) {
        Plane whole(23, 41);
        boxBlur(p, 22, 40, r, whole);
        for (const std::int32_t first : {0, 1, 4, 5, 6, 20, 35, 39, 40}) {
            BoxBlurRows rows(p, 22, 40, r, first);
            std::vector<std::int32_t> row(23);
            for (std::int32_t y = first; y <= 40; ++y) {
                rows.next(row);
                for (std::int32_t x = 0; x < 23; ++x)
                    ASSERT_EQ(row[static_cast<std::size_t>(x)], whole.at(x, y))
                        << "radius " << r << ", first row " << first << ", at " << x << ", " << y;
            }
        }
    }
    EXPECT_THROW(BoxBlurRows(p, 22, 40, 1, 41), std::out_of_range);
    EXPECT_THROW(BoxBlurRows(p, 22, 40, 1, -1), std::out_of_range);
}

TEST(BoxBlur, BothQuotientRoadsGiveTheTruncatedQuotient) {
    // Below an area of 2^21 the quotient is taken in double, above it from
    // the integer remainder: radii 723 and 724 either side of the switch,
    // with 32-bit extremes (sums near 2^52) and random values of both signs
    // checked against the definition at pixels on the edges and inside.
    std::mt19937 rng(7);
    std::uniform_int_distribution<std::int32_t> any(std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max());
    const std::int32_t side = 1449;
    Plane random(side, side);
    for (std::int32_t y = 0; y < side; ++y)
        for (std::int32_t x = 0; x < side; ++x) random.at(x, y) = any(rng);
    for (const std::int32_t r : {723, 724}) {
        for (const std::int32_t value :
             {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), -7}) {
            Plane p(side, side);
            p.fill(value);
            Plane b(side, side);
            boxBlur(p, side - 1, side - 1, r, b);
            EXPECT_EQ(b.at(0, 0), value) << r;
            EXPECT_EQ(b.at(700, 1000), value) << r;
            EXPECT_EQ(b.at(side - 1, side - 1), value) << r;
        }
        Plane b(side, side);
        boxBlur(random, side - 1, side - 1, r, b);
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{side - 1, 3}, std::pair{724, 724}, std::pair{1000, side - 1}})
            EXPECT_EQ(b.at(x, y), directBlur(random, side - 1, side - 1, r, x, y)) << r << " at " << x << ", " << y;
    }
    // Small radii with the extremes, every pixel.
    Plane small(40, 30);
    for (std::int32_t y = 0; y < 30; ++y)
        for (std::int32_t x = 0; x < 40; ++x) small.at(x, y) = any(rng);
    for (const std::int32_t r : {1, 3, 14}) {
        Plane b(40, 30);
        boxBlur(small, 39, 29, r, b);
        for (std::int32_t y = 0; y < 30; ++y)
            for (std::int32_t x = 0; x < 40; ++x) ASSERT_EQ(b.at(x, y), directBlur(small, 39, 29, r, x, y)) << r;
    }
}

TEST(BoxBlur, RadiiPastTheMirrorAreRefused) {
    struct Row {
        std::int32_t lastX, lastY, radius;
        bool fits;
    };
    const Row rows[] = {
        {0, 0, 0, true},    {0, 0, 1, false},     // one pixel: only radius 0
        {1, 9, 1, false},   {2, 9, 1, true},      // r <= Mx - 1
        {9, 2, 1, true},    {9, 2, 2, false},     // r <= My - 1
        {511, 511, 510, true}, {511, 511, 511, false},
        {9, 9, -1, false},  // negative
    };
    for (const Row& r : rows) {
        EXPECT_EQ(radiusFits(r.radius, r.lastX, r.lastY), r.fits) << r.lastX << " " << r.lastY << " " << r.radius;
        Plane p(r.lastX + 1, r.lastY + 1);
        if (r.fits)
            EXPECT_NO_THROW(BoxBlurRows(p, r.lastX, r.lastY, r.radius));
        else
            EXPECT_THROW(BoxBlurRows(p, r.lastX, r.lastY, r.radius), UserError);
    }
    EXPECT_EQ(largestRadius(0, 0), 0);
    EXPECT_EQ(largestRadius(1, 30), 0);
    EXPECT_EQ(largestRadius(4179, 5051), 4178);

    Plane p(20, 20);
    try {
        BoxBlurRows(p, 19, 19, 30);
        ADD_FAILURE() << "not refused";
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The mask radius 30 reaches past the edge of the image, where the mask mirrors it: at most 18 here.");
    }
}

}  // namespace
}  // namespace kelo::drc
