// kelo chart-mtf FILE --pixel-size MM [--corners X1 Y1 X2 Y2 X3 Y3 X4 Y4]
//   [--angle-marker X Y] [--angle DEG] [--retry SLOPE] [--interpolate STEP]
//   [--profile] [file options]
//
// The chart window's steps in its order: the launch with the pixel size
// (the analysis planes and the peak detection), the corners (automatic, or
// --corners top-left, bottom-left, top-right, bottom-right in reduced pixels
// through "Set "), the angle ("2 角度   領域認識"; with --angle-marker X Y
// Panel6 stands at X, Y and "set OK" measures from it; --angle types the
// angle and presses "Restart OK"), "3.OK", "ReTRY" with --retry, and "MTF".
// stdout: with --profile the profile list of Memo1, then the "MTF" list,
// then with --interpolate the list of "補間処理", byte for byte.
// stderr: "corners: ..." (reduced pixels), "angle: ..." and the messages.
#include "chart_mtf/chart_mtf.h"
#include "cli/commands.h"
#include "cli/file_options.h"
#include "util/error.h"
#include "util/numbers.h"
#include "viewer/analysis/analysis_planes.h"

#include <iostream>
#include <string>

namespace kelo::cli {

int runChartMtf(Args& args, std::ostream& out) { return runChartMtfTo(args, out, std::cerr); }

int runChartMtfTo(Args& args, std::ostream& out, std::ostream& err) {
    const auto pitchText = args.value("--pixel-size");
    const auto corners = args.values("--corners", 8);
    const auto marker = args.values("--angle-marker", 2);
    const auto angle = args.value("--angle");
    const auto slope = args.value("--retry");
    const auto step = args.value("--interpolate");
    const bool profile = args.flag("--profile");
    const FileOptions options = readFileOptions(args);
    const std::string path = args.positional("file");
    args.finish();
    if (!pitchText) throw UsageError{"missing --pixel-size MM"};
    std::array<chart_mtf::IPoint, 4> cornerPoints{};
    if (corners)
        for (std::size_t k = 0; k < 4; ++k)
            cornerPoints[k] = {intArgument("--corners", (*corners)[2 * k]), intArgument("--corners", (*corners)[2 * k + 1])};
    std::optional<chart_mtf::IPoint> markerPoint;
    if (marker) markerPoint = chart_mtf::IPoint{intArgument("--angle-marker", (*marker)[0]), intArgument("--angle-marker", (*marker)[1])};

    // The launcher: the pixel size answer, then Datamemory.
    const double pitchMm = parseFloat(*pitchText);
    if (!(pitchMm > 0)) throw UsageError{"--pixel-size must be greater than 0"};
    LoadedFile file = loadFile(path, options);
    for (const std::string& m : file.messages) err << "kelo chart-mtf: " << m << '\n';
    AnalysisInputs in;
    in.headerSize = parseInt(file.boxes.editHeader);
    in.width = parseInt(file.boxes.editRawSizeX);
    in.height = parseInt(file.boxes.editRawSizeY);
    in.bigEndian = file.store.bigEndianFlag > 0;
    in.sign = file.store.signFlag == 1;
    AnalysisPlanes planes;
    datamemory(file.store, in, planes);

    chart_mtf::ChartMeasurement state;
    state.pixelPitchUm = parseFloat(*pitchText) * 1000;
    state.signedData = file.store.signFlag != 0;
    chart_mtf::peekdetect(planes, state);
    if (corners) chart_mtf::manualCorners(cornerPoints, state);
    else chart_mtf::automaticCorners(planes, state);
    const auto& c = state.chartCorners;
    err << "corners:";
    for (const auto& p : c) err << ' ' << p.x << ' ' << p.y;
    err << '\n';

    std::string angleText;
    try {
        const chart_mtf::AngleResult a = chart_mtf::measureAngle(planes, state, markerPoint);
        angleText = a.angleText;
        for (const std::string& m : a.messages) err << m << '\n';
    } catch (const UserError&) {
        // A typed angle can still follow a box without a defined slope.
        if (!angle || state.edgeBox.empty()) throw;
    }
    if (angle) {
        chart_mtf::restartAngle(*angle, state);
        angleText = *angle;
    }
    err << "angle: " << angleText << '\n';

    const std::string fileName = file.boxes.editFileName;
    const chart_mtf::SynthesisResult synth = chart_mtf::synthesise(planes, state, fileName);
    if (slope) chart_mtf::retry(*slope, state, fileName);
    if (profile) out << synth.memo;
    out << chart_mtf::mtfList(state, fileName);
    if (step) out << chart_mtf::interpolate(*step, state, fileName).memo;
    return 0;
}

}  // namespace kelo::cli
