// The slanted-edge MTF on a 1000 x 500 pixel ROI (100 x 50 mm at 0.1 mm,
// a vertical edge 3 degrees off, SNR 100 on the bright side) from the loaded
// file's bytes to the result list, against one plain pass over the ROI's
// pixel words (read each word from the bytes and sum). Each iteration times
// both, so the ratio counter compares them under the same machine load.
#include "edge_mtf/edge_mtf.h"
#include "phantom/edge.h"
#include "phantom/raw_writer.h"
#include "viewer/image_store.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

constexpr int kRoiWidth = 1000;
constexpr int kRoiHeight = 500;

const kelo::ImageStore& store() {
    static const kelo::ImageStore s = [] {
        kelo::phantom::EdgeParams p;
        p.width = kRoiWidth + 40;
        p.height = kRoiHeight + 40;
        p.pitchMm = 0.1;
        p.sigmaMm = 0.1;
        p.angleDeg = 3;
        p.noise = 100;
        const kelo::phantom::PhantomImage image = kelo::phantom::makeEdge(p);
        kelo::ImageStore st;
        st.fileStream = kelo::phantom::encodeRaw16(image);
        st.matrixWidth = image.width;
        st.matrixHeight = image.height;
        return st;
    }();
    return s;
}

kelo::edge_mtf::EdgeMtfParams params() {
    kelo::edge_mtf::EdgeMtfParams e;
    e.roi = {(kRoiWidth + 40) / 2, (kRoiHeight + 40) / 2, kRoiWidth, kRoiHeight};
    e.pixelSizeMm = 0.1;
    return e;
}

// One pass over the ROI's words, as the measurement reads them.
std::uint64_t plainPass(const kelo::ImageStore& s) {
    const int left = (kRoiWidth + 40) / 2 - kRoiWidth / 2, top = (kRoiHeight + 40) / 2 - kRoiHeight / 2;
    std::uint64_t sum = 0;
    for (int y = top; y < top + kRoiHeight; ++y) {
        const std::uint8_t* src = s.fileStream.data() + s.wordOffset(left, y);
        for (int x = 0; x < kRoiWidth; ++x, src += 2) {
            std::uint16_t w;
            std::memcpy(&w, src, 2);
            sum += w;
        }
    }
    return sum;
}

std::string edgeList(const kelo::ImageStore& s) {
    const kelo::edge_mtf::EdgeMtfResult r = kelo::edge_mtf::measureEdgeMtf(s, {}, params());
    return kelo::edge_mtf::edgeMtfList(r, "bench.raw");
}

void BM_PlainPassBaseline(benchmark::State& state) {
    const auto& s = store();
    for (auto _ : state) benchmark::DoNotOptimize(plainPass(s));
}
BENCHMARK(BM_PlainPassBaseline)->Unit(benchmark::kMillisecond);

void BM_EdgeMtfFromFileToList(benchmark::State& state) {
    const auto& s = store();
    using Clock = std::chrono::steady_clock;
    double baseline = 0, total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        benchmark::DoNotOptimize(plainPass(s));
        const auto t1 = Clock::now();
        const std::string list = edgeList(s);
        benchmark::DoNotOptimize(list.data());
        const auto t2 = Clock::now();
        baseline += std::chrono::duration<double>(t1 - t0).count();
        total += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["ratio"] = total / baseline;
}
BENCHMARK(BM_EdgeMtfFromFileToList)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
