// Decoding every pixel through the bounded accessor against a plain pass over
// the pixel words: the accessor's check must cost little. BM_DecodedVsPlain
// interleaves the two per iteration and reports decoded / plain as "ratio".
#include "viewer/image_store.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>

namespace {

kelo::ImageStore makeStore(int w, int h) {
    kelo::ImageStore s;
    s.matrixWidth = w;
    s.matrixHeight = h;
    s.headerSize = 0;
    s.fileStream.resize(static_cast<std::size_t>(w) * h * 2);
    // Each byte is the low 8 bits of i * 31, so byte 9 is 279 mod 256 = 23; both sums read the
    // same deterministic bytes.
    for (std::size_t i = 0; i < s.fileStream.size(); ++i) s.fileStream[i] = static_cast<std::uint8_t>(i * 31);
    return s;
}

std::int64_t plainWordSum(const kelo::ImageStore& s) {
    std::int64_t sum = 0;
    // The i + 1 bound skips a trailing odd byte; for 2048 x 2048 the size is even, so every word
    // is read.
    for (std::size_t i = 0; i + 1 < s.fileStream.size(); i += 2) {
        std::uint16_t w;
        std::memcpy(&w, &s.fileStream[i], 2);
        sum += w;
    }
    return sum;
}

std::int64_t decodedPixelSum(const kelo::ImageStore& s) {
    const kelo::PixelDecoding d{false, false};
    std::int64_t sum = 0;
    for (int y = 0; y < s.matrixHeight; ++y)
        for (int x = 0; x < s.matrixWidth; ++x) sum += s.pixel(x, y, d).value_or(0);
    return sum;
}

void BM_PlainWordSum(benchmark::State& state) {
    // Each benchmark builds its own 8 MB store before the loop, outside the timing.
    const auto s = makeStore(2048, 2048);
    for (auto _ : state) benchmark::DoNotOptimize(plainWordSum(s));
}
BENCHMARK(BM_PlainWordSum);

void BM_DecodedPixelSum(benchmark::State& state) {
    const auto s = makeStore(2048, 2048);
    for (auto _ : state) benchmark::DoNotOptimize(decodedPixelSum(s));
}
BENCHMARK(BM_DecodedPixelSum);

void BM_DecodedVsPlain(benchmark::State& state) {
    const auto s = makeStore(2048, 2048);
    double plainSeconds = 0, decodedSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // The plain pass runs first in each iteration, so both passes see the same machine load.
        benchmark::DoNotOptimize(plainWordSum(s));
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(decodedPixelSum(s));
        const auto t2 = std::chrono::steady_clock::now();
        plainSeconds += std::chrono::duration<double>(t1 - t0).count();
        const double d = std::chrono::duration<double>(t2 - t1).count();
        decodedSeconds += d;
        // Only the decoded pass is reported as the iteration time.
        state.SetIterationTime(d);
    }
    // For 0.5 s decoded against 0.4 s plain the ratio is 1.25.
    state.counters["ratio"] = decodedSeconds / plainSeconds;
}
BENCHMARK(BM_DecodedVsPlain)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
