// Each phantom against its analytic truth, checked by a computation of its
// own (transforms, statistics, edge positions), never by a measurement.

#include "phantom/chart.h"
#include "phantom/dicom_writer.h"
#include "phantom/flat.h"
#include "phantom/random.h"
#include "phantom/raw_writer.h"
#include "phantom/slit.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

namespace kelo::phantom {
namespace {

constexpr double kPi = std::numbers::pi;

// |X_k| of a real sequence by the plain DFT, k = 0..count-1.
std::vector<double> dftMagnitudes(const std::vector<double>& x, int count) {
    const auto n = static_cast<double>(x.size());
    std::vector<double> out;
    for (int k = 0; k < count; ++k) {
        std::complex<double> s = 0;
        for (std::size_t i = 0; i < x.size(); ++i) s += x[i] * std::polar(1.0, -2 * kPi * k * static_cast<double>(i) / n);
        out.push_back(std::abs(s));
    }
    return out;
}

// ---------------------------------------------------------------- random

TEST(PhantomRandom, MatchesPublishedAlgorithms) {
    // SplitMix64 from seed 0 (the published reference value) and xoshiro256**
    // seeded through it, values from an independent implementation. A change
    // here changes the bytes of every noisy phantom.
    SplitMix64 sm(0);
    EXPECT_EQ(sm.next(), 0xE220A8397B1DCDAFULL);
    EXPECT_EQ(sm.next(), 0x6E789E6AA1B965F4ULL);
    Xoshiro256 x1(1);
    EXPECT_EQ(x1.next(), 0xB3F2AF6D0FC710C5ULL);
    EXPECT_EQ(x1.next(), 0x853B559647364CEAULL);
    EXPECT_EQ(x1.next(), 0x92F89756082A4514ULL);
    Xoshiro256 x2(12345);
    EXPECT_EQ(x2.next(), 0xBE6A36374160D49BULL);
}

TEST(PhantomRandom, NormalDeviatesHaveUnitMomentsAndNoCorrelation) {
    NormalSource normal(7);
    constexpr int n = 400000;
    double s1 = 0, s2 = 0, s4 = 0, lag = 0, prev = 0;
    for (int i = 0; i < n; ++i) {
        const double v = normal.next();
        s1 += v;
        s2 += v * v;
        s4 += v * v * v * v;
        lag += v * prev;
        prev = v;
    }
    EXPECT_NEAR(s1 / n, 0, 0.006);
    EXPECT_NEAR(s2 / n, 1, 0.008);
    EXPECT_NEAR(s4 / n, 3, 0.05);  // Gaussian kurtosis
    EXPECT_NEAR(lag / n, 0, 0.006);  // also between the two values of a pair
}

// ---------------------------------------------------------------- slit

struct SlitCase {
    const char* desc;
    double sigma, pitch, phase;
};

class SlitDft : public ::testing::TestWithParam<SlitCase> {};

// The DFT of a noise-free line is the presampled transfer function, aliased
// at the slit's phase; the truth computes that sum from the formula
// exp(-2 pi^2 s^2 f^2) sinc(f p), so this ties the image to the formula.
TEST_P(SlitDft, NoiselessLineTransformsToTheAliasedTransfer) {
    const SlitCase c = GetParam();
    SlitParams p;
    p.width = 256;
    p.height = 4;
    p.sigmaMm = c.sigma;
    p.pitchMm = c.pitch;
    p.phase = c.phase;
    const auto values = slitIdealValues(p);
    std::vector<double> line(values.begin(), values.begin() + p.width);
    for (double& v : line) v -= p.background;
    const auto mag = dftMagnitudes(line, p.width / 2 + 1);
    EXPECT_NEAR(mag[0], p.area, 1e-9 * p.area) << c.desc;
    for (int k = 0; k <= p.width / 2; ++k) {
        const double f = k / (p.width * p.pitchMm);
        EXPECT_NEAR(mag[static_cast<std::size_t>(k)] / mag[0], slitSampledMtf(p, f), 1e-9) << c.desc << " k=" << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SlitDft,
                         ::testing::Values(SlitCase{"default", 0.1, 0.1, 0.25}, SlitCase{"sharp, centred", 0.02, 0.1, 0.0},
                                           SlitCase{"sharp, on a border", 0.03, 0.1, 0.5},
                                           SlitCase{"wide, fine pitch", 0.2, 0.05, 0.8},
                                           SlitCase{"aperture only", 0.0, 0.1, 0.3}));

TEST(PhantomSlit, SampledMtfTendsToThePresampledFormulaWithoutAliasing) {
    // A blur wide against the pitch leaves nothing to alias below Nyquist.
    SlitParams p;
    p.sigmaMm = 0.3;
    p.pitchMm = 0.1;
    for (double f = 0; f <= 2.0; f += 0.25) {
        const double expected = std::exp(-2 * kPi * kPi * 0.09 * f * f) * std::sin(kPi * f * 0.1) / (kPi * f * 0.1);
        EXPECT_NEAR(slitMtf(p, f), f == 0 ? 1.0 : expected, 1e-12);
        EXPECT_NEAR(slitSampledMtf(p, f), slitMtf(p, f), 1e-9);
    }
}

TEST(PhantomSlit, TruthFrequenciesAndFwhm) {
    SlitParams p;
    p.sigmaMm = 0.08;
    const SlitTruth t = slitTruth(p);
    EXPECT_NEAR(slitMtf(p, t.mtf50), 0.5, 1e-12);
    EXPECT_NEAR(slitMtf(p, t.mtf10), 0.1, 1e-12);
    // The presampled LSF by brute force: the Gaussian averaged over a pixel,
    // by the midpoint rule; half its peak at +-FWHM/2.
    const auto lsf = [&](double x) {
        constexpr int n = 20000;
        double s = 0;
        for (int i = 0; i < n; ++i) {
            const double u = x - p.pitchMm / 2 + (i + 0.5) * p.pitchMm / n;
            s += std::exp(-u * u / (2 * p.sigmaMm * p.sigmaMm));
        }
        return s / n;
    };
    EXPECT_NEAR(lsf(t.lsfFwhmMm / 2) / lsf(0), 0.5, 1e-6);

    // Aperture only: the LSF is the pixel, the MTF |sinc|; sinc(x) = 0.5 at
    // x = 0.6033546 and 0.1 at x = 0.9079286.
    p.sigmaMm = 0;
    const SlitTruth a = slitTruth(p);
    EXPECT_NEAR(a.lsfFwhmMm, 0.1, 1e-12);
    EXPECT_NEAR(a.mtf50, 6.033546, 1e-5);
    EXPECT_NEAR(a.mtf10, 9.079286, 1e-5);
}

TEST(PhantomSlit, ImageIsTheRoundedIdealPlusSeededNoise) {
    SlitParams p;
    p.width = 64;
    p.height = 48;
    const auto ideal = slitIdealValues(p);
    const PhantomImage clean = makeSlit(p);
    ASSERT_EQ(clean.pixels.size(), ideal.size());
    for (std::size_t i = 0; i < ideal.size(); ++i) EXPECT_LE(std::fabs(clean.pixels[i] - ideal[i]), 0.5);

    // Horizontal: the same line down the columns.
    SlitParams h = p;
    h.horizontal = true;
    h.width = 48;
    h.height = 64;
    const PhantomImage turned = makeSlit(h);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 48; ++x) EXPECT_EQ(turned.at(x, y), clean.at(y, x));

    p.noise = 5;
    p.width = 256;
    p.height = 256;
    const auto ideal2 = slitIdealValues(p);
    const PhantomImage noisy = makeSlit(p);
    double s2 = 0;
    for (std::size_t i = 0; i < ideal2.size(); ++i) s2 += (noisy.pixels[i] - ideal2[i]) * (noisy.pixels[i] - ideal2[i]);
    // Rounding adds 1/12.
    EXPECT_NEAR(s2 / static_cast<double>(ideal2.size()), 25 + 1.0 / 12, 0.5);
    EXPECT_EQ(makeSlit(p).pixels, noisy.pixels);
    p.seed = 2;
    EXPECT_NE(makeSlit(p).pixels, noisy.pixels);
}

TEST(PhantomSlit, ClampsAndCountsOutOfRangeValues) {
    SlitParams p;
    p.width = 32;
    p.height = 2;
    p.background = -3;    // pixels away from the slit round below 0
    p.area = 200000;      // the central pixels exceed 65535
    const auto ideal = slitIdealValues(p);
    const PhantomImage img = makeSlit(p);
    std::int64_t low = 0, high = 0;
    for (std::size_t i = 0; i < ideal.size(); ++i) {
        if (ideal[i] < -0.5) {
            ++low;
            EXPECT_EQ(img.pixels[i], 0);
        } else if (ideal[i] > 65535.5) {
            ++high;
            EXPECT_EQ(img.pixels[i], 65535);
        } else {
            EXPECT_LE(std::fabs(img.pixels[i] - ideal[i]), 0.5);
        }
    }
    EXPECT_GT(low, 0);
    EXPECT_GT(high, 0);
    EXPECT_EQ(img.clampedLow, low);
    EXPECT_EQ(img.clampedHigh, high);
    EXPECT_THROW(makeSlit(SlitParams{.width = 0}), UserError);
    EXPECT_THROW(makeSlit(SlitParams{.pitchMm = 0}), UserError);
    EXPECT_THROW(makeSlit(SlitParams{.sigmaMm = -1}), UserError);
}

// ---------------------------------------------------------------- flat

// Sample autocorrelation of the zero-mean image at lag (dx, dy), relative to lag 0.
double autocorrelation(const PhantomImage& img, double mean, int dx, int dy) {
    double s = 0, s0 = 0;
    for (int y = 0; y + dy < img.height; ++y)
        for (int x = 0; x + dx < img.width; ++x) {
            const double a = img.at(x, y) - mean;
            s += a * (img.at(x + dx, y + dy) - mean);
            s0 += a * a;
        }
    return s / s0;
}

double imageMean(const PhantomImage& img) {
    double s = 0;
    for (const auto v : img.pixels) s += v;
    return s / static_cast<double>(img.pixels.size());
}

TEST(PhantomFlat, WhiteNoiseHasTheGivenVarianceAndNoCorrelation) {
    FlatParams p;
    p.sigma = 20;
    const PhantomImage img = makeFlat(p);
    const double mean = imageMean(img);
    EXPECT_NEAR(mean, 1000, 0.2);
    double v = 0;
    for (const auto x : img.pixels) v += (x - mean) * (x - mean);
    v /= static_cast<double>(img.pixels.size());
    EXPECT_NEAR(v, flatPixelVariance(p) + 1.0 / 12, 0.02 * 400);
    EXPECT_NEAR(autocorrelation(img, mean, 1, 0), 0, 0.01);
    EXPECT_NEAR(autocorrelation(img, mean, 0, 1), 0, 0.01);
}

TEST(PhantomFlat, FilteredNoiseFollowsTheKernelsAutocorrelation) {
    FlatParams p;
    p.sigma = 40;
    p.filter = true;
    const PhantomImage img = makeFlat(p);
    const double mean = imageMean(img);
    double v = 0;
    for (const auto x : img.pixels) v += (x - mean) * (x - mean);
    v /= static_cast<double>(img.pixels.size());
    // [0.25 0.5 0.25] along x and y: variance sigma^2 0.375^2; the kernel's
    // autocorrelation is 0.375, 0.25, 0.0625 at lags 0, 1, 2.
    EXPECT_NEAR(flatPixelVariance(p), 1600 * 0.375 * 0.375, 1e-9);
    EXPECT_NEAR(v, flatPixelVariance(p) + 1.0 / 12, 0.03 * 225);
    const struct {
        int dx, dy;
        double rho;
    } lags[] = {{1, 0, 0.25 / 0.375},         {0, 1, 0.25 / 0.375},
                {2, 0, 0.0625 / 0.375},       {0, 2, 0.0625 / 0.375},
                {1, 1, (0.25 / 0.375) * (0.25 / 0.375)}, {3, 0, 0}};
    for (const auto& l : lags)
        EXPECT_NEAR(autocorrelation(img, mean, l.dx, l.dy), l.rho, 0.02) << l.dx << "," << l.dy;
}

// The 2-D periodogram of 64 x 64 blocks, averaged, against the NPS model
// averaged over the same cells.
TEST(PhantomFlat, PeriodogramMatchesTheNpsOverABand) {
    FlatParams p;
    p.sigma = 30;
    p.filter = true;
    p.pitchMm = 0.143;
    const PhantomImage img = makeFlat(p);
    constexpr int n = 64;
    std::vector<std::complex<double>> tw(n);
    for (int k = 0; k < n; ++k) tw[static_cast<std::size_t>(k)] = std::polar(1.0, -2 * kPi * k / n);
    std::vector<std::pair<double, double>> cells;
    std::vector<std::pair<int, int>> index;
    for (int u = 4; u <= 12; ++u)
        for (int v = 0; v < n; ++v) {
            const int fv = v <= n / 2 ? v : v - n;
            cells.emplace_back(u / (n * p.pitchMm), fv / (n * p.pitchMm));
            index.emplace_back(u, v);
        }
    double sum = 0;
    int blocks = 0;
    for (int by = 0; by + n <= img.height; by += n)
        for (int bx = 0; bx + n <= img.width; bx += n) {
            double m = 0;
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) m += img.at(bx + x, by + y);
            m /= n * n;
            // Rows, then columns.
            std::vector<std::complex<double>> rows(n * n);
            for (int y = 0; y < n; ++y)
                for (int u = 0; u < n; ++u) {
                    std::complex<double> s = 0;
                    for (int x = 0; x < n; ++x) s += (img.at(bx + x, by + y) - m) * tw[static_cast<std::size_t>((u * x) % n)];
                    rows[static_cast<std::size_t>(y * n + u)] = s;
                }
            for (const auto& [u, v] : index) {
                std::complex<double> s = 0;
                for (int y = 0; y < n; ++y) s += rows[static_cast<std::size_t>(y * n + u)] * tw[static_cast<std::size_t>((v * y) % n)];
                sum += std::norm(s) * p.pitchMm * p.pitchMm / (n * n);
            }
            ++blocks;
        }
    const double measured = sum / (blocks * static_cast<double>(cells.size()));
    const double expected = flatNpsAverage(p, cells) + flatQuantizationNps(p);
    EXPECT_NEAR(measured / expected, 1.0, 0.03);
    EXPECT_NEAR(flatNps(p, 0, 0), 900 * p.pitchMm * p.pitchMm, 1e-12);
    // The default kernel's transfer is cos^2(pi f p): zero at Nyquist.
    EXPECT_NEAR(flatNpsAxis(p, 1 / (2 * p.pitchMm)), 0, 1e-12);
    EXPECT_THROW(flatNpsAverage(p, {}), UserError);
}

// The mean of w lines, transformed in segments along the lines and scaled
// by the slit length, against the synthesized-slit truth.
TEST(PhantomFlat, SyntheticSlitSpectrumMatchesItsTruth) {
    FlatParams p;
    p.sigma = 30;
    p.filter = true;
    const PhantomImage img = makeFlat(p);
    constexpr int w = 8, s = 64;
    std::vector<double> acc(s, 0.0);
    int segments = 0;
    for (int y0 = 0; y0 + w <= img.height; y0 += w) {
        std::vector<double> profile(static_cast<std::size_t>(img.width), 0.0);
        for (int x = 0; x < img.width; ++x) {
            for (int y = y0; y < y0 + w; ++y) profile[static_cast<std::size_t>(x)] += img.at(x, y);
            profile[static_cast<std::size_t>(x)] /= w;
        }
        for (int x0 = 0; x0 + s <= img.width; x0 += s) {
            std::vector<double> seg(profile.begin() + x0, profile.begin() + x0 + s);
            double m = 0;
            for (double v : seg) m += v;
            for (double& v : seg) v -= m / s;
            const auto mag = dftMagnitudes(seg, s / 2);
            for (int k = 0; k < s / 2; ++k) acc[static_cast<std::size_t>(k)] += mag[static_cast<std::size_t>(k)] * mag[static_cast<std::size_t>(k)] * p.pitchMm * (w * p.pitchMm) / s;
            ++segments;
        }
    }
    double measured = 0, expected = 0;
    for (int k = 3; k <= 20; ++k) {
        measured += acc[static_cast<std::size_t>(k)] / segments;
        expected += flatNpsSyntheticSlit(p, k / (s * p.pitchMm), w) + flatQuantizationNps(p);
    }
    EXPECT_NEAR(measured / expected, 1.0, 0.04);
    // Many lines: the value along the axis; one line: the marginal spectrum.
    EXPECT_NEAR(flatNpsSyntheticSlit(p, 1.0, 100000), flatNpsAxis(p, 1.0), 1e-5 * flatNpsAxis(p, 1.0));
    EXPECT_NEAR(flatNpsSyntheticSlit(p, 1.0, 1), flatNpsAxis(p, 1.0) * 0.375, 1e-12);
    EXPECT_THROW(flatNpsSyntheticSlit(p, 1.0, 0), UserError);
}

TEST(PhantomFlat, TrendIsTheStatedQuadraticSurface) {
    FlatParams p;
    p.width = 101;
    p.height = 61;
    p.sigma = 0;
    p.trend = true;
    const PhantomImage img = makeFlat(p);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const double u = (x - 50) / 50.0, v = (y - 30) / 30.0;
            const double t = 1000 * (0.02 * u - 0.01 * v + 0.03 * u * u + 0.02 * v * v + 0.01 * u * v);
            ASSERT_NEAR(flatTrend(p, x, y), t, 1e-9);
            ASSERT_LE(std::fabs(img.at(x, y) - (1000 + t)), 0.5);
        }
}

TEST(PhantomFlat, SameSeedSameBytes) {
    FlatParams p;
    p.width = 40;
    p.height = 30;
    p.filter = true;
    EXPECT_EQ(makeFlat(p).pixels, makeFlat(p).pixels);
    FlatParams q = p;
    q.seed = 99;
    EXPECT_NE(makeFlat(q).pixels, makeFlat(p).pixels);
    p.kernel = {};
    EXPECT_THROW(makeFlat(p), UserError);
}

// ---------------------------------------------------------------- chart

double sampleColumn(const std::vector<double>& e, int width, int x, double y) {
    const int y0 = static_cast<int>(std::floor(y));
    const double f = y - y0;
    return (1 - f) * e[static_cast<std::size_t>(y0) * width + x] + f * e[static_cast<std::size_t>(y0 + 1) * width + x];
}

// Without blur a pixel on an edge holds the two exposures mixed in
// proportion to the areas on either side, and for an edge that crosses the
// pixel's left and right sides the area below the edge is (j + 1/2 - y) at
// the edge's row y at the pixel centre. So one pixel gives the edge's row
// exactly: with exposure `above` over the edge and `below` under it,
// E = below + (above - below) (y - (j - 1/2)).
double edgeRow(const std::vector<double>& e, int width, int x, double nearY, double above, double below) {
    const int j = static_cast<int>(std::lround(nearY));
    const double v = e[static_cast<std::size_t>(j) * width + x];
    return j - 0.5 + (v - below) / (above - below);
}

TEST(PhantomChart, TiltMeasuredOnTheReferenceEdgeIsTheTruthAngle) {
    for (const double angle : {3.0, -2.0, 0.5}) {
        ChartParams p;
        p.angleDeg = angle;
        p.noise = 0;
        p.sigmaMm = 0;
        const ChartTruth t = chartTruth(p);
        const auto e = chartExposure(p);
        const ChartPlacement place(p, t.layout, t.width, t.height);
        // The edge between the reference opening (above) and the dark block
        // (below), at two columns 16 mm apart.
        double ys[2];
        int xs[2];
        for (int i = 0; i < 2; ++i) {
            const ChartPoint q = place.toImage(t.layout.referenceEnd, i == 0 ? -8 : 8);
            xs[i] = static_cast<int>(std::lround(q.x));
            const double yAtColumn = q.y + (xs[i] - q.x) * std::tan(-angle * kPi / 180);
            ys[i] = edgeRow(e, t.width, xs[i], yAtColumn, kOpeningExposure, kLeadExposure);
        }
        const double measured = std::atan(-(ys[1] - ys[0]) / (xs[1] - xs[0])) * 180 / kPi;
        EXPECT_NEAR(measured, angle, 1e-6) << angle;
        EXPECT_EQ(t.angleDeg, angle);
    }
}

TEST(PhantomChart, BarEdgesLieWhereTheLayoutPutsThem) {
    ChartParams p;
    p.angleDeg = 0;  // the bars run along the rows
    p.noise = 0;
    p.sigmaMm = 0;
    const ChartTruth t = chartTruth(p);
    const auto e = chartExposure(p);
    const ChartPlacement place(p, t.layout, t.width, t.height);
    const int x = static_cast<int>(std::lround(place.toImage(0, 0).x));
    // Every edge of the reference and of the groups up to 2.5 lp/mm (at least
    // two pixels apart): an opening starts with dark above, ends with dark below.
    std::size_t checked = 0;
    for (const auto& [a, b] : t.layout.openings) {
        if (b > t.layout.groups[4].end) break;
        const double ya = place.toImage(a, 0).y, yb = place.toImage(b, 0).y;
        EXPECT_NEAR(edgeRow(e, t.width, x, ya, kLeadExposure, kOpeningExposure), ya, 1e-9) << "start " << a;
        EXPECT_NEAR(edgeRow(e, t.width, x, yb, kOpeningExposure, kLeadExposure), yb, 1e-9) << "end " << b;
        checked += 2;
    }
    EXPECT_GT(checked, 90u);
    // Flat areas have the stated exposures.
    EXPECT_NEAR(sampleColumn(e, t.width, x, place.toImage(t.layout.referenceStart + 3.5, 0).y), kOpeningExposure, 1e-12);
    EXPECT_NEAR(sampleColumn(e, t.width, x, place.toImage(t.layout.blockStart + 2.5, 0).y), kLeadExposure, 1e-12);
    EXPECT_NEAR(sampleColumn(e, t.width, x, place.toImage(-t.layout.frameWidth / 2, 0).y), kFrameExposure, 1e-12);
    EXPECT_NEAR(e[0], 1.0, 1e-12);
}

// Without tilt the pixels along the chart sample the bar profile; over whole
// periods the DFT's fundamental, against a square wave's 2C/pi, is the
// presampled MTF (aliased harmonics are far below the tolerance).
TEST(PhantomChart, BarModulationIsThePresampledMtf) {
    ChartParams p;
    p.angleDeg = 0;
    p.noise = 0;
    p.sigmaMm = 0.06;  // the 9th harmonic of 1 lp/mm, which aliases onto the fundamental, is then negligible
    const ChartTruth t = chartTruth(p);
    const auto e = chartExposure(p);
    const ChartPlacement place(p, t.layout, t.width, t.height);
    const int x = static_cast<int>(std::lround(place.toImage(0, 0).x));
    for (const std::size_t g : {1u, 3u}) {  // 1 and 2 lp/mm: 10 and 5 pixels per period
        const ChartGroup& group = t.layout.groups[g];
        const int period = static_cast<int>(std::lround(1 / group.frequency / p.pitchMm));
        const int first = static_cast<int>(std::ceil(place.toImage(group.start + 2 / group.frequency, 0).y));
        std::vector<double> samples;
        for (int y = first; y < first + 5 * period; ++y) samples.push_back(e[static_cast<std::size_t>(y) * t.width + x]);
        const double amplitude = 2 * dftMagnitudes(samples, 6)[5] / static_cast<double>(samples.size());
        const double squareWave = 2 * (kOpeningExposure - kLeadExposure) / kPi;
        EXPECT_NEAR(amplitude / squareWave, t.mtf[g], 2e-4) << group.frequency;
        EXPECT_NEAR(t.mtf[g], chartMtf(p, group.frequency), 0);
    }
    // The formula, with the tilt's effect on the square aperture.
    p.angleDeg = 3;
    const double f = 4, a = 3 * kPi / 180, s = p.sigmaMm * f;
    const double sincc = std::sin(kPi * f * 0.1 * std::cos(a)) / (kPi * f * 0.1 * std::cos(a));
    const double sincs = std::sin(kPi * f * 0.1 * std::sin(a)) / (kPi * f * 0.1 * std::sin(a));
    EXPECT_NEAR(chartMtf(p, f), std::exp(-2 * kPi * kPi * s * s) * sincc * sincs, 1e-12);
}

struct LayoutCase {
    const char* desc;
    double pitch, sigma, angle;
    bool wide, reverse;
};

class ChartLayoutRules : public ::testing::TestWithParam<LayoutCase> {};

// What the chart method needs of the chart, checked on the layout and the
// placement (see the chart method's routines for each figure).
TEST_P(ChartLayoutRules, LayoutFitsTheChartMethod) {
    const LayoutCase c = GetParam();
    ChartParams p;
    p.pitchMm = c.pitch;
    p.sigmaMm = c.sigma;
    p.angleDeg = c.angle;
    p.wide = c.wide;
    p.referenceAtFarEnd = c.reverse;
    const ChartTruth t = chartTruth(p);
    const ChartLayout& l = t.layout;
    SCOPED_TRACE(c.desc);

    EXPECT_GT(l.referenceStart, 5 + 2);           // > 5 mm of dark before the reference
    EXPECT_GT(l.referenceEnd - l.referenceStart, 5.1 + 1);  // the 5.1 mm plateau window
    EXPECT_GT(l.referenceEnd - l.referenceStart, 0.75 * (l.blockEnd - l.blockStart));  // the angle box
    ASSERT_EQ(l.groups.size(), 11u);
    double previousEnd = l.blockEnd;
    for (std::size_t g = 0; g < 11; ++g) {
        EXPECT_EQ(l.groups[g].frequency, kChartGroupFrequencies[g]);
        if (g > 0) {
            EXPECT_GT(l.groups[g].start - previousEnd, 1.44 + 0.5);
        }
        previousEnd = l.groups[g].end;
    }
    EXPECT_GE(l.groups[0].openings, 4 + 1);  // bar centres 2..4
    for (std::size_t g = 1; g < 5; ++g) EXPECT_GE(l.groups[g].openings, 8 + 1);  // centres 3..8
    for (std::size_t g = 5; g < 11; ++g) EXPECT_EQ(l.groups[g].openings, 10);   // one per tenth
    EXPECT_GT(l.length - l.groups[10].end, 1.44 + 0.5);  // ends the last group
    // Openings inside the plate, ordered, and the analysis band (17.5 mm
    // less the drift over 50 mm, drifting with the tilt from the block to
    // the last group) within the openings.
    for (std::size_t k = 1; k < l.openings.size(); ++k) EXPECT_LT(l.openings[k - 1].second, l.openings[k].first);
    const double tilt = std::tan(std::fabs(c.angle) * kPi / 180);
    const double band = 17.5 / 2 - tilt * 50 + tilt * (l.groups[10].end - l.blockStart);
    EXPECT_LT(band, l.openingHalfLength - 1);
    EXPECT_LT(0.375 * l.width, l.openingHalfLength - 0.5);  // angle box across the reference
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_LT(l.chamferAcross[k], l.width / 2 - l.openingHalfLength + 3);
        EXPECT_LT(l.chamferAlong[k], l.referenceStart);
    }
    // The plate lies inside the middle 80 % that the recognition scans.
    const int rw = static_cast<int>(std::trunc((t.width - 1) * t.reducedScale));
    const int rh = static_cast<int>(std::trunc((t.height - 1) * t.reducedScale));
    for (const ChartPoint q : t.outlineImage) {
        const double x = q.x * t.reducedScale, y = q.y * t.reducedScale;
        EXPECT_GT(x, (rw / 100) * 10 + 3);
        EXPECT_LT(x, rw - (rw / 100) * 10 - 3);
        EXPECT_GT(y, (rh / 100) * 10 + 3);
        EXPECT_LT(y, rh - (rh / 100) * 10 - 3);
    }
    EXPECT_EQ(t.tall, !c.wide);
    EXPECT_EQ(t.width > t.height, c.wide);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChartLayoutRules,
    ::testing::Values(LayoutCase{"default", 0.1, 0.05, 3, false, false}, LayoutCase{"wide reversed", 0.1, 0.05, -3, true, true},
                      LayoutCase{"sharp CR", 0.05, 0.0, 2, false, true}, LayoutCase{"coarse DR", 0.2, 0.1, 5, true, false},
                      LayoutCase{"odd pitch", 0.143, 0.08, -5, false, false}));

TEST(PhantomChart, CornersAreThePlatesCornersInImageAndReducedCoordinates) {
    ChartParams p;
    const ChartTruth t = chartTruth(p);
    const ChartPlacement place(p, t.layout, t.width, t.height);
    const double hw = t.layout.width / 2;
    // Tall, reference at the top, turned counter-clockwise: the u = 0 end is
    // on top, v < 0 on the left.
    const ChartPoint expected[4] = {place.toImage(0, -hw), place.toImage(t.layout.length, -hw), place.toImage(0, hw),
                                    place.toImage(t.layout.length, hw)};
    EXPECT_EQ(t.reducedScale, 512.0 / std::max(t.width, t.height));
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(t.cornersImage[i].x, expected[i].x, 1e-9);
        EXPECT_NEAR(t.cornersImage[i].y, expected[i].y, 1e-9);
        EXPECT_NEAR(t.cornersReduced[i].x, expected[i].x * t.reducedScale, 1e-9);
        EXPECT_NEAR(t.cornersReduced[i].y, expected[i].y * t.reducedScale, 1e-9);
    }
    EXPECT_LT(t.cornersImage[0].x, t.cornersImage[2].x);  // top-left left of top-right
    EXPECT_LT(t.cornersImage[2].y, t.cornersImage[0].y);  // counter-clockwise: right end higher
    // The outline corners are the outline's points nearest to the corners
    // of the 512 square: no outline point lies nearer.
    const ChartPoint square[4] = {{0, 0}, {0, 512}, {512, 0}, {512, 512}};
    for (std::size_t k = 0; k < 4; ++k) {
        const double d = std::hypot(t.outlineCornersReduced[k].x - square[k].x, t.outlineCornersReduced[k].y - square[k].y);
        for (std::size_t i = 0; i < 8; ++i) {
            const ChartPoint a = t.outlineImage[i], b = t.outlineImage[(i + 1) % 8];
            for (int s = 0; s <= 200; ++s) {
                const double x = (a.x + (b.x - a.x) * s / 200) * t.reducedScale;
                const double y = (a.y + (b.y - a.y) * s / 200) * t.reducedScale;
                ASSERT_GE(std::hypot(x - square[k].x, y - square[k].y), d - 1e-9);
            }
        }
    }
    // The mapping inverts.
    const auto [u, v] = place.toChart(place.toImage(37.5, -4.25).x, place.toImage(37.5, -4.25).y);
    EXPECT_NEAR(u, 37.5, 1e-9);
    EXPECT_NEAR(v, -4.25, 1e-9);
}

TEST(PhantomChart, StoredValuesLinearOrLogarithmicWithSeededNoise) {
    ChartParams p;
    p.noise = 0;
    const ChartTruth t = chartTruth(p);
    const auto e = chartExposure(p);
    const PhantomImage lin = makeChart(p);
    for (std::size_t i = 0; i < e.size(); i += 97) ASSERT_LE(std::fabs(lin.pixels[i] - 12000 * e[i]), 0.5);
    EXPECT_EQ(t.leadValue, 1200);
    EXPECT_EQ(t.openingValue, 12000 * kOpeningExposure);

    ChartParams q = p;
    q.logSlope = 1024;
    q.openValue = kDefaultLogOpenValue;
    const PhantomImage lg = makeChart(q);
    const auto eq = chartExposure(q);  // log data size the groups a little differently
    for (std::size_t i = 0; i < eq.size(); i += 97) ASSERT_LE(std::fabs(lg.pixels[i] - (3000 + 1024 * std::log10(eq[i]))), 0.5);
    EXPECT_NEAR(chartTruth(q).leadValue, 3000 - 1024, 1e-9);

    ChartParams n = p;
    n.noise = 30;
    const PhantomImage noisy = makeChart(n);
    double s2 = 0;
    for (std::size_t i = 0; i < e.size(); ++i) s2 += (noisy.pixels[i] - 12000 * e[i]) * (noisy.pixels[i] - 12000 * e[i]);
    EXPECT_NEAR(s2 / static_cast<double>(e.size()), 900 + 1.0 / 12, 10);
    EXPECT_EQ(makeChart(n).pixels, noisy.pixels);
    n.seed = 5;
    EXPECT_NE(makeChart(n).pixels, noisy.pixels);
}

TEST(PhantomChart, RejectsWhatItCannotDraw) {
    EXPECT_THROW(chartTruth(ChartParams{.angleDeg = 25}), UserError);
    EXPECT_THROW(chartTruth(ChartParams{.width = 300, .height = 300}), UserError);  // too small
    EXPECT_THROW(chartTruth(ChartParams{.width = 300}), UserError);                // height missing
    EXPECT_THROW(chartTruth(ChartParams{.pitchMm = 0.002}), UserError);            // synthesis pitch 0
    EXPECT_THROW(chartTruth(ChartParams{.pitchMm = 0.01}), UserError);             // more than 8000 pixels
    EXPECT_THROW(chartTruth(ChartParams{.openValue = 0}), UserError);
    EXPECT_NO_THROW(chartTruth(ChartParams{.width = 1000, .height = 2000}));
}

// ---------------------------------------------------------------- writers

std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v * 256 + b.at(at + static_cast<std::size_t>(i));
    return v;
}

struct Element {
    std::uint16_t group, element;
    std::string vr;
    std::size_t offset, length;  // of the value
};

// A minimal explicit VR little endian reader, independent of the viewer's
// parser: preamble, prefix, then elements to the end of the bytes.
std::vector<Element> readElements(const std::vector<std::uint8_t>& b) {
    std::vector<Element> out;
    for (std::size_t i = 0; i < 128; ++i) EXPECT_EQ(b[i], 0) << "preamble byte " << i;
    EXPECT_EQ(std::string(b.begin() + 128, b.begin() + 132), "DICM");
    std::size_t at = 132;
    while (at < b.size()) {
        Element e;
        e.group = static_cast<std::uint16_t>(le(b, at, 2));
        e.element = static_cast<std::uint16_t>(le(b, at + 2, 2));
        e.vr = std::string{static_cast<char>(b.at(at + 4)), static_cast<char>(b.at(at + 5))};
        if (e.vr == "OB" || e.vr == "OW" || e.vr == "OF" || e.vr == "SQ" || e.vr == "UT" || e.vr == "UN") {
            EXPECT_EQ(le(b, at + 6, 2), 0u) << "reserved field";
            e.length = le(b, at + 8, 4);
            e.offset = at + 12;
        } else {
            e.length = le(b, at + 6, 2);
            e.offset = at + 8;
        }
        at = e.offset + e.length;
        EXPECT_LE(at, b.size());
        out.push_back(e);
    }
    return out;
}

std::string text(const std::vector<std::uint8_t>& b, const Element& e) {
    return std::string(b.begin() + static_cast<std::ptrdiff_t>(e.offset),
                       b.begin() + static_cast<std::ptrdiff_t>(e.offset + e.length));
}

TEST(PhantomWriters, DicomIsExplicitLittleEndianPart10WithTheImageAttributes) {
    PhantomImage img;
    img.width = 3;
    img.height = 2;
    img.pitchMm = 0.143;
    img.pixels = {1, 2, 0x0304, 65535, 0, 0x1234};
    const auto bytes = encodeDicom(img, {"KE-LO phantom test", "source"});
    const auto elements = readElements(bytes);
    ASSERT_GE(elements.size(), 10u);

    // File meta: (0002,0000) first, its value the byte count of the rest of group 2.
    ASSERT_EQ(elements[0].group, 2);
    ASSERT_EQ(elements[0].element, 0);
    EXPECT_EQ(elements[0].vr, "UL");
    std::size_t metaEnd = 0;
    for (const auto& e : elements)
        if (e.group == 2) metaEnd = e.offset + e.length;
    EXPECT_EQ(le(bytes, elements[0].offset, 4), metaEnd - (elements[0].offset + 4));

    std::uint32_t previous = 0;
    bool first = true;
    std::string ts, photometric, imager, spacing;
    std::uint32_t rows = 0, columns = 0, allocated = 0, stored = 0, high = 0, representation = 9;
    const Element* pixel = nullptr;
    for (const auto& e : elements) {
        const std::uint32_t tag = (static_cast<std::uint32_t>(e.group) << 16) | e.element;
        if (!first) {
            EXPECT_GT(tag, previous) << std::hex << tag;  // ascending
        }
        first = false;
        previous = tag;
        EXPECT_EQ(e.length % 2, 0u) << std::hex << tag;  // even lengths
        if (e.vr == "UI" && e.length > 0) {
            const std::string v = text(bytes, e);
            for (std::size_t i = 0; i + 1 < v.size(); ++i) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(v[i])) || v[i] == '.');
            EXPECT_TRUE(v.back() == '\0' || std::isdigit(static_cast<unsigned char>(v.back())));
            EXPECT_LE(e.length, 64u);
        }
        if (tag == 0x00020010) ts = text(bytes, e);
        if (tag == 0x00280004) photometric = text(bytes, e);
        if (tag == 0x00181164) imager = text(bytes, e);
        if (tag == 0x00280030) spacing = text(bytes, e);
        if (tag == 0x00280010) rows = le(bytes, e.offset, 2);
        if (tag == 0x00280011) columns = le(bytes, e.offset, 2);
        if (tag == 0x00280100) allocated = le(bytes, e.offset, 2);
        if (tag == 0x00280101) stored = le(bytes, e.offset, 2);
        if (tag == 0x00280102) high = le(bytes, e.offset, 2);
        if (tag == 0x00280103) representation = le(bytes, e.offset, 2);
        if (tag == 0x7FE00010) pixel = &e;
    }
    EXPECT_EQ(ts, std::string("1.2.840.10008.1.2.1\0", 20));  // padded with NUL to even length
    EXPECT_EQ(photometric, "MONOCHROME2 ");                    // text padded with a space
    EXPECT_EQ(imager, "0.143\\0.143 ");
    EXPECT_EQ(spacing, "0.143\\0.143 ");
    EXPECT_EQ(rows, 2u);
    EXPECT_EQ(columns, 3u);
    EXPECT_EQ(allocated, 16u);
    EXPECT_EQ(stored, 16u);
    EXPECT_EQ(high, 15u);
    EXPECT_EQ(representation, 0u);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(pixel->vr, "OW");
    EXPECT_EQ(&elements.back(), pixel);
    EXPECT_EQ(pixel->offset + pixel->length, bytes.size());
    const std::vector<std::uint8_t> expected{1, 0, 2, 0, 4, 3, 255, 255, 0, 0, 0x34, 0x12};
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(pixel->offset), bytes.end()), expected);
    EXPECT_EQ(encodeRaw16(img), expected);

    // Same inputs, same bytes; another source, other UIDs.
    EXPECT_EQ(encodeDicom(img, {"KE-LO phantom test", "source"}), bytes);
    EXPECT_NE(encodeDicom(img, {"KE-LO phantom test", "other"}), bytes);
    EXPECT_NE(derivedUid("source", 0), derivedUid("source", 1));
}

TEST(PhantomWriters, UidsAreValidUuidDerivedUids) {
    for (int which = 0; which < 20; ++which) {
        const std::string uid = derivedUid("seed text", which);
        ASSERT_EQ(uid.rfind("2.25.", 0), 0u);
        const std::string digits = uid.substr(5);
        EXPECT_LE(uid.size(), 64u);
        EXPECT_LE(digits.size(), 39u);  // below 2^128
        EXPECT_NE(digits[0], '0');
        for (const char c : digits) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)));
    }
}

TEST(PhantomWriters, RejectsImagesADicomFileCannotHold) {
    PhantomImage img;
    img.width = 2;
    img.height = 2;
    img.pitchMm = 0.1;
    img.pixels = {1, 2, 3};  // one short
    EXPECT_THROW(encodeDicom(img, {}), UserError);
    img.pixels.push_back(4);
    EXPECT_THROW(encodeDicom(img, {std::string(65, 'x'), ""}), UserError);
    EXPECT_NO_THROW(encodeDicom(img, {}));
}

}  // namespace
}  // namespace kelo::phantom
