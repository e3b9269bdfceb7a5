// The NPS 1D calculation on flat-field phantoms with a known noise spectrum:
// a 1024 x 1024 region at 0.1 mm with the parameters of "Recommend parameter
// Load" (segments of 512, strips of 32 lines, shifts 128 and 8: 625 segments).
#include "nps1d/nps1d.h"
#include "phantom/flat.h"
#include "phantom/raw_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace kelo;
using namespace kelo::nps1d;

constexpr double kPitch = 0.1;
constexpr int kSide = 1024;

ImageStore storeOf(const phantom::PhantomImage& image) {
    ImageStore s;
    s.fileStream = phantom::encodeRaw16(image);
    s.matrixWidth = image.width;
    s.matrixHeight = image.height;
    return s;
}

Nps1dParams recommended(Direction d = Direction::X) {
    const ParameterSet r = recommendedParameters(kSide, kSide);
    Nps1dParams p;
    p.roiSizeX = r.roiX;
    p.roiSizeY = r.roiY;
    p.segmentSizeX = r.segmentX;
    p.segmentSizeY = r.segmentY;
    p.shiftX = r.shiftX;
    p.shiftY = r.shiftY;
    if (d == Direction::Y) {  // as "X/Y Direction" leaves the boxes
        std::swap(p.segmentSizeX, p.segmentSizeY);
        std::swap(p.shiftX, p.shiftY);
        p.direction = Direction::Y;
    }
    return p;
}

Nps1dResult measure(const phantom::FlatParams& fp, const Nps1dParams& p, int top = 0) {
    const ImageStore s = storeOf(phantom::makeFlat(fp));
    PixelSource src;
    src.store = &s;
    src.top = top;
    return calculateNps1d(p, src, kPitch);
}

// Autocorrelation of the filter kernel at lag d.
double kernelCorrelation(const std::vector<double>& h, int d) {
    d = std::abs(d);
    double r = 0;
    for (std::size_t k = 0; k + static_cast<std::size_t>(d) < h.size(); ++k) r += h[k] * h[k + static_cast<std::size_t>(d)];
    return r;
}

// What the estimator expects at bin k, derived for this method:
//
// The pixel noise is n = h (x) h (x) white(sigma^2): its covariance between
// pixels (dx, dy) apart is sigma^2 R(dx) R(dy), R the kernel's
// autocorrelation. Rounding to integers adds white noise of variance 1/12.
// The profile is the mean of w lines, so its covariance at lag m is
//   C(m) = sigma^2 R(m) A_w / w + delta(m) / (12 w),
//   A_w = (1/w) sum_{|e|<w} (w - |e|) R(e).
// A segment of s samples without a window has E|X_k|^2 =
//   sum_{|m|<s} (s - |m|) C(m) cos(2 pi m k / s),
// and the method scales it by p (w p) / s:
//   NPS_k = p^2 sigma^2 A_w sum_m (1 - |m|/s) R(m) cos(2 pi m k / s) + p^2 / 12.
// Subtracting the strip mean shifts every segment by a constant, which
// touches bin 0 only.
// `finite` = false drops the factor (1 - |m|/s): the limit of long segments.
double expectedBin(const phantom::FlatParams& fp, int k, int s, int w, bool finite = true) {
    const std::vector<double> h = fp.filter ? fp.kernel : std::vector<double>{1.0};
    const int reach = static_cast<int>(h.size()) - 1;
    double across = 0;
    for (int e = -reach; e <= reach; ++e)
        if (std::abs(e) < w) across += (w - std::abs(e)) * kernelCorrelation(h, e);
    across /= w;
    double along = 0;
    for (int m = -reach; m <= reach; ++m)
        along += (finite ? 1.0 - std::abs(m) / static_cast<double>(s) : 1.0) * kernelCorrelation(h, m) *
                 std::cos(2 * std::numbers::pi * m * k / s);
    return fp.pitchMm * fp.pitchMm * (fp.sigma * fp.sigma * across * along + 1.0 / 12);
}

TEST(Nps1dAccuracy, WhiteNoiseGivesSigmaSquaredPitchSquaredOnAverage) {
    phantom::FlatParams fp;
    fp.width = fp.height = kSide;
    fp.pitchMm = kPitch;
    fp.sigma = 10;
    fp.mean = 1000;
    for (const Direction d : {Direction::X, Direction::Y}) {
        const auto r = measure(fp, recommended(d));
        EXPECT_EQ(r.segments, 625);
        const double truth = (fp.sigma * fp.sigma + 1.0 / 12) * kPitch * kPitch;
        double sum = 0;
        for (int k = 1; k <= r.length / 2; ++k) sum += r.nps[static_cast<std::size_t>(k)];
        const double ratio = sum / (r.length / 2) / truth;
        EXPECT_NEAR(ratio, 1.0, 0.05) << "direction " << static_cast<int>(d);
        RecordProperty(d == Direction::X ? "white_ratio_x" : "white_ratio_y", std::to_string(ratio));
    }
}

TEST(Nps1dAccuracy, TheDerivedSpectrumAgreesWithThePhantomsOwnTruth) {
    // Two derivations of the same thing: the phantom's synthesized-slit
    // truth (infinitely long segments) plus rounding, and the one above in
    // the limit of long segments. The finite segment's own term matters
    // only where the spectrum is small (a few % near 0.8 of Nyquist).
    phantom::FlatParams fp;
    fp.filter = true;
    fp.pitchMm = kPitch;
    fp.sigma = 10;
    for (int k = 1; k < 256; k += 17) {
        const double f = k / (512 * kPitch);
        const double phantomTruth = phantom::flatNpsSyntheticSlit(fp, f, 32) + phantom::flatQuantizationNps(fp);
        EXPECT_NEAR(expectedBin(fp, k, 512, 32, false) / phantomTruth, 1.0, 1e-9) << k;
        if (k < 205) {
            EXPECT_NEAR(expectedBin(fp, k, 512, 32) / phantomTruth, 1.0, 0.05) << k;
        }
    }
}

TEST(Nps1dAccuracy, FilteredNoiseFollowsItsSpectrumBelow08Nyquist) {
    // One region's bin scatters by about 10 % (625 overlapping segments are
    // some 90 independent periodograms), so the spectrum's shape is checked
    // on the mean of four independent regions in bands of 8 bins, and the
    // level of a single region on the mean over the same bins.
    phantom::FlatParams fp;
    fp.width = kSide;
    fp.height = 4 * kSide;
    fp.pitchMm = kPitch;
    fp.sigma = 10;
    fp.mean = 1000;
    fp.filter = true;  // kernel 1/4, 1/2, 1/4 along x and y
    fp.seed = 8;
    const ImageStore s = storeOf(phantom::makeFlat(fp));
    std::vector<double> mean(512, 0.0);
    std::vector<double> first;
    for (int region = 0; region < 4; ++region) {
        PixelSource src;
        src.store = &s;
        src.top = region * kSide;
        const auto r = calculateNps1d(recommended(), src, kPitch);
        ASSERT_EQ(r.length, 512);
        if (region == 0) first = r.nps;
        for (int k = 0; k < 512; ++k) mean[static_cast<std::size_t>(k)] += r.nps[static_cast<std::size_t>(k)] / 4;
    }
    const int limit = static_cast<int>(0.8 * 256);  // bins below 0.8 of Nyquist
    double worstBand = 0, levelMeasured = 0, levelExpected = 0;
    for (int band = 1; band + 7 <= limit; band += 8) {
        double m = 0, e = 0;
        for (int k = band; k < band + 8; ++k) {
            m += mean[static_cast<std::size_t>(k)];
            e += expectedBin(fp, k, 512, 32);
        }
        EXPECT_NEAR(m / e, 1.0, 0.10) << "bins " << band << ".." << band + 7;
        worstBand = std::max(worstBand, std::fabs(m / e - 1));
    }
    for (int k = 1; k < limit; ++k) {
        levelMeasured += first[static_cast<std::size_t>(k)];
        levelExpected += expectedBin(fp, k, 512, 32);
    }
    EXPECT_NEAR(levelMeasured / levelExpected, 1.0, 0.03);
    RecordProperty("filtered_worst_band", std::to_string(worstBand));
    RecordProperty("filtered_level", std::to_string(levelMeasured / levelExpected));
    // Rounding matters: near 0.8 of Nyquist it is about a tenth of the noise.
    EXPECT_GT(1.0 / 12 * kPitch * kPitch, 0.05 * expectedBin(fp, limit, 512, 32));
}

TEST(Nps1dAccuracy, QuadraticTrendIsRemovedByEitherTrendRemoval) {
    phantom::FlatParams fp;
    fp.width = fp.height = kSide;
    fp.pitchMm = kPitch;
    fp.sigma = 10;
    fp.mean = 1000;
    fp.seed = 5;
    for (const Direction d : {Direction::X, Direction::Y}) {
        Nps1dParams off = recommended(d);
        fp.trend = false;
        const auto free = measure(fp, off);
        fp.trend = true;
        const auto raw = measure(fp, off);
        for (int which = 0; which < 2; ++which) {
            Nps1dParams on = off;
            (which == 0 ? on.lineTrend : on.profileTrend) = true;
            fp.trend = true;
            const auto detrended = measure(fp, on);
            fp.trend = false;
            const auto freeSame = measure(fp, on);
            double sumD = 0, sumF = 0;
            for (int k = 1; k < 256; ++k) {
                sumD += detrended.nps[static_cast<std::size_t>(k)];
                sumF += free.nps[static_cast<std::size_t>(k)];
                // Against the trend-free image under the same removal, bin by bin:
                // only the rounding of the trend's values differs.
                EXPECT_NEAR(detrended.nps[static_cast<std::size_t>(k)] / freeSame.nps[static_cast<std::size_t>(k)], 1.0,
                            0.05)
                    << "direction " << static_cast<int>(d) << " trend " << which << " bin " << k;
            }
            // Against the trend-free result without removal, over the bins (the
            // cubic of the removal also takes some noise from the lowest bins).
            EXPECT_NEAR(sumD / sumF, 1.0, 0.05) << static_cast<int>(d) << " " << which;
        }
        // Without removal the trend swamps the low bins.
        EXPECT_GT(raw.nps[1], 100 * free.nps[1]);
    }
}

}  // namespace
