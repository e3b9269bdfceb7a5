// kelo edge-mtf FILE... --roi CX CY W H --pixel-size MM [--bin FRACTION]
//   [--window none|hann] [file options] [--json] [--plot OUT]
//
// The slanted-edge MTF of the Edge MTF window's "Calc" on the ROI: the
// window's list on stdout, byte for byte; the measurement's warnings on
// stderr (the result still stands). --roi places the ROI exactly as the
// other commands do (the viewer's ROI at the view centre), so the same four
// numbers select the same pixels for the slit, NPS and edge methods.
#include "cli/file_command.h"
#include "cli/tool_commands.h"
#include "edge_mtf/edge_mtf.h"
#include "util/error.h"
#include "util/numbers.h"

#include <string>

namespace kelo::cli {

namespace {

class EdgeMtfCommand : public FileCommand {
public:
    std::string name() const override { return "edge-mtf"; }
    std::string summary() const override { return "Presampled MTF from a slanted edge (IEC 62220-1-1 style), as the Edge MTF window computes it"; }

protected:
    bool plots() const override { return true; }
    void declareOptions(CLI::App& app) override {
        declareRoi(app, roi_);
        app.add_option("--pixel-size", pitch_, "Pixel size in mm")->required()->check(positiveFloat())->type_name("MM");
        app.add_option("--bin", bin_,
                       "ESF bin width as a fraction of the pixel pitch, " + formatFloat(edge_mtf::kMinBinFraction) +
                           " to " + formatFloat(edge_mtf::kMaxBinFraction) + " (default: " +
                           formatFloat(edge_mtf::kDefaultBinFraction) + ")")
            ->check(CLI::Validator(
                [](std::string& t) -> std::string {
                    try {
                        const double v = parseFloat(t);
                        if (v >= edge_mtf::kMinBinFraction && v <= edge_mtf::kMaxBinFraction) return {};
                        return "'" + t + "' is outside " + formatFloat(edge_mtf::kMinBinFraction) + " to " +
                               formatFloat(edge_mtf::kMaxBinFraction);
                    } catch (const UserError& e) {
                        return e.what();
                    }
                },
                "", "FRACTION"))
            ->type_name("FRACTION");
        app.add_option("--window", window_, "Window on the LSF's tails, none or hann (default: none)")
            ->check(oneOf({"none", "hann"}))
            ->type_name("none|hann");
    }

    void measure(const std::string& path, FileReport& r) const override {
        const RoiRequest roi = roiFrom(roi_);
        edge_mtf::EdgeMtfParams p;
        p.pixelSizeMm = floatArgument("--pixel-size", pitch_);
        p.binFraction = floatArgument("--bin", bin_);
        p.window = window_ == "hann" ? edge_mtf::EdgeWindow::Hann : edge_mtf::EdgeWindow::None;
        r.parameters = {{"roi", roiJson(roi)},
                        {"pixel_size_mm", p.pixelSizeMm},
                        {"pixel_size_source", "--pixel-size"},
                        {"bin_fraction", p.binFraction},
                        {"window", window_}};

        LoadedFile file = load(path, r);
        // The viewer's ROI placement, handed to the core as the centre of
        // the same pixels (the core's left is centre - width div 2).
        const ViewState view = roiView(file, roi);
        p.roi = {view.roiLeft + view.roiWidth / 2, view.roiTop + view.roiHeight / 2, view.roiWidth, view.roiHeight};
        r.parameters["roi_pixels"] = {
            {"left", view.roiLeft}, {"top", view.roiTop}, {"width", view.roiWidth}, {"height", view.roiHeight}};
        const edge_mtf::EdgeMtfResult m =
            edge_mtf::measureEdgeMtf(file.store, PixelDecoding{file.boxes.swap, file.boxes.sign}, p);

        const std::string& fileName = file.boxes.editFileName;
        r.out = edge_mtf::edgeMtfList(m, fileName);
        for (const std::string& w : m.warnings) r.err += "kelo edge-mtf: warning: " + w + "\n";

        // The core's JSON content, split into the envelope's parts: its named
        // values are the summary, its tables the results.
        const Json core = Json::parse(edge_mtf::edgeMtfJson(m, fileName));
        for (const auto& [key, value] : core.items()) {
            if (key == "file") continue;
            if (key == "warnings") r.warnings = value;
            else if (key == "standard" || key == "mtf") r.results[key] = value;
            else r.summary[key] = value;
        }
        r.results["esf"] = {{"position_mm", numbers(m.esfPositionMm)}, {"value", numbers(m.esf)}};
        r.results["lsf"] = {{"position_mm", numbers(m.lsfPositionMm)}, {"value_per_mm", numbers(m.lsf)}};

        std::vector<double> f, v;
        for (const edge_mtf::MtfPoint& pt : m.mtf) {
            f.push_back(pt.frequency);
            v.push_back(pt.mtf);
        }
        double top = 1;
        for (const double y : v) top = std::max(top, y);
        r.chart = Chart{"Edge MTF (" + std::string(m.orientation == edge_mtf::EdgeOrientation::Vertical ? "horizontal" : "vertical") + ")",
                        "spatial frequency (cycles/mm)", "MTF", false, {{"MTF", f, v}}, 0.0, m.nyquist, 0.0, top};
    }

private:
    std::vector<std::string> roi_;
    std::string pitch_, bin_ = formatFloat(edge_mtf::kDefaultBinFraction), window_ = "none";
};

}  // namespace

std::unique_ptr<Command> makeEdgeMtfCommand() { return std::make_unique<EdgeMtfCommand>(); }

}  // namespace kelo::cli
