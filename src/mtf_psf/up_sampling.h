#pragma once

// Fourier up-sampling of the LSF to 2048 points: the spectrum of the M
// samples is zero-padded to 2048 bins and transformed back, in extended
// precision, and only the points within the span of the input samples are
// kept.

#include <cstdint>
#include <span>
#include <vector>

namespace kelo::mtf_psf {

// Length the profile is interpolated to.
inline constexpr std::int32_t kUpSampledLength = 2048;

struct UpSampled {
    // Lsf[0..count]: count + 1 values, the point at index `count` included
    // (it lies one interpolated step past the last input sample).
    std::vector<double> lsf;
    std::int32_t count = 0;  // 2048 - 2048 div M (UpCount, SampleCount)
    double pitch = 0.0;      // (M / 2048) * pixel size in mm (UpPitch)
};

// `lsf` holds the M samples; M must be a power of two from 2 to 2048 (the
// transform and the padding assume both), otherwise UserError says so.
// `pixelSize` is the pitch of the input samples in mm (the PixelSize box).
UpSampled UpSampleLsf(std::span<const double> lsf, double pixelSize);

// The extended-precision radix-2 transform of the up-sampling, in place on
// re + i im (length a power of two, at least 1): forward gives
// X[k] = sum x[n] e^(-2 pi i nk/len), inverse the same with +, neither
// scaled. The twiddle tables are built for each call.
void fftExtended(std::vector<long double>& re, std::vector<long double>& im, bool inverse);

}  // namespace kelo::mtf_psf
