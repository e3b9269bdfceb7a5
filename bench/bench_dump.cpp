// The tag dump of a detector-sized DICOM file (4180 x 5052, 16 bits: 42 MB,
// nearly all of it pixel data) beside dcmtk's parser doing what
// `dcmdump -M` does: load the file without values longer than 4 KiB and
// print the data set. Both read the same temporary file from the start,
// in the same run; "ratio" is KE-LO / dcmtk.
//
// KE-LO's road is `kelo dump`'s: the file's bytes, the element walk, the
// grid's rows as text.
#include "phantom/dicom_writer.h"
#include "phantom/phantom_image.h"
#include "util/file_io.h"
#include "viewer/dicom/dictionary.h"
#include "viewer/dicom/parser.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdict.h>

#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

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

class DicomFile {
public:
    DicomFile() {
        path_ = std::filesystem::temp_directory_path() / ("kelo_bench_dump_" + std::to_string(::getpid()) + ".dcm");
        kelo::phantom::PhantomImage img;
        img.width = kWidth;
        img.height = kHeight;
        img.pitchMm = 0.1;
        img.pixels.resize(static_cast<std::size_t>(kWidth) * kHeight);
        std::uint32_t r = 99;
        for (auto& v : img.pixels) {
            r = r * 1664525u + 1013904223u;
            v = static_cast<std::uint16_t>(1000 + (r >> 22));
        }
        kelo::phantom::DicomWriteOptions o;
        o.uidSource = "bench_dump";
        const auto bytes = kelo::phantom::encodeDicom(img, o);
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out) throw std::runtime_error("cannot write " + path_.string());
    }
    ~DicomFile() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

const DicomFile& file() {
    static const DicomFile f;
    return f;
}

std::size_t keloDump(const std::string& path) {
    static const kelo::dicom::Dictionary dictionary;
    const auto bytes = kelo::readFileBytes(path);
    const auto result = kelo::dicom::parseDicom(bytes, dictionary);
    return kelo::dicom::formatGridRows(result.rows).size();
}

std::size_t dcmtkDump(const std::string& path) {
    DcmFileFormat ff;
    const OFCondition c = ff.loadFile(path.c_str(), EXS_Unknown, EGL_noChange, 4096);
    if (c.bad()) throw std::runtime_error(std::string("dcmtk: ") + c.text());
    std::ostringstream text;
    ff.print(text);
    return text.str().size();
}

void BM_DumpVsDcmtk(benchmark::State& state) {
    const std::string path = file().path();
    // The dictionaries, before the clock runs.
    dcmtkDump(path);
    keloDump(path);
    double peer = 0, ours = 0;
    double peerCpu = 0, ourCpu = 0;
    for (auto _ : state) {
        const double c0 = processCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(dcmtkDump(path));
        const auto t1 = std::chrono::steady_clock::now();
        const double c1 = processCpuSeconds();
        benchmark::DoNotOptimize(keloDump(path));
        const auto t2 = std::chrono::steady_clock::now();
        const double c2 = processCpuSeconds();
        peerCpu += c1 - c0;
        ourCpu += c2 - c1;
        peer += std::chrono::duration<double>(t1 - t0).count();
        ours += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["kelo_ms"] = 1000 * ours / n;
    state.counters["dcmtk_ms"] = 1000 * peer / n;
    state.counters["ratio_cpu"] = ourCpu / peerCpu;
    state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_DumpVsDcmtk)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
