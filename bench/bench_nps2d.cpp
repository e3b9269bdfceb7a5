// The NPS 2D "Cal" on a 768 region (25 segments of 256 x 256; normal matrix,
// inverse, surface fit and detrend, transforms, bands, bins, scaling,
// averaging, the report text) against the baseline of the 25 segments'
// 2-D transforms alone (256 row and 256 column transforms each, with the
// copies between the passes). BM_Nps2dVsFft interleaves the two per
// iteration, so that a busy machine slows both alike, and reports
// nps2d / fft as "ratio", for polynomial order 6 (the costliest) and 2 (the
// default).
#include "dsp/fft.h"
#include "nps2d/nps2d.h"
#include "phantom/flat.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace kelo;

const Plane& region() {
    static const Plane r = [] {
        phantom::FlatParams fp;
        fp.width = fp.height = 768;
        fp.sigma = 10;
        fp.mean = 1000;
        fp.trend = true;
        const phantom::PhantomImage img = phantom::makeFlat(fp);
        Plane p(768, 768);
        for (int y = 0; y < 768; ++y)
            for (int x = 0; x < 768; ++x) p.at(x, y) = img.at(x, y);
        return p;
    }();
    return r;
}

double runNps2d(int order) {
    nps2d::Nps2dParams p;
    p.order = order;
    p.pitch = 0.1;
    nps2d::Nps2dState st;
    nps2d::calculateNps2d(region(), p, st);
    const std::string report = nps2d::reportText(st, {"flat", false, 500, 500});
    return st.npsTable[5].npsH + static_cast<double>(report.size());
}

// The 25 segments' 2-D transforms, on the raw segments.
double runFfts() {
    static nps2d::Segment seg;
    static std::vector<double> power;
    static dsp::FftBuffer fft;
    const Plane& r = region();
    double sum = 0;
    for (int sy = 0; sy < 5; ++sy)
        for (int sx = 0; sx < 5; ++sx) {
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x) seg.at(x, y) = r.at(sx * 128 + x, sy * 128 + y);
            nps2d::segmentPowerSpectrum(seg, fft, power);
            sum += power[1];
        }
    return sum;
}

void BM_FftOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(runFfts());
}
BENCHMARK(BM_FftOnly)->Unit(benchmark::kMillisecond);

void BM_Nps2d(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(runNps2d(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_Nps2d)->Arg(2)->Arg(6)->ArgName("order")->Unit(benchmark::kMillisecond);

void BM_Nps2dVsFft(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    double fftSeconds = 0, npsSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(runFfts());
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(runNps2d(order));
        const auto t2 = std::chrono::steady_clock::now();
        const double f = std::chrono::duration<double>(t1 - t0).count();
        const double n = std::chrono::duration<double>(t2 - t1).count();
        fftSeconds += f;
        npsSeconds += n;
        state.SetIterationTime(n);
    }
    state.counters["fft_ms"] = 1000 * fftSeconds / static_cast<double>(state.iterations());
    state.counters["ratio"] = npsSeconds / fftSeconds;
}
BENCHMARK(BM_Nps2dVsFft)->Arg(6)->Arg(2)->ArgName("order")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
