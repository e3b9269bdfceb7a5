// kelo mtf-psf FILE --roi CX CY W H --pixel-size MM [--direction x|y]
//   [--lines L] [--base N] [--roi-size N] [--upsampling]
//   [--list mtf|lsf|change] [file options]
//
// The MTF (PSF) window on the ROI: the grid as its launcher copies it, the
// maximum as its activation finds it, one calculation with the window's
// boxes ("PixelSize" --pixel-size, "Line#" --lines 1, "Base" --base 1,
// "ROI size" --roi-size defaulting to the ROI width as the launcher sets it,
// "UP Sampling" --upsampling), then the text of the chosen memo on stdout,
// byte for byte:
//   mtf     the "MTF data list" (default), with the 50 % and 10 % MTF of the
//           "MTF" page in its header;
//   lsf     the "LSF data list";
//   change  the change lines, with "Line#" stepped up from 1 to L as the
//           up-down steps it (the memo holds one line per L computed).
// "FWHM: <text>" goes to stderr: the FWHM box after the calculation (empty
// with a "Base" below 1, which does not measure it).
#include "cli/commands.h"
#include "cli/tool_commands.h"
#include "mtf_psf/lsf_mtf.h"
#include "mtf_psf/pixel_grid.h"
#include "util/error.h"
#include "util/numbers.h"

#include <iostream>
#include <string>

namespace kelo::cli {

namespace {

enum class ListChoice { Mtf, Lsf, Change };

}  // namespace

int runMtfPsf(Args& args, std::ostream& out) { return runMtfPsfTo(args, out, std::cerr); }

int runMtfPsfTo(Args& args, std::ostream& out, std::ostream& err) {
    const std::string path = args.positional("file");
    const RoiRequest roi = roiRequestFrom(args);
    const auto pitch = args.doubleValue("--pixel-size");
    if (!pitch) throw UsageError{"missing --pixel-size MM"};
    if (!(*pitch > 0)) throw UsageError{"--pixel-size must be greater than 0"};

    mtf_psf::Direction direction = mtf_psf::Direction::X;
    if (const auto d = args.value("--direction")) {
        if (*d == "x") direction = mtf_psf::Direction::X;
        else if (*d == "y") direction = mtf_psf::Direction::Y;
        else throw UsageError{"--direction takes x or y, not '" + *d + "'"};
    }
    mtf_psf::CalcInputs in;
    in.pixelSize = *pitch;
    const std::int32_t lines = args.intValue("--lines").value_or(1);
    if (lines < mtf_psf::kMinLines || lines > mtf_psf::kMaxLines)
        throw UsageError{"--lines takes " + std::to_string(mtf_psf::kMinLines) + " to " +
                         std::to_string(mtf_psf::kMaxLines)};
    in.base = args.intValue("--base").value_or(1);
    in.roiSize = args.intValue("--roi-size").value_or(roi.width);
    in.upSampling = args.flag("--upsampling");
    ListChoice list = ListChoice::Mtf;
    if (const auto l = args.value("--list")) {
        if (*l == "mtf") list = ListChoice::Mtf;
        else if (*l == "lsf") list = ListChoice::Lsf;
        else if (*l == "change") list = ListChoice::Change;
        else throw UsageError{"--list takes mtf, lsf or change, not '" + *l + "'"};
    }

    LoadedFile file = loadToolFile("mtf-psf", path, args);
    const ViewState view = roiView(file, roi);
    mtf_psf::GridDecoding decoding;
    decoding.swap = file.boxes.swap;
    decoding.resOn = file.boxes.resOn;
    decoding.slope = file.store.rescaleSlope;
    decoding.intercept = file.store.rescaleIntercept;
    const mtf_psf::PixelGrid grid =
        mtf_psf::readPixelGrid(file.store, view.roiLeft, view.roiTop, view.roiWidth, view.roiHeight, decoding);

    mtf_psf::MtfPsfState state;
    const mtf_psf::GridStatistics whole = mtf_psf::gridStatistics(grid, 1, grid.width, 1, grid.height);
    state.maxSignalX = whole.maxCol;
    state.maxSignalY = whole.maxRow;

    std::string changeMemo;
    std::string fwhm;  // the FWHM box starts empty
    for (std::int32_t l = list == ListChoice::Change ? 1 : lines; l <= lines; ++l) {
        in.lines = l;
        const mtf_psf::CalcResult r = mtf_psf::calculateMtf(grid, state, in, direction);
        if (r.fwhmText) fwhm = *r.fwhmText;
        mtf_psf::writeChangeLine(changeMemo, direction, l, r.change);
    }
    err << "FWHM: " << fwhm << '\n';

    switch (list) {
        case ListChoice::Lsf:
            out << mtf_psf::lsfDataList(state, file.boxes.editFileName);
            break;
        case ListChoice::Change:
            out << changeMemo;
            break;
        case ListChoice::Mtf: {
            // The "MTF" page's drawing: its sample count and pitch, then the
            // list with the readouts it left.
            const std::int32_t m = in.upSampling ? state.upCount : in.roiSize;
            const double drawPitch = in.upSampling ? state.upPitch : in.pixelSize;
            const mtf_psf::Plot plot = mtf_psf::mtfPlot(state, m, drawPitch);
            out << mtf_psf::mtfDataList(state, file.boxes.editFileName, std::to_string(lines), formatFloat(plot.f50),
                                        formatFloat(plot.f10));
            break;
        }
    }
    return 0;
}

}  // namespace kelo::cli
