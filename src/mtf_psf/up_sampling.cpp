#include "mtf_psf/up_sampling.h"

#include "util/error.h"

#include <cmath>
#include <cstddef>
#include <numbers>
#include <string>

namespace kelo::mtf_psf {

namespace {

bool isPowerOfTwo(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

int log2Exact(std::size_t n) {
    int b = 0;
    while ((std::size_t{1} << b) < n) ++b;
    return b;
}

std::size_t bitReverse(std::size_t n, int bits) {
    std::size_t r = 0;
    for (int i = 0; i < bits; ++i) {
        r = (r << 1) | (n & 1u);
        n >>= 1;
    }
    return r;
}

}  // namespace

void fftExtended(std::vector<long double>& re, std::vector<long double>& im, bool inverse) {
    const std::size_t len = re.size();
    if (!isPowerOfTwo(len) || im.size() != len) throw UserError("The transform length must be a power of two.");
    if (len == 1) return;
    const int bits = log2Exact(len);
    const std::size_t half = len / 2;

    const long double twoPi = 2 * std::numbers::pi_v<long double>;
    std::vector<long double> c(half), s(half);
    for (std::size_t t = 0; t < half; ++t) {
        const long double angle = twoPi * static_cast<long double>(t) / static_cast<long double>(len);
        c[t] = std::cos(angle);
        s[t] = inverse ? std::sin(angle) : -std::sin(angle);
    }
    std::vector<std::size_t> rev(len);
    for (std::size_t i = 0; i < len; ++i) rev[i] = bitReverse(i, bits);

    // Radix-2 passes on data in natural order; pass p pairs n with n + J
    // (J = len / 2^p) and turns the upper one by the twiddle of the
    // bit-reversed index. The output lands in bit-reversed order.
    std::size_t k = 1;
    std::size_t j = len;
    for (int pass = 0; pass < bits; ++pass) {
        k *= 2;
        j /= 2;
        std::size_t n = 0;
        while (n < len - 1) {
            for (std::size_t rep = 0; rep < j; ++rep, ++n) {
                const std::size_t t = (rev[n] % k) * j;
                const std::size_t q = n + j;
                const long double tr = re[q] * c[t] - im[q] * s[t];
                const long double ti = re[q] * s[t] + im[q] * c[t];
                re[q] = re[n] - tr;
                im[q] = im[n] - ti;
                re[n] += tr;
                im[n] += ti;
            }
            n += j;
        }
    }

    std::vector<long double> outRe(len), outIm(len);
    for (std::size_t i = 0; i < len; ++i) {
        outRe[rev[i]] = re[i];
        outIm[rev[i]] = im[i];
    }
    re.swap(outRe);
    im.swap(outIm);
}

UpSampled UpSampleLsf(std::span<const double> lsf, double pixelSize) {
    const std::size_t m = lsf.size();
    if (m < 2 || m > static_cast<std::size_t>(kUpSampledLength) || !isPowerOfTwo(m))
        throw UserError("UP Sampling needs a profile of 2 to 2048 samples whose number is a power of two; this one has " +
                        std::to_string(m) + ".");
    const std::size_t full = kUpSampledLength;

    std::vector<long double> a(lsf.begin(), lsf.end());
    std::vector<long double> b(m, 0.0L);
    fftExtended(a, b, /*inverse=*/false);

    // Zero padding: the low half of the spectrum stays at the start, the
    // high half moves to the end. The Nyquist bin M/2 goes to the end only.
    std::vector<long double> padRe(full, 0.0L), padIm(full, 0.0L);
    for (std::size_t k = 0; k < m / 2; ++k) {
        padRe[k] = a[k];
        padIm[k] = b[k];
    }
    for (std::size_t j = 1; j <= m / 2; ++j) {
        padRe[full - j] = a[m - j];
        padIm[full - j] = b[m - j];
    }
    fftExtended(padRe, padIm, /*inverse=*/true);

    UpSampled out;
    out.count = static_cast<std::int32_t>(full - full / m);
    out.lsf.resize(static_cast<std::size_t>(out.count) + 1);
    // (2048 / M) / 2048: the interpolation gain over the inverse transform's
    // length, that is 1 / M.
    const long double scale = (static_cast<long double>(full) / m) / static_cast<long double>(full);
    for (std::size_t i = 0; i < out.lsf.size(); ++i) out.lsf[i] = static_cast<double>(padRe[i] * scale);
    out.pitch = static_cast<double>(static_cast<long double>(m) / full * pixelSize);
    return out;
}

}  // namespace kelo::mtf_psf
