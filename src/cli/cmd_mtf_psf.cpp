// kelo mtf-psf FILE... --roi CX CY W H --pixel-size MM [--direction x|y]
//   [--lines L] [--base N] [--roi-size N] [--upsampling]
//   [--list mtf|lsf|change] [file options] [--json] [--plot OUT]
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
#include "cli/file_command.h"
#include "cli/tool_commands.h"
#include "mtf_psf/lsf_mtf.h"
#include "mtf_psf/pixel_grid.h"
#include "util/error.h"
#include "util/numbers.h"

#include <string>

namespace kelo::cli {

namespace {

struct MtfPsfRequest {
    RoiRequest roi;
    mtf_psf::Direction direction = mtf_psf::Direction::X;
    mtf_psf::CalcInputs in;  // "Line#" is the last L computed
    std::int32_t firstLines = 1;  // the change list steps "Line#" up from 1
};

struct MtfPsfMeasurement {
    mtf_psf::MtfPsfState state;
    std::string fwhmText;  // the FWHM box; starts empty
    std::optional<double> fwhmMm;
    std::string changeMemo;
};

// The window's calculation: the grid of the ROI, the maximum, then "Line#"
// from firstLines to in.lines.
MtfPsfMeasurement measureMtfPsf(LoadedFile& file, const MtfPsfRequest& q) {
    const ViewState view = roiView(file, q.roi);
    mtf_psf::GridDecoding decoding;
    decoding.swap = file.boxes.swap;
    decoding.resOn = file.boxes.resOn;
    decoding.slope = file.store.rescaleSlope;
    decoding.intercept = file.store.rescaleIntercept;
    const mtf_psf::PixelGrid grid =
        mtf_psf::readPixelGrid(file.store, view.roiLeft, view.roiTop, view.roiWidth, view.roiHeight, decoding);

    MtfPsfMeasurement m;
    const mtf_psf::GridStatistics whole = mtf_psf::gridStatistics(grid, 1, grid.width, 1, grid.height);
    m.state.maxSignalX = whole.maxCol;
    m.state.maxSignalY = whole.maxRow;
    mtf_psf::CalcInputs in = q.in;
    for (std::int32_t l = q.firstLines; l <= q.in.lines; ++l) {
        in.lines = l;
        const mtf_psf::CalcResult r = mtf_psf::calculateMtf(grid, m.state, in, q.direction);
        if (r.fwhmText) {
            m.fwhmText = *r.fwhmText;
            m.fwhmMm = r.fwhmMm;
        }
        mtf_psf::writeChangeLine(m.changeMemo, q.direction, l, r.change);
    }
    return m;
}

class MtfPsfCommand : public FileCommand {
public:
    std::string name() const override { return "mtf-psf"; }
    std::string summary() const override { return "Presampled MTF from a slit image, as the MTF (PSF) window computes it"; }

protected:
    bool plots() const override { return true; }
    void declareOptions(CLI::App& app) override {
        declareRoi(app, roi_);
        app.add_option("--pixel-size", pitch_, "Pixel size in mm (\"PixelSize\")")->required()->check(positiveFloat())->type_name("MM");
        app.add_option("--direction", direction_, "Profile direction, x or y (default: x)")->check(oneOf({"x", "y"}))->type_name("x|y");
        app.add_option("--lines", lines_,
                       "\"Line#\": lines summed, " + std::to_string(mtf_psf::kMinLines) + " to " +
                           std::to_string(mtf_psf::kMaxLines) + " (default: 1)")
            ->check(intRange(mtf_psf::kMinLines, mtf_psf::kMaxLines))->type_name("INT");
        app.add_option("--base", base_, "\"Base\": valleys for the background; below 1 the end samples (default: 1)")
            ->check(intText())->type_name("INT");
        app.add_option("--roi-size", roiSize_, "\"ROI size\", samples (default: the ROI width)")->check(intText())->type_name("INT");
        app.add_flag("--upsampling", upSampling_, "\"UP Sampling\" checked");
        app.add_option("--list", list_, "The list printed: mtf, lsf or change (default: mtf)")
            ->check(oneOf({"mtf", "lsf", "change"}))->type_name("mtf|lsf|change");
    }

    void measure(const std::string& path, FileReport& r) const override {
        MtfPsfRequest q;
        q.roi = roiFrom(roi_);
        q.direction = direction_ == "y" ? mtf_psf::Direction::Y : mtf_psf::Direction::X;
        q.in.pixelSize = floatArgument("--pixel-size", pitch_);
        q.in.lines = intArgument("--lines", lines_);
        q.in.base = intArgument("--base", base_);
        q.in.roiSize = roiSize_.empty() ? q.roi.width : intArgument("--roi-size", roiSize_);
        q.in.upSampling = upSampling_;
        q.firstLines = list_ == "change" ? 1 : q.in.lines;
        r.parameters = {{"roi", roiJson(q.roi)},
                        {"pixel_size_mm", q.in.pixelSize},
                        {"pixel_size_source", "--pixel-size"},
                        {"direction", direction_},
                        {"lines", q.in.lines},
                        {"base", q.in.base},
                        {"roi_size", q.in.roiSize},
                        {"upsampling", q.in.upSampling},
                        {"list", list_}};

        LoadedFile file = load(path, r);
        const MtfPsfMeasurement m = measureMtfPsf(file, q);
        r.err += "FWHM: " + m.fwhmText + "\n";

        // The pages' drawing: their sample count and pitch.
        const std::int32_t count = q.in.upSampling ? m.state.upCount : q.in.roiSize;
        const double drawPitch = q.in.upSampling ? m.state.upPitch : q.in.pixelSize;
        const std::string fileName = file.boxes.editFileName;
        const mtf_psf::Plot lsf = mtf_psf::lsfPlot(m.state, count, drawPitch);
        r.results["lsf"] = {{"position_mm", numbers(lsf.x)}, {"value", numbers(lsf.y)}};
        r.summary["fwhm_mm"] = m.fwhmMm ? number(*m.fwhmMm) : Json(nullptr);
        r.summary["fwhm_text"] = m.fwhmText;
        if (list_ == "lsf") {
            r.out = mtf_psf::lsfDataList(m.state, fileName);
            r.chart = Chart{"LSF", "position (mm)", "LSF", false, {{"LSF", lsf.x, lsf.y}}, {}, {}, {}, {}};
        } else if (list_ == "change") {
            r.out = m.changeMemo;
        }
        // The "MTF" page refuses a zero at zero frequency; the lsf and change
        // lists never draw it, so there it is only a message.
        std::optional<mtf_psf::Plot> mtf;
        try {
            mtf = mtf_psf::mtfPlot(m.state, count, drawPitch);
        } catch (const UserError& e) {
            if (list_ == "mtf") throw;
            r.messages.push_back(std::string("MTF: ") + e.what());
        }
        if (mtf) {
            r.results["mtf"] = {{"frequency_cycles_per_mm", numbers(mtf->x)}, {"mtf", numbers(mtf->y)}};
            // As the boxes and the list's header show them.
            r.summary["mtf50_cycles_per_mm"] = printedNumber(mtf->f50);
            r.summary["mtf10_cycles_per_mm"] = printedNumber(mtf->f10);
            if (list_ == "mtf") {
                r.out = mtf_psf::mtfDataList(m.state, fileName, std::to_string(q.in.lines), formatFloat(mtf->f50),
                                             formatFloat(mtf->f10));
                double top = 1;
                for (const double y : mtf->y) top = std::max(top, y);
                // The "MTF" page's axes: 0 to 5 cycles/mm, 0 to the curve's top.
                r.chart = Chart{"MTF", "spatial frequency (cycles/mm)", "MTF", false, {{"MTF", mtf->x, mtf->y}},
                                0.0, 5.0, 0.0, top};
            }
        }
        // The change list's values for the last "Line#".
        try {
            const mtf_psf::ChangeValues change = mtf_psf::changeValues(m.state);
            r.summary["change"] = {{"max_frequency_cycles_per_mm", number(change.maxFreq)},
                                   {"max_mtf", number(change.maxMtf)},
                                   {"mtf02", number(change.mtf02)}};
        } catch (const UserError&) {
            r.summary["change"] = nullptr;
        }
    }

private:
    std::vector<std::string> roi_;
    std::string pitch_, direction_ = "x", lines_ = "1", base_ = "1", roiSize_, list_ = "mtf";
    bool upSampling_ = false;
};

}  // namespace

std::unique_ptr<Command> makeMtfPsfCommand() { return std::make_unique<MtfPsfCommand>(); }

}  // namespace kelo::cli
