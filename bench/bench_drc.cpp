// The full-resolution DRC ("finalizing": the mask of radius 30 and the
// compression of every pixel) of a detector-sized image (4180 x 5052)
// against one pass widening the pixel words into a freshly allocated int32
// plane. Each iteration times both, so the ratio counter compares them
// under the same machine load. A second benchmark adds the assembly of the
// written file's bytes.
//
// With OpenCV (KELO_BENCH_OPENCV), BM_DrcVsOpenCvBlur times the same
// finalizing beside what a user would otherwise script: cv::blur of the
// same int32 plane with the same 61 x 61 box and a mirrored border, into a
// fresh output as a script gets it. "ratio" is KE-LO / OpenCV; KE-LO does
// the blur and the compression, OpenCV the blur alone.
#include "drc/drc.h"

#ifdef KELO_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// CPU time of the whole process (every thread), for the ratio of work done:
// on a busy machine it wanders much less than the wall clock.
inline double processCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

constexpr int kWidth = 4180;
constexpr int kHeight = 5052;

const kelo::ImageStore& store() {
    static const kelo::ImageStore s = [] {
        kelo::ImageStore st;
        st.matrixWidth = kWidth;
        st.matrixHeight = kHeight;
        st.fileStream.resize(static_cast<std::size_t>(kWidth) * kHeight * 2);
        // A smooth field with noise, bright and dark regions on both sides
        // of the levels.
        std::uint32_t r = 12345;
        std::size_t i = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x, i += 2) {
                r = r * 1664525u + 1013904223u;
                const auto v = static_cast<std::uint16_t>(500 + x + y / 2 + (r >> 22));
                st.fileStream[i] = static_cast<std::uint8_t>(v & 0xFF);
                st.fileStream[i + 1] = static_cast<std::uint8_t>(v >> 8);
            }
        return st;
    }();
    return s;
}

const kelo::AnalysisInputs kInputs{0, kWidth, kHeight, false, false};

const kelo::Plane& image() {
    static const kelo::Plane p = [] {
        kelo::AnalysisPlanes planes;
        kelo::dataDR(store(), kInputs, planes);
        return std::move(planes.analysisMatrix);
    }();
    return p;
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

const kelo::drc::Levels kLevels{4000, 2000, 7, 7};

template <typename Op>
void timedAgainstBaseline(benchmark::State& state, Op op) {
    const auto& s = store();
    image();
    using Clock = std::chrono::steady_clock;
    double baseline = 0, total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        {
            auto plane = widenCopy(s);
            benchmark::DoNotOptimize(plane.data());
        }
        const auto t1 = Clock::now();
        op();
        const auto t2 = Clock::now();
        baseline += std::chrono::duration<double>(t1 - t0).count();
        total += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["ratio_to_baseline"] = total / baseline;
}

void BM_WidenCopyBaseline(benchmark::State& state) {
    const auto& s = store();
    for (auto _ : state) {
        auto plane = widenCopy(s);
        benchmark::DoNotOptimize(plane.data());
    }
}
BENCHMARK(BM_WidenCopyBaseline)->Unit(benchmark::kMillisecond);

void BM_DrcFullResolution(benchmark::State& state) {
    timedAgainstBaseline(state, [] {
        const kelo::Plane result = kelo::drc::compressFull(image(), 30, kLevels, kelo::drc::wordRange(false));
        benchmark::DoNotOptimize(result.row(0).data());
    });
}
BENCHMARK(BM_DrcFullResolution)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DrcFullResolutionAndFileBytes(benchmark::State& state) {
    static const kelo::drc::SourceFile file = kelo::drc::sourceFile(store(), kInputs, "bench");
    timedAgainstBaseline(state, [] {
        const kelo::Plane result = kelo::drc::compressFull(image(), 30, kLevels, kelo::drc::wordRange(false));
        const auto bytes = kelo::drc::processedFile(file, result);
        benchmark::DoNotOptimize(bytes.data());
    });
}
BENCHMARK(BM_DrcFullResolutionAndFileBytes)->UseManualTime()->Unit(benchmark::kMillisecond);

#ifdef KELO_BENCH_OPENCV
void BM_DrcVsOpenCvBlur(benchmark::State& state) {
    const kelo::Plane& img = image();
    // The plane's rows lie one after another: a Mat over the same memory.
    const cv::Mat source(kHeight, kWidth, CV_32S, const_cast<std::int32_t*>(img.row(0).data()));
    using Clock = std::chrono::steady_clock;
    double peer = 0, ours = 0;
    double peerCpu = 0, ourCpu = 0;
    for (auto _ : state) {
        const double c0 = processCpuSeconds();
        const auto t0 = Clock::now();
        {
            cv::Mat blurred;
            cv::blur(source, blurred, cv::Size(61, 61), cv::Point(-1, -1), cv::BORDER_REFLECT_101);
            benchmark::DoNotOptimize(blurred.data);
        }
        const auto t1 = Clock::now();
        const double c1 = processCpuSeconds();
        {
            const kelo::Plane result = kelo::drc::compressFull(img, 30, kLevels, kelo::drc::wordRange(false));
            benchmark::DoNotOptimize(result.row(0).data());
        }
        const auto t2 = Clock::now();
        const double c2 = processCpuSeconds();
        peerCpu += c1 - c0;
        ourCpu += c2 - c1;
        peer += std::chrono::duration<double>(t1 - t0).count();
        ours += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["kelo_ms"] = 1000 * ours / n;
    state.counters["opencv_ms"] = 1000 * peer / n;
    state.counters["opencv_threads"] = cv::getNumThreads();
    state.counters["ratio_cpu"] = ourCpu / peerCpu;
    state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_DrcVsOpenCvBlur)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

}  // namespace

BENCHMARK_MAIN();
