/*
 * Checks the FFT and up-sampling routines against results worked out independently. fftExtended is
 * compared with direct DFT sums at each power-of-two length from 1 to 2048. Its inverse pass must
 * return the input multiplied by the length, and a length of 6 must raise UserError. UpSampleLsf
 * is checked on its count, pitch and output size. It must pass through the input samples and
 * reproduce a constant and a low-frequency cosine. It must refuse 0, 1, 3, 300, 1000 and 4096
 * samples and accept 2.
 */
#include "mtf_psf/up_sampling.h"

#include "util/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace kelo::mtf_psf {
namespace {

// A fixed pseudo-random sequence in [-1, 1).
std::vector<double> noise(std::size_t n, std::uint32_t seed) {
    std::vector<double> v(n);
    std::uint32_t x = seed;
    for (double& d : v) {
        // Unsigned arithmetic wraps modulo 2^32, so x is a 32-bit state and a given seed always
        // yields the same sequence.
        x = x * 1664525u + 1013904223u;
        // x / 2^31 lies in [0, 2), so subtracting 1 puts each value in [-1, 1).
        d = static_cast<double>(x) / 2147483648.0 - 1.0;
    }
    return v;
}

TEST(FftExtended, MatchesTheDirectSumsForEveryLengthAndInvertsExactly) {
    const long double pi = std::numbers::pi_v<long double>;
    // Twelve lengths: 1, 2, 4, ..., 2048.
    for (std::size_t len = 1; len <= 2048; len *= 2) {
        SCOPED_TRACE(len);
        const std::vector<double> xr = noise(len, 11), xi = noise(len, 12);
        std::vector<long double> re(xr.begin(), xr.end()), im(xi.begin(), xi.end());
        fftExtended(re, im, false);
        // The direct sums for a spread of bins (all of them up to 64).
        const std::size_t step = len <= 64 ? 1 : len / 61;
        // Above 64 bins only every step-th bin is summed directly; at 2048 the step is 33, giving
        // bins 0, 33, ..., 2046.
        for (std::size_t k = 0; k < len; k += step) {
            long double sr = 0, si = 0;
            for (std::size_t n = 0; n < len; ++n) {
                // Reducing n k modulo len keeps the angle within one turn, so cos and sin never
                // see large arguments; for len 8, n 5 and k 3 the index is 15 % 8 = 7.
                const long double a = -2 * pi * static_cast<long double>((n * k) % len) / len;
                sr += xr[n] * std::cos(a) - xi[n] * std::sin(a);
                si += xr[n] * std::sin(a) + xi[n] * std::cos(a);
            }
            // The tolerance grows with len because rounding accumulates over len terms.
            EXPECT_NEAR(static_cast<double>(re[k]), static_cast<double>(sr), 1e-14 * len);
            EXPECT_NEAR(static_cast<double>(im[k]), static_cast<double>(si), 1e-14 * len);
        }
        // Forward then inverse is len times the input.
        fftExtended(re, im, true);
        for (std::size_t n = 0; n < len; ++n) {
            // The inverse pass is unnormalised, so each value is divided by len before comparing
            // with the input.
            EXPECT_NEAR(static_cast<double>(re[n] / len), xr[n], 1e-16 * len);
            EXPECT_NEAR(static_cast<double>(im[n] / len), xi[n], 1e-16 * len);
        }
    }
    // A length that is not a power of two is refused.
    std::vector<long double> re(6), im(6);
    EXPECT_THROW(fftExtended(re, im, false), UserError);
}

// The output count in these tests is (2048 / M)(M - 1). For M = 256 that is 8 x 255 = 2040
// intervals at 0.1 / 8 = 0.0125.
TEST(UpSampleLsf, TwoFiftySixSamplesBecome2040AtAnEighthOfThePitch) {
    const std::vector<double> in = noise(256, 3);
    const UpSampled up = UpSampleLsf(in, 0.1);
    EXPECT_EQ(up.count, 2040);
    EXPECT_EQ(up.lsf.size(), 2041u);  // index 2040 written too
    EXPECT_DOUBLE_EQ(up.pitch, 0.0125);
    // The interpolation passes through the input samples.
    for (std::size_t i = 0; i < 256; ++i) EXPECT_NEAR(up.lsf[8 * i], in[i], 1e-15) << i;
}

TEST(UpSampleLsf, FullLengthIsKeptAndShapesAreReproduced) {
    // M = 2048: the spectrum goes back unchanged.
    const std::vector<double> in = noise(2048, 5);
    // With M = 2048 the factor is 1, so the count is 2047 and the pitch stays 0.15.
    const UpSampled same = UpSampleLsf(in, 0.15);
    EXPECT_EQ(same.count, 2047);
    EXPECT_DOUBLE_EQ(same.pitch, 0.15);
    for (std::size_t i = 0; i < 2048; ++i) EXPECT_NEAR(same.lsf[i], in[i], 1e-14) << i;

    // A constant stays constant.
    const UpSampled flat = UpSampleLsf(std::vector<double>(64, 123.5), 0.1);
    for (double v : flat.lsf) EXPECT_NEAR(v, 123.5, 1e-12);

    // A cosine of 3 cycles over the M samples is reproduced between them.
    const std::size_t m = 32;
    std::vector<double> cosine(m);
    for (std::size_t i = 0; i < m; ++i) cosine[i] = 1000 * std::cos(2 * std::numbers::pi * 3 * i / m + 0.3);
    const UpSampled c = UpSampleLsf(cosine, 0.2);
    // 64 output steps per input step times 31 input intervals gives 1984 = 2048 - 64.
    EXPECT_EQ(c.count, 2048 - 64);
    EXPECT_DOUBLE_EQ(c.pitch, 0.2 * 32 / 2048);
    // Output index j sits at input position j / 64, so the phase 2 pi 3 j / 2048 equals the
    // input's 2 pi 3 i / 32.
    for (std::int32_t j = 0; j <= c.count; ++j)
        EXPECT_NEAR(c.lsf[j], 1000 * std::cos(2 * std::numbers::pi * 3 * j / 2048.0 + 0.3), 1e-10) << j;
}

TEST(UpSampleLsf, RefusesLengthsTheTransformCannotTake) {
    for (std::size_t m : {0u, 1u, 3u, 300u, 1000u, 4096u}) {
        SCOPED_TRACE(m);
        EXPECT_THROW(UpSampleLsf(std::vector<double>(m, 1.0), 0.1), UserError);
    }
    EXPECT_NO_THROW(UpSampleLsf(std::vector<double>(2, 1.0), 0.1));
}

}  // namespace
}  // namespace kelo::mtf_psf
