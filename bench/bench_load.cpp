// Loading a 4180 x 5052 raw file (read, size, auto window, first render)
// against a baseline of reading the same file into a fresh buffer and
// summing its pixel words once. Both run in the same process on the same
// file; BM_LoadVsBaseline interleaves them per iteration so that a busy
// machine slows both alike, and reports load_ms / baseline_ms as "ratio".
//
// BM_LoadVsPlainRoad sets the load beside the plain C++ road a user would
// write for the same result with buffers kept from one file to the next:
// read the file into the kept bytes, widen the words into a kept int32
// plane while taking the extremes, and sample the 512 x 512 view from the
// middle with a linear window. "ratio" is load / plain road.
#include "viewer/image_store.h"
#include "viewer/raw_presets.h"
#include "viewer/render.h"
#include "viewer/view_state.h"
#include "viewer/window_level.h"

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// CPU time of the whole process (every thread), for the ratio of work done:
// on a busy machine it wanders much less than the wall clock.
inline double processCpuSeconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

constexpr std::int32_t kWidth = 4180;
constexpr std::int32_t kHeight = 5052;

// A CR-like image: a smooth exposed field with noise, in 12 bits, written
// once per process to a temporary file and removed at exit.
class RawFile {
public:
    RawFile() {
        path_ = std::filesystem::temp_directory_path() /
                ("kelo_bench_load_" + std::to_string(::getpid()) + ".raw");
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kWidth) * kHeight * 2);
        std::mt19937 rng(7);
        for (std::int32_t y = 0; y < kHeight; ++y)
            for (std::int32_t x = 0; x < kWidth; ++x) {
                const double dx = (x - kWidth / 2.0) / kWidth;
                const double dy = (y - kHeight / 2.0) / kHeight;
                const double v = 2500 - 3000 * (dx * dx + dy * dy) + static_cast<double>(rng() % 64);
                const auto w = static_cast<std::uint16_t>(std::clamp(v, 0.0, 4095.0));
                const std::size_t i = 2 * (static_cast<std::size_t>(y) * kWidth + x);
                bytes[i] = static_cast<std::uint8_t>(w & 0xFF);
                bytes[i + 1] = static_cast<std::uint8_t>(w >> 8);
            }
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + path_.string());
    }
    ~RawFile() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

const RawFile& rawFile() {
    static const RawFile f;
    return f;
}

// The whole file into a freshly allocated buffer.
std::vector<std::uint8_t> readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    const auto size = static_cast<std::size_t>(in.tellg());
    std::vector<std::uint8_t> bytes(size);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    if (!in) throw std::runtime_error("cannot read " + p.string());
    return bytes;
}

std::int64_t baseline(const std::filesystem::path& p) {
    const std::vector<std::uint8_t> bytes = readFile(p);
    std::int64_t sum = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        std::uint16_t w;
        std::memcpy(&w, &bytes[i], 2);
        sum += w;
    }
    return sum;
}

// What a raw load does after the questions are answered: the file bytes,
// the preset size and header, the auto window, the 1:1 view of the centre.
std::uint8_t load(const std::filesystem::path& p) {
    kelo::ImageStore store;
    store.fileStream = readFile(p);
    const std::uint64_t fileSize = store.fileStream.size();
    const auto size = kelo::presetSize(fileSize);
    if (!size) throw std::runtime_error("no preset for the benchmark file size");
    store.matrixWidth = size->width;
    store.matrixHeight = size->height;
    const std::int64_t header = static_cast<std::int64_t>(fileSize) - 2LL * size->width * size->height;

    kelo::AutoWindowInputs aw;
    aw.editHeader = std::to_string(header);
    const kelo::AutoWindowResult window = kelo::autoWindow(store, aw);

    kelo::DisplayInputs in;
    in.editHeader = aw.editHeader;
    in.editFileSize = std::to_string(fileSize);
    in.editRawSizeX = std::to_string(size->width);
    in.editRawSizeY = std::to_string(size->height);
    in.editRawPosX = std::to_string(size->width / 2);
    in.editRawPosY = std::to_string(size->height / 2);
    in.editLLVL = window.editLLVL;
    in.editULVL2 = window.editULVL2;
    kelo::ViewState view;
    kelo::DisplayWrites writes;
    const kelo::Rendering r = kelo::redrawImage(store, view, in, writes);
    return r.grey[r.grey.size() / 2];
}

struct PlainRoad {
    std::vector<std::uint8_t> bytes;
    std::vector<std::int32_t> plane;
    std::vector<std::uint8_t> view = std::vector<std::uint8_t>(512 * 512);

    std::uint8_t run(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary | std::ios::ate);
        const auto size = static_cast<std::size_t>(in.tellg());
        bytes.resize(size);
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
        if (!in) throw std::runtime_error("cannot read " + p.string());
        const std::size_t n = static_cast<std::size_t>(kWidth) * kHeight;
        plane.resize(n);
        const std::uint8_t* src = bytes.data() + (size - 2 * n);
        std::int32_t lo = 65535, hi = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::int32_t v = src[2 * i] | (src[2 * i + 1] << 8);
            plane[i] = v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        const double scale = 255.0 / std::max(1, hi - lo);
        const std::size_t x0 = kWidth / 2 - 256, y0 = kHeight / 2 - 256;
        for (std::size_t y = 0; y < 512; ++y)
            for (std::size_t x = 0; x < 512; ++x)
                view[y * 512 + x] = static_cast<std::uint8_t>((plane[(y0 + y) * kWidth + x0 + x] - lo) * scale);
        return view[view.size() / 2];
    }
};

void BM_LoadVsPlainRoad(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto& f = rawFile();
    PlainRoad plain;
    plain.run(f.path());  // the kept buffers, before the clock runs
    double plainSeconds = 0, loadSeconds = 0;
    double peerCpu = 0, ourCpu = 0;
    for (auto _ : state) {
        const double c0 = processCpuSeconds();
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(plain.run(f.path()));
        const auto t1 = Clock::now();
        const double c1 = processCpuSeconds();
        benchmark::DoNotOptimize(load(f.path()));
        const auto t2 = Clock::now();
        const double c2 = processCpuSeconds();
        peerCpu += c1 - c0;
        ourCpu += c2 - c1;
        plainSeconds += std::chrono::duration<double>(t1 - t0).count();
        loadSeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["plain_ms"] = 1000 * plainSeconds / n;
    state.counters["load_ms"] = 1000 * loadSeconds / n;
    state.counters["ratio_cpu"] = ourCpu / peerCpu;
    state.counters["ratio"] = loadSeconds / plainSeconds;
}
BENCHMARK(BM_LoadVsPlainRoad)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Baseline(benchmark::State& state) {
    const auto& f = rawFile();
    for (auto _ : state) benchmark::DoNotOptimize(baseline(f.path()));
}
BENCHMARK(BM_Baseline)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state) {
    const auto& f = rawFile();
    for (auto _ : state) benchmark::DoNotOptimize(load(f.path()));
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond);

void BM_LoadVsBaseline(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto& f = rawFile();
    double baseSeconds = 0;
    double loadSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(baseline(f.path()));
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(load(f.path()));
        const auto t2 = Clock::now();
        const double b = std::chrono::duration<double>(t1 - t0).count();
        const double l = std::chrono::duration<double>(t2 - t1).count();
        baseSeconds += b;
        loadSeconds += l;
        state.SetIterationTime(l);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["baseline_ms"] = 1000 * baseSeconds / n;
    state.counters["load_ms"] = 1000 * loadSeconds / n;
    state.counters["ratio"] = loadSeconds / baseSeconds;
}
BENCHMARK(BM_LoadVsBaseline)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
