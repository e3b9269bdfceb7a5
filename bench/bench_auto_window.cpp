// The auto window ("Auto W/L") against one plain pass summing the pixel
// words of the same image, in the same run. Two sizes, one per method: a
// 4180 x 5052 detector image (larger than 512 x 512: the image extremes)
// and a 512 x 512 crop (the exposed field's histogram: row and column sums,
// the field, its histogram and mode). BM_AutoWindowVsBaseline interleaves
// the two per iteration, so that a busy machine slows both alike, and
// reports auto window / baseline as "ratio".
#include "viewer/image_store.h"
#include "viewer/window_level.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

// A smooth exposed field with noise in 12 bits, with a dark collimated
// border so that the histogram method has a field to find.
kelo::ImageStore makeStore(int w, int h) {
    kelo::ImageStore s;
    s.matrixWidth = w;
    s.matrixHeight = h;
    s.headerSize = 0;
    s.fileStream.resize(static_cast<std::size_t>(w) * h * 2);
    std::uint32_t r = 12345;
    std::size_t i = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x, i += 2) {
            r = r * 1664525u + 1013904223u;
            const bool field = x > w / 10 && x < w - w / 10 && y > h / 10 && y < h - h / 10;
            const double dx = (x - w / 2.0) / w;
            const double dy = (y - h / 2.0) / h;
            const double v = (field ? 2500 - 3000 * (dx * dx + dy * dy) : 200) + static_cast<double>(r >> 26);
            const auto word = static_cast<std::uint16_t>(std::clamp(v, 0.0, 4095.0));
            s.fileStream[i] = static_cast<std::uint8_t>(word & 0xFF);
            s.fileStream[i + 1] = static_cast<std::uint8_t>(word >> 8);
        }
    return s;
}

kelo::ImageStore& store(bool small) {
    static kelo::ImageStore large = makeStore(4180, 5052);
    static kelo::ImageStore crop = makeStore(512, 512);
    return small ? crop : large;
}

std::int64_t plainPass(const kelo::ImageStore& s) {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i + 1 < s.fileStream.size(); i += 2) {
        std::uint16_t w;
        std::memcpy(&w, &s.fileStream[i], 2);
        sum += w;
    }
    return sum;
}

std::int64_t autoWindow(kelo::ImageStore& s, bool expectHistogram) {
    const kelo::AutoWindowResult r = kelo::autoWindow(s, kelo::AutoWindowInputs{});
    if (r.histogram != expectHistogram) throw std::runtime_error("the benchmark image took the other method");
    return r.width + r.level;
}

void BM_AutoWindowVsBaseline(benchmark::State& state) {
    const bool small = state.range(0) == 512;
    kelo::ImageStore& s = store(small);
    using Clock = std::chrono::steady_clock;
    double baseSeconds = 0, opSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(plainPass(s));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(autoWindow(s, small));
        const auto t2 = Clock::now();
        baseSeconds += std::chrono::duration<double>(t1 - t0).count();
        const double a = std::chrono::duration<double>(t2 - t1).count();
        opSeconds += a;
        state.SetIterationTime(a);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["baseline_ms"] = 1000 * baseSeconds / n;
    state.counters["ratio"] = opSeconds / baseSeconds;
    state.SetLabel(small ? "histogram method" : "image extremes");
}
BENCHMARK(BM_AutoWindowVsBaseline)
    ->Arg(4180)
    ->Arg(512)
    ->ArgName("width")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
