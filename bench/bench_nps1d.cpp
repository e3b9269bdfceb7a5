// The NPS 1D "Cal" with its defaults (the parameters of "Recommend parameter
// Load" on a 1024 x 1024 flat field: 625 segments of 512) against the
// baseline of the same 625 transforms of 512 points alone, without reading,
// averaging, trend removal or scaling. BM_Nps1dVsFft interleaves the two per
// iteration, so that a busy machine slows both alike, and reports
// nps1d / fft as "ratio"; also with "X trend" of order 3, the costliest
// default option.
#include "dsp/fft.h"
#include "nps1d/nps1d.h"
#include "phantom/flat.h"
#include "phantom/raw_writer.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace kelo;

const ImageStore& flatField() {
    static const ImageStore store = [] {
        phantom::FlatParams fp;
        fp.width = fp.height = 1024;
        fp.sigma = 10;
        fp.mean = 1000;
        ImageStore s;
        s.fileStream = phantom::encodeRaw16(phantom::makeFlat(fp));
        s.matrixWidth = s.matrixHeight = 1024;
        return s;
    }();
    return store;
}

nps1d::Nps1dParams defaults(bool lineTrend) {
    const nps1d::ParameterSet r = nps1d::recommendedParameters(1024, 1024);
    nps1d::Nps1dParams p;
    p.roiSizeX = r.roiX;
    p.roiSizeY = r.roiY;
    p.segmentSizeX = r.segmentX;
    p.segmentSizeY = r.segmentY;
    p.shiftX = r.shiftX;
    p.shiftY = r.shiftY;
    p.lineTrend = lineTrend;
    return p;
}

double runNps1d(bool lineTrend) {
    nps1d::PixelSource src;
    src.store = &flatField();
    const auto r = nps1d::calculateNps1d(defaults(lineTrend), src, 0.1);
    return r.nps[1];
}

// The 625 transforms of 512 points the calculation makes, on rows of the
// same image.
double runFfts() {
    const ImageStore& s = flatField();
    dsp::FftBuffer b;
    double sum = 0;
    for (int seg = 0; seg < 625; ++seg) {
        b.size = 512;
        const std::size_t row = static_cast<std::size_t>(seg % 1024) * 2048;
        for (int t = 0; t < 512; ++t) {
            b.re[t] = s.fileStream[row + 2 * t] | (s.fileStream[row + 2 * t + 1] << 8);
            b.im[t] = 0;
        }
        dsp::FFT(b);
        sum += b.re[1];
    }
    return sum;
}

void BM_FftOnly(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(runFfts());
}
BENCHMARK(BM_FftOnly)->Unit(benchmark::kMillisecond);

void BM_Nps1dDefault(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(runNps1d(false));
}
BENCHMARK(BM_Nps1dDefault)->Unit(benchmark::kMillisecond);

void BM_Nps1dVsFft(benchmark::State& state) {
    const bool lineTrend = state.range(0) != 0;
    double fftSeconds = 0, npsSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(runFfts());
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(runNps1d(lineTrend));
        const auto t2 = std::chrono::steady_clock::now();
        const double f = std::chrono::duration<double>(t1 - t0).count();
        const double n = std::chrono::duration<double>(t2 - t1).count();
        fftSeconds += f;
        npsSeconds += n;
        state.SetIterationTime(n);
    }
    state.counters["ratio"] = npsSeconds / fftSeconds;
}
BENCHMARK(BM_Nps1dVsFft)->Arg(0)->Arg(1)->ArgName("xtrend")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
