// Datamemory on a detector-sized image (4180 x 5052) against the least any
// decode can cost: one pass widening the pixel words into a freshly
// allocated int32 plane. Each iteration times both, so the ratio counter
// compares them under the same machine load.
#include "viewer/analysis/analysis_planes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 4180;
constexpr int kHeight = 5052;

const kelo::ImageStore& store() {
    // The lambda runs once, on the first call, and the image it builds is shared by both
    // benchmarks, so making it never counts in any timing.
    static const kelo::ImageStore s = [] {
        kelo::ImageStore st;
        st.matrixWidth = kWidth;
        st.matrixHeight = kHeight;
        st.headerSize = 0;
        st.fileStream.resize(static_cast<std::size_t>(kWidth) * kHeight * 2);
        // A linear congruential generator with a fixed seed gives the same image on every run; the
        // shift keeps the top 12 bits of r, 0..4095.
        std::uint32_t r = 12345;
        for (std::size_t i = 0; i < st.fileStream.size(); i += 2) {
            r = r * 1664525u + 1013904223u;
            const std::uint16_t v = static_cast<std::uint16_t>(1000 + (r >> 20));  // 1000..5095
            // Low byte first, so the memcpy in widenCopy reads back the same value on a
            // little-endian host.
            st.fileStream[i] = static_cast<std::uint8_t>(v & 0xFF);
            st.fileStream[i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        return st;
    }();
    return s;
}

// The plane is sized from kWidth and kHeight, not from the store, and is allocated inside the
// call, so every baseline pass pays for the allocation as well as the widening.
std::vector<std::int32_t> widenCopy(const kelo::ImageStore& s) {
    std::vector<std::int32_t> plane(static_cast<std::size_t>(kWidth) * kHeight);
    const std::uint8_t* src = s.fileStream.data();
    for (std::size_t i = 0; i < plane.size(); ++i, src += 2) {
        std::uint16_t w;
        std::memcpy(&w, src, 2);
        plane[i] = w;
    }
    return plane;
}

const kelo::AnalysisInputs kInputs{0, kWidth, kHeight, false, false};

void BM_WidenCopyBaseline(benchmark::State& state) {
    const auto& s = store();
    for (auto _ : state) {
        auto plane = widenCopy(s);
        benchmark::DoNotOptimize(plane.data());
    }
}
BENCHMARK(BM_WidenCopyBaseline)->Unit(benchmark::kMillisecond);

void BM_Datamemory(benchmark::State& state) {
    const auto& s = store();
    using Clock = std::chrono::steady_clock;
    double baseline = 0, op = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        {
            auto plane = widenCopy(s);
            benchmark::DoNotOptimize(plane.data());
        }
        const auto t1 = Clock::now();
        {
            kelo::AnalysisPlanes planes;
            kelo::datamemory(s, kInputs, planes);
            // Touching the result keeps the call from being dropped as unused.
            benchmark::DoNotOptimize(planes.reducedEdge.row(0).data());
        }
        const auto t2 = Clock::now();
        baseline += std::chrono::duration<double>(t1 - t0).count();
        op += std::chrono::duration<double>(t2 - t1).count();
        // With UseManualTime only datamemory's time is reported; the baseline goes into the ratio
        // alone.
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    // If the baseline sums to 0.02 s and datamemory to 0.3 s over the same iterations, the ratio
    // is 15.
    state.counters["ratio_to_baseline"] = op / baseline;
}
BENCHMARK(BM_Datamemory)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
