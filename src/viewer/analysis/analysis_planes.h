#pragma once

// The full-resolution analysis matrix and the reduced planes that the chart
// MTF, NPS 2D and DRC windows work on, built from the loaded file bytes by
// datamemory (chart launcher) and dataDR (NPS 2D and DRC launchers).
//
// Every plane is indexed [x][y], x the column and y the row, through at(x, y).

#include "viewer/image_store.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kelo {

// A plane of int32 values, zero where nothing was written. Stored row by row
// (the file's order, so decoding writes it sequentially); the indexing is
// [x][y] all the same.
class Plane {
public:
    Plane() = default;
    Plane(std::int32_t width, std::int32_t height)
        : width_(width), height_(height),
          values_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0) {}

    // A plane whose values are not set yet, for a pass that writes every one
    // of them: a full-resolution plane is then first touched by the threads
    // that fill it, not zeroed by one thread beforehand.
    static Plane unset(std::int32_t width, std::int32_t height) {
        Plane p;
        p.width_ = width;
        p.height_ = height;
        p.values_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        return p;
    }

    std::int32_t width() const { return width_; }
    std::int32_t height() const { return height_; }
    bool empty() const { return values_.empty(); }

    bool contains(std::int64_t x, std::int64_t y) const {
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    }

    // Checked: a position outside the plane is a programming error.
    std::int32_t at(std::int64_t x, std::int64_t y) const { return values_[index(x, y)]; }
    std::int32_t& at(std::int64_t x, std::int64_t y) { return values_[index(x, y)]; }

    // 0 outside the plane (what lies beyond the image counts as zero).
    std::int32_t valueOr0(std::int64_t x, std::int64_t y) const {
        return contains(x, y) ? values_[static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x)] : 0;
    }

    // Row y, columns 0..width-1, for loops that walk a row.
    std::span<const std::int32_t> row(std::int32_t y) const {
        return {values_.data() + static_cast<std::size_t>(y) * width_, static_cast<std::size_t>(width_)};
    }
    std::span<std::int32_t> row(std::int32_t y) {
        return {values_.data() + static_cast<std::size_t>(y) * width_, static_cast<std::size_t>(width_)};
    }

    void fill(std::int32_t v) { values_.assign(values_.size(), v); }

    friend bool operator==(const Plane&, const Plane&) = default;

private:
    std::size_t index(std::int64_t x, std::int64_t y) const {
        if (!contains(x, y)) throw std::out_of_range("plane position outside the plane");
        return static_cast<std::size_t>(y) * width_ + static_cast<std::size_t>(x);
    }

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    // Resizing leaves new values unset (see unset); every other way in
    // sets them. A full-resolution plane is tens of MiB: it is given huge
    // pages where the system offers them on request, which takes the first
    // touch of its memory from thousands of page faults to a few dozen.
    template <typename T>
    struct UnsetAllocator : std::allocator<T> {
        template <typename U>
        struct rebind {
            using other = UnsetAllocator<U>;
        };
        UnsetAllocator() = default;
        template <typename U>
        UnsetAllocator(const UnsetAllocator<U>&) noexcept {}
        T* allocate(std::size_t n) {
            if (n * sizeof(T) < kLargePlaneBytes) return std::allocator<T>::allocate(n);
            return static_cast<T*>(allocateLarge(n * sizeof(T)));
        }
        void deallocate(T* p, std::size_t n) noexcept {
            if (n * sizeof(T) < kLargePlaneBytes) return std::allocator<T>::deallocate(p, n);
            std::free(p);
        }
        template <typename U>
        void construct(U* p) noexcept {
            ::new (static_cast<void*>(p)) U;
        }
        template <typename U, typename... Args>
        void construct(U* p, Args&&... args) {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    };
    static constexpr std::size_t kLargePlaneBytes = std::size_t{8} << 20;
    // Aligned to 2 MiB and offered huge pages; throws std::bad_alloc.
    static void* allocateLarge(std::size_t bytes);
    std::vector<std::int32_t, UnsetAllocator<std::int32_t>> values_;
};

// Side of the reduced planes: the reduced image is at most 512 x 512 (its
// last column and row are below 512), with one spare column and row that
// stay 0 for readers that look one pixel beyond.
inline constexpr std::int32_t kReducedPlaneSize = 513;

// What both methods read from the main window as they start: EditHeader,
// EditrawSizeX, EditrawSizeY converted, BigEndianFlag > 0, SignFlag = 1.
struct AnalysisInputs {
    std::int32_t headerSize = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool bigEndian = false;
    bool sign = false;
};

// The NPS 2D region dataDR copies: 256 x 256 (small) or 768 x 768 samples
// centred on the ROI centre (image column and row).
struct NpsRegionRequest {
    bool small = false;  // NpsSmallRegion = 1
    std::int32_t roiCenterX = 0;
    std::int32_t roiCenterY = 0;
};

struct AnalysisPlanes {
    Plane analysisMatrix;  // width x height decoded samples
    Plane reducedImage;    // kReducedPlaneSize square
    Plane reducedChart;
    Plane reducedEdge;
    Plane reducedWork1;
    Plane reducedWork2;
    double reducedScale = 0.0;  // reduced pixels per image pixel
    std::int16_t reducedMaxX = 0;
    std::int16_t reducedMaxY = 0;

    // dataDR only; datamemory leaves them as they are.
    Plane npsRegion;  // 768 or 256 square
    std::int32_t npsSmallRegion = 0;
    std::int32_t npsCenterOffsetX = 0;
    std::int32_t npsCenterOffsetY = 0;
};

// Datamemory: decodes the matrix, reduces it (log-scaled for unsigned data,
// cut to 16 bits) and runs the chart filters: 3x3 median stretched by the
// power 20 into reducedImage, 3x3 range stretched by the power 5 into
// reducedEdge, both over one running maximum. A median maximum of 0 (a blank
// image, or one without interior points) leaves reducedImage and reducedEdge
// zero.
//
// Refused with UserError, leaving `planes` as they were: a size of 0 x 0
// ("Division by zero"), any other size below 1, and a matrix that the file
// does not hold entirely (header and 2 * width * height bytes).
void datamemory(const ImageStore& store, const AnalysisInputs& in, AnalysisPlanes& planes);

// DataDR: decodes the matrix, reduces it linearly into reducedImage and
// reducedChart (full 32-bit values), clears reducedEdge, and copies the NPS
// region. Refused like datamemory, and also when the NPS region reaches
// outside the image.
void dataDR(const ImageStore& store, const AnalysisInputs& in, const NpsRegionRequest& nps,
            AnalysisPlanes& planes);

// DataDR as the DRC launcher runs it: the same decode and linear reduction,
// without the NPS region, which the DRC window never reads (npsRegion and
// its offsets keep their values), so no ROI position can stop that launch.
// Refused like datamemory.
void dataDR(const ImageStore& store, const AnalysisInputs& in, AnalysisPlanes& planes);

}  // namespace kelo
