// Decoding every pixel through the bounded accessor against a plain pass over
// the pixel words: the accessor's check must cost little.
#include "viewer/image_store.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

namespace {

kelo::ImageStore makeStore(int w, int h) {
    kelo::ImageStore s;
    s.matrixWidth = w;
    s.matrixHeight = h;
    s.headerSize = 0;
    s.fileStream.resize(static_cast<std::size_t>(w) * h * 2);
    for (std::size_t i = 0; i < s.fileStream.size(); ++i) s.fileStream[i] = static_cast<std::uint8_t>(i * 31);
    return s;
}

void BM_PlainWordSum(benchmark::State& state) {
    const auto s = makeStore(2048, 2048);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::size_t i = 0; i + 1 < s.fileStream.size(); i += 2) {
            std::uint16_t w;
            std::memcpy(&w, &s.fileStream[i], 2);
            sum += w;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainWordSum);

void BM_DecodedPixelSum(benchmark::State& state) {
    const auto s = makeStore(2048, 2048);
    const kelo::PixelDecoding d{false, false};
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int y = 0; y < s.matrixHeight; ++y)
            for (int x = 0; x < s.matrixWidth; ++x) sum += s.pixel(x, y, d).value_or(0);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_DecodedPixelSum);

}  // namespace

BENCHMARK_MAIN();
