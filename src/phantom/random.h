#pragma once

#include <cstdint>

namespace kelo::phantom {

// Pseudo-random numbers of our own, so that a phantom made with a given seed
// has the same bytes on every platform and library version (the standard
// library's distributions are not specified bit for bit).

// SplitMix64: expands a 64-bit seed into well-mixed words; also used to hash.
class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next();

private:
    std::uint64_t state_;
};

// xoshiro256**, seeded from SplitMix64 (the authors' recommendation).
class Xoshiro256 {
public:
    explicit Xoshiro256(std::uint64_t seed);
    std::uint64_t next();
    // Uniform in [0, 1) with 53 random bits.
    double uniform();

private:
    std::uint64_t s_[4];
};

// Standard normal deviates by the Box-Muller transform; the second value of
// each pair is kept for the next call.
class NormalSource {
public:
    explicit NormalSource(std::uint64_t seed) : rng_(seed) {}
    double next();

private:
    Xoshiro256 rng_;
    double spare_ = 0;
    bool hasSpare_ = false;
};

}  // namespace kelo::phantom
