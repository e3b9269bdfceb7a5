#include "dsp/fft.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

using kelo::dsp::FFT;
using kelo::dsp::FftBuffer;
using Complex = std::complex<long double>;

// The exact forward DFT (true 2 pi, extended precision), independent of the
// transform under test.
std::vector<Complex> exactDft(const std::vector<Complex>& x) {
    const std::size_t n = x.size();
    std::vector<Complex> out(n);
    for (std::size_t k = 0; k < n; ++k) {
        Complex sum = 0;
        for (std::size_t m = 0; m < n; ++m) {
            // Reduce n*k modulo N so the angle stays small and exact.
            const long double a = -2.0L * std::numbers::pi_v<long double> * static_cast<long double>((m * k) % n) /
                                  static_cast<long double>(n);
            sum += x[m] * Complex(std::cos(a), std::sin(a));
        }
        out[k] = sum;
    }
    return out;
}

FftBuffer bufferOf(const std::vector<Complex>& x) {
    FftBuffer b;
    b.size = static_cast<std::int32_t>(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        b.re[i] = static_cast<double>(x[i].real());
        b.im[i] = static_cast<double>(x[i].imag());
    }
    return b;
}

// Each twiddle turns by an angle short of the exact one by the ratio
// 6.283184 / 2 pi, at most pi * (1 - 6.283184 / 2 pi) ~ 6.5e-7 radians, so
// each of the log2 N passes can move the result by that fraction of its L2
// norm (sqrt(N) |x|_2). A few ulps per pass for the arithmetic on top.
long double toleranceL2(std::size_t n, long double inputL2) {
    const long double shortfall = 1.0L - 6.283184L / (2.0L * std::numbers::pi_v<long double>);
    const long double passes = std::log2(static_cast<long double>(n));
    const long double perPass = std::numbers::pi_v<long double> * shortfall + 16 * 2.2e-16L;
    return passes * perPass * std::sqrt(static_cast<long double>(n)) * inputL2 + 1e-300L;
}

long double l2(const std::vector<Complex>& x) {
    long double s = 0;
    for (const auto& v : x) s += std::norm(v);
    return std::sqrt(s);
}

TEST(Fft, MatchesExactDftWithinTheAngleConstantForEveryLength) {
    std::mt19937_64 rng(20240601);
    std::normal_distribution<double> g(0.0, 100.0);
    for (std::int32_t n = 1; n <= 1024; n *= 2) {
        std::vector<Complex> x(static_cast<std::size_t>(n));
        for (auto& v : x) v = Complex(g(rng), g(rng));
        FftBuffer b = bufferOf(x);
        FFT(b);
        const auto want = exactDft(x);
        std::vector<Complex> diff(x.size());
        for (std::size_t k = 0; k < x.size(); ++k) diff[k] = Complex(b.re[k], b.im[k]) - want[k];
        const long double err = l2(diff);
        EXPECT_LE(err, toleranceL2(x.size(), l2(x))) << "N = " << n;
        // The tolerance is meaningful: it is a small fraction of the output.
        if (n >= 2) {
            EXPECT_LT(toleranceL2(x.size(), l2(x)), 1e-4L * l2(want)) << "N = " << n;
        }
    }
}

TEST(Fft, RoundTripThroughConjugationRestoresTheInput) {
    // conj(FFT(conj(FFT(x)))) = N x for an exact transform; here to the angle
    // constant's tolerance.
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1000.0, 1000.0);
    const std::int32_t n = 512;
    FftBuffer b;
    b.size = n;
    std::vector<double> re(n), im(n);
    for (int i = 0; i < n; ++i) {
        re[i] = b.re[i] = u(rng);
        im[i] = b.im[i] = u(rng);
    }
    FFT(b);
    for (int i = 0; i < n; ++i) b.im[i] = -b.im[i];
    FFT(b);
    long double err = 0, norm = 0;
    for (int i = 0; i < n; ++i) {
        err += std::norm(Complex(b.re[i] / n - re[i], -b.im[i] / n - im[i]));
        norm += std::norm(Complex(re[i], im[i]));
    }
    EXPECT_LE(std::sqrt(err), 2 * toleranceL2(n, std::sqrt(norm)) / std::sqrt(static_cast<long double>(n)));
}

struct EdgeCase {
    const char* desc;
    std::int32_t n;
    std::vector<Complex> input;          // the rest of 0..n-1 is zero
    std::vector<Complex> expected;       // every bin 0..n-1
    double tolerance;
};

class FftEdge : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(FftEdge, GivesTheKnownBins) {
    const EdgeCase& c = GetParam();
    FftBuffer b;
    b.size = c.n;
    for (std::size_t i = 0; i < c.input.size(); ++i) {
        b.re[i] = static_cast<double>(c.input[i].real());
        b.im[i] = static_cast<double>(c.input[i].imag());
    }
    FFT(b);
    ASSERT_EQ(c.expected.size(), static_cast<std::size_t>(c.n));
    for (std::int32_t k = 0; k < c.n; ++k) {
        EXPECT_NEAR(b.re[k], static_cast<double>(c.expected[k].real()), c.tolerance) << c.desc << " bin " << k;
        EXPECT_NEAR(b.im[k], static_cast<double>(c.expected[k].imag()), c.tolerance) << c.desc << " bin " << k;
    }
}

std::vector<Complex> constantBins(std::int32_t n, Complex v) { return std::vector<Complex>(n, v); }

std::vector<Complex> impulseAt0(std::int32_t n) {
    std::vector<Complex> v(n);
    v[0] = 1;
    return v;
}

std::vector<Complex> spike(std::int32_t n, std::int32_t at, Complex v) {
    std::vector<Complex> out(n);
    out[at] = v;
    return out;
}

std::vector<Complex> sine(std::int32_t n) {
    std::vector<Complex> v(n);
    for (std::int32_t i = 0; i < n; ++i) v[i] = std::sin(2 * std::numbers::pi * i / n);
    return v;
}

std::vector<Complex> sineBins(std::int32_t n) {
    std::vector<Complex> v(n);
    v[1] = Complex(0, -n / 2.0);
    v[n - 1] = Complex(0, n / 2.0);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FftEdge,
    ::testing::Values(
        EdgeCase{"N=1 leaves the sample", 1, {Complex(3.5, -2.25)}, {Complex(3.5, -2.25)}, 0.0},
        EdgeCase{"N=2 sum and difference", 2, {Complex(5, 1), Complex(2, -3)}, {Complex(7, -2), Complex(3, 4)}, 0.0},
        EdgeCase{"impulse N=8", 8, impulseAt0(8), constantBins(8, 1), 0.0},
        EdgeCase{"impulse N=1024", 1024, impulseAt0(1024), constantBins(1024, 1), 0.0},
        EdgeCase{"constant N=16", 16, constantBins(16, 2.5), spike(16, 0, 40), 1e-12},
        EdgeCase{"constant N=1024", 1024, constantBins(1024, -3), spike(1024, 0, -3072), 1e-9},
        EdgeCase{"sine N=8: negative exponent", 8, sine(8), sineBins(8), 1e-5},
        EdgeCase{"sine N=1024: negative exponent", 1024, sine(1024), sineBins(1024), 5e-3}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Fft, TheAngleConstantIsTheWorkstationsOne) {
    // With the exact 2 pi the sine would give -512 to ~1e-13; the constant
    // 6.283184 leaves a visible, bounded shortfall.
    FftBuffer b;
    b.size = 1024;
    const auto x = sine(1024);
    for (int i = 0; i < 1024; ++i) b.re[i] = static_cast<double>(x[i].real());
    FFT(b);
    const double dev = std::abs(b.im[1] + 512.0);
    EXPECT_GT(dev, 1e-9);
    EXPECT_LT(dev, 5e-3);
}

TEST(Fft, RealInputGivesConjugateSymmetricOutput) {
    // Exact for bins 0 and N/2 (no twiddle reaches them with a real input);
    // elsewhere to the angle constant's tolerance, as both bins drift from
    // the exact transform.
    std::mt19937_64 rng(3);
    std::normal_distribution<double> g(0.0, 10.0);
    for (std::int32_t n : {4, 64, 1024}) {
        FftBuffer b;
        b.size = n;
        std::vector<Complex> x(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) x[i] = b.re[i] = g(rng);
        FFT(b);
        EXPECT_EQ(b.im[0], 0.0);
        EXPECT_EQ(b.im[n / 2], 0.0);
        long double asym = 0;
        for (int k = 1; k < n; ++k) asym += std::norm(Complex(b.re[n - k] - b.re[k], b.im[n - k] + b.im[k]));
        EXPECT_LE(std::sqrt(asym), 2 * toleranceL2(x.size(), l2(x))) << "N = " << n;
    }
}

TEST(Fft, LeavesTheTailOfTheBufferUntouched) {
    FftBuffer b;
    for (std::size_t i = 0; i < FftBuffer::kSlots; ++i) {
        b.re[i] = 1000.0 + static_cast<double>(i);
        b.im[i] = -static_cast<double>(i);
    }
    b.size = 256;
    FFT(b);
    for (std::size_t i = 256; i < FftBuffer::kSlots; ++i) {
        ASSERT_EQ(b.re[i], 1000.0 + static_cast<double>(i));
        ASSERT_EQ(b.im[i], -static_cast<double>(i));
    }
}

TEST(Fft, RefusesLengthsOutsideThePowersOfTwoUpTo1024) {
    for (std::int64_t n : {0LL, -4LL, 3LL, 6LL, 1000LL, 1023LL, 1025LL, 2048LL}) {
        FftBuffer b;
        b.re[0] = 42;
        b.size = static_cast<std::int32_t>(n);
        EXPECT_FALSE(kelo::dsp::isFftSize(n)) << n;
        try {
            FFT(b);
            ADD_FAILURE() << "accepted " << n;
        } catch (const kelo::UserError& e) {
            EXPECT_NE(std::string(e.what()).find(std::to_string(n)), std::string::npos) << e.what();
        }
        EXPECT_EQ(b.re[0], 42);  // nothing touched
    }
    for (std::int64_t n = 1; n <= 1024; n *= 2) EXPECT_NO_THROW(kelo::dsp::checkFftSize(n)) << n;
}

}  // namespace
