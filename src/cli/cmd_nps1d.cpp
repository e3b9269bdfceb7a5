// kelo nps1d FILE --roi CX CY W H --pixel-size MM [--direction x|y]
//   [--segment SX SY] [--shift HX HY] [--max N] [--amplify A]
//   [--x-trend ORDER] [--y-trend ORDER]
//   [--modality normal|linear|nonlinear|constant] [--slope S] [--factor F]
//   [--smooth] [file options]
//
// The NPS 1D window's "Cal" on the ROI, then its "Result" list (or with
// --smooth its "Smooth" list) on stdout, byte for byte, and
// "SegmentNo.: n" on stderr. Defaults are the window's: the parameters of
// "Recommend parameter Load" along the chosen direction (segments of half
// the region along the profile, strips of 32 lines, shifts of an eighth of
// the region and of 8 lines), Max 1000, amplification 1, no trend removal,
// "normal", slope 1024, factor 1. --segment and --shift give the window's X
// and Y boxes. The pixel size is the pitch of the calculation and of both
// lists' frequencies.
#include "cli/commands.h"
#include "cli/tool_commands.h"
#include "nps1d/nps1d.h"
#include "util/error.h"
#include "util/numbers.h"

#include <iostream>
#include <string>

namespace kelo::cli {

int runNps1d(Args& args, std::ostream& out) {
    return runNps1dTo(args, out, std::cerr);
}

int runNps1dTo(Args& args, std::ostream& out, std::ostream& err) {
    const std::string path = args.positional("file");
    const RoiRequest roi = roiRequestFrom(args);
    const auto pitch = args.doubleValue("--pixel-size");
    if (!pitch) throw UsageError{"missing --pixel-size MM"};
    if (!(*pitch > 0)) throw UsageError{"--pixel-size must be greater than 0"};

    nps1d::Nps1dParams p;
    if (const auto d = args.value("--direction")) {
        if (*d == "x") p.direction = nps1d::Direction::X;
        else if (*d == "y") p.direction = nps1d::Direction::Y;
        else throw UsageError{"--direction takes x or y, not '" + *d + "'"};
    }
    const nps1d::ParameterSet rec = nps1d::recommendedParameters(roi.width, roi.height);
    p.roiSizeX = roi.width;
    p.roiSizeY = roi.height;
    if (p.direction == nps1d::Direction::X) {
        p.segmentSizeX = rec.segmentX;
        p.segmentSizeY = rec.segmentY;
        p.shiftX = rec.shiftX;
        p.shiftY = rec.shiftY;
    } else {
        p.segmentSizeX = 32;
        p.segmentSizeY = roi.height / 2;
        p.shiftX = 8;
        p.shiftY = roi.height / 8;
    }
    if (const auto v = args.values("--segment", 2)) {
        p.segmentSizeX = intArgument("--segment", (*v)[0]);
        p.segmentSizeY = intArgument("--segment", (*v)[1]);
    }
    if (const auto v = args.values("--shift", 2)) {
        p.shiftX = intArgument("--shift", (*v)[0]);
        p.shiftY = intArgument("--shift", (*v)[1]);
    }
    if (const auto v = args.intValue("--max")) p.maxSegments = *v;
    if (const auto v = args.doubleValue("--amplify")) p.amplify = *v;
    if (const auto v = args.intValue("--x-trend")) {
        p.lineTrend = true;
        p.lineTrendOrder = *v;
    }
    if (const auto v = args.intValue("--y-trend")) {
        p.profileTrend = true;
        p.profileTrendOrder = *v;
    }
    if (const auto m = args.value("--modality")) {
        if (*m == "normal") p.modality = nps1d::Modality::Normal;
        else if (*m == "linear") p.modality = nps1d::Modality::LinearSystem;
        else if (*m == "nonlinear") p.modality = nps1d::Modality::NonLinearSystem;
        else if (*m == "constant") p.modality = nps1d::Modality::Xconstant;
        else throw UsageError{"--modality takes normal, linear, nonlinear or constant, not '" + *m + "'"};
    }
    if (const auto v = args.doubleValue("--slope")) p.characteristicSlope = *v;
    if (const auto v = args.doubleValue("--factor")) p.constantFactor = *v;
    const bool smooth = args.flag("--smooth");

    LoadedFile file = loadToolFile("nps1d", path, args);
    const ViewState view = roiView(file, roi);

    nps1d::PixelSource src;
    src.store = &file.store;
    src.left = view.roiLeft;
    src.top = view.roiTop;
    src.decoding = {file.boxes.swap, file.store.signFlag == 1};
    // The header and the rescale as "Cal" reads them from the main window's
    // boxes: a header that is no integer is shown and reading starts at 0;
    // rescale boxes are integers or stop the calculation.
    try {
        src.headerSize = parseInt(file.boxes.editHeader);
    } catch (const UserError&) {
        err << "kelo nps1d: " << file.boxes.editHeader << '\n';
        src.headerSize = 0;
    }
    if (!file.boxes.editRInterupt.empty()) src.rescaleIntercept = parseInt(file.boxes.editRInterupt);
    if (!file.boxes.editRSlope.empty()) src.rescaleSlope = parseInt(file.boxes.editRSlope);

    const nps1d::Nps1dResult r = nps1d::calculateNps1d(p, src, *pitch);
    err << "SegmentNo.: " << r.segments << '\n';
    out << (smooth ? nps1d::smoothList(r, file.boxes.editFileName, *pitch)
                   : nps1d::resultList(r, file.boxes.editFileName, *pitch));
    return 0;
}

}  // namespace kelo::cli
