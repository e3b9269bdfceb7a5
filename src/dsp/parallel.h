#pragma once

// Splitting a full-resolution pass into strips of rows, one per core.
//
// Only for work whose strips are independent and whose per-row results do
// not depend on which strip computes them: the result must be bit for bit
// the single-thread one. A strip is a contiguous range, so each thread walks
// its memory in order, and the calling thread takes the first strip itself.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <thread>
#include <vector>

namespace kelo::dsp {

// The threads a pass may use: the cores, at least 1, at most 8; or the
// number in the environment variable KELO_THREADS (1 to 8), to keep a
// machine's other work its cores or to compare the roads.
inline unsigned workerCount() {
    if (const char* env = std::getenv("KELO_THREADS")) {
        char* end = nullptr;
        const long n = std::strtol(env, &end, 10);
        if (end != env && *end == '\0' && n >= 1 && n <= 8) return static_cast<unsigned>(n);
    }
    const unsigned n = std::thread::hardware_concurrency();
    return std::clamp(n, 1u, 8u);
}

// [begin, end) of strip `index` of `strips` over `count` rows: the rows are
// shared as evenly as they go, the first strips one longer.
struct Strip {
    std::int64_t begin = 0;
    std::int64_t end = 0;
};
inline Strip stripOf(std::int64_t count, unsigned strips, unsigned index) {
    const std::int64_t base = count / strips;
    const std::int64_t extra = count % strips;
    const std::int64_t i = index;
    const std::int64_t begin = i * base + std::min(i, extra);
    return {begin, begin + base + (i < extra ? 1 : 0)};
}

// How many strips `count` rows make with at least `minRows` each (1 when the
// pass is too small to be worth a thread), given `workers` threads.
inline unsigned stripCount(std::int64_t count, std::int64_t minRows, unsigned workers) {
    if (count <= 0) return 1;
    const std::int64_t byRows = count / std::max<std::int64_t>(minRows, 1);
    return static_cast<unsigned>(std::clamp<std::int64_t>(byRows, 1, workers));
}

// Runs body(strip, begin, end) for each strip of [0, count), strips 1.. on
// threads of their own and strip 0 on the calling thread, and returns when
// all are done. An exception of any strip is rethrown here, the lowest
// strip's first, after every thread has finished.
template <typename Body>
void forStrips(std::int64_t count, unsigned strips, Body&& body) {
    strips = std::max(strips, 1u);
    if (strips == 1) {
        body(0u, std::int64_t{0}, count);
        return;
    }
    std::vector<std::exception_ptr> errors(strips);
    std::vector<std::thread> threads;
    threads.reserve(strips - 1);
    const auto run = [&](unsigned index) {
        const Strip s = stripOf(count, strips, index);
        try {
            body(index, s.begin, s.end);
        } catch (...) {
            errors[index] = std::current_exception();
        }
    };
    try {
        for (unsigned i = 1; i < strips; ++i) threads.emplace_back(run, i);
    } catch (...) {
        // No thread to be had: the strips not started run here.
        for (unsigned i = static_cast<unsigned>(threads.size()) + 1; i < strips; ++i) run(i);
    }
    run(0);
    for (auto& t : threads) t.join();
    for (const auto& e : errors)
        if (e) std::rethrow_exception(e);
}

}  // namespace kelo::dsp
