/*
 * Seeded pseudo-random sources. SplitMix64 scrambles a counter; Xoshiro256 is seeded from it and
 * yields 64-bit words and uniform doubles. NormalSource turns pairs of uniforms into Gaussian
 * values by Box-Muller and returns the second value of each pair on the next call. Equal seeds
 * give equal sequences.
 */
#include "phantom/random.h"

#include <cmath>
#include <numbers>

namespace kelo::phantom {

std::uint64_t SplitMix64::next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

namespace {

// k must lie in 1..63; the calls here use 7 and 45.
std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

Xoshiro256::Xoshiro256(std::uint64_t seed) {
    SplitMix64 sm(seed);
    // Four SplitMix64 outputs fill the state.
    for (auto& s : s_) s = sm.next();
}

std::uint64_t Xoshiro256::next() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

// The top 53 bits scaled by 2^-53 give values in [0, 1) in steps of 2^-53.
double Xoshiro256::uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

double NormalSource::next() {
    if (hasSpare_) {
        hasSpare_ = false;
        return spare_;
    }
    // u1 in (0, 1] keeps the logarithm finite.
    const double u1 = 1.0 - rng_.uniform();
    const double u2 = rng_.uniform();
    const double r = std::sqrt(-2.0 * std::log(u1));
    const double a = 2.0 * std::numbers::pi * u2;
    // The second value of the pair is kept, and the next call returns it without drawing.
    spare_ = r * std::sin(a);
    hasSpare_ = true;
    return r * std::cos(a);
}

}  // namespace kelo::phantom
