/*
 * Tests calculateNps1d, the one-dimensional noise power spectrum averaged over segments of strips
 * of a region. It also tests its geometry helpers, the list writers and the parameter presets.
 * Images are built in memory by makeStore as 16-bit words after an optional header. noise supplies
 * reproducible rounded Gaussian values, and sourceOf points a PixelSource at a store. The cases
 * cover segment counts and Max, spectra of known patterns, trend removal, modality scaling, pixel
 * decoding and a bit-exact pixel sum, the messages of refused inputs, and the exact text of the
 * result and smoothed lists.
 */
#include "nps1d/nps1d.h"
#include "util/error.h"
#include "util/numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kelo;
using namespace kelo::nps1d;

// An image in memory: `header` bytes, then width x height words, first byte
// low (or high with `swapped`).
ImageStore makeStore(int width, int height, const std::function<int(int, int)>& word, int header = 0,
                     bool swapped = false) {
    ImageStore s;
    s.matrixWidth = width;
    s.matrixHeight = height;
    s.headerSize = header;
    // The header bytes are filled with 0xAB before the pixel words are appended.
    s.fileStream.assign(static_cast<std::size_t>(header), 0xAB);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The cast reduces modulo 2^16, so negative or oversized values become the
            // corresponding word.
            const auto w = static_cast<std::uint16_t>(word(x, y));
            const auto lo = static_cast<std::uint8_t>(w & 0xFF);
            const auto hi = static_cast<std::uint8_t>(w >> 8);
            // Without swapping the low byte is written first.
            s.fileStream.push_back(swapped ? hi : lo);
            s.fileStream.push_back(swapped ? lo : hi);
        }
    return s;
}

// Rounded Gaussian noise of a fixed seed, the same value for the same pixel.
std::function<int(int, int)> noise(int width, unsigned seed, double mean, double sd) {
    // The cache and generator are shared pointers, so copies of the returned lambda use the same
    // stored values.
    auto values = std::make_shared<std::vector<int>>();
    auto rng = std::make_shared<std::mt19937_64>(seed);
    return [=](int x, int y) {
        std::normal_distribution<double> g(mean, sd);
        const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
        while (values->size() <= i) values->push_back(static_cast<int>(std::lround(g(*rng))));
        return (*values)[i];
    };
}

// The arguments are region X/Y, segment X/Y, then shift X/Y.
Nps1dParams params(int rx, int ry, int sx, int sy, int hx, int hy) {
    Nps1dParams p;
    p.roiSizeX = rx;
    p.roiSizeY = ry;
    p.segmentSizeX = sx;
    p.segmentSizeY = sy;
    p.shiftX = hx;
    p.shiftY = hy;
    return p;
}

PixelSource sourceOf(const ImageStore& s, int left = 0, int top = 0) {
    PixelSource src;
    src.store = &s;
    // The header size is taken from the store, so a headed store is read past its header.
    src.headerSize = s.headerSize;
    src.left = left;
    src.top = top;
    return src;
}

// Strips of 64 lines start where b + 63 < 256, giving 7 strips. Segments of 128 start at 0, 64 and
// 128 along 256 pixels, 3 per strip, so 21 in all.
TEST(Nps1dGeometry, StripsAndSegmentsOfTheWorkedExample) {
    // X, region 256 x 256, segments 128 x 64, shifts 64 x 32: strips at rows
    // 0, 32, ..., 192, three segments each.
    const ImageStore s = makeStore(256, 256, noise(256, 1, 1000, 10));
    const Nps1dParams p = params(256, 256, 128, 64, 64, 32);
    // A cap of 1000 is above 21, so the planned count is the full geometry.
    EXPECT_EQ(plannedSegments(stripGeometry(p), 1000), 21);
    std::vector<int> drawn;
    const auto r = calculateNps1d(p, sourceOf(s), 0.1, [&](std::span<const double> prof) {
        drawn.push_back(static_cast<int>(prof.size()));
    });
    EXPECT_EQ(r.segments, 21);
    EXPECT_EQ(r.length, 128);
    EXPECT_EQ(r.lines, 64);
    EXPECT_EQ(r.pixelCount, 7 * 256 * 64);
    // Drawn where the strip offset is a multiple of half the extent: 0, 128.
    EXPECT_EQ(drawn, (std::vector<int>{256, 256}));
}

TEST(Nps1dGeometry, MaxStopsTheSegmentAndTheStripLoops) {
    const ImageStore s = makeStore(256, 256, noise(256, 2, 1000, 10));
    Nps1dParams p = params(256, 256, 128, 64, 64, 32);
    p.maxSegments = 5;
    // The first strip gives 3 segments and the second gives 2 more before the cap of 5 stops both
    // loops.
    EXPECT_EQ(plannedSegments(stripGeometry(p), p.maxSegments), 5);
    const auto r = calculateNps1d(p, sourceOf(s), 0.1);
    EXPECT_EQ(r.segments, 5);
    EXPECT_EQ(r.pixelCount, 2 * 256 * 64);  // the second strip was read, the third was not
}

TEST(Nps1dGeometry, DirectionYOnTheTransposedImageEqualsDirectionX) {
    const auto word = noise(96, 3, 2000, 20);
    std::vector<int> v(96 * 80);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 96; ++x) v[static_cast<std::size_t>(y) * 96 + x] = word(x, y);
    const ImageStore a = makeStore(96, 80, [&](int x, int y) { return v[static_cast<std::size_t>(y) * 96 + x]; });
    // Pixel (x, y) of b is pixel (y, x) of a. The region, segment sizes, shifts and offsets are
    // swapped to match, so both runs see the same profiles.
    const ImageStore b = makeStore(80, 96, [&](int x, int y) { return v[static_cast<std::size_t>(x) * 96 + y]; });
    Nps1dParams px = params(90, 70, 64, 8, 16, 4);
    px.lineTrend = true;
    px.lineTrendOrder = 2;
    Nps1dParams py = params(70, 90, 8, 64, 4, 16);
    py.direction = Direction::Y;
    py.lineTrend = true;
    py.lineTrendOrder = 2;
    const auto rx = calculateNps1d(px, sourceOf(a, 3, 5), 0.2);
    const auto ry = calculateNps1d(py, sourceOf(b, 5, 3), 0.2);
    EXPECT_EQ(rx.segments, ry.segments);
    EXPECT_EQ(rx.pixelCount, ry.pixelCount);
    ASSERT_EQ(rx.nps.size(), ry.nps.size());
    // The two directions must agree to within a few ULPs, trend removal included.
    for (std::size_t k = 0; k < rx.nps.size(); ++k) EXPECT_DOUBLE_EQ(rx.nps[k], ry.nps[k]) << k;
}

TEST(Nps1dSpectrum, NyquistPatternGivesTheScaledPowerInOneBin) {
    // 1000 +- 10 alternating along x: each segment transforms to 10 s at
    // bin s/2, so the bin holds (10 s)^2 p (w p) / s = 100 s w p^2.
    const ImageStore s = makeStore(64, 16, [](int x, int) { return x % 2 ? 990 : 1010; });
    const auto r = calculateNps1d(params(64, 16, 32, 4, 8, 4), sourceOf(s), 0.1);
    // Segments start at 0, 8, ..., 32 (5 of them) and strips at rows 0, 4, 8 and 12 (4 of them).
    EXPECT_EQ(r.segments, 5 * 4);
    // 100 x 32 x 4 x 0.01 = 128.
    EXPECT_NEAR(r.nps[16], 100.0 * 32 * 4 * 0.01, 1e-9);
    for (int k = 0; k < 32; ++k)
        if (k != 16) {
            EXPECT_NEAR(r.nps[static_cast<std::size_t>(k)], 0.0, 1e-12) << k;
        }
}

TEST(Nps1dSpectrum, ConstantRegionGivesZeroWithAndWithoutTrendRemoval) {
    const ImageStore s = makeStore(64, 64, [](int, int) { return 1234; });
    // Mode 0 removes no trend, mode 1 a line trend of order 0, mode 2 a profile trend of order 3.
    for (int mode = 0; mode < 3; ++mode) {
        Nps1dParams p = params(64, 64, 32, 8, 16, 8);
        p.lineTrend = mode == 1;
        p.lineTrendOrder = 0;
        p.profileTrend = mode == 2;
        p.profileTrendOrder = 3;
        const auto r = calculateNps1d(p, sourceOf(s), 0.1);
        for (double v : r.nps) EXPECT_NEAR(v, 0.0, 1e-18) << "mode " << mode;
    }
}

TEST(Nps1dSpectrum, TrendRemovalTakesOutARampAndLeavesTheNoise) {
    // Noise plus a ramp of 3 per pixel along x that differs from row to row:
    // both trend removals of order 1 give what the noise alone gives with
    // the same removal; without it the ramp dominates the low bins.
    const auto n = noise(128, 4, 0, 8);
    const ImageStore flat = makeStore(128, 64, [&](int x, int y) { return 5000 + n(x, y); });
    const ImageStore ramp =
        makeStore(128, 64, [&](int x, int y) { return 5000 + n(x, y) + 3 * x + (y % 4) * x; });
    for (int which = 0; which < 2; ++which) {
        Nps1dParams p = params(128, 64, 64, 16, 16, 8);
        (which == 0 ? p.lineTrend : p.profileTrend) = true;
        p.lineTrendOrder = p.profileTrendOrder = 1;
        const auto a = calculateNps1d(p, sourceOf(flat), 0.1);
        const auto b = calculateNps1d(p, sourceOf(ramp), 0.1);
        // The tolerance is relative to each bin of the trend-free result.
        for (std::size_t k = 1; k < 32; ++k) EXPECT_NEAR(b.nps[k], a.nps[k], 1e-9 * a.nps[k]) << which << " " << k;
    }
    const auto off = calculateNps1d(params(128, 64, 64, 16, 16, 8), sourceOf(ramp), 0.1);
    const auto offFlat = calculateNps1d(params(128, 64, 64, 16, 16, 8), sourceOf(flat), 0.1);
    EXPECT_GT(off.nps[1], 100 * offFlat.nps[1]);
}

TEST(Nps1dSpectrum, ModalityFactors) {
    const ImageStore s = makeStore(128, 64, noise(128, 5, 3000, 30));
    Nps1dParams p = params(128, 64, 64, 16, 16, 8);
    const auto normal = calculateNps1d(p, sourceOf(s), 0.1);
    const double mean = normal.pixelSum / static_cast<double>(normal.pixelCount);
    EXPECT_NEAR(mean, 3000, 5);

    p.modality = Modality::LinearSystem;
    const auto linear = calculateNps1d(p, sourceOf(s), 0.1);
    p.modality = Modality::NonLinearSystem;
    const auto nonLinear = calculateNps1d(p, sourceOf(s), 0.1);
    p.modality = Modality::Xconstant;
    p.constantFactor = 2.5;
    const auto constant = calculateNps1d(p, sourceOf(s), 0.1);
    p.constantFactor = 1;
    const auto one = calculateNps1d(p, sourceOf(s), 0.1);

    // For Normal the log slope is expected at about 444.72, equal to the slope worked out below.
    EXPECT_NEAR(normal.logSlope, 444.72, 0.01);
    // The non-linear factor is expected to be 1 / slope^2 with slope = 1024 log10 e, about 444.7.
    const double slope = std::numbers::log10e * 1024;
    EXPECT_NEAR(nonLinear.factor, 1 / (slope * slope), 1e-18);
    EXPECT_NEAR(nonLinear.factor, 5.06e-6, 0.01e-6);
    for (std::size_t k = 1; k < 32; ++k) {
        // LinearSystem divides by the squared mean of the pixels.
        EXPECT_NEAR(linear.nps[k], normal.nps[k] / (mean * mean), 1e-12 * normal.nps[k]) << k;
        EXPECT_NEAR(nonLinear.nps[k], normal.nps[k] / (slope * slope), 1e-12 * nonLinear.nps[k]) << k;
        // Xconstant multiplies by constantFactor.
        EXPECT_NEAR(constant.nps[k], 2.5 * normal.nps[k], 1e-12 * normal.nps[k]) << k;
        // A factor of 1 must leave every bin bit-for-bit unchanged.
        EXPECT_EQ(one.nps[k], normal.nps[k]) << k;
    }
}

TEST(Nps1dSpectrum, ModalityDivisionsByZeroAreReported) {
    const ImageStore zero = makeStore(64, 16, [](int x, int) { return x % 2 ? 1 : 0; });
    Nps1dParams p = params(64, 16, 32, 4, 8, 4);
    // Amplify 0 turns every value into 0, so LinearSystem would divide by a zero mean.
    p.amplify = 0;  // every value 0: the mean is 0
    p.modality = Modality::LinearSystem;
    EXPECT_THROW(calculateNps1d(p, sourceOf(zero), 0.1), UserError);
    p.amplify = 1;
    p.modality = Modality::NonLinearSystem;
    // A characteristic slope of 0 makes the NonLinearSystem factor a division by zero.
    p.characteristicSlope = 0;
    try {
        calculateNps1d(p, sourceOf(zero), 0.1);
        FAIL();
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "Division by zero");
    }
}

// PixelSum as the calculation defines it: every strip's values added one by
// one in double, strip after strip, line after line.
double sequentialPixelSum(const Nps1dParams& p, const PixelSource& src, double amplify) {
    const StripGeometry g = stripGeometry(p);
    const ImageStore& st = *src.store;
    const auto value = [&](int i, int line) {
        const int x = src.left + (p.direction == Direction::X ? i : line);
        const int y = src.top + (p.direction == Direction::X ? line : i);
        // Byte offset: header plus two bytes per word, row-major over the full image width.
        const std::int64_t word = *st.wordAt(src.headerSize + 2 * (std::int64_t{y} * st.matrixWidth + x), src.decoding);
        // The 64-bit product keeps slope 2000000000 times a word from overflowing.
        const std::int64_t v = word * src.rescaleSlope + src.rescaleIntercept;
        // Each value is scaled in long double and rounded once to double before it is added.
        return static_cast<double>(static_cast<long double>(v) * amplify);
    };
    double sum = 0;
    std::int64_t n = 0;
    // A strip is summed whole before its segments are counted. The strip that reaches the cap
    // therefore contributes all its pixels, and the loop stops at the next strip.
    for (int b = 0; b + g.lines - 1 < g.extent && n < p.maxSegments; b += g.stripShift) {
        for (int j = 0; j < g.lines; ++j)
            for (int i = 0; i < g.along; ++i) sum += value(i, b + j);
        for (int o = 0; o + g.segment - 1 < g.along && n < p.maxSegments; o += g.segmentShift) ++n;
    }
    return sum;
}

// memcmp compares the doubles bit for bit, which is stricter than ==.
TEST(Nps1dPixels, PixelSumHasTheBitsOfTheValueByValueSum) {
    // Whole values (summed by lines, exactly) and fractional or huge ones
    // (summed one by one), both directions, signed words, a Max that stops
    // the strips early.
    struct Case {
        const char* desc;
        Direction direction;
        std::int32_t slope, intercept;
        double amplify;
        bool sign;
        std::int32_t maxSegments;
    };
    const Case cases[] = {
        {"whole, X", Direction::X, 1, 0, 1.0, false, 1000},
        {"whole, Y", Direction::Y, 1, 0, 1.0, false, 1000},
        {"whole, signed, rescaled, Max 7", Direction::X, 3, -40000, 1.0, true, 7},
        {"fractional amplify", Direction::X, 1, 0, 0.37, false, 1000},
        {"fractional amplify, Y", Direction::Y, 1, 0, 1.0 / 3.0, true, 1000},
        {"beyond 2^53 in sum", Direction::X, 2000000000, 7, 1.0, false, 1000},
    };
    const ImageStore s = makeStore(96, 80, noise(96, 21, 30000, 20000));
    for (const Case& c : cases) {
        Nps1dParams p = params(96, 80, 32, 16, 8, 4);
        p.direction = c.direction;
        p.amplify = c.amplify;
        p.maxSegments = c.maxSegments;
        // In direction Y the segment runs along y (32) and the strip is 16 columns wide.
        if (c.direction == Direction::Y) {
            p.segmentSizeX = 16;
            p.segmentSizeY = 32;
        }
        PixelSource src = sourceOf(s);
        src.rescaleSlope = c.slope;
        src.rescaleIntercept = c.intercept;
        src.decoding.sign = c.sign;
        const auto r = calculateNps1d(p, src, 0.1);
        const double want = sequentialPixelSum(p, src, c.amplify);
        EXPECT_EQ(std::memcmp(&r.pixelSum, &want, sizeof want), 0)
            << c.desc << ": " << r.pixelSum << " against " << want;
    }
}

TEST(Nps1dPixels, RescaleAmplifySwapAndHeaderAreApplied) {
    const auto n = noise(64, 6, 500, 10);
    const ImageStore plain = makeStore(64, 32, n);
    const ImageStore swapped = makeStore(64, 32, n, 0, true);
    const ImageStore headed = makeStore(64, 32, n, 100);
    const Nps1dParams p = params(64, 32, 32, 8, 8, 8);
    const auto base = calculateNps1d(p, sourceOf(plain), 0.1);

    PixelSource sw = sourceOf(swapped);
    sw.decoding.swap = true;
    const auto bs = calculateNps1d(p, sw, 0.1);
    const auto bh = calculateNps1d(p, sourceOf(headed), 0.1);

    // slope 3, intercept -1000, amplify 0.5: values 1.5 v - 500, power x 2.25.
    PixelSource rs = sourceOf(plain);
    rs.rescaleSlope = 3;
    rs.rescaleIntercept = -1000;
    Nps1dParams pa = p;
    pa.amplify = 0.5;
    const auto br = calculateNps1d(pa, rs, 0.1);
    // 3 v - 1000 scaled by 0.5 is 1.5 v - 500, so the sum shifts by 500 per pixel.
    EXPECT_NEAR(br.pixelSum, 1.5 * base.pixelSum - 500.0 * static_cast<double>(base.pixelCount), 1e-6);

    for (std::size_t k = 0; k < base.nps.size(); ++k) {
        // Swapped bytes and a header decode to the same values, so these bins must match exactly.
        EXPECT_EQ(bs.nps[k], base.nps[k]);
        EXPECT_EQ(bh.nps[k], base.nps[k]);
        EXPECT_NEAR(br.nps[k], 2.25 * base.nps[k], 1e-9 * base.nps[k] + 1e-15);
    }
}

TEST(Nps1dPixels, ValuesAboveTheSignedRangeAreNotWrapped) {
    // The same +-10 pattern at 1000 and across 32768 (unsigned words): the
    // values must not wrap to negative numbers, so the spectra agree and
    // the mean is the true one.
    const ImageStore low = makeStore(64, 8, [](int x, int) { return x % 2 ? 990 : 1010; });
    const ImageStore high =
        makeStore(64, 8, [](int x, int) { return x % 2 ? 32760 : 32780; });
    const Nps1dParams p = params(64, 8, 32, 4, 8, 4);
    const auto a = calculateNps1d(p, sourceOf(low), 0.1);
    const auto b = calculateNps1d(p, sourceOf(high), 0.1);
    for (std::size_t k = 1; k < 32; ++k) EXPECT_NEAR(b.nps[k], a.nps[k], 1e-9 * (a.nps[k] + 1)) << k;
    // The mean of 32760 and 32780 is 32770; a wrap to negative values would move it.
    EXPECT_DOUBLE_EQ(b.pixelSum / static_cast<double>(b.pixelCount), 32770.0);
    // With "Sign" the same words read as signed values: 32760 and -32756.
    PixelSource signedSrc = sourceOf(high);
    signedSrc.decoding.sign = true;
    const auto c = calculateNps1d(p, signedSrc, 0.1);
    // Read as signed, 32780 becomes -32756, and the mean is (32760 - 32756) / 2 = 2.
    EXPECT_DOUBLE_EQ(c.pixelSum / static_cast<double>(c.pixelCount), 2.0);
}

TEST(Nps1dPixels, ARegionOfOneLineAcrossDrawsItsOnlyStrip) {
    const ImageStore s = makeStore(64, 4, noise(64, 7, 100, 5));
    // Strips one line high: a single strip at row 2, with segments at 0, 16 and 32.
    Nps1dParams p = params(64, 1, 32, 1, 16, 1);
    int drawn = 0;
    const auto r = calculateNps1d(p, sourceOf(s, 0, 2), 0.1, [&](std::span<const double>) { ++drawn; });
    EXPECT_EQ(r.segments, 3);
    EXPECT_EQ(drawn, 1);
}

// change edits the inputs of the standard passing case; says is a substring the message must
// contain.
struct Refusal {
    const char* desc;
    std::function<void(Nps1dParams&, PixelSource&, double&)> change;
    const char* says;
};

class Nps1dRefusal : public ::testing::TestWithParam<Refusal> {};

// The callback sets read, so a refusal that comes after any strip has been drawn shows up as a
// failure.
TEST_P(Nps1dRefusal, StopsWithAMessageBeforeReading) {
    const ImageStore s = makeStore(128, 128, [](int, int) { return 100; });
    Nps1dParams p = params(128, 128, 64, 16, 16, 8);
    PixelSource src = sourceOf(s);
    double pitch = 0.1;
    GetParam().change(p, src, pitch);
    bool read = false;
    try {
        calculateNps1d(p, src, pitch, [&](std::span<const double>) { read = true; });
        FAIL() << GetParam().desc << ": accepted";
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos)
            << GetParam().desc << ": " << e.what();
    }
    EXPECT_FALSE(read);
}

// The store claims 128 rows but holds bytes for 100, so a full-height region runs past the data.
ImageStore truncated = [] {
    ImageStore s;
    s.matrixWidth = 128;
    s.matrixHeight = 128;
    s.fileStream.assign(128 * 100 * 2, 0);  // 100 rows of data only
    return s;
}();

INSTANTIATE_TEST_SUITE_P(
    Cases, Nps1dRefusal,
    ::testing::Values(
        Refusal{"region width 0", [](auto& p, auto&, auto&) { p.roiSizeX = 0; }, "ROISize X is 0"},
        Refusal{"region height above 1025", [](auto& p, auto&, auto&) { p.roiSizeY = 1026; }, "ROISize Y is 1026"},
        Refusal{"segment not a power of two", [](auto& p, auto&, auto&) { p.segmentSizeX = 48; },
                "SegmentSize X is 48"},
        Refusal{"segment above 1024", [](auto& p, auto&, auto&) {
                    // In direction Y the segment length is segmentSizeY, so that is the size
                    // bounded by 1024.
                    p.direction = Direction::Y;
                    p.segmentSizeY = 2048;
                }, "SegmentSize Y is 2048"},
        Refusal{"strip of no lines", [](auto& p, auto&, auto&) { p.segmentSizeY = 0; }, "SegmentSize Y is 0"},
        Refusal{"zero shift", [](auto& p, auto&, auto&) { p.shiftY = 0; }, "Shift Y direction is 0"},
        Refusal{"negative shift", [](auto& p, auto&, auto&) { p.shiftX = -8; }, "Shift X direction is -8"},
        Refusal{"line trend order 17", [](auto& p, auto&, auto&) {
                    p.lineTrend = true;
                    p.lineTrendOrder = 17;
                }, "X trend order is 17"},
        Refusal{"profile trend order -1", [](auto& p, auto&, auto&) {
                    p.profileTrend = true;
                    p.profileTrendOrder = -1;
                }, "Y trend order is -1"},
        Refusal{"order not below the profile length", [](auto& p, auto&, auto&) {
                    p.roiSizeX = 8;
                    p.segmentSizeX = 8;
                    p.lineTrend = true;
                    // An order-8 fit needs more than 8 points, and a segment of 8 supplies only 8.
                    p.lineTrendOrder = 8;
                }, "X trend order 8 needs more than 8 points"},
        Refusal{"region left of the image", [](auto&, auto& src, auto&) { src.left = -1; }, "outside the image"},
        Refusal{"region below the image", [](auto&, auto& src, auto&) { src.top = 1; }, "outside the image"},
        Refusal{"region beyond the loaded bytes", [](auto&, auto& src, auto&) { src.store = &truncated; },
                "outside the loaded data"},
        Refusal{"header pushes the region out", [](auto&, auto& src, auto&) { src.headerSize = 2; },
                "outside the loaded data"},
        Refusal{"segment longer than the profile", [](auto& p, auto&, auto&) { p.roiSizeX = 60; }, "No segment fits"},
        Refusal{"strip wider than the region", [](auto& p, auto&, auto&) { p.segmentSizeY = 200; }, "No segment fits"},
        Refusal{"max 0", [](auto& p, auto&, auto&) { p.maxSegments = 0; }, "No segment fits"},
        Refusal{"pitch 0", [](auto&, auto&, auto& pitch) { pitch = 0; }, "pixel size is 0"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// With neither trend removal switched on, out-of-range orders are not validated.
TEST(Nps1dRefusal, AnUncheckedTrendsOrderIsNotLookedAt) {
    const ImageStore s = makeStore(64, 16, [](int, int) { return 7; });
    Nps1dParams p = params(64, 16, 32, 4, 8, 4);
    p.lineTrendOrder = 99;
    p.profileTrendOrder = -5;
    EXPECT_NO_THROW(calculateNps1d(p, sourceOf(s), 0.1));
}

// A bare result holding only the spectrum and its length, for the list writers.
Nps1dResult resultOf(std::vector<double> nps) {
    Nps1dResult r;
    r.length = static_cast<std::int32_t>(nps.size());
    r.nps = std::move(nps);
    return r;
}

TEST(Nps1dLists, ResultListIsExact) {
    // s = 8 at 0.1 mm lists bins 1..3 at k / (s pitch): 1.25, 2.5 and 3.75 cycles/mm.
    const auto r = resultOf({9, 0.5, 0.25, 1.0 / 3, 7, 7, 7, 7});
    EXPECT_EQ(resultList(r, "flat.raw", 0.1),
              "cycles/mm\tflat.raw\r\n"
              "1.25\t0.5\r\n"
              "2.5\t0.25\r\n"
              "3.75\t0.333333333333333\r\n");
    // With 2 bins there is no bin between 0 and Nyquist, so only the header is written.
    EXPECT_EQ(resultList(resultOf({1, 2}), "a", 0.1), "cycles/mm\ta\r\n");
    EXPECT_THROW(resultList(r, "x", 0), UserError);
}

// Bin 1 is 0.7 b1 + 0.3 b2, bin 2 the mean of bins 1..4, bin 3 of 1..6. Later bins average k - 3
// .. k + 4, and the last two are raw.
TEST(Nps1dLists, SmoothListOf128BinsRunsTo63WithTheLastTwoUnsmoothed) {
    std::vector<double> nps(128);
    for (int k = 0; k < 128; ++k) nps[static_cast<std::size_t>(k)] = k * k;
    const auto r = resultOf(nps);
    const std::string text = smoothList(r, "f", 0.2);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    // Header plus bins 1..63 (s / 2 - 1).
    ASSERT_EQ(lines.size(), 64u);
    EXPECT_EQ(lines[0], "cycles/mm             \tf");
    const auto value = [&](int i) { return lines[static_cast<std::size_t>(i)].substr(lines[static_cast<std::size_t>(i)].find('\t') + 1); };
    EXPECT_EQ(value(1), formatFloat(0.7L * 1 + 0.3L * 4));
    EXPECT_EQ(value(2), formatFloat((1 + 4 + 9 + 16) / 4.0L));
    EXPECT_EQ(value(3), formatFloat((1 + 4 + 9 + 16 + 25 + 36) / 6.0L));
    long double m = 0;
    for (int k = 7; k <= 14; ++k) m += k * k;
    EXPECT_EQ(value(10), formatFloat(m / 8));
    EXPECT_EQ(value(61), formatFloat((58.0L * 58 + 59 * 59 + 60 * 60 + 61 * 61 + 62 * 62 + 63 * 63 + 64 * 64 + 65 * 65) / 8));
    // Bins 62 and 63 are printed unsmoothed: 62^2 = 3844 and 63^2 = 3969.
    EXPECT_EQ(value(62), "3844");
    EXPECT_EQ(value(63), "3969");
    EXPECT_EQ(lines[1].substr(0, lines[1].find('\t')), formatFloat(1.0L / (128 * 0.2L)));

    // Result of the same: 63 lines after the header.
    const std::string plain = resultList(r, "f", 0.2);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '\n'), 64);
}

TEST(Nps1dLists, ShortSegmentsNeverReadPastTheirBins) {
    // s = 8: lines 1..3; 2 and 3 are the last two and stay unsmoothed.
    auto r = resultOf({0, 1, 2, 3, 4, 5, 6, 7});
    EXPECT_EQ(smoothList(r, "f", 1),
              "cycles/mm             \tf\r\n0.125\t1.3\r\n0.25\t2\r\n0.375\t3\r\n");
    r = resultOf({0, 1, 2, 3});
    // With s = 4 bin 1 is also among the last two, so it is printed raw as 1 rather than smoothed.
    EXPECT_EQ(smoothList(r, "f", 1), "cycles/mm             \tf\r\n0.25\t1\r\n");
}

TEST(Nps1dParameters, RecommendedAndLauncherSets) {
    const auto a = recommendedParameters(1000, 600);
    EXPECT_EQ(a.roiX, 1000);
    EXPECT_EQ(a.roiY, 600);
    // For this 1000 x 600 region the recommended shifts are a quarter of the segments: 500 / 4 =
    // 125 and 32 / 4 = 8.
    EXPECT_EQ(a.segmentX, 500);
    EXPECT_EQ(a.segmentY, 32);
    EXPECT_EQ(a.shiftX, 125);
    EXPECT_EQ(a.shiftY, 8);
    const auto b = launcherParameters(1000, 600);
    EXPECT_EQ(b.segmentX, 500);
    // The launcher set's shifts are half its segments: 250 and 75.
    EXPECT_EQ(b.segmentY, 150);
    EXPECT_EQ(b.shiftX, 250);
    EXPECT_EQ(b.shiftY, 75);
}

}  // namespace
