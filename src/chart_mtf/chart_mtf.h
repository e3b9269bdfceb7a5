#pragma once

// The bar-chart MTF measurement: chart recognition on the reduced planes,
// the bar angle from one block edge in the full-resolution matrix, the
// profile synthesised at a virtual sampling pitch, the bar groups and their
// modulation, the MTF list, the CR linearisation and the interpolated list.
//
// Each step is a function over one ChartMeasurement (the state the window
// keeps between its buttons) and the analysis planes; it returns what the
// window draws. A step refused with UserError leaves the state as it was
// before the step unless its comment says otherwise.

#include "viewer/analysis/analysis_planes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelo::chart_mtf {

struct IPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const IPoint&, const IPoint&) = default;
};

struct DPoint {
    double x = 0;
    double y = 0;
};

using Series = std::vector<DPoint>;

// Corners in the order the angle step takes them.
enum Corner { TopLeft = 0, BottomLeft = 1, TopRight = 2, BottomRight = 3 };

struct MtfRecord {
    double frequency = 0;  // cycles/mm
    double value = 0;
};

inline constexpr std::array<double, 12> kTableFrequencies{0, 0.5, 1.0, 1.5, 2.0, 2.5, 3.0, 4.0, 5.0, 6.0, 8.0, 10.0};

inline constexpr const char* kSmallAngleMessage = "ANG<±1deg    may not be continued";

struct ChartMeasurement {
    // Image facts of the launch.
    double pixelPitchUm = 0;
    bool signedData = false;  // SignFlag nonzero: the reduced planes are linear

    // Recognition.
    std::int32_t maskSeedX = 0;
    std::int32_t maskSeedY = 0;
    std::array<IPoint, 4> foundCorners{};   // top-left, top-right, bottom-left, bottom-right
    std::array<IPoint, 4> manualCorners{};  // top-left, bottom-left, top-right, bottom-right
    std::array<IPoint, 4> chartCorners{};   // top-left, bottom-left, top-right, bottom-right
    bool cornersSet = false;

    // Centre line and direction.
    std::int32_t chartOrientation = 0;  // 1 tall, 2 wide
    std::int32_t chartDirection = 0;    // 1: brightest part beyond the middle
    std::int32_t centreLineX0 = 0, centreLineY0 = 0, centreLineX1 = 0, centreLineY1 = 0;
    std::int32_t centreMaxIndex = 0;
    std::int32_t lineStartX = 0, lineEndX = 0, lineStartY = 0, lineEndY = 0;

    // Angle and box.
    double chartAngle = 0;
    double chartAngleAbs = 0;
    bool angleValid = false;
    std::int32_t manualAngleBox = 0;
    std::array<std::int32_t, 4> angleBoxX{}, angleBoxY{};
    std::int32_t boxAcross = 0, boxAlong = 0, boxX0 = 0, boxY0 = 0;
    // edgeBox[a * boxAlong + b]: a across the edge, b along it.
    std::vector<std::int32_t> edgeBox;
    std::int32_t edgeAt(std::int32_t a, std::int32_t b) const {
        return edgeBox[static_cast<std::size_t>(a) * static_cast<std::size_t>(boxAlong) + static_cast<std::size_t>(b)];
    }

    // Synthesised profile.
    std::int32_t virtualPitch = 0;  // um
    std::int32_t bandMargin = 0;
    std::vector<double> chartProfile;  // indices 0..chartProfileLast
    std::int32_t chartProfileLast = -1;
    std::int32_t emptyBins = 0;  // bins without pixels, filled by interpolation
    std::int32_t bandWidth = 0, bandLength = 0, bandX = 0, bandY = 0;

    // Bar groups.
    std::vector<double> groupMark;
    double refAmplitude = 0;
    std::int32_t groupCycles = 0;
    double groupAmplitude = 0;
    std::array<MtfRecord, 12> mtfTable{};
    bool linearizeProfile = false;

    // Output settings.
    double characteristicSlope = 1024;
    std::int32_t valueListOff = 1;
};

// ---- Display -----------------------------------------------------------

// Dipimage2's grey levels of the reduced chart image, (reducedMaxX + 1) x
// (reducedMaxY + 1) bytes row by row: Trunc((v - wl) * 256 / ww + 127)
// clipped to 0..255, v the stored value read as signed 16 bits. ww >= 2
// (the scroll bar's minimum).
std::vector<std::uint8_t> renderChart(const AnalysisPlanes& planes, std::int16_t ww, std::int16_t wl);

// ---- Recognition ------------------------------------------------------

// Peak detection: marks the two strongest edge points of every row and
// column of reducedEdge (the second at least 51 pixels from the first),
// keeps marks with other marks in their 5 x 5 block, picks the seed (the
// strongest kept mark; the reduced image's centre when none survives) and
// leaves reducedWork1 as the dilated 0/1 mask, reducedWork2 zero.
void peekdetect(AnalysisPlanes& planes, ChartMeasurement& state);

// The 8-connected part of value-1 points of reducedWork1 holding (x, y),
// set to 2 (and to 1 in reducedWork2). Explicit stack. Returns the count.
std::int64_t floodFill(AnalysisPlanes& planes, std::int32_t x, std::int32_t y);

// saikiq: fill from the seed, clear everything else of reducedWork1.
void saikiq(AnalysisPlanes& planes, ChartMeasurement& state);

// "1. チャート領域認識": saikiq, then the kept points nearest to the corners
// of the 512 x 512 square become foundCorners and chartCorners.
void automaticCorners(AnalysisPlanes& planes, ChartMeasurement& state);

// "Set ": four marker positions in reduced pixels (any order), each given
// the corner roles it is nearest to; into manualCorners and chartCorners.
void manualCorners(const std::array<IPoint, 4>& markers, ChartMeasurement& state);

// ---- Angle ------------------------------------------------------------

struct AngleResult {
    Series centreProfile;       // Series2
    std::optional<DPoint> centreMax;  // Series3
    Series lineProfile;         // Series4
    std::optional<DPoint> plateau;    // Series5
    std::optional<DPoint> runStart;   // Series7
    Series edgePlot;            // Series1 of Chart3
    // Drawn in reduced pixels.
    std::array<IPoint, 2> blockLine{};  // across the block
    std::array<IPoint, 2> edgeLine{};   // run middle to edge
    std::array<IPoint, 4> box{};        // c0, c1, c3, c2
    std::string angleText;              // Edit3
    std::vector<std::string> messages;
};

// "2 角度   領域認識": the centre line, orientation and direction from the
// corners, then gurafuka (or AnglBox with `marker`, Panel6's left and top in
// reduced pixels, after "set OK"). Refused when the corners are missing or
// degenerate, when a walk or the box would leave the image, or when no
// plateau, dark block or edge is found; an edge fit without a defined slope
// keeps the box but leaves no angle.
AngleResult measureAngle(const AnalysisPlanes& planes, ChartMeasurement& state,
                         std::optional<IPoint> marker = std::nullopt);

// "Restart OK": the typed angle (Edit3's text) replaces the measured one
// and the edge plot is redrawn with it.
Series restartAngle(const std::string& edit3, ChartMeasurement& state);

// The edge profile of the box projected along the angle (Chart3).
Series edgePlot(const ChartMeasurement& state);

// ---- Synthesis and groups --------------------------------------------

struct GroupPlot {
    Series bounds;   // Series8
    Series chosen;   // Series7
};

struct SynthesisResult {
    std::string pitchText;  // Edit2
    std::string memo;       // Memo1
    Series profile;         // Series4
    std::array<IPoint, 4> band{};  // outline corners in reduced pixels
    GroupPlot groups;
};

// "3.OK": MultiAlignment then bunnseki. `fileName` is EditFileName's text.
SynthesisResult synthesise(const AnalysisPlanes& planes, ChartMeasurement& state, const std::string& fileName);

// bunnseki over the stored profile (linearised when linearizeProfile is set,
// which it clears).
GroupPlot analyseGroups(ChartMeasurement& state);

// The group marking step alone (exposed for tests).
void markGroups(ChartMeasurement& state);

// ---- Output -----------------------------------------------------------

// "MTF": the list of MTFG.
std::string mtfList(const ChartMeasurement& state, const std::string& fileName);

struct RetryResult {
    std::string memo;  // the value list, empty unless "Value List UP" is on
    Series profile;    // Series4
    GroupPlot groups;
};

// "ReTRY": Edit1's text as the characteristic slope, the linearised analysis.
RetryResult retry(const std::string& edit1, ChartMeasurement& state, const std::string& fileName);

struct InterpolationResult {
    Series entries;
    std::string memo;
};

// "補間処理": Edit4's text as the step.
InterpolationResult interpolate(const std::string& edit4, const ChartMeasurement& state, const std::string& fileName);

}  // namespace kelo::chart_mtf
