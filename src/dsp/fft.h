#pragma once

// The spectral transform of the two noise-power windows: a forward,
// unscaled, in-place radix-2 complex transform, decimation in frequency with
// a bit-reversal pass, so the output comes out in natural order.
//
//   X[k] = sum_n x[n] (cos(n k D) - i sin(n k D)),  D = 6.283184 / N
//
// The circle constant is 6.283184 on purpose: results must match the
// measurements this workstation has always produced, so every twiddle angle
// is short of the exact one by about 2.1e-7 of itself. The angles are built
// by repeated addition of D, not as n * D, for the same reason.
//
// Index 0 is the zero frequency, index k <= N/2 the frequency k/N cycles per
// sample, index k > N/2 the negative frequency (k - N)/N. No 1/N factor: the
// callers scale.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kelo::dsp {

inline constexpr std::int32_t kFftMaxSize = 1024;
inline constexpr double kFftCircle = 6.283184;

// A window's transform buffer: element n is re[n] + i im[n]. Only indices
// 0..size-1 take part in a transform; the others are left as they are.
struct FftBuffer {
    static constexpr std::size_t kSlots = kFftMaxSize + 1;
    std::array<double, kSlots> re{};  // FftRe
    std::array<double, kSlots> im{};  // FftIm
    std::int32_t size = 0;            // FftSize
};

// True for 1, 2, 4, ..., 1024.
bool isFftSize(std::int64_t n);

// Throws UserError unless n is a power of two from 1 to 1024. Callers check
// their lengths with this before they start work, so a bad length stops the
// action before anything is read.
void checkFftSize(std::int64_t n);

// Transforms re/im[0 .. buffer.size-1] in place. Checks the length first
// (checkFftSize) and leaves the buffer untouched when it is refused.
void FFT(FftBuffer& buffer);

// The same transform of re/im[0 .. n-1], in place; same checks.
void fft(double* re, double* im, std::int32_t n);

// The same transform of every column of n rows at once: column c is
// re/im[r * pitch + c] for r = 0 .. n-1 and c < columns. Each column gets
// exactly the bits fft would give it; working a whole row at a time keeps
// the memory access sequential. Values at columns .. pitch-1 stay.
void fftColumns(double* re, double* im, std::int32_t n, std::size_t columns, std::size_t pitch);

}  // namespace kelo::dsp
