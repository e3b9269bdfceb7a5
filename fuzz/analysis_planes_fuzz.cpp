// libFuzzer entry point for the analysis planes: datamemory (chart) and
// both forms of dataDR (NPS 2D with its region, DRC without) over any
// header, matrix size, byte order, sign and ROI centre. Also linked into the
// corpus replay program.
//
// Input: one flag byte (bits 0-1 the method, bit 2 big endian, bit 3 sign,
// bit 4 the small NPS region), header, width, height, ROI centre x and y as
// 32-bit integers, then the file bytes.
//
// Memory: a matrix of more than 4 Mi pixels (16 MiB per int32 plane) is
// passed on only when the bytes cannot hold it, i.e. only to be refused, so
// an input may ask for any geometry without the fuzzer running out of memory
// on an accepted one; a refusal comes before any allocation, and a refusal
// that failed would show as an allocation beyond libFuzzer's limit.
#include "fuzz_input.h"
#include "util/error.h"
#include "viewer/analysis/analysis_planes.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr std::int64_t kMaxArea = std::int64_t{1} << 22;

void checkReduced(const kelo::AnalysisPlanes& p) {
    using kelo::kReducedPlaneSize;
    for (const kelo::Plane* q : {&p.reducedImage, &p.reducedChart, &p.reducedEdge, &p.reducedWork1, &p.reducedWork2})
        kelo::fuzz::check(q->width() == kReducedPlaneSize && q->height() == kReducedPlaneSize);
    kelo::fuzz::check(p.reducedMaxX >= 0 && p.reducedMaxX < kReducedPlaneSize);
    kelo::fuzz::check(p.reducedMaxY >= 0 && p.reducedMaxY < kReducedPlaneSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelo;
    fuzz::Input in(data, size);
    const std::uint8_t flags = in.byte();
    AnalysisInputs a;
    a.headerSize = in.int32();
    a.width = in.int32();
    a.height = in.int32();
    a.bigEndian = (flags & 4) != 0;
    a.sign = (flags & 8) != 0;
    NpsRegionRequest nps;
    nps.small = (flags & 16) != 0;
    nps.roiCenterX = in.int32();
    nps.roiCenterY = in.int32();
    ImageStore store;
    store.fileStream = in.rest();

    const std::int64_t area = std::int64_t{a.width} * a.height;
    const std::int64_t held = static_cast<std::int64_t>(store.fileStream.size()) / 2;
    if (a.width > 0 && a.height > 0 && area > kMaxArea && area <= held) return 0;

    AnalysisPlanes planes;
    const AnalysisPlanes before = planes;
    try {
        switch (flags & 3) {
        case 0:
        case 3:
            datamemory(store, a, planes);
            break;
        case 1:
            dataDR(store, a, nps, planes);
            fuzz::check(planes.npsRegion.width() == (nps.small ? 256 : 768));
            fuzz::check(planes.npsRegion.height() == planes.npsRegion.width());
            break;
        case 2:
            dataDR(store, a, planes);
            fuzz::check(planes.npsRegion.empty());
            break;
        }
    } catch (const UserError&) {
        // Refused: nothing changed.
        fuzz::check(planes.analysisMatrix == before.analysisMatrix && planes.reducedImage == before.reducedImage &&
                    planes.npsRegion == before.npsRegion);
        return 0;
    }
    fuzz::check(a.width > 0 && a.height > 0 && a.headerSize >= 0);
    fuzz::check(std::int64_t{a.headerSize} + 2 * std::int64_t{a.width} * a.height <=
                static_cast<std::int64_t>(store.fileStream.size()));
    fuzz::check(planes.analysisMatrix.width() == a.width && planes.analysisMatrix.height() == a.height);
    checkReduced(planes);
    return 0;
}
