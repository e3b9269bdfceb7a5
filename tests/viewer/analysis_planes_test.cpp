/*
 * Checks datamemory and dataDR against an independent per-pixel reference built on [x][y] arrays.
 * The reference decodes 16-bit words into a zero-padded matrix and resamples it bilinearly onto
 * 513×513 planes at 512/max(w,h). For datamemory it then takes a log scale, a 3×3 median with a
 * power-20 stretch into the image, and a 3×3 range plus 1000 with a power-5 stretch into the edge
 * plane. Parameterised random files cover endianness, sign, headers, odd shapes and striped
 * decoding. Known-answer tests cover scale, flat and blank fields, the NPS region and its bounds,
 * and refused inputs leaving the planes as they were.
 */
#include "util/error.h"
#include "viewer/analysis/analysis_planes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace kelo {
namespace {

// --- a direct, per-pixel reading of the preparation, on [x][y] arrays ---------

using Grid = std::vector<std::vector<std::int64_t>>;  // [x][y]

// Zero-filled; the outer index is x, so cells are read as g[x][y].
Grid grid(int w, int h) { return Grid(w, std::vector<std::int64_t>(h, 0)); }

// Keeps the low 16 bits and reads them as two's complement: 0xFFFF → -1, 40000 → -25536, 65536 →
// 0.
std::int64_t sext16(std::int64_t v) {
    v &= 0xFFFF;
    return v >= 0x8000 ? v - 0x10000 : v;
}

// Same wrap for 32 bits, so a quotient past the int32 range comes back as the value a 32-bit store
// would hold.
std::int64_t wrap32(std::int64_t v) {
    v &= 0xFFFFFFFFLL;
    return v >= 0x80000000LL ? v - 0x100000000LL : v;
}

// v^20 = v^4 * v^16 and v^5 = v * v^4, each square in extended precision.
long double pow20(long double v) {
    // The fixed order of squarings sets the rounding of the result, which the bit-for-bit
    // comparisons rely on.
    const long double v2 = v * v, v4 = v2 * v2, v8 = v4 * v4, v16 = v8 * v8;
    return v4 * v16;
}
long double pow5(long double v) {
    const long double v2 = v * v, v4 = v2 * v2;
    return v * v4;
}

// Expected results of one run: the decoded matrix, the reduced planes, and the scale and last
// filled indices that define their extent.
struct Reference {
    // The extra zero column and row let the bilinear read at ix + 1 and iy + 1 stay in bounds at
    // the last source pixel; there the weight on the padding is 0.
    Grid matrix;  // padded by one column and row of zeros
    Grid image, chart, edge;
    double scale = 0;
    int maxX = 0, maxY = 0;
    bool threw = false;
};

Reference reference(const std::vector<std::uint8_t>& file, int header, int w, int h, bool bigEndian, bool sign,
                    bool linear) {
    Reference r;
    r.matrix = grid(w + 1, h + 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Two bytes per pixel, row-major after the header: pixel (x, y) starts at header +
            // 2·(y·w + x).
            const std::size_t at = header + 2 * (static_cast<std::size_t>(y) * w + x);
            const int b0 = file[at], b1 = file[at + 1];
            // Little endian bytes 0x34, 0x12 give 0x1234; big endian reads the same pair as
            // 0x3412.
            std::int64_t s = bigEndian ? b0 * 256 + b1 : b1 * 256 + b0;
            if (s >= 32768) s -= 65536;  // read as signed 16 bits
            // Unsigned data adds 65536 back, so the word 0xFFFF ends as 65535, while signed data
            // keeps -1.
            if (!sign && s < 0) s += 65536;
            r.matrix[x][y] = s;
        }
    // Enlarges small images and shrinks large ones: 2048 gives 0.25, 300 gives about 1.7067.
    r.scale = static_cast<double>(512.0L / std::max(w, h));
    // The last filled reduced index: for 3000×2000 the scale is 512/3000, so 2999·0.1707 ≈ 511.8 →
    // 511 and 1999·0.1707 ≈ 341.2 → 341.
    r.maxX = static_cast<int>(std::trunc((w - 1) * static_cast<long double>(r.scale)));
    r.maxY = static_cast<int>(std::trunc((h - 1) * static_cast<long double>(r.scale)));
    // Cells past maxX or maxY are never written and stay 0.
    r.image = r.chart = r.edge = grid(513, 513);
    for (int y = 0; y <= r.maxY; ++y)
        for (int x = 0; x <= r.maxX; ++x) {
            // Maps the reduced cell back to source coordinates. The casts round through double at
            // the points shown, so every step of the arithmetic is pinned.
            const double sy = static_cast<double>(y / static_cast<long double>(r.scale));
            const double sx = static_cast<double>(x / static_cast<long double>(r.scale));
            const auto iy = static_cast<int>(std::trunc(sy));
            const auto ix = static_cast<int>(std::trunc(sx));
            // Fractional offsets in [0, 1) from the truncated source position.
            const long double fy = static_cast<double>(std::fabs(iy - static_cast<long double>(sy)));
            const long double fx = static_cast<double>(std::fabs(ix - static_cast<long double>(sx)));
            const auto& M = r.matrix;
            // Bilinear mix of the four neighbours; at an integer position fx or fy is 0, so the
            // padded neighbour adds nothing.
            const double L = static_cast<double>((1 - fx) * (1 - fy) * M[ix][iy] + fx * (1 - fy) * M[ix + 1][iy] +
                                                 (1 - fx) * fy * M[ix][iy + 1] + fx * fy * M[ix + 1][iy + 1]);
            std::int64_t v;
            // The linear (dataDR) path only truncates. The unsigned log path gives 1000·log10(L +
            // 1): 65535 → 4816.48 → 4816. The signed path truncates and wraps to 16 bits.
            if (linear) v = static_cast<std::int64_t>(std::trunc(static_cast<long double>(L)));
            else if (!sign) v = sext16(static_cast<std::int64_t>(std::trunc(std::log10(L + 1.0L) * 1000)));
            else v = sext16(static_cast<std::int64_t>(std::trunc(static_cast<long double>(L))));
            // The chart keeps this unfiltered value; the image is replaced by the filtered result
            // below.
            r.image[x][y] = r.chart[x][y] = v;
        }
    // The linear path stops here, so its edge plane stays all zero.
    if (linear) return r;

    // Median, running maximum.
    Grid work = grid(513, 513);
    // Starts at 0 and only rises on positive medians, so all-negative data leaves it 0.
    std::int64_t mx = 0;
    // Returns the 3×3 neighbourhood in row order, each value read as 16-bit signed.
    auto nine = [](const Grid& g, int x, int y) {
        std::vector<std::int64_t> v;
        for (int yy = y - 1; yy <= y + 1; ++yy)
            for (int xx = x - 1; xx <= x + 1; ++xx) v.push_back(sext16(g[xx][yy]));
        return v;
    };
    // Only interior cells are filtered; the border rows and columns of work stay 0, and the
    // stretch keeps them 0.
    for (int y = 1; y <= r.maxY - 1; ++y)
        for (int x = 1; x <= r.maxX - 1; ++x) {
            auto v = nine(r.image, x, y);
            // With 9 values, the element at index 4 after nth_element is the median.
            std::nth_element(v.begin(), v.begin() + 4, v.end());
            work[x][y] = v[4];
            if (v[4] > mx) mx = v[4];
        }
    // No positive median: the image is cleared and the edge plane stays zero.
    if (mx == 0) {
        r.image = grid(513, 513);
        return r;
    }
    for (int y = 0; y <= r.maxY; ++y)
        for (int x = 0; x <= r.maxX; ++x) {
            // Computes mx·(v/mx)^20 as v^20·mx / mx^20, so v = mx maps back to mx up to rounding.
            // The numerator and denominator are each rounded to double before the long double
            // division, truncated, then wrapped to 32 bits.
            const double num = static_cast<double>(pow20(work[x][y]) * mx);
            const double den = static_cast<double>(pow20(mx));
            work[x][y] = wrap32(static_cast<std::int64_t>(std::trunc(num / static_cast<long double>(den))));
        }
    r.image = work;
    // A flat region has range 0 and so scores 1000 here.
    Grid range = grid(513, 513);
    for (int y = 1; y <= r.maxY - 1; ++y)
        for (int x = 1; x <= r.maxX - 1; ++x) {
            const auto v = nine(r.image, x, y);
            const std::int64_t value = *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end()) + 1000;
            range[x][y] = value;
            // The running maximum carries on from the median maximum, but each new maximum is
            // stored wrapped to 16 bits. A range above 32767 therefore lands negative and makes
            // later comparisons easier to pass.
            if (value > mx) mx = sext16(value);
        }
    // Only reachable when the wrap itself yields 0 (for example 65536); the edge plane then stays
    // zero.
    if (mx == 0) return r;
    for (int y = 0; y <= r.maxY; ++y)
        for (int x = 0; x <= r.maxX; ++x) {
            // Power-5 version of the same stretch, from the range plane into the edge plane.
            const double num = static_cast<double>(pow5(range[x][y]) * mx);
            const double den = static_cast<double>(pow5(mx));
            r.edge[x][y] = wrap32(static_cast<std::int64_t>(std::trunc(num / static_cast<long double>(den))));
        }
    return r;
}

// Compares all 513×513 cells, reports at most the first five mismatches, then fails on the total
// count.
void expectPlane(const Plane& p, const Grid& g, const char* what) {
    ASSERT_EQ(p.width(), 513) << what;
    ASSERT_EQ(p.height(), 513) << what;
    int mismatches = 0;
    for (int y = 0; y < 513; ++y)
        for (int x = 0; x < 513; ++x)
            if (p.at(x, y) != g[x][y] && ++mismatches <= 5)
                ADD_FAILURE() << what << " at (" << x << ", " << y << "): " << p.at(x, y) << " vs " << g[x][y];
    EXPECT_EQ(mismatches, 0) << what;
}

// Draws words from [lo, hi] with a fixed seed so each case repeats exactly. Words are always
// written little endian; big-endian cases read the same bytes swapped. The header and the three
// bytes after the pixels hold the filler 0x5A instead of pixel data.
std::vector<std::uint8_t> randomFile(int header, int w, int h, unsigned seed, int lo, int hi) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> dist(lo, hi);
    std::vector<std::uint8_t> f(static_cast<std::size_t>(header) + 2u * w * h + 3, 0x5A);
    for (std::size_t i = header; i < static_cast<std::size_t>(header) + 2u * w * h; i += 2) {
        const auto v = static_cast<std::uint16_t>(dist(rng));
        f[i] = static_cast<std::uint8_t>(v & 0xFF);
        f[i + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    return f;
}

// Wraps the bytes as the store's fileStream.
ImageStore storeOf(std::vector<std::uint8_t> bytes) {
    ImageStore s;
    s.fileStream = std::move(bytes);
    return s;
}

struct PlaneCase {
    const char* desc;
    int w, h, header;
    bool bigEndian, sign;
    int lo, hi;  // word range of the random data (as stored, unsigned)
    unsigned seed;
};
// Lets gtest print a case by its description.
void PrintTo(const PlaneCase& c, std::ostream* os) { *os << c.desc; }

class PlanesAgainstReference : public ::testing::TestWithParam<PlaneCase> {};

// Besides the reduced planes, checks the exact scale, the full decoded matrix with no padding, and
// that both work planes end all zero.
TEST_P(PlanesAgainstReference, DatamemoryBitForBit) {
    const auto& c = GetParam();
    const auto file = randomFile(c.header, c.w, c.h, c.seed, c.lo, c.hi);
    const Reference ref = reference(file, c.header, c.w, c.h, c.bigEndian, c.sign, false);
    AnalysisPlanes p;
    datamemory(storeOf(file), {c.header, c.w, c.h, c.bigEndian, c.sign}, p);
    EXPECT_EQ(p.reducedScale, ref.scale);
    EXPECT_EQ(p.reducedMaxX, ref.maxX);
    EXPECT_EQ(p.reducedMaxY, ref.maxY);
    ASSERT_EQ(p.analysisMatrix.width(), c.w);
    ASSERT_EQ(p.analysisMatrix.height(), c.h);
    for (int y = 0; y < c.h; ++y)
        for (int x = 0; x < c.w; ++x) ASSERT_EQ(p.analysisMatrix.at(x, y), ref.matrix[x][y]) << x << "," << y;
    expectPlane(p.reducedChart, ref.chart, "reducedChart");
    expectPlane(p.reducedImage, ref.image, "reducedImage");
    expectPlane(p.reducedEdge, ref.edge, "reducedEdge");
    expectPlane(p.reducedWork1, grid(513, 513), "reducedWork1");
    expectPlane(p.reducedWork2, grid(513, 513), "reducedWork2");
}

// Asks for the small NPS region centred on the image. When either side is under 256 pixels that
// region cannot fit, so dataDR must refuse.
TEST_P(PlanesAgainstReference, DataDrBitForBit) {
    const auto& c = GetParam();
    const auto file = randomFile(c.header, c.w, c.h, c.seed, c.lo, c.hi);
    const Reference ref = reference(file, c.header, c.w, c.h, c.bigEndian, c.sign, true);
    AnalysisPlanes p;
    if (c.w < 256 || c.h < 256) {  // no room for the small NPS region
        EXPECT_THROW(dataDR(storeOf(file), {c.header, c.w, c.h, c.bigEndian, c.sign}, {true, c.w / 2, c.h / 2}, p),
                     UserError);
        return;
    }
    dataDR(storeOf(file), {c.header, c.w, c.h, c.bigEndian, c.sign}, {true, c.w / 2, c.h / 2}, p);
    EXPECT_EQ(p.reducedMaxX, ref.maxX);
    EXPECT_EQ(p.reducedMaxY, ref.maxY);
    expectPlane(p.reducedChart, ref.chart, "reducedChart");
    expectPlane(p.reducedImage, ref.image, "reducedImage");
    // dataDR stops after the linear reduction, so its edge plane is all zero.
    expectPlane(p.reducedEdge, grid(513, 513), "reducedEdge");
}

// Ranges 0–40 keep values small for the log and median steps; 0–3000 keeps signed words positive;
// 100–1200 read big endian yields scattered words. The 1×300 and 3×2 shapes have few or no
// interior cells.
INSTANTIATE_TEST_SUITE_P(
    Table, PlanesAgainstReference,
    ::testing::Values(
        PlaneCase{"unsigned enlarged 300x260", 300, 260, 0, false, false, 0, 65535, 1},
        PlaneCase{"unsigned reduced 700x530 with header", 700, 530, 128, false, false, 0, 65535, 2},
        PlaneCase{"unsigned low values 640x300", 640, 300, 0, false, false, 0, 40, 3},
        PlaneCase{"signed 520x520", 520, 520, 6, false, true, 0, 65535, 4},
        PlaneCase{"signed positive 400x600", 400, 600, 0, false, true, 0, 3000, 5},
        PlaneCase{"big endian unsigned 600x290", 600, 290, 2, true, false, 0, 65535, 6},
        PlaneCase{"big endian signed 256x300", 256, 300, 0, true, true, 100, 1200, 7},
        PlaneCase{"narrow 1x300", 1, 300, 0, false, false, 0, 65535, 8},
        PlaneCase{"tiny 3x2", 3, 2, 0, false, false, 0, 65535, 9},
        // Over a million pixels: decoded in strips of rows on the cores.
        PlaneCase{"unsigned tall 512x4200 in strips", 512, 4200, 10, false, false, 0, 65535, 10},
        PlaneCase{"big endian signed 300x7100 in strips", 300, 7100, 0, true, true, 0, 65535, 11}),
    [](const auto& info) {
        // gtest parameter names allow only letters, digits and underscores, so every other
        // character becomes '_'.
        std::string n = info.param.desc;
        for (auto& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// A bright signed block beside zeros: the range at its edge is above 32767, so
// the running maximum takes a negative low half and the power-5 stretch runs
// with it.
TEST(PlanesAgainstReference, RangeMaximumWrapsToSixteenBits) {
    // The left half holds words 32000–32699, positive when read signed; the right half stays 0, so
    // the range across the boundary exceeds 32767.
    const int w = 300, h = 300;
    std::vector<std::uint8_t> file(2u * w * h, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w / 2; ++x) {
            const std::size_t at = 2u * (static_cast<std::size_t>(y) * w + x);
            const std::uint16_t v = 32000 + (x * 7 + y * 3) % 700;
            file[at] = static_cast<std::uint8_t>(v & 0xFF);
            file[at + 1] = static_cast<std::uint8_t>(v >> 8);
        }
    const Reference ref = reference(file, 0, w, h, false, true, false);
    AnalysisPlanes p;
    datamemory(storeOf(file), {0, w, h, false, true}, p);
    expectPlane(p.reducedImage, ref.image, "reducedImage");
    expectPlane(p.reducedEdge, ref.edge, "reducedEdge");
}

// --- cases with known answers -----------------------------------------------------

std::vector<std::uint8_t> flatFile(int w, int h, std::uint16_t word, int header = 0) {
    // Header bytes are zero, then every pixel holds the same little endian word.
    std::vector<std::uint8_t> f(static_cast<std::size_t>(header), 0);
    for (int i = 0; i < w * h; ++i) {
        f.push_back(static_cast<std::uint8_t>(word & 0xFF));
        f.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    return f;
}

TEST(AnalysisPlanes, ScaleAndExtent) {
    AnalysisPlanes p;
    // 2048 is a power of two, so the scale is exactly 0.25 and 2047·0.25 truncates to 511.
    dataDR(storeOf(flatFile(2048, 2048, 1)), {0, 2048, 2048, false, false}, {false, 1024, 1024}, p);
    EXPECT_EQ(p.reducedScale, 0.25);
    EXPECT_EQ(p.reducedMaxX, 511);
    EXPECT_EQ(p.reducedMaxY, 511);

    dataDR(storeOf(flatFile(3000, 2000, 1)), {0, 3000, 2000, false, false}, {false, 1500, 1000}, p);
    EXPECT_EQ(p.reducedScale, 512.0 / 3000);
    EXPECT_EQ(p.reducedMaxX, 511);
    EXPECT_EQ(p.reducedMaxY, 341);
    // The reduced extent is filled, the spare column and row are not.
    EXPECT_EQ(p.reducedChart.at(511, 341), 1);
    EXPECT_EQ(p.reducedChart.at(512, 341), 0);
    EXPECT_EQ(p.reducedChart.at(0, 342), 0);
}

TEST(AnalysisPlanes, FlatFieldLogScaleUnsignedAndMinusOneSigned) {
    const auto file = flatFile(600, 600, 0xFFFF);
    AnalysisPlanes p;
    datamemory(storeOf(file), {0, 600, 600, false, false}, p);
    // 0xFFFF read unsigned is 65535, and 1000·log10(65536) truncates to 4816 at every cell.
    EXPECT_EQ(p.reducedChart.at(0, 0), 4816);
    EXPECT_EQ(p.reducedChart.at(p.reducedMaxX, p.reducedMaxY), 4816);
    EXPECT_EQ(p.analysisMatrix.at(599, 599), 65535);
    // The stretch keeps the maximum up to the rounding of the two powers;
    // the border rows and columns are 0.
    const std::int32_t centre = p.reducedImage.at(200, 200);
    EXPECT_TRUE(centre == 4816 || centre == 4815) << centre;
    EXPECT_EQ(p.reducedImage.at(0, 200), 0);
    EXPECT_EQ(p.reducedImage.at(200, p.reducedMaxY), 0);
    EXPECT_EQ(p.reducedEdge.at(0, 0), 0);

    datamemory(storeOf(file), {0, 600, 600, false, true}, p);
    // Read signed, 0xFFFF is -1, and the signed path takes no log.
    EXPECT_EQ(p.reducedChart.at(10, 10), -1);
    EXPECT_EQ(p.analysisMatrix.at(0, 0), -1);
}

TEST(AnalysisPlanes, DataDrKeepsValuesAbove32767Whole) {
    AnalysisPlanes p;
    dataDR(storeOf(flatFile(300, 300, 40000)), {0, 300, 300, false, false}, {true, 150, 150}, p);
    // The linear path truncates without the 16-bit wrap, so 40000 survives in both planes.
    EXPECT_EQ(p.reducedImage.at(100, 100), 40000);
    EXPECT_EQ(p.reducedChart.at(100, 100), 40000);
}

TEST(AnalysisPlanes, BlankImageLeavesTheFilteredPlanesZero) {
    AnalysisPlanes p;
    datamemory(storeOf(flatFile(100, 100, 0)), {0, 100, 100, false, false}, p);
    expectPlane(p.reducedImage, grid(513, 513), "reducedImage");
    expectPlane(p.reducedEdge, grid(513, 513), "reducedEdge");

    // Negative signed medians: the maximum stays 0; the unfiltered plane
    // keeps the reduction.
    datamemory(storeOf(flatFile(100, 100, 0xFF00)), {0, 100, 100, false, true}, p);
    // 0xFF00 read signed is -256; every median is negative, so the maximum stays 0 and the image
    // and edge are cleared.
    EXPECT_EQ(p.reducedChart.at(50, 50), -256);
    expectPlane(p.reducedImage, grid(513, 513), "reducedImage");
    expectPlane(p.reducedEdge, grid(513, 513), "reducedEdge");

    // A single pixel has no interior point.
    datamemory(storeOf(flatFile(1, 1, 500)), {0, 1, 1, false, false}, p);
    // trunc(0·512) = 0, so one cell is filled and no interior cell exists for the median.
    EXPECT_EQ(p.reducedMaxX, 0);
    EXPECT_EQ(p.reducedChart.at(0, 0), static_cast<std::int32_t>(std::trunc(std::log10(501.0L) * 1000)));
    EXPECT_EQ(p.reducedImage.at(0, 0), 0);
}

TEST(AnalysisPlanes, SmallNpsRegionCentredOnTheRoiCentre) {
    // A 400×300 image with the ROI centre off the image centre (200, 150).
    const auto file = randomFile(0, 400, 300, 11, 0, 65535);
    AnalysisPlanes p;
    dataDR(storeOf(file), {0, 400, 300, false, false}, {true, 180, 140}, p);
    ASSERT_EQ(p.npsRegion.width(), 256);
    EXPECT_EQ(p.npsSmallRegion, 1);
    // The 256×256 region starts 128 pixels before the ROI centre in both axes and is copied
    // unchanged from the analysis matrix.
    EXPECT_EQ(p.npsRegion.at(0, 0), p.analysisMatrix.at(180 - 128, 140 - 128));
    EXPECT_EQ(p.npsRegion.at(255, 255), p.analysisMatrix.at(180 + 127, 140 + 127));
    EXPECT_EQ(p.npsRegion.at(17, 200), p.analysisMatrix.at(180 - 128 + 17, 140 - 128 + 200));
    // The offsets are the image centre (w/2, h/2) minus the ROI centre.
    EXPECT_EQ(p.npsCenterOffsetX, 200 - 180);
    EXPECT_EQ(p.npsCenterOffsetY, 150 - 140);
}

TEST(AnalysisPlanes, LargeNpsRegionAndItsBounds) {
    // A 768-wide region fills the image width, so the ROI x must be exactly 384; the 770 rows
    // leave only a little room in y.
    const auto file = flatFile(768, 770, 7);
    AnalysisPlanes p;
    dataDR(storeOf(file), {0, 768, 770, false, false}, {false, 384, 386}, p);
    EXPECT_EQ(p.npsRegion.width(), 768);
    EXPECT_EQ(p.npsRegion.at(767, 767), 7);
    EXPECT_EQ(p.npsSmallRegion, 0);

    // One pixel too far in any direction is refused, and the planes stay.
    for (const NpsRegionRequest& r : {NpsRegionRequest{false, 383, 386}, NpsRegionRequest{false, 385, 386},
                                      NpsRegionRequest{false, 384, 383}, NpsRegionRequest{false, 384, 387}}) {
        try {
            // The refused calls load different data (9), so finding 7 afterwards shows that
            // nothing from them reached the planes.
            dataDR(storeOf(flatFile(768, 770, 9)), {0, 768, 770, false, false}, r, p);
            ADD_FAILURE() << "not refused: " << r.roiCenterX << ", " << r.roiCenterY;
        } catch (const UserError& e) {
            EXPECT_NE(std::string(e.what()).find("reaches outside the image"), std::string::npos) << e.what();
        }
        EXPECT_EQ(p.npsRegion.at(0, 0), 7);
        EXPECT_EQ(p.analysisMatrix.at(0, 0), 7);
    }
}

TEST(AnalysisPlanes, DatamemoryKeepsTheNpsRegionOfAnEarlierDataDr) {
    AnalysisPlanes p;
    dataDR(storeOf(flatFile(300, 300, 5)), {0, 300, 300, false, false}, {true, 150, 150}, p);
    datamemory(storeOf(flatFile(50, 40, 1)), {0, 50, 40, false, false}, p);
    EXPECT_EQ(p.analysisMatrix.width(), 50);
    // datamemory replaces the matrix but keeps the region and offset from the earlier dataDR,
    // which had centre 150 = 300/2 and therefore offset 0.
    EXPECT_EQ(p.npsRegion.at(3, 3), 5);
    EXPECT_EQ(p.npsCenterOffsetX, 0);
}

TEST(AnalysisPlanes, RefusedInputsLeaveThePlanes) {
    AnalysisPlanes p;
    datamemory(storeOf(flatFile(20, 10, 3)), {0, 20, 10, false, false}, p);
    // A 4-byte header followed by 20×10 words: 404 bytes in all.
    const auto file = flatFile(20, 10, 3, 4);
    auto expectRefused = [&](AnalysisInputs in, const char* part) {
        try {
            datamemory(storeOf(file), in, p);
            ADD_FAILURE() << "not refused: " << part;
        } catch (const UserError& e) {
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
        EXPECT_EQ(p.analysisMatrix.width(), 20);
        EXPECT_EQ(p.analysisMatrix.at(19, 9), 3);
    };
    // Both sides zero are reported as a division by zero.
    expectRefused({4, 0, 0, false, false}, "Division by zero");
    expectRefused({4, 0, 10, false, false}, "not an image");
    expectRefused({4, 20, -1, false, false}, "not an image");
    // A header of 5 needs 5 + 400 = 405 bytes, one more than the file has.
    expectRefused({5, 20, 10, false, false}, "needs 405");  // one byte short
    expectRefused({-2, 20, 10, false, false}, "header of -2");
    // 11 rows need 4 + 2·20·11 = 444 bytes.
    expectRefused({4, 20, 11, false, false}, "needs 444");
    // A header that takes exactly what is left is fine.
    datamemory(storeOf(file), {4, 20, 10, false, false}, p);
    EXPECT_EQ(p.analysisMatrix.at(0, 0), 3);
}

}  // namespace
}  // namespace kelo
