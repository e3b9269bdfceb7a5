#pragma once

// The NPS 1D calculation (synthesized-slit method): strips of lines are read
// from the region of interest, each line or the strip's mean profile is
// optionally detrended, the profile is cut into overlapping segments, and the
// squared transform magnitudes are scaled to noise power per frequency bin,
// averaged and multiplied by the modality factor.
//
// For white noise of variance s^2 per pixel every bin above zero frequency
// comes out near s^2 p^2 (p = pixel pitch in mm): the profile is the mean of
// w lines and w p is the length of the synthesized slit.

#include "launch/modality.h"
#include "viewer/image_store.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kelo::nps1d {

enum class Direction { X, Y };  // "X/Y Direction"

using Modality = kelo::Modality;

// Largest profile length and number of lines in a strip.
inline constexpr std::int32_t kMaxRegionSide = 1025;

// The window's parameters, converted from their boxes.
struct Nps1dParams {
    Direction direction = Direction::X;
    std::int32_t roiSizeX = 0;      // EditROIX
    std::int32_t roiSizeY = 0;      // EditROIY
    std::int32_t segmentSizeX = 0;  // EditSgmntX
    std::int32_t segmentSizeY = 0;  // EditSgmntY
    std::int32_t shiftX = 0;        // EditShftX
    std::int32_t shiftY = 0;        // EditShftY
    std::int32_t maxSegments = 1000;  // EditNSgmnt2 "Max"
    double amplify = 1.0;             // EditC "Data Amplify"
    bool lineTrend = false;           // CheckBoxTrnd "X trend"
    std::int32_t lineTrendOrder = 3;  // EditN
    bool profileTrend = false;        // CheckBoxTrnd1 "Y trend"
    std::int32_t profileTrendOrder = 3;  // EditN1
    Modality modality = Modality::Normal;
    double characteristicSlope = 1024;  // Edit1
    double constantFactor = 1;          // Edit2
};

// Where the region's pixels are read: the loaded bytes, the header offset of
// the calculation, the region's first column and row, and the decoding.
struct PixelSource {
    const ImageStore* store = nullptr;
    std::int32_t headerSize = 0;
    std::int32_t left = 0;  // RoiLeft
    std::int32_t top = 0;   // RoiTop
    PixelDecoding decoding;
    std::int32_t rescaleSlope = 1;
    std::int32_t rescaleIntercept = 0;
};

// The strips in the direction of the calculation.
struct StripGeometry {
    std::int32_t along = 0;         // r: profile length
    std::int32_t lines = 0;         // w: lines per strip
    std::int32_t segment = 0;       // s: segment length
    std::int32_t segmentShift = 0;  // between segments along a strip
    std::int32_t stripShift = 0;    // between strips
    std::int32_t extent = 0;        // E: the region across the strips
};

StripGeometry stripGeometry(const Nps1dParams& p);

// Segments the calculation will transform, the maximum included.
std::int64_t plannedSegments(const StripGeometry& g, std::int32_t maxSegments);

// Refuses, with a message naming the box, what the calculation cannot do:
// a region side outside 1..1025, a segment length that is not a power of two
// up to 1024, a strip of no lines, a shift below 1, a trend order outside
// 0..16 or not below the profile length, a region outside the image or the
// loaded bytes, no segment fitting, a pixel size that is not positive.
void checkNps1d(const Nps1dParams& p, const PixelSource& src, double pitchMm);

struct Nps1dResult {
    std::vector<double> nps;   // Nps1d[0 .. length-1]
    std::int32_t length = 0;   // s: bin k is k / (s pitch) cycles/mm
    std::int32_t segments = 0;  // n ("SegmentNo.")
    std::int32_t lines = 0;    // w
    double pixelSum = 0;
    std::int64_t pixelCount = 0;
    double logSlope = 0;  // log10(e) * characteristic slope
    double factor = 0;    // the modality factor
    double pitchMm = 0;
};

// Called with the detrended mean profile of the strips that the window
// draws (the first one, and the one halfway across the region).
using ProfileSink = std::function<void(std::span<const double> profile)>;

// Runs the calculation; checks first (checkNps1d) and throws UserError
// before anything is read. The modality factor's divisions are checked
// ("Division by zero").
Nps1dResult calculateNps1d(const Nps1dParams& p, const PixelSource& src, double pitchMm,
                           const ProfileSink& profileDrawn = {});

// The factor by which the averaged spectrum is multiplied.
double modalityFactor(Modality m, double pixelSum, std::int64_t pixelCount, double logSlope,
                      double constantFactor);

// log10(e) * slope (444.72 for 1024).
double logSlopeOf(double characteristicSlope);

// "Result": "cycles/mm\t<file name>" and one line per bin c = 1 .. s/2 - 1:
// c / (s pitch), TAB, Nps1d[c]; every line ends with CR LF.
std::string resultList(const Nps1dResult& r, const std::string& fileName, double samplingPitchMm);

// "Smooth": the same frequencies with the 8-bin running mean (0.7/0.3 at
// bin 1, the means of bins 1..4 and 1..6 at bins 2 and 3) and the last two
// lines unsmoothed.
std::string smoothList(const Nps1dResult& r, const std::string& fileName, double samplingPitchMm);

// The values smoothList writes, by bin: entries 1 .. s/2 - 1 (entry 0 unused;
// empty when s < 4).
std::vector<long double> smoothedBins(const Nps1dResult& r);

// Parameters the window proposes for a region of roiWidth x roiHeight.
struct ParameterSet {
    std::int32_t roiX = 0, roiY = 0;
    std::int32_t segmentX = 0, segmentY = 0;
    std::int32_t shiftX = 0, shiftY = 0;
};

// "Recommend parameter Load": segments of half the width, strips of 32
// lines, shifts of an eighth of the width and 8 lines.
ParameterSet recommendedParameters(std::int32_t roiWidth, std::int32_t roiHeight);

// The recommended parameters along a direction: X as above; Y the strips
// turned across, with segments of half the height, strips of 32 columns,
// shifts of an eighth of the height and 8 columns.
ParameterSet recommendedParameters(std::int32_t roiWidth, std::int32_t roiHeight, Direction direction);

// What the launcher loads when the region size changed: halves and
// quarters of the width, quarters and eighths of the height.
ParameterSet launcherParameters(std::int32_t roiWidth, std::int32_t roiHeight);

}  // namespace kelo::nps1d
