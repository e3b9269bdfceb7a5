#include "dsp/fft.h"

#include "util/error.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace kelo::dsp {

bool isFftSize(std::int64_t n) {
    return n >= 1 && n <= kFftMaxSize && std::has_single_bit(static_cast<std::uint64_t>(n));
}

void checkFftSize(std::int64_t n) {
    if (isFftSize(n)) return;
    throw UserError("The transform length " + std::to_string(n) +
                    " cannot be used: it must be a power of two from 1 to " + std::to_string(kFftMaxSize) +
                    " (1, 2, 4, ..., 512, 1024).");
}

namespace {

// What one length needs, computed once and shared by every call.
//
// The twiddle of butterfly t is cos/sin of the angle reached by adding
// D = 6.283184 / N to itself t times, in that order: the results depend on
// these exact values, so the angles are never formed as t * D. Each stage
// reads every twiddleStep-th of them; `stageCos/Sin` hold each stage's in
// a row (index k = the butterfly's offset in its group), so the butterfly
// loop reads them sequentially and vectorises.
struct Plan {
    std::int32_t n = 0;
    int stages = 0;
    std::vector<double> stageCos, stageSin;  // stage s at offset n - 2 * half(s)
    std::vector<std::pair<std::int32_t, std::int32_t>> swaps;  // bit reversal pairs, in the order they are made
};

Plan makePlan(std::int32_t n) {
    Plan p;
    p.n = n;
    p.stages = std::bit_width(static_cast<std::uint32_t>(n)) - 1;
    std::vector<double> cosTable(static_cast<std::size_t>(n / 2 + 1)), sinTable(cosTable.size());
    const double step = kFftCircle / n;
    double angle = 0.0;
    for (std::int32_t t = 0; t <= n / 2; ++t) {
        cosTable[static_cast<std::size_t>(t)] = std::cos(angle);
        sinTable[static_cast<std::size_t>(t)] = std::sin(angle);
        angle = angle + step;
    }
    p.stageCos.resize(static_cast<std::size_t>(n));
    p.stageSin.resize(static_cast<std::size_t>(n));
    std::int32_t half = n;
    std::int32_t twiddleStep = 1;
    std::size_t offset = 0;
    for (int s = 0; s < p.stages; ++s) {
        half /= 2;
        for (std::int32_t k = 0; k < half; ++k) {
            p.stageCos[offset + static_cast<std::size_t>(k)] = cosTable[static_cast<std::size_t>(k * twiddleStep)];
            p.stageSin[offset + static_cast<std::size_t>(k)] = sinTable[static_cast<std::size_t>(k * twiddleStep)];
        }
        offset += static_cast<std::size_t>(half);
        twiddleStep *= 2;
    }
    std::int32_t j = n / 2;
    for (std::int32_t i = 1; i < n; ++i) {
        if (j < i) p.swaps.emplace_back(i, j);
        std::int32_t k = n / 2;
        while (j >= k && k > 0) {
            j -= k;
            k /= 2;
        }
        j += k;
    }
    return p;
}

const Plan& planFor(std::int32_t n) {
    checkFftSize(n);
    static const std::vector<Plan> plans = [] {
        std::vector<Plan> all;
        for (std::int32_t m = 1; m <= kFftMaxSize; m *= 2) all.push_back(makePlan(m));
        return all;
    }();
    return plans[static_cast<std::size_t>(std::bit_width(static_cast<std::uint32_t>(n)) - 1)];
}

// One butterfly without a twiddle (t = 0): sum up, difference down.
inline void plainButterfly(double& ar, double& ai, double& br, double& bi) {
    const double dr = ar - br;
    const double di = ai - bi;
    ar = ar + br;
    ai = ai + bi;
    br = dr;
    bi = di;
}

// Butterflies of a group: a = re/im[0 .. half-1], b = re/im[half .. 2 half-1],
// twiddle k for pair k (k >= 1; pair 0 has none). The operations and their
// order are the reference's, so vectorising them changes no bit.
inline void groupButterflies(double* __restrict ar, double* __restrict ai, double* __restrict br,
                             double* __restrict bi, const double* __restrict c, const double* __restrict s,
                             std::int32_t half) {
    plainButterfly(ar[0], ai[0], br[0], bi[0]);
    for (std::int32_t k = 1; k < half; ++k) {
        const double dr = ar[k] - br[k];
        const double di = ai[k] - bi[k];
        ar[k] = ar[k] + br[k];
        ai[k] = ai[k] + bi[k];
        br[k] = dr * c[k] + di * s[k];
        bi[k] = di * c[k] - dr * s[k];
    }
}

// The same butterfly for whole rows of `columns` values (one per column),
// with the one twiddle (c, s) of this pair of rows.
inline void rowButterflies(double* __restrict ar, double* __restrict ai, double* __restrict br, double* __restrict bi,
                           double c, double s, bool plain, std::size_t columns) {
    if (plain) {
        for (std::size_t x = 0; x < columns; ++x) {
            const double dr = ar[x] - br[x];
            const double di = ai[x] - bi[x];
            ar[x] = ar[x] + br[x];
            ai[x] = ai[x] + bi[x];
            br[x] = dr;
            bi[x] = di;
        }
        return;
    }
    for (std::size_t x = 0; x < columns; ++x) {
        const double dr = ar[x] - br[x];
        const double di = ai[x] - bi[x];
        ar[x] = ar[x] + br[x];
        ai[x] = ai[x] + bi[x];
        br[x] = dr * c + di * s;
        bi[x] = di * c - dr * s;
    }
}

}  // namespace

// The butterflies are built twice on x86-64: for the baseline (SSE2) and
// for AVX2, picked at load time by the processor. AVX2 brings no fused
// multiply-add (that is FMA, not enabled here), so both do the same
// roundings and give the same bits; only the vector width differs.
#if defined(__x86_64__) && defined(__has_attribute)
#if __has_attribute(target_clones)
#define KELO_FFT_CLONES __attribute__((target_clones("avx2", "default")))
#endif
#endif
#ifndef KELO_FFT_CLONES
#define KELO_FFT_CLONES
#endif

KELO_FFT_CLONES void fft(double* re, double* im, std::int32_t n) {
    const Plan& p = planFor(n);
    std::int32_t half = n;
    const double* c = p.stageCos.data();
    const double* s = p.stageSin.data();
    for (int stage = 0; stage < p.stages; ++stage) {
        half /= 2;
        if (half == 1) {
            // The last stage: pairs of neighbours, no twiddle.
            for (std::int32_t i = 0; i < n; i += 2) plainButterfly(re[i], im[i], re[i + 1], im[i + 1]);
        } else {
            for (std::int32_t base = 0; base < n; base += 2 * half)
                groupButterflies(re + base, im + base, re + base + half, im + base + half, c, s, half);
        }
        c += half;
        s += half;
    }
    for (const auto& [i, j] : p.swaps) {
        std::swap(re[i], re[j]);
        std::swap(im[i], im[j]);
    }
}

void FFT(FftBuffer& buffer) {
    fft(buffer.re.data(), buffer.im.data(), buffer.size);
}

KELO_FFT_CLONES void fftColumns(double* re, double* im, std::int32_t n, std::size_t columns, std::size_t pitch) {
    const Plan& p = planFor(n);
    std::int32_t half = n;
    const double* c = p.stageCos.data();
    const double* s = p.stageSin.data();
    const auto row = [pitch](double* plane, std::int32_t r) { return plane + static_cast<std::size_t>(r) * pitch; };
    for (int stage = 0; stage < p.stages; ++stage) {
        half /= 2;
        for (std::int32_t base = 0; base < n; base += 2 * half)
            for (std::int32_t k = 0; k < half; ++k) {
                const std::int32_t i = base + k;
                rowButterflies(row(re, i), row(im, i), row(re, i + half), row(im, i + half), c[k], s[k], k == 0,
                               columns);
            }
        c += half;
        s += half;
    }
    for (const auto& [i, j] : p.swaps) {
        std::swap_ranges(row(re, i), row(re, i) + columns, row(re, j));
        std::swap_ranges(row(im, i), row(im, i) + columns, row(im, j));
    }
}

}  // namespace kelo::dsp
