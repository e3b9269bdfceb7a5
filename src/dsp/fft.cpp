#include "dsp/fft.h"

#include "util/error.h"

#include <bit>
#include <cmath>
#include <string>
#include <utility>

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

void FFT(FftBuffer& buffer) {
    const std::int32_t n = buffer.size;
    checkFftSize(n);
    double* re = buffer.re.data();
    double* im = buffer.im.data();

    // For a power of two the truncated base-2 logarithm is exact.
    const int stages = std::bit_width(static_cast<std::uint32_t>(n)) - 1;

    // Twiddles for t = 0 .. N/2; only 0 .. N/2-1 are used. On the stack, as
    // NPS 2D calls this thousands of times per run.
    std::array<double, kFftMaxSize / 2 + 1> cosTable;
    std::array<double, kFftMaxSize / 2 + 1> sinTable;
    const double step = kFftCircle / n;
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

    // Bit reversal: each pair is exchanged once, when its larger index comes up.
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

}  // namespace kelo::dsp
