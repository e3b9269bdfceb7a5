// Opening a 4180 x 5052 JPEG Lossless (process 14 SV1) file: the viewer's
// "Load" road (parse, decode, the words put in the store) against GDCM's
// own command-line decoder, `gdcmconv --raw`, on the same file. The file is
// made once by DCMTK's dcmcjpeg from a 12-bit image with noise.
// BM_OpenVsGdcmconv interleaves the two per iteration, so that a busy
// machine slows both alike, and reports open_ms / gdcmconv_ms as "ratio".
#include "phantom/dicom_writer.h"
#include "phantom/phantom_image.h"
#include "util/file_io.h"
#include "viewer/dicom/dictionary.h"
#include "viewer/image_loader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace {

constexpr int kWidth = 4180;
constexpr int kHeight = 5052;

namespace fs = std::filesystem;

class CompressedFile {
public:
    CompressedFile() {
        const fs::path dir = fs::temp_directory_path();
        const std::string stem = "kelo_bench_jpeg_" + std::to_string(::getpid());
        source_ = dir / (stem + "_src.dcm");
        path_ = dir / (stem + ".dcm");
        out_ = dir / (stem + "_raw.dcm");
        kelo::phantom::PhantomImage image;
        image.width = kWidth;
        image.height = kHeight;
        image.pitchMm = 0.1;
        image.pixels.resize(static_cast<std::size_t>(kWidth) * kHeight);
        std::mt19937 rng(7);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const double dx = (x - kWidth / 2.0) / kWidth;
                const double dy = (y - kHeight / 2.0) / kHeight;
                const double v = 2500 - 3000 * (dx * dx + dy * dy) + static_cast<double>(rng() % 64);
                image.pixels[static_cast<std::size_t>(y) * kWidth + x] =
                    static_cast<std::uint16_t>(std::clamp(v, 0.0, 4095.0));
            }
        kelo::writeFileAtomically(source_.string(), kelo::phantom::encodeDicom(image, {}));
        const std::string command = "dcmcjpeg +e1 " + source_.string() + " " + path_.string();
        if (std::system(command.c_str()) != 0) throw std::runtime_error("dcmcjpeg failed");
    }
    ~CompressedFile() {
        std::error_code ec;
        fs::remove(source_, ec);
        fs::remove(path_, ec);
        fs::remove(out_, ec);
    }
    const fs::path& path() const { return path_; }
    const fs::path& out() const { return out_; }

private:
    fs::path source_, path_, out_;
};

const CompressedFile& compressedFile() {
    static const CompressedFile f;
    return f;
}

// "Load" up to the display: the file read, parsed, decoded and put in the
// store, every question answered with its default.
std::size_t open(const fs::path& p) {
    static const kelo::dicom::Dictionary dictionary;
    kelo::LoadRoadRun run(kelo::LoadRoad::Load, kelo::LoadMode::Dicom, p.string(), kelo::readFileBytes(p.string()),
                          dictionary);
    kelo::ViewerBoxes boxes;
    kelo::ImageStore store;
    kelo::ViewState view;
    while (run.next(boxes, store, view)) {
    }
    if (run.decoding() != kelo::LoadRoadRun::Decoding::Decoded) throw std::runtime_error("not decoded");
    return store.fileStream.size();
}

void gdcmconv(const CompressedFile& f) {
    const std::string command = "gdcmconv --raw " + f.path().string() + " " + f.out().string();
    if (std::system(command.c_str()) != 0) throw std::runtime_error("gdcmconv failed");
}

void BM_Open(benchmark::State& state) {
    const auto& f = compressedFile();
    for (auto _ : state) benchmark::DoNotOptimize(open(f.path()));
}
BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);

void BM_Gdcmconv(benchmark::State& state) {
    const auto& f = compressedFile();
    for (auto _ : state) gdcmconv(f);
}
BENCHMARK(BM_Gdcmconv)->Unit(benchmark::kMillisecond);

void BM_OpenVsGdcmconv(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const auto& f = compressedFile();
    double baseSeconds = 0;
    double openSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        gdcmconv(f);
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(open(f.path()));
        const auto t2 = Clock::now();
        baseSeconds += std::chrono::duration<double>(t1 - t0).count();
        const double o = std::chrono::duration<double>(t2 - t1).count();
        openSeconds += o;
        state.SetIterationTime(o);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["gdcmconv_ms"] = 1000 * baseSeconds / n;
    state.counters["open_ms"] = 1000 * openSeconds / n;
    state.counters["ratio"] = openSeconds / baseSeconds;
}
BENCHMARK(BM_OpenVsGdcmconv)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
