// `kelo nps2d` over N files in one call (the files measured in parallel on
// the available cores) against N separate calls of one file each, the same
// files and options. Each iteration times both, so the ratio counter
// compares them under the same machine load. The calls run the real program
// as a script would, output to /dev/null.
#include "phantom/flat.h"
#include "phantom/raw_writer.h"
#include "util/file_io.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 8;
constexpr int kSide = 1024;  // a 768 x 768 region: 25 segments per file

const std::vector<std::string>& files() {
    static const std::vector<std::string> paths = [] {
        const fs::path dir = fs::temp_directory_path() / "kelo_bench_cli_batch";
        fs::create_directories(dir);
        std::vector<std::string> p;
        for (int i = 0; i < kFiles; ++i) {
            kelo::phantom::FlatParams params;
            params.width = params.height = kSide;
            params.seed = static_cast<std::uint64_t>(i + 1);
            const auto path = (dir / ("flat" + std::to_string(i) + ".raw")).string();
            kelo::writeFileAtomically(path, kelo::phantom::encodeRaw16(kelo::phantom::makeFlat(params)));
            p.push_back(path);
        }
        return p;
    }();
    return paths;
}

std::string commandFor(const std::vector<std::string>& inputs) {
    std::string c = std::string(KELO_BINARY) + " nps2d --mode raw --size \"1024 1024\" --center 512 512 --pixel-size 0.1 --json";
    for (const auto& f : inputs) c += " '" + f + "'";
    return c + " > /dev/null 2>&1";
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::abort();
}

void BM_OneCallVsSeparateCalls(benchmark::State& state) {
    const auto& inputs = files();
    const std::string together = commandFor(inputs);
    std::vector<std::string> separate;
    for (const auto& f : inputs) separate.push_back(commandFor({f}));
    using Clock = std::chrono::steady_clock;
    double one = 0, many = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (const auto& c : separate) run(c);
        const auto t1 = Clock::now();
        run(together);
        const auto t2 = Clock::now();
        many += std::chrono::duration<double>(t1 - t0).count();
        one += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    state.counters["ratio"] = one / many;
    state.counters["files"] = kFiles;
}
BENCHMARK(BM_OneCallVsSeparateCalls)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
