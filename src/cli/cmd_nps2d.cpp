// kelo nps2d FILE... --center X Y --pixel-size MM [--order 2..6]
//   [--modality normal|linear|nonlinear|constant] [--slope S] [--factor F]
//   [--test-run] [file options] [--json] [--plot OUT]
//
// The NPS 2D window's launch and "Cal": the region of 768 x 768 pixels
// centred on image column X and row Y when the image is wider and taller
// than 768, of 256 x 256 otherwise, cut into 256 segments, detrended,
// transformed and averaged; the 28-line report of the window's memo on
// stdout, byte for byte. X and Y stand for the ROI centre and for the view
// position the report prints (EditrawPosX, EditrawPosY). Defaults are the
// window's: order 2, "normal", slope 1024, factor 1. --test-run computes
// the top-left segment only.
#include "cli/file_command.h"
#include "cli/tool_commands.h"
#include "launch/launch_rules.h"
#include "nps2d/nps2d.h"
#include "util/error.h"
#include "util/numbers.h"
#include "viewer/analysis/analysis_planes.h"

#include <string>

namespace kelo::cli {

namespace {

struct Nps2dRequest {
    nps2d::Nps2dParams params;  // smallRegion is set by the measurement
    std::int32_t centreX = 0;
    std::int32_t centreY = 0;
};

struct Nps2dMeasurement {
    nps2d::Nps2dState state;
    bool small = false;
};

// The launch (the analysis planes and the NPS region) and "Cal".
std::unique_ptr<Nps2dMeasurement> measureNps2d(const LoadedFile& file, const Nps2dRequest& q) {
    const AnalysisInputs in = launch::analysisInputs(file.boxes, file.store);
    NpsRegionRequest request;
    request.small = !(in.width > 768 && in.height > 768);
    request.roiCenterX = q.centreX;
    request.roiCenterY = q.centreY;
    AnalysisPlanes planes;
    dataDR(file.store, in, request, planes);

    auto m = std::make_unique<Nps2dMeasurement>();
    m->small = request.small;
    nps2d::Nps2dParams p = q.params;
    p.smallRegion = request.small;
    nps2d::calculateNps2d(planes.npsRegion, p, m->state);
    return m;
}

class Nps2dCommand : public FileCommand {
public:
    std::string name() const override { return "nps2d"; }
    std::string summary() const override { return "2-D noise power spectrum (horizontal and vertical bands), as the NPS 2D window"; }

protected:
    bool plots() const override { return true; }
    void declareOptions(CLI::App& app) override {
        app.add_option("--center", centre_,
                       "Region centre: image column and row (768 x 768 region when the image is larger, else 256 x 256)")
            ->required()->expected(2)->allow_extra_args(false)->check(intText())->type_name("X Y");
        app.add_option("--pixel-size", pitch_, "Pixel size in mm")->required()->check(positiveFloat())->type_name("MM");
        app.add_option("--order", order_, "Order of the detrending surface, 2 to 6 (default: 2)")->check(intRange(2, 6))->type_name("INT");
        declareModality(app, modality_);
        app.add_option("--slope", slope_, "Characteristic slope (default: 1024)")->check(floatText())->type_name("NUMBER");
        app.add_option("--factor", factor_, "Constant factor for \"constant\" (default: 1)")->check(floatText())->type_name("NUMBER");
        app.add_flag("--test-run", testRun_, "Compute the top-left segment only");
    }

    void measure(const std::string& path, FileReport& r) const override {
        Nps2dRequest q;
        q.params.order = intArgument("--order", order_);
        nps2d::checkOrder(q.params.order);
        q.params.modality = modalityArgument(modality_);
        q.params.characteristicSlope = floatArgument("--slope", slope_);
        q.params.constantFactor = floatArgument("--factor", factor_);
        q.params.testRun = testRun_;
        q.params.pitch = floatArgument("--pixel-size", pitch_);
        q.centreX = intArgument("--center", centre_[0]);
        q.centreY = intArgument("--center", centre_[1]);
        r.parameters = {{"center", {q.centreX, q.centreY}},
                        {"pixel_size_mm", q.params.pitch},
                        {"pixel_size_source", "--pixel-size"},
                        {"order", q.params.order},
                        {"modality", modality_},
                        {"slope", number(q.params.characteristicSlope)},
                        {"factor", number(q.params.constantFactor)},
                        {"test_run", testRun_}};

        const LoadedFile file = load(path, r);
        const auto m = measureNps2d(file, q);
        r.out = nps2d::reportText(m->state, {file.boxes.editFileName, m->small, q.centreX, q.centreY});
        r.parameters["region_side"] = m->small ? 256 : 768;

        // The report's table, as printed.
        std::vector<double> f, h, v;
        const Json rows = tableJson(r.out);
        for (const Json& row : rows)
            if (row.size() == 3 && row[0].is_number() && row[1].is_number() && row[2].is_number()) {
                f.push_back(row[0].get<double>());
                h.push_back(row[1].get<double>());
                v.push_back(row[2].get<double>());
            }
        r.results = {{"frequency_cycles_per_mm", numbers(f)}, {"nps_horizontal_mm2", numbers(h)}, {"nps_vertical_mm2", numbers(v)}};
        const auto at = [&](double want) -> Json {
            for (std::size_t i = 0; i + 1 < f.size(); ++i)
                if (f[i] <= want && want <= f[i + 1]) {
                    const double t = (want - f[i]) / (f[i + 1] - f[i]);
                    return {{"horizontal", number(h[i] + t * (h[i + 1] - h[i]))}, {"vertical", number(v[i] + t * (v[i + 1] - v[i]))}};
                }
            return nullptr;
        };
        r.summary = {{"segments", m->state.areaCount},
                     {"bin_width_cycles_per_mm", number(m->state.constants.twoFint)},
                     {"nps_at_cycles_per_mm", {{"0.5", at(0.5)}, {"1", at(1)}, {"2", at(2)}, {"3", at(3)}}}};
        r.chart = Chart{"NPS_2D", "spatial frequency (cycles/mm)", "NPS (mm²)", true,
                        {{"h-direction", f, h}, {"v-direction", f, v}}, 0.0, {}, {}, {}};
    }

private:
    std::vector<std::string> centre_;
    std::string pitch_, order_ = "2", modality_ = "normal", slope_ = "1024", factor_ = "1";
    bool testRun_ = false;
};

}  // namespace

std::unique_ptr<Command> makeNps2dCommand() { return std::make_unique<Nps2dCommand>(); }

}  // namespace kelo::cli
