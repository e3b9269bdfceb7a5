// The transform's results are compared with earlier measurements, so any
// rework of it must give the same bits. The reference below is the
// straightforward form the transform had before it was reworked for speed
// (twiddles computed on every call, one group at a time, bit reversal by the
// counting loop); every length and a range of inputs must match it exactly.
#include "dsp/fft.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace {

using kelo::dsp::FftBuffer;

void referenceFft(double* re, double* im, std::int32_t n) {
    const int stages = std::bit_width(static_cast<std::uint32_t>(n)) - 1;
    std::array<double, kelo::dsp::kFftMaxSize / 2 + 1> cosTable;
    std::array<double, kelo::dsp::kFftMaxSize / 2 + 1> sinTable;
    const double step = kelo::dsp::kFftCircle / n;
    double angle = 0.0;
    for (std::int32_t t = 0; t <= n / 2; ++t) {
        cosTable[t] = std::cos(angle);
        sinTable[t] = std::sin(angle);
        angle = angle + step;
    }
    std::int32_t half = n;
    std::int32_t twiddleStep = 1;
    for (int stage = 0; stage < stages; ++stage) {
        half /= 2;
        for (std::int32_t g = 0; g < twiddleStep; ++g) {
            const std::int32_t base = 2 * half * g;
            std::int32_t t = 0;
            for (std::int32_t i = base; i < base + half; ++i) {
                const std::int32_t j = i + half;
                const double dr = re[i] - re[j];
                const double di = im[i] - im[j];
                re[i] = re[i] + re[j];
                im[i] = im[i] + im[j];
                if (t == 0) {
                    re[j] = dr;
                    im[j] = di;
                } else {
                    re[j] = dr * cosTable[t] + di * sinTable[t];
                    im[j] = di * cosTable[t] - dr * sinTable[t];
                }
                t += twiddleStep;
            }
        }
        twiddleStep *= 2;
    }
    std::int32_t j = n / 2;
    for (std::int32_t i = 1; i < n; ++i) {
        if (j < i) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
        std::int32_t k = n / 2;
        while (j >= k && k > 0) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
}

// Same bits; two NaNs count as equal whatever their payloads.
bool sameBits(double a, double b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Inputs of several kinds: wide-range random values (both parts), real
// detector-like values with imaginary zero as the noise windows feed it,
// signed zeros (the untwiddled outputs must keep their sign), and values
// near the ends of the double range.
std::vector<std::pair<std::vector<double>, std::vector<double>>> inputs(std::int32_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::normal_distribution<double> g(0.0, 1000.0);
    std::uniform_real_distribution<double> e(-300.0, 300.0);
    std::uniform_int_distribution<int> coin(0, 1);
    const auto sz = static_cast<std::size_t>(n);
    std::vector<std::pair<std::vector<double>, std::vector<double>>> out;
    std::vector<double> re(sz), im(sz);
    for (std::size_t i = 0; i < sz; ++i) {
        re[i] = g(rng);
        im[i] = g(rng);
    }
    out.emplace_back(re, im);
    for (std::size_t i = 0; i < sz; ++i) {
        re[i] = 1000.0 + std::round(g(rng) / 100.0);
        im[i] = 0.0;
    }
    out.emplace_back(re, im);
    for (std::size_t i = 0; i < sz; ++i) {
        re[i] = coin(rng) ? -0.0 : 0.0;
        im[i] = coin(rng) ? -0.0 : 0.0;
    }
    out.emplace_back(re, im);
    for (std::size_t i = 0; i < sz; ++i) {
        re[i] = (coin(rng) ? -1 : 1) * std::pow(10.0, e(rng));
        im[i] = (coin(rng) ? -1 : 1) * std::pow(10.0, e(rng));
    }
    out.emplace_back(re, im);
    return out;
}

TEST(FftIdentity, EveryLengthGivesTheReferenceBits) {
    for (std::int32_t n = 1; n <= kelo::dsp::kFftMaxSize; n *= 2) {
        int caseNo = 0;
        for (const auto& [re, im] : inputs(n, 1000 + static_cast<std::uint64_t>(n))) {
            std::vector<double> wantRe = re, wantIm = im;
            referenceFft(wantRe.data(), wantIm.data(), n);

            FftBuffer b;
            b.size = n;
            std::copy(re.begin(), re.end(), b.re.begin());
            std::copy(im.begin(), im.end(), b.im.begin());
            kelo::dsp::FFT(b);

            std::vector<double> gotRe = re, gotIm = im;
            kelo::dsp::fft(gotRe.data(), gotIm.data(), n);

            int mismatches = 0;
            for (std::int32_t k = 0; k < n; ++k) {
                const auto sk = static_cast<std::size_t>(k);
                if (!sameBits(b.re[sk], wantRe[sk]) || !sameBits(b.im[sk], wantIm[sk]) ||
                    !sameBits(gotRe[sk], wantRe[sk]) || !sameBits(gotIm[sk], wantIm[sk]))
                    ++mismatches;
            }
            EXPECT_EQ(mismatches, 0) << "N = " << n << ", input kind " << caseNo;
            ++caseNo;
        }
    }
}

TEST(FftIdentity, ColumnTransformsGiveTheReferenceBitsOfEachColumn) {
    // n rows of `columns` values, a row pitch wider than the columns (the
    // spare values must stay), every column transformed on its own.
    for (std::int32_t n : {1, 2, 4, 8, 64, 256, 1024}) {
        for (std::size_t columns : {std::size_t{1}, std::size_t{3}, std::size_t{16}}) {
            const std::size_t pitch = columns + 2;
            const auto rows = static_cast<std::size_t>(n);
            std::mt19937_64 rng(77 + rows * 31 + columns);
            std::normal_distribution<double> g(0.0, 500.0);
            std::vector<double> re(rows * pitch), im(rows * pitch);
            for (auto& v : re) v = g(rng);
            for (auto& v : im) v = g(rng);
            std::vector<double> gotRe = re, gotIm = im;
            kelo::dsp::fftColumns(gotRe.data(), gotIm.data(), n, columns, pitch);

            int mismatches = 0;
            for (std::size_t c = 0; c < pitch; ++c) {
                std::vector<double> colRe(rows), colIm(rows);
                for (std::size_t r = 0; r < rows; ++r) {
                    colRe[r] = re[r * pitch + c];
                    colIm[r] = im[r * pitch + c];
                }
                if (c < columns) referenceFft(colRe.data(), colIm.data(), n);
                for (std::size_t r = 0; r < rows; ++r)
                    if (!sameBits(gotRe[r * pitch + c], colRe[r]) || !sameBits(gotIm[r * pitch + c], colIm[r]))
                        ++mismatches;
            }
            EXPECT_EQ(mismatches, 0) << "N = " << n << ", columns " << columns;
        }
    }
}

TEST(FftIdentity, RefusedLengthsLeaveTheDataAlone) {
    double re[3] = {1, 2, 3}, im[3] = {4, 5, 6};
    EXPECT_ANY_THROW(kelo::dsp::fft(re, im, 3));
    EXPECT_ANY_THROW(kelo::dsp::fftColumns(re, im, 3, 1, 1));
    EXPECT_ANY_THROW(kelo::dsp::fftColumns(re, im, 2048, 1, 1));
    EXPECT_EQ(re[1], 2);
    EXPECT_EQ(im[2], 6);
}

}  // namespace
