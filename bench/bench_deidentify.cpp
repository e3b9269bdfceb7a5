// De-identification (the basic confidentiality profile) of a 50 MB DICOM
// file (a CR-sized header with patient data at the top level and in
// sequences, then 50 000 000 bytes of pixels) against one copy of the
// file's bytes into a freshly allocated buffer: the rewritten file has to be
// assembled anyway. Each iteration times both, so the ratio compares them
// under the same machine load. Both encodings run: the implicit one looks
// VRs up in the profile's table and the dictionary.
#include "viewer/dicom/deidentify.h"
#include "viewer/dicom/element_reader.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kPixelBytes = 50'000'000;

// Builder appends little-endian tags, lengths and values to bytes, and implicit_, fixed at
// construction, decides whether VRs are written.
class Builder {
public:
    explicit Builder(bool implicit) : implicit_(implicit) {}
    std::vector<std::uint8_t> bytes;

    // Both go through number, which keeps the low n bytes, so u16 truncates its argument to 16
    // bits.
    void u16(std::uint32_t v) { number(v, 2); }
    void u32(std::uint32_t v) { number(v, 4); }
    void raw(std::string_view s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    void element(std::uint16_t g, std::uint16_t e, std::string_view vr, std::string_view value,
                 bool forceExplicit = false) {
        u16(g);
        u16(e);
        // forceExplicit writes a VR even in the implicit file; makeFile uses it for group 0002,
        // since DICOM file meta is always explicit VR little endian.
        if (implicit_ && !forceExplicit) {
            u32(static_cast<std::uint32_t>(value.size()));
        } else if (kelo::dicom::isLongFormVr(vr)) {
            raw(vr);
            u16(0);
            u32(static_cast<std::uint32_t>(value.size()));
        } else {
            raw(vr);
            u16(static_cast<std::uint32_t>(value.size()));
        }
        raw(value);
    }
    // Opens a sequence of undefined length; makeFile closes it with an item and a sequence
    // delimiter written by tag.
    void undefined(std::uint16_t g, std::uint16_t e) {
        u16(g);
        u16(e);
        if (!implicit_) {
            raw("SQ");
            u16(0);
        }
        u32(0xFFFFFFFFu);
    }
    // Items and delimiters carry no VR in either encoding, so they are written as tag and 32-bit
    // length alone.
    void tag(std::uint16_t g, std::uint16_t e, std::uint32_t length) {
        u16(g);
        u16(e);
        u32(length);
    }

private:
    void number(std::uint32_t v, int n) {
        for (int j = 0; j < n; ++j) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * j)));
    }
    bool implicit_;
};

std::vector<std::uint8_t> makeFile(bool implicit) {
    Builder b(implicit);
    // A 128-byte zero preamble and the "DICM" marker come before the meta elements.
    b.bytes.assign(128, 0);
    b.raw("DICM");
    b.element(0x0002, 0x0001, "OB", std::string("\0\1", 2), true);
    b.element(0x0002, 0x0002, "UI", "1.2.840.10008.5.1.4.1.1.1.1 ", true);
    b.element(0x0002, 0x0003, "UI", "1.2.826.0.1.3680043.9.7777.9001", true);
    // The transfer syntax follows implicit, and each value is padded to an even length: 17
    // characters plus a NUL, or 19 plus a space.
    b.element(0x0002, 0x0010, "UI", implicit ? std::string("1.2.840.10008.1.2\0", 18) : "1.2.840.10008.1.2.1 ",
              true);
    b.element(0x0002, 0x0012, "UI", "1.2.826.0.1.3680043.9.7777.1", true);
    // The body: the usual elements of a DX header, patient data, two sequences.
    static constexpr std::uint32_t kTags[] = {
        0x00080005, 0x00080008, 0x00080012, 0x00080013, 0x00080016, 0x00080018, 0x00080020, 0x00080021,
        0x00080022, 0x00080023, 0x00080030, 0x00080031, 0x00080032, 0x00080033, 0x00080050, 0x00080060,
        0x00080068, 0x00080070, 0x00080080, 0x00080081, 0x00080090, 0x00081010, 0x00081030, 0x0008103E,
        0x00081040, 0x00081050, 0x00081090, 0x00180015, 0x00180060, 0x00181000, 0x00181020, 0x00181030,
        0x00181150, 0x00181151, 0x00181152, 0x00181164, 0x00181166, 0x00181190, 0x001811A0, 0x00181405,
        0x00181508, 0x00185101, 0x00186000, 0x00187004, 0x00187005, 0x0018700A, 0x00187030, 0x00187032,
        0x00187034, 0x00187060, 0x00188150, 0x00188151, 0x0020000D, 0x00200010, 0x00200011, 0x00200013,
        0x00200020, 0x00200060, 0x00280002, 0x00280004, 0x00280100, 0x00280101, 0x00280102, 0x00280103,
    };
    // Every listed tag gets the same LO value, whatever its usual VR.
    for (const std::uint32_t t : kTags)
        b.element(static_cast<std::uint16_t>(t >> 16), static_cast<std::uint16_t>(t), "LO", "VALUE 1234");
    b.element(0x0010, 0x0010, "PN", "Doe^Jane");
    b.element(0x0010, 0x0020, "LO", "PID-4711");
    b.element(0x0010, 0x0030, "DA", "19700101");
    b.element(0x0010, 0x4000, "LT", "Comment about the patient, a little longer");
    // First sequence: four items, each with a UI and a PN, closed by the delimiter after the loop.
    b.undefined(0x0008, 0x1115);
    for (int i = 0; i < 4; ++i) {
        b.tag(0xFFFE, 0xE000, 0xFFFFFFFFu);
        b.element(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.9.7777.9002");
        b.element(0x0010, 0x0010, "PN", "Ref^Name");
        b.tag(0xFFFE, 0xE00D, 0);
    }
    b.tag(0xFFFE, 0xE0DD, 0);
    b.undefined(0x0010, 0x1002);
    b.tag(0xFFFE, 0xE000, 0xFFFFFFFFu);
    b.element(0x0010, 0x0020, "LO", "OTHERID1");
    b.tag(0xFFFE, 0xE00D, 0);
    b.tag(0xFFFE, 0xE0DD, 0);
    b.element(0x0028, 0x0010, "US", std::string("\x88\x13", 2));
    b.element(0x0028, 0x0011, "US", std::string("\x88\x13", 2));
    // The pixel element is written by hand so that its 50 000 000 value bytes can be filled in
    // place rather than passed as a string.
    b.u16(0x7FE0);
    b.u16(0x0010);
    if (!implicit) {
        b.raw("OW");
        b.u16(0);
    }
    b.u32(static_cast<std::uint32_t>(kPixelBytes));
    const std::size_t header = b.bytes.size();
    // The pixel bytes are filled in place with the top byte of a fixed-seed generator, starting
    // right after the header.
    b.bytes.resize(header + kPixelBytes);
    std::uint32_t r = 12345;
    for (std::size_t i = header; i < b.bytes.size(); ++i) {
        r = r * 1664525u + 1013904223u;
        b.bytes[i] = static_cast<std::uint8_t>(r >> 24);
    }
    return b.bytes;
}

const std::vector<std::uint8_t>& file(bool implicit) {
    // Both 50 MB files are built on the first call and kept for the process, outside any timing.
    static const std::vector<std::uint8_t> explicitFile = makeFile(false);
    static const std::vector<std::uint8_t> implicitFile = makeFile(true);
    return implicit ? implicitFile : explicitFile;
}

const kelo::dicom::Dictionary& dictionary() {
    static const kelo::dicom::Dictionary d;
    return d;
}

// A fixed value passed as the last argument to deidentifyDicom, so every run sees the same input.
const std::vector<std::uint8_t> kSecret(32, 0x5A);

std::vector<std::uint8_t> baseline(const std::vector<std::uint8_t>& bytes) { return bytes; }

std::vector<std::uint8_t> deidentified(const std::vector<std::uint8_t>& bytes) {
    auto r = kelo::dicom::deidentifyDicom(bytes, dictionary(), {}, kSecret);
    // An output shorter than the pixel data, or one with no lines, means the profile did not
    // process the file; throwing stops a failed run from being timed as a fast one.
    if (r.bytes.size() < kPixelBytes || r.lines.empty())
        throw std::runtime_error("the benchmark file did not de-identify");
    // Moving out of the local result hands back its buffer without a second 50 MB copy.
    return std::move(r.bytes);
}

void BM_DeidentifyVsCopy(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    // Argument 0 times the explicit file and 1 the implicit one.
    const auto& bytes = file(state.range(0) != 0);
    double baseSeconds = 0;
    double deidSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        {
            auto copy = baseline(bytes);
            benchmark::DoNotOptimize(copy.data());
            // ClobberMemory makes the copy's writes count before the scope frees the buffer and t1
            // is read.
            benchmark::ClobberMemory();
        }
        const auto t1 = Clock::now();
        {
            auto copy = deidentified(bytes);
            benchmark::DoNotOptimize(copy.data());
            benchmark::ClobberMemory();
        }
        const auto t2 = Clock::now();
        const double b = std::chrono::duration<double>(t1 - t0).count();
        const double d = std::chrono::duration<double>(t2 - t1).count();
        baseSeconds += b;
        deidSeconds += d;
        // Only de-identification is reported per iteration; the copy feeds baseline_ms and the
        // ratio.
        state.SetIterationTime(d);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["baseline_ms"] = 1000 * baseSeconds / n;
    state.counters["deidentify_ms"] = 1000 * deidSeconds / n;
    // For 40 ms de-identifying against 10 ms copying, the ratio is 4.
    state.counters["ratio"] = deidSeconds / baseSeconds;
    state.SetLabel(state.range(0) != 0 ? "implicit VR" : "explicit VR");
}
BENCHMARK(BM_DeidentifyVsCopy)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
