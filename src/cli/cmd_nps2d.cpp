// kelo nps2d FILE --center X Y --pixel-size MM [--order 2..6]
//   [--modality normal|linear|nonlinear|constant] [--slope S] [--factor F]
//   [--test-run] [file options]
//
// The NPS 2D window's launch and "Cal": the region of 768 x 768 pixels
// centred on image column X and row Y when the image is wider and taller
// than 768, of 256 x 256 otherwise, cut into 256 segments, detrended,
// transformed and averaged; the 28-line report of the window's memo on
// stdout, byte for byte. X and Y stand for the ROI centre and for the view
// position the report prints (EditrawPosX, EditrawPosY). Defaults are the
// window's: order 2, "normal", slope 1024, factor 1. --test-run computes
// the top-left segment only.
#include "cli/commands.h"
#include "cli/file_options.h"
#include "nps2d/nps2d.h"
#include "util/error.h"
#include "util/numbers.h"
#include "viewer/analysis/analysis_planes.h"

#include <iostream>
#include <string>

namespace kelo::cli {

int runNps2d(Args& args, std::ostream& out) {
    const auto centre = args.values("--center", 2);
    const auto pitch = args.doubleValue("--pixel-size");
    nps2d::Nps2dParams p;
    if (const auto v = args.intValue("--order")) p.order = *v;
    if (const auto m = args.value("--modality")) {
        if (*m == "normal") p.modality = nps2d::Modality::Normal;
        else if (*m == "linear") p.modality = nps2d::Modality::LinearSystem;
        else if (*m == "nonlinear") p.modality = nps2d::Modality::NonLinearSystem;
        else if (*m == "constant") p.modality = nps2d::Modality::Xconstant;
        else throw UsageError{"--modality takes normal, linear, nonlinear or constant, not '" + *m + "'"};
    }
    if (const auto v = args.doubleValue("--slope")) p.characteristicSlope = *v;
    if (const auto v = args.doubleValue("--factor")) p.constantFactor = *v;
    p.testRun = args.flag("--test-run");
    const FileOptions options = readFileOptions(args);
    const std::string path = args.positional("file");
    args.finish();
    if (!centre) throw UsageError{"missing --center X Y"};
    if (!pitch) throw UsageError{"missing --pixel-size MM"};
    if (!(*pitch > 0)) throw UsageError{"--pixel-size must be greater than 0"};
    try {
        nps2d::checkOrder(p.order);
    } catch (const UserError& e) {
        throw UsageError{std::string("--order: ") + e.what()};
    }
    p.pitch = *pitch;
    const std::int32_t cx = intArgument("--center", (*centre)[0]);
    const std::int32_t cy = intArgument("--center", (*centre)[1]);

    LoadedFile file = loadFile(path, options);
    for (const std::string& m : file.messages) std::cerr << "kelo nps2d: " << m << '\n';

    AnalysisInputs in;
    in.headerSize = parseInt(file.boxes.editHeader);
    in.width = parseInt(file.boxes.editRawSizeX);
    in.height = parseInt(file.boxes.editRawSizeY);
    in.bigEndian = file.store.bigEndianFlag > 0;
    in.sign = file.store.signFlag == 1;
    NpsRegionRequest request;
    request.small = !(in.width > 768 && in.height > 768);
    request.roiCenterX = cx;
    request.roiCenterY = cy;
    AnalysisPlanes planes;
    dataDR(file.store, in, request, planes);

    p.smallRegion = request.small;
    nps2d::Nps2dState state;
    nps2d::calculateNps2d(planes.npsRegion, p, state);
    out << nps2d::reportText(state, {file.boxes.editFileName, request.small, cx, cy});
    return 0;
}

}  // namespace kelo::cli
