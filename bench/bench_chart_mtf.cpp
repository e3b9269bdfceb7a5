// The bar-chart method from the loaded file to the MTF list (the launch's
// Datamemory, peak detection, automatic corners, angle, synthesis, groups
// and the list text) on a detector-sized image of 8360 x 10104 pixels,
// against one pass widening the pixel words into a freshly allocated int32
// plane. Each iteration times both, so the ratio counter compares them under
// the same machine load.
//
// The image: a bar-chart phantom at 0.025 mm (3051 x 7478 pixels;
// the phantom makes at most 8000 per side) in the middle of an open field
// of its own open-field value.
#include "chart_mtf/chart_mtf.h"
#include "phantom/chart.h"
#include "viewer/analysis/analysis_planes.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 8360;
constexpr int kHeight = 10104;
constexpr double kPitchMm = 0.025;

const kelo::ImageStore& store() {
    static const kelo::ImageStore s = [] {
        kelo::phantom::ChartParams p;
        p.pitchMm = kPitchMm;
        p.angleDeg = 3;
        const kelo::phantom::PhantomImage chart = kelo::phantom::makeChart(p);
        const int x0 = (kWidth - chart.width) / 2, y0 = (kHeight - chart.height) / 2;
        const auto open = static_cast<std::uint16_t>(kelo::phantom::kDefaultLinearOpenValue);
        kelo::ImageStore st;
        st.matrixWidth = kWidth;
        st.matrixHeight = kHeight;
        st.fileStream.resize(static_cast<std::size_t>(kWidth) * kHeight * 2);
        std::size_t i = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x, i += 2) {
                const bool inside = x >= x0 && y >= y0 && x < x0 + chart.width && y < y0 + chart.height;
                const std::uint16_t v = inside ? chart.at(x - x0, y - y0) : open;
                st.fileStream[i] = static_cast<std::uint8_t>(v & 0xFF);
                st.fileStream[i + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        return st;
    }();
    return s;
}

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

std::string chartMtfList(const kelo::ImageStore& s) {
    kelo::AnalysisPlanes planes;
    kelo::datamemory(s, kelo::AnalysisInputs{0, kWidth, kHeight, false, false}, planes);
    kelo::chart_mtf::ChartMeasurement state;
    state.pixelPitchUm = kPitchMm * 1000;
    kelo::chart_mtf::peekdetect(planes, state);
    kelo::chart_mtf::automaticCorners(planes, state);
    kelo::chart_mtf::measureAngle(planes, state);
    kelo::chart_mtf::synthesise(planes, state, "bench.raw");
    return kelo::chart_mtf::mtfList(state, "bench.raw");
}

void BM_WidenCopyBaseline(benchmark::State& state) {
    const auto& s = store();
    for (auto _ : state) {
        auto plane = widenCopy(s);
        benchmark::DoNotOptimize(plane.data());
    }
}
BENCHMARK(BM_WidenCopyBaseline)->Unit(benchmark::kMillisecond);

void BM_ChartMtfFromFileToList(benchmark::State& state) {
    const auto& s = store();
    using Clock = std::chrono::steady_clock;
    double baseline = 0, total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        {
            auto plane = widenCopy(s);
            benchmark::DoNotOptimize(plane.data());
        }
        const auto t1 = Clock::now();
        const std::string list = chartMtfList(s);
        benchmark::DoNotOptimize(list.data());
        const auto t2 = Clock::now();
        baseline += std::chrono::duration<double>(t1 - t0).count();
        total += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["ratio_to_baseline"] = total / baseline;
}
BENCHMARK(BM_ChartMtfFromFileToList)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
