// kelo nps1d FILE... --roi CX CY W H --pixel-size MM [--direction x|y]
//   [--segment SX SY] [--shift HX HY] [--max N] [--amplify A]
//   [--x-trend ORDER] [--y-trend ORDER]
//   [--modality normal|linear|nonlinear|constant] [--slope S] [--factor F]
//   [--smooth] [file options] [--json] [--plot OUT]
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
#include "cli/file_command.h"
#include "cli/tool_commands.h"
#include "nps1d/nps1d.h"
#include "util/error.h"
#include "util/numbers.h"

#include <string>

namespace kelo::cli {

namespace {

struct Nps1dMeasurement {
    nps1d::Nps1dResult result;
    std::string headerMessage;  // the header box's text when it is no integer
};

// "Cal": the ROI's pixels as the window reads them with its boxes.
Nps1dMeasurement measureNps1d(LoadedFile& file, const RoiRequest& roi, const nps1d::Nps1dParams& p, double pitchMm) {
    const ViewState view = roiView(file, roi);
    nps1d::PixelSource src;
    src.store = &file.store;
    src.left = view.roiLeft;
    src.top = view.roiTop;
    src.decoding = {file.boxes.swap, file.store.signFlag == 1};
    Nps1dMeasurement m;
    // The header and the rescale as "Cal" reads them from the main window's
    // boxes: a header that is no integer is shown and reading starts at 0;
    // rescale boxes are integers or stop the calculation.
    try {
        src.headerSize = parseInt(file.boxes.editHeader);
    } catch (const UserError&) {
        m.headerMessage = file.boxes.editHeader;
        src.headerSize = 0;
    }
    if (!file.boxes.editRInterupt.empty()) src.rescaleIntercept = parseInt(file.boxes.editRInterupt);
    if (!file.boxes.editRSlope.empty()) src.rescaleSlope = parseInt(file.boxes.editRSlope);
    m.result = nps1d::calculateNps1d(p, src, pitchMm);
    return m;
}

// A list's (frequency, value) lines after its header line.
void listColumns(const std::string& text, std::vector<double>& f, std::vector<double>& v) {
    const Json rows = tableJson(text);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].size() < 2 || !rows[i][0].is_number() || !rows[i][1].is_number()) continue;
        f.push_back(rows[i][0].get<double>());
        v.push_back(rows[i][1].get<double>());
    }
}

// Linear interpolation in the list; null outside it.
Json valueAt(const std::vector<double>& f, const std::vector<double>& v, double at) {
    for (std::size_t i = 0; i + 1 < f.size(); ++i)
        if (f[i] <= at && at <= f[i + 1]) {
            const double t = f[i + 1] == f[i] ? 0 : (at - f[i]) / (f[i + 1] - f[i]);
            return number(v[i] + t * (v[i + 1] - v[i]));
        }
    if (!f.empty() && f.back() == at) return number(v.back());
    return nullptr;
}

class Nps1dCommand : public FileCommand {
public:
    std::string name() const override { return "nps1d"; }
    std::string summary() const override { return "1-D noise power spectrum of an ROI, as the NPS 1D window's \"Cal\""; }

protected:
    bool plots() const override { return true; }
    void declareOptions(CLI::App& app) override {
        declareRoi(app, roi_);
        app.add_option("--pixel-size", pitch_, "Pixel size in mm: the pitch of the calculation and the frequencies")
            ->required()->check(positiveFloat())->type_name("MM");
        app.add_option("--direction", direction_, "Profile direction, x or y (default: x)")->check(oneOf({"x", "y"}))->type_name("x|y");
        app.add_option("--segment", segment_,
                       "Segment size X and Y, pixels (default: \"Recommend parameter Load\": half the region along "
                       "the profile, 32 lines across)")
            ->expected(2)->allow_extra_args(false)->check(intText())->type_name("SX SY");
        app.add_option("--shift", shift_,
                       "Shift X and Y, pixels (default: an eighth of the region along the profile, 8 lines across)")
            ->expected(2)->allow_extra_args(false)->check(intText())->type_name("HX HY");
        app.add_option("--max", max_, "\"Max\": most segments (default: 1000)")->check(intText())->type_name("INT");
        app.add_option("--amplify", amplify_, "\"Data Amplify\" factor (default: 1)")->check(floatText())->type_name("NUMBER");
        app.add_option("--x-trend", xTrend_, "\"X trend\" removal of this polynomial order (default: off)")->check(intText())->type_name("ORDER");
        app.add_option("--y-trend", yTrend_, "\"Y trend\" removal of this polynomial order (default: off)")->check(intText())->type_name("ORDER");
        declareModality(app, modality_);
        app.add_option("--slope", slope_, "Characteristic slope (default: 1024)")->check(floatText())->type_name("NUMBER");
        app.add_option("--factor", factor_, "Constant factor for \"constant\" (default: 1)")->check(floatText())->type_name("NUMBER");
        app.add_flag("--smooth", smooth_, "Print the \"Smooth\" list (8-bin running mean) instead of \"Result\"");
    }

    nps1d::Nps1dParams params(const RoiRequest& roi) const {
        nps1d::Nps1dParams p;
        p.direction = direction_ == "y" ? nps1d::Direction::Y : nps1d::Direction::X;
        const nps1d::ParameterSet rec = nps1d::recommendedParameters(roi.width, roi.height, p.direction);
        p.roiSizeX = roi.width;
        p.roiSizeY = roi.height;
        p.segmentSizeX = rec.segmentX;
        p.segmentSizeY = rec.segmentY;
        p.shiftX = rec.shiftX;
        p.shiftY = rec.shiftY;
        if (!segment_.empty()) {
            p.segmentSizeX = intArgument("--segment", segment_[0]);
            p.segmentSizeY = intArgument("--segment", segment_[1]);
        }
        if (!shift_.empty()) {
            p.shiftX = intArgument("--shift", shift_[0]);
            p.shiftY = intArgument("--shift", shift_[1]);
        }
        p.maxSegments = intArgument("--max", max_);
        p.amplify = floatArgument("--amplify", amplify_);
        if (!xTrend_.empty()) {
            p.lineTrend = true;
            p.lineTrendOrder = intArgument("--x-trend", xTrend_);
        }
        if (!yTrend_.empty()) {
            p.profileTrend = true;
            p.profileTrendOrder = intArgument("--y-trend", yTrend_);
        }
        p.modality = modalityArgument(modality_);
        p.characteristicSlope = floatArgument("--slope", slope_);
        p.constantFactor = floatArgument("--factor", factor_);
        return p;
    }

    void measure(const std::string& path, FileReport& r) const override {
        const RoiRequest roi = roiFrom(roi_);
        const nps1d::Nps1dParams p = params(roi);
        const double pitch = floatArgument("--pixel-size", pitch_);
        r.parameters = {{"roi", roiJson(roi)},
                        {"pixel_size_mm", pitch},
                        {"pixel_size_source", "--pixel-size"},
                        {"direction", direction_},
                        {"segment", {p.segmentSizeX, p.segmentSizeY}},
                        {"shift", {p.shiftX, p.shiftY}},
                        {"max_segments", p.maxSegments},
                        {"amplify", number(p.amplify)},
                        {"x_trend_order", p.lineTrend ? Json(p.lineTrendOrder) : Json(nullptr)},
                        {"y_trend_order", p.profileTrend ? Json(p.profileTrendOrder) : Json(nullptr)},
                        {"modality", modality_},
                        {"slope", number(p.characteristicSlope)},
                        {"factor", number(p.constantFactor)},
                        {"smooth", smooth_}};

        LoadedFile file = load(path, r);
        const Nps1dMeasurement m = measureNps1d(file, roi, p, pitch);
        if (!m.headerMessage.empty()) r.message(name(), m.headerMessage);
        r.err += "SegmentNo.: " + std::to_string(m.result.segments) + "\n";
        const std::string& fileName = file.boxes.editFileName;
        const std::string result = nps1d::resultList(m.result, fileName, pitch);
        const std::string smoothed = nps1d::smoothList(m.result, fileName, pitch);
        r.out = smooth_ ? smoothed : result;

        std::vector<double> f, v, fs, vs;
        listColumns(result, f, v);
        listColumns(smoothed, fs, vs);
        r.results = {{"frequency_cycles_per_mm", numbers(f)}, {"nps_mm2", numbers(v)}, {"nps_smoothed_mm2", numbers(vs)}};
        const auto& shown = smooth_ ? vs : v;
        r.summary = {{"segments", m.result.segments},
                     {"lines_per_strip", m.result.lines},
                     {"mean_pixel_value", m.result.pixelCount > 0 ? number(m.result.pixelSum / double(m.result.pixelCount)) : Json(nullptr)},
                     {"nps_at_cycles_per_mm",
                      {{"0.5", valueAt(f, shown, 0.5)}, {"1", valueAt(f, shown, 1)}, {"2", valueAt(f, shown, 2)}, {"3", valueAt(f, shown, 3)}}}};
        r.chart = Chart{"NPS", "spatial frequency (cycles/mm)", "NPS (mm²)", true, {{"NPS", f, shown}}, 0.0, {}, {}, {}};
    }

private:
    std::vector<std::string> roi_, segment_, shift_;
    std::string pitch_, direction_ = "x", max_ = "1000", amplify_ = "1", xTrend_, yTrend_, modality_ = "normal",
                        slope_ = "1024", factor_ = "1";
    bool smooth_ = false;
};

}  // namespace

std::unique_ptr<Command> makeNps1dCommand() { return std::make_unique<Nps1dCommand>(); }

}  // namespace kelo::cli
