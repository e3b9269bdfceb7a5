#pragma once

// The NPS 2D calculation: 256 x 256 segments of a 768 (5 x 5, overlapping by
// half) or 256 (one) region, a polynomial surface removed from each, the
// unscaled 2-D transform, horizontal and vertical bands of 15 lines binned by
// radial frequency, scaled by the modality and averaged over the segments.

#include "dsp/fft.h"
#include "launch/modality.h"
#include "nps2d/surface_fit.h"
#include "viewer/analysis/analysis_planes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kelo::nps2d {

using Modality = kelo::Modality;

inline constexpr int kBandLength = 128;  // i along the axis
inline constexpr int kBandWidth = 15;    // j across it, offset j - 7
inline constexpr int kBins = 25;         // bins 1..25; 0 = in no bin
inline constexpr int kReportedBins = 24;
inline constexpr int kSegmentStep = 128;

// Frequencies of a calculation at pitch p (mm), in cycles/mm.
struct SpectralConstants {
    double pitch = 0;      // p
    double fpitch = 0;     // 1 / (256 p), the transform's frequency step
    double half = 0;       // 0.01 / p, half a bin
    double twoFint = 0;    // 0.02 / p, bin width and report spacing
};

// Throws UserError unless p is a positive finite number.
SpectralConstants spectralConstants(double pitchMm);

// The pitch from the field-of-view answer when the pixel spacing is 0: the
// FOV (mm) over the region's side in pixels. Throws UserError when that
// gives no usable pitch (a side or FOV of 0 or below).
double pitchFromFov(double fovMm, std::int32_t regionSide);

// BandFrequency and BandBin, [i][j] as i * kBandWidth + j.
struct BandTables {
    std::array<double, kBandLength * kBandWidth> frequency{};
    std::array<std::int32_t, kBandLength * kBandWidth> bin{};
    double frequencyAt(int i, int j) const { return frequency[static_cast<std::size_t>(i * kBandWidth + j)]; }
    std::int32_t binAt(int i, int j) const { return bin[static_cast<std::size_t>(i * kBandWidth + j)]; }
};
BandTables bandTables(const SpectralConstants& k);

struct NpsRow {
    double freq = 0;
    double npsH = 0;
    double npsV = 0;
};

struct Nps2dParams {
    int order = 2;                    // jisuu
    Modality modality = Modality::Normal;
    double characteristicSlope = 1024;  // Edit1
    double constantFactor = 1;        // Edit2, read for "Xconstant" only
    bool smallRegion = false;         // NpsSmallRegion = 1: one 256 segment
    bool testRun = false;             // one segment, the top-left 256 x 256
    double pitch = 0;                 // p, mm
};

// The window's calculation state. The arrays keep the last segment's
// planes for the views and the test run.
struct Nps2dState {
    std::int32_t segCountX = 0;   // NpsSegCountX
    std::int32_t segCountY = 0;   // NpsSegCountY
    std::int32_t segCounter = 0;  // NpsSegCounter
    std::int32_t areaCount = 0;   // NpsAreaCount
    std::int32_t segOffsetX = 0;  // NpsSegOffsetX
    std::int32_t segOffsetY = 0;  // NpsSegOffsetY
    std::int32_t segSx = 0;       // 1-based segment column and row
    std::int32_t segSy = 0;

    Segment segmentData;       // SegmentData
    Segment segmentTrend;      // SegmentTrend
    Segment segmentDetrended;  // SegmentDetrended
    std::vector<std::int32_t> segmentDisplay = std::vector<std::int32_t>(kSegmentCells, 0);  // [y * 256 + x]
    double segmentMean = 0;
    SurfaceFit::Result fit;

    // SpectrumPower [u][v] as v * 256 + u.
    std::vector<double> spectrumPower = std::vector<double>(kSegmentCells, 0.0);
    std::array<NpsRow, kBins + 1> segmentNps{};  // SegmentNpsH/V by bin
    std::array<NpsRow, kBins + 1> npsTable{};    // NpsTable
    SpectralConstants constants;
    dsp::FftBuffer fft;  // the window's transform buffer

    std::int32_t segmentDisplayAt(int x, int y) const {
        return segmentDisplay[static_cast<std::size_t>(y) * kSegmentSide + static_cast<std::size_t>(x)];
    }
};

// Where the calculation has got to when it calls back.
enum class SegmentStage {
    Detrended,  // after the detrend: views, profile chart, test-run clipboard
    Done,       // after the segment's spectrum: the "confirm" pause
};
using SegmentHook = std::function<void(SegmentStage, const Nps2dState&)>;

// Runs the whole calculation over `region` (the NPS region, 768 or 256
// square) into `state`. Throws UserError, with `state.npsTable` then left
// incomplete, for an order outside 2..6, a pitch that is not positive, a
// region smaller than the segment layout needs, a "LinearSystem" segment
// whose mean is 0 or a "nonLinearSystem" slope of 0 ("Division by zero").
// The hook may throw to stop the calculation.
void calculateNps2d(const Plane& region, const Nps2dParams& params, Nps2dState& state,
                    const SegmentHook& hook = {});

// One segment's unscaled 2-D power spectrum: rows, then columns, with FFT.
// `power` receives SpectrumRe^2 + SpectrumIm^2, [u][v] as v * 256 + u.
void segmentPowerSpectrum(const Segment& detrended, dsp::FftBuffer& fft, std::vector<double>& power);

// NpsSegWL: Trunc of the mean of the detrended middle row (y = 128).
std::int32_t segmentWindowLevel(const Segment& detrended);

// What the report reads beside the state (whose pitch it prints):
// EditFileName, NpsSmallRegion, and EditrawPosX, EditrawPosY (CentreX,
// CentreY) as integers.
struct ReportInputs {
    std::string fileName;
    bool smallRegion = false;
    std::int64_t centreX = 0;
    std::int64_t centreY = 0;
};

// The 28 lines of Memo1, each ended by CR LF.
std::string reportText(const Nps2dState& state, const ReportInputs& in);

// The test run's clipboard text of a plane: 256 lines (y), 256 values (x)
// separated by TAB, each line ended by CR LF.
std::string segmentText(const Segment& plane);

// The two views. Grey of a stored value v (its low 16 bits read as signed)
// at window width w and level l: Trunc((v - l) * 256 / w + 127), held to
// 0..255. A width below 1 counts as 1.
std::uint8_t viewGrey(std::int32_t value, std::int32_t width, std::int32_t level);

// The 512 x 512 view of reducedImage, grey bytes row by row; columns beyond
// reducedMaxX and rows beyond reducedMaxY are black.
std::vector<std::uint8_t> renderRegionView(const AnalysisPlanes& planes, std::int32_t width, std::int32_t level);

// The 256 x 256 segment view of SegmentDisplay, row by row.
std::vector<std::uint8_t> renderSegmentView(const Nps2dState& state, std::int32_t width, std::int32_t level);

// Outlines on the 512 view, in view pixels (closed polyline through the
// four corners).
struct Outline {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    friend bool operator==(const Outline&, const Outline&) = default;
};

// The region: centre (width div 2 - NpsCenterOffsetX, height div 2 -
// NpsCenterOffsetY), which is the ROI centre the region was copied around,
// half side 384 (128 for the small region), scaled by ReducedScale.
Outline regionOutline(const AnalysisPlanes& planes, std::int32_t imageWidth, std::int32_t imageHeight);

// The current segment within it, 256 image pixels on a side.
Outline segmentOutline(const AnalysisPlanes& planes, std::int32_t imageWidth, std::int32_t imageHeight,
                       std::int32_t segOffsetX, std::int32_t segOffsetY);

}  // namespace kelo::nps2d
