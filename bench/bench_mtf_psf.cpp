// One up-sampled slit MTF calculation of a 256-pixel-wide ROI (16 lines of
// a noisy slit phantom; the profile becomes 2040 points and the direct
// transform runs over all of them) against the transforms alone, in the
// same run: the 2040-point direct transform and the 2048-point
// extended-precision FFT of the up-sampling. BM_CalculationVsTransforms
// interleaves the three per iteration, so that a busy machine slows them
// alike, and reports calculation / direct transform as "ratio_dft" and
// calculation / FFT as "ratio_fft". BM_DirectTransformPerTerm is the sum
// evaluated term by term (2 * 2040 * 2040 sines and cosines), the speed the
// table replaces.
#include "mtf_psf/lsf_mtf.h"
#include "mtf_psf/pixel_grid.h"
#include "mtf_psf/up_sampling.h"
#include "phantom/raw_writer.h"
#include "phantom/slit.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

using namespace kelo;
using namespace kelo::mtf_psf;

const PixelGrid& slitGrid() {
    static const PixelGrid grid = [] {
        phantom::SlitParams p;
        p.width = 256;
        p.height = 16;
        p.sigmaMm = 0.15;
        p.noise = 5;
        ImageStore s;
        s.fileStream = phantom::encodeRaw16(phantom::makeSlit(p));
        s.matrixWidth = 256;
        s.matrixHeight = 16;
        return readPixelGrid(s, 0, 0, 256, 16, {});
    }();
    return grid;
}

MtfPsfState startState() {
    MtfPsfState s;
    const GridStatistics st = gridStatistics(slitGrid(), 1, 256, 1, 16);
    s.maxSignalX = st.maxCol;
    s.maxSignalY = st.maxRow;
    return s;
}

double runCalculation() {
    MtfPsfState s = startState();
    CalcInputs in;
    in.lines = 1;
    in.pixelSize = 0.1;
    in.upSampling = true;
    calculateMtf(slitGrid(), s, in, Direction::X);
    return s.mtf[1];
}

// The 2040 samples the calculation transforms.
const std::vector<double>& upSampledLsf() {
    static const std::vector<double> lsf = [] {
        MtfPsfState s = startState();
        CalcInputs in;
        in.pixelSize = 0.1;
        in.upSampling = true;
        calculateMtf(slitGrid(), s, in, Direction::X);
        return s.dftInput;
    }();
    return lsf;
}

double runDirectTransform() {
    const std::vector<double>& x = upSampledLsf();
    return DirectTransform(x, static_cast<std::int32_t>(x.size())).mag[1];
}

double runFft() {
    const std::vector<double>& x = upSampledLsf();
    std::vector<long double> re(2048, 0.0L), im(2048, 0.0L);
    for (std::size_t i = 0; i < x.size(); ++i) re[i] = x[i];
    fftExtended(re, im, false);
    return static_cast<double>(re[1]);
}

void BM_UpSampledCalculation(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(runCalculation());
}
BENCHMARK(BM_UpSampledCalculation)->Unit(benchmark::kMillisecond);

void BM_DirectTransform2040(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(runDirectTransform());
}
BENCHMARK(BM_DirectTransform2040)->Unit(benchmark::kMillisecond);

void BM_FftExtended2048(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(runFft());
}
BENCHMARK(BM_FftExtended2048)->Unit(benchmark::kMillisecond);

void BM_DirectTransformPerTerm2040(benchmark::State& state) {
    const std::vector<double>& x = upSampledLsf();
    for (auto _ : state)
        benchmark::DoNotOptimize(directTransformPerTerm(x, static_cast<std::int32_t>(x.size())).mag[1]);
}
BENCHMARK(BM_DirectTransformPerTerm2040)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_CalculationVsTransforms(benchmark::State& state) {
    double calcSeconds = 0, dftSeconds = 0, fftSeconds = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(runDirectTransform());
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(runFft());
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(runCalculation());
        const auto t3 = std::chrono::steady_clock::now();
        dftSeconds += std::chrono::duration<double>(t1 - t0).count();
        fftSeconds += std::chrono::duration<double>(t2 - t1).count();
        const double c = std::chrono::duration<double>(t3 - t2).count();
        calcSeconds += c;
        state.SetIterationTime(c);
    }
    state.counters["ratio_dft"] = calcSeconds / dftSeconds;
    state.counters["ratio_fft"] = calcSeconds / fftSeconds;
}
BENCHMARK(BM_CalculationVsTransforms)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
