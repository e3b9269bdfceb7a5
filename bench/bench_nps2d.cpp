// The NPS 2D "Cal" on a 768 region (25 segments of 256 x 256; normal matrix,
// inverse, surface fit and detrend, transforms, bands, bins, scaling,
// averaging, the report text) against the baseline of the 25 segments'
// 2-D transforms alone (256 row and 256 column transforms each, with the
// copies between the passes). BM_Nps2dVsFft interleaves the two per
// iteration, so that a busy machine slows both alike, and reports
// nps2d / fft as "ratio", for polynomial order 6 (the costliest) and 2 (the
// default).
//
// With FFTW (KELO_BENCH_FFTW), BM_Nps2dVsFftw times the calculation beside
// what a user would otherwise script on the same region: for each of the
// 25 segments the same polynomial surface detrend in plain double precision
// (the moments, the coefficients through the same inverse normal matrix,
// the surface), FFTW's real-to-complex 2-D transform (plan made once,
// FFTW_MEASURE) and the squared magnitudes summed over the two bands.
// "ratio" is KE-LO / FFTW.
#include "dsp/fft.h"
#include "nps2d/nps2d.h"
#include "phantom/flat.h"

#ifdef KELO_BENCH_FFTW
#include <fftw3.h>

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

#ifdef KELO_BENCH_FFTW
struct FftwSegment {
    double* in = fftw_alloc_real(nps2d::kSegmentCells);
    fftw_complex* out = fftw_alloc_complex(256 * 129);
    fftw_plan plan = fftw_plan_dft_r2c_2d(256, 256, in, out, FFTW_MEASURE);
};

// The least-squares surface of the given order, in doubles: x^d y^e
// moments, coefficients = inverse * moments, the surface evaluated back.
void doubleDetrend(const nps2d::Segment& data, const nps2d::SurfaceFit& fit, double* out) {
    const auto terms = nps2d::termPowers(fit.order());
    const int nd = fit.order() + 1;
    static double pw[nps2d::kMaxOrder + 1][256];
    for (int x = 0; x < 256; ++x) {
        double v = 1;
        for (int d = 0; d < nd; ++d, v *= x + 1) pw[d][x] = v;
    }
    std::vector<double> rhs(terms.size(), 0.0);
    for (int y = 0; y < 256; ++y) {
        double m[nps2d::kMaxOrder + 1] = {};
        for (int x = 0; x < 256; ++x)
            for (int d = 0; d < nd; ++d) m[d] += pw[d][x] * data.at(x, y);
        for (std::size_t k = 0; k < terms.size(); ++k) rhs[k] += pw[terms[k].y][y] * m[terms[k].x];
    }
    std::vector<double> coef(terms.size(), 0.0);
    for (std::size_t p = 0; p < terms.size(); ++p)
        for (std::size_t k = 0; k < terms.size(); ++k)
            coef[p] += fit.inverse().at(static_cast<int>(k), static_cast<int>(p)) * rhs[k];
    for (int y = 0; y < 256; ++y) {
        double a[nps2d::kMaxOrder + 1] = {};
        for (std::size_t k = 0; k < terms.size(); ++k) a[terms[k].x] += coef[k] * pw[terms[k].y][y];
        for (int x = 0; x < 256; ++x) {
            double t = 0;
            for (int d = 0; d < nd; ++d) t += a[d] * pw[d][x];
            out[static_cast<std::size_t>(y) * 256 + static_cast<std::size_t>(x)] = data.at(x, y) - t;
        }
    }
}

double runFftwPeer(int order) {
    static FftwSegment f;
    const nps2d::SurfaceFit fit(order);
    static nps2d::Segment data;
    const Plane& r = region();
    double sum = 0;
    for (int sy = 0; sy < 5; ++sy)
        for (int sx = 0; sx < 5; ++sx) {
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x) data.at(x, y) = r.at(sx * 128 + x, sy * 128 + y);
            doubleDetrend(data, fit, f.in);
            fftw_execute(f.plan);
            // The horizontal band (rows v = -7..7, u = 0..127) and the
            // vertical one (columns u = 0..7 of the half spectrum, v = 0..127).
            for (int v = -7; v <= 7; ++v) {
                const fftw_complex* row = f.out + static_cast<std::size_t>((v + 256) % 256) * 129;
                for (int u = 0; u < 128; ++u) sum += row[u][0] * row[u][0] + row[u][1] * row[u][1];
            }
            for (int v = 0; v < 128; ++v)
                for (int u = 0; u <= 7; ++u) {
                    const fftw_complex& c = f.out[static_cast<std::size_t>(v) * 129 + static_cast<std::size_t>(u)];
                    sum += c[0] * c[0] + c[1] * c[1];
                }
        }
    return sum;
}

void BM_FftwPeer(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(runFftwPeer(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_FftwPeer)->Arg(6)->Arg(2)->ArgName("order")->Unit(benchmark::kMillisecond);

void BM_Nps2dVsFftw(benchmark::State& state) {
    const int order = static_cast<int>(state.range(0));
    runFftwPeer(order);  // the plan, before the clock runs
    double peerSeconds = 0, npsSeconds = 0;
    double peerCpu = 0, ourCpu = 0;
    for (auto _ : state) {
        const double c0 = processCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(runFftwPeer(order));
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = processCpuSeconds();
        benchmark::DoNotOptimize(runNps2d(order));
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
BENCHMARK(BM_Nps2dVsFftw)->Arg(6)->Arg(2)->ArgName("order")->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
#endif

}  // namespace

BENCHMARK_MAIN();
