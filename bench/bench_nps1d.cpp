// The NPS 1D "Cal" with its defaults (the parameters of "Recommend parameter
// Load" on a 1024 x 1024 flat field: 625 segments of 512) against the
// baseline of the same 625 transforms of 512 points alone, without reading,
// averaging, trend removal or scaling. BM_Nps1dVsFft interleaves the two per
// iteration, so that a busy machine slows both alike, and reports
// nps1d / fft as "ratio"; also with "X trend" of order 3, the costliest
// default option.
//
// With FFTW (KELO_BENCH_FFTW), BM_Nps1dVsFftw times the default calculation
// beside the same work as a user would script it with FFTW: the region's
// words into doubles, each strip of 32 lines averaged into a profile, its
// mean taken off, each of the 625 segments of 512 through FFTW's
// real-to-complex transform (plan made once, FFTW_MEASURE) and its squared
// magnitudes summed, scaled, into the spectrum. "ratio" is KE-LO / FFTW.
#include "dsp/fft.h"
#include "nps1d/nps1d.h"
#include "phantom/flat.h"
#include "phantom/raw_writer.h"

#ifdef KELO_BENCH_FFTW
#include <fftw3.h>

#include <algorithm>
#include <vector>
#endif

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>

namespace {

// CPU time of the whole process (every thread), for the ratio of work done:
// on a busy machine it wanders much less than the wall clock.
inline double processCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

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

#ifdef KELO_BENCH_FFTW
double runFftwPeer() {
    const nps1d::Nps1dParams p = defaults(false);
    const nps1d::StripGeometry g = nps1d::stripGeometry(p);
    static double* in = fftw_alloc_real(512);
    static fftw_complex* out = fftw_alloc_complex(257);
    static fftw_plan plan = fftw_plan_dft_r2c_1d(512, in, out, FFTW_MEASURE);
    const ImageStore& s = flatField();
    const std::size_t w = 1024;
    std::vector<double> region(w * w);
    for (std::size_t i = 0; i < region.size(); ++i)
        region[i] = static_cast<double>(s.fileStream[2 * i] | (s.fileStream[2 * i + 1] << 8));
    const std::size_t along = static_cast<std::size_t>(g.along), lines = static_cast<std::size_t>(g.lines);
    std::vector<double> profile(along), acc(257, 0.0);
    const double scale = 0.1 * (static_cast<double>(lines) * 0.1) / 512.0;
    int n = 0;
    for (std::size_t b = 0; b + lines <= static_cast<std::size_t>(g.extent) && n < p.maxSegments;
         b += static_cast<std::size_t>(g.stripShift)) {
        std::fill(profile.begin(), profile.end(), 0.0);
        for (std::size_t j = 0; j < lines; ++j) {
            const double* row = &region[(b + j) * w];
            for (std::size_t i = 0; i < along; ++i) profile[i] += row[i];
        }
        double mean = 0;
        for (const double v : profile) mean += v;
        mean /= static_cast<double>(along);
        for (double& v : profile) v = (v - mean) / static_cast<double>(lines);
        for (std::size_t o = 0; o + 512 <= along && n < p.maxSegments; o += static_cast<std::size_t>(g.segmentShift)) {
            std::copy(profile.begin() + static_cast<std::ptrdiff_t>(o),
                      profile.begin() + static_cast<std::ptrdiff_t>(o + 512), in);
            fftw_execute(plan);
            for (std::size_t k = 0; k < 257; ++k) acc[k] += (out[k][0] * out[k][0] + out[k][1] * out[k][1]) * scale;
            ++n;
        }
    }
    return acc[1] / n;
}

void BM_FftwPeer(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(runFftwPeer());
}
BENCHMARK(BM_FftwPeer)->Unit(benchmark::kMillisecond);

void BM_Nps1dVsFftw(benchmark::State& state) {
    runFftwPeer();  // the plan, before the clock runs
    double peerSeconds = 0, npsSeconds = 0;
    double peerCpu = 0, ourCpu = 0;
    for (auto _ : state) {
        const double c0 = processCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(runFftwPeer());
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = processCpuSeconds();
        benchmark::DoNotOptimize(runNps1d(false));
        const auto t2 = std::chrono::steady_clock::now();
        const double c2 = processCpuSeconds();
        peerCpu += c1 - c0;
        ourCpu += c2 - c1;
        peerSeconds += std::chrono::duration<double>(t1 - t0).count();
        npsSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["kelo_ms"] = 1000 * npsSeconds / n;
    state.counters["fftw_ms"] = 1000 * peerSeconds / n;
    state.counters["ratio_cpu"] = ourCpu / peerCpu;
    state.counters["ratio"] = npsSeconds / peerSeconds;
}
BENCHMARK(BM_Nps1dVsFftw)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

}  // namespace

BENCHMARK_MAIN();
