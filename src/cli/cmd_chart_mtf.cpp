// kelo chart-mtf FILE... --pixel-size MM [--corners X1 Y1 X2 Y2 X3 Y3 X4 Y4]
//   [--angle-marker X Y] [--angle DEG] [--retry SLOPE] [--interpolate STEP]
//   [--profile] [file options] [--json] [--plot OUT]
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
#include "cli/file_command.h"
#include "cli/tool_commands.h"
#include "launch/launch_rules.h"
#include "util/error.h"
#include "util/numbers.h"
#include "viewer/analysis/analysis_planes.h"

#include <string>

namespace kelo::cli {

namespace {

struct ChartMtfRequest {
    double pitchMm = 0;
    std::optional<std::array<chart_mtf::IPoint, 4>> corners;
    std::optional<chart_mtf::IPoint> marker;
    std::optional<std::string> angle;  // typed into Edit3
    std::optional<std::string> slope;  // "ReTRY"
    std::optional<std::string> step;   // "補間処理"
};

// The window's steps; `err` takes the corners, angle and messages lines as
// they come, so a refusal part way keeps them.
struct ChartMtfMeasurement {
    chart_mtf::ChartMeasurement state;
    std::string angleText;
    std::vector<std::string> messages;
    std::string profileMemo;  // Memo1 after "3.OK"
    std::string mtfList;
    std::optional<chart_mtf::InterpolationResult> interpolation;
};

void measureChartMtf(const LoadedFile& file, const ChartMtfRequest& q, ChartMtfMeasurement& m, std::string& err) {
    const AnalysisInputs in = launch::analysisInputs(file.boxes, file.store);
    AnalysisPlanes planes;
    datamemory(file.store, in, planes);

    chart_mtf::ChartMeasurement& state = m.state;
    state.pixelPitchUm = q.pitchMm * 1000;
    state.signedData = file.store.signFlag != 0;
    chart_mtf::peekdetect(planes, state);
    if (q.corners) chart_mtf::manualCorners(*q.corners, state);
    else chart_mtf::automaticCorners(planes, state);
    err += "corners:";
    for (const auto& p : state.chartCorners) err += " " + std::to_string(p.x) + " " + std::to_string(p.y);
    err += "\n";

    try {
        const chart_mtf::AngleResult a = chart_mtf::measureAngle(planes, state, q.marker);
        m.angleText = a.angleText;
        for (const std::string& msg : a.messages) {
            err += msg + "\n";
            m.messages.push_back(msg);
        }
    } catch (const UserError&) {
        // A typed angle can still follow a box without a defined slope.
        if (!q.angle || state.edgeBox.empty()) throw;
    }
    if (q.angle) {
        chart_mtf::restartAngle(*q.angle, state);
        m.angleText = *q.angle;
    }
    err += "angle: " + m.angleText + "\n";

    const std::string fileName = file.boxes.editFileName;
    m.profileMemo = chart_mtf::synthesise(planes, state, fileName).memo;
    if (q.slope) chart_mtf::retry(*q.slope, state, fileName);
    m.mtfList = chart_mtf::mtfList(state, fileName);
    if (q.step) m.interpolation = chart_mtf::interpolate(*q.step, state, fileName);
}

// The first fall of the (frequency, MTF) points through `level`, linear
// between points; null when there is none.
Json fallThrough(const std::vector<double>& f, const std::vector<double>& v, double level) {
    for (std::size_t i = 0; i + 1 < f.size(); ++i)
        if (v[i] >= level && v[i + 1] < level) {
            const double t = (v[i] - level) / (v[i] - v[i + 1]);
            return number(f[i] + t * (f[i + 1] - f[i]));
        }
    return nullptr;
}

class ChartMtfCommand : public FileCommand {
public:
    std::string name() const override { return "chart-mtf"; }
    std::string summary() const override { return "MTF from a bar-chart image, as the chart MTF window measures it"; }

protected:
    bool plots() const override { return true; }
    void declareOptions(CLI::App& app) override {
        app.add_option("--pixel-size", pitch_, "Pixel size in mm")->required()->check(positiveFloat())->type_name("MM");
        app.add_option("--corners", corners_,
                       "Chart corners top-left, bottom-left, top-right, bottom-right, reduced pixels (default: found "
                       "automatically)")
            ->expected(8)->allow_extra_args(false)->check(intText())->type_name("X1 Y1 X2 Y2 X3 Y3 X4 Y4");
        app.add_option("--angle-marker", marker_, "Angle marker (Panel6) position, reduced pixels; \"set OK\" measures from it")
            ->expected(2)->allow_extra_args(false)->check(intText())->type_name("X Y");
        app.add_option("--angle", angle_, "Angle in degrees typed in and \"Restart OK\" pressed (default: the measured one)")
            ->check(floatText())->type_name("DEG");
        app.add_option("--retry", slope_, "\"ReTRY\" with this characteristic slope (linearised analysis)")
            ->check(floatText())->type_name("SLOPE");
        app.add_option("--interpolate", step_, "Print the \"補間処理\" list at this frequency step, cycles/mm")
            ->check(floatText())->type_name("STEP");
        app.add_flag("--profile", profile_, "Print the synthesised profile list (Memo1) before the MTF list");
    }

    void measure(const std::string& path, FileReport& r) const override {
        ChartMtfRequest q;
        q.pitchMm = floatArgument("--pixel-size", pitch_);
        if (!corners_.empty()) {
            std::array<chart_mtf::IPoint, 4> c{};
            for (std::size_t k = 0; k < 4; ++k)
                c[k] = {intArgument("--corners", corners_[2 * k]), intArgument("--corners", corners_[2 * k + 1])};
            q.corners = c;
        }
        if (!marker_.empty()) q.marker = chart_mtf::IPoint{intArgument("--angle-marker", marker_[0]), intArgument("--angle-marker", marker_[1])};
        if (!angle_.empty()) q.angle = angle_;
        if (!slope_.empty()) q.slope = slope_;
        if (!step_.empty()) q.step = step_;
        r.parameters = {{"pixel_size_mm", q.pitchMm},
                        {"pixel_size_source", "--pixel-size"},
                        {"corners", q.corners ? Json(corners_) : Json(nullptr)},
                        {"angle_marker", q.marker ? Json{q.marker->x, q.marker->y} : Json(nullptr)},
                        {"angle_deg", q.angle ? Json(*q.angle) : Json(nullptr)},
                        {"retry_slope", q.slope ? Json(*q.slope) : Json(nullptr)},
                        {"interpolate_step_cycles_per_mm", q.step ? Json(*q.step) : Json(nullptr)},
                        {"profile", profile_}};
        if (r.parameters["corners"].is_array())
            for (auto& c : r.parameters["corners"]) c = parseInt(c.get<std::string>());

        const LoadedFile file = load(path, r);
        ChartMtfMeasurement m;
        measureChartMtf(file, q, m, r.err);
        for (const std::string& msg : m.messages) r.messages.push_back(msg);
        if (profile_) r.out += m.profileMemo;
        r.out += m.mtfList;
        if (m.interpolation) r.out += m.interpolation->memo;

        // The "MTF" list's table, as printed.
        std::vector<double> f, v;
        const Json rows = tableJson(m.mtfList);
        for (std::size_t i = 4; i < rows.size(); ++i)
            if (rows[i].size() == 2 && rows[i][1].is_number()) {
                if (!rows[i][0].is_number()) continue;
                f.push_back(rows[i][0].get<double>());
                v.push_back(rows[i][1].get<double>());
            }
        Json corners = Json::array();
        for (const auto& p : m.state.chartCorners) corners.push_back({p.x, p.y});
        r.results = {{"frequency_cycles_per_mm", numbers(f)}, {"mtf", numbers(v)}};
        std::vector<double> fi, vi;
        if (m.interpolation) {
            for (const auto& p : m.interpolation->entries) fi.push_back(p.x), vi.push_back(p.y);
            r.results["interpolated"] = {{"frequency_cycles_per_mm", numbers(fi)}, {"mtf", numbers(vi)}};
        }
        r.summary = {{"corners_reduced_px", corners},
                     {"angle_text", m.angleText},
                     {"angle_deg", number(m.state.chartAngle)},
                     {"virtual_pitch_um", m.state.virtualPitch},
                     {"mtf50_cycles_per_mm", fallThrough(f, v, 0.5)},
                     {"mtf10_cycles_per_mm", fallThrough(f, v, 0.1)}};
        Chart chart{"MTF", "cycles/mm", "MTF", false, {{"MTF", f, v}}, 0.0, {}, 0.0, {}};
        if (m.interpolation) chart.series.push_back({"interpolated", fi, vi});
        r.chart = chart;
    }

private:
    std::vector<std::string> corners_, marker_;
    std::string pitch_, angle_, slope_, step_;
    bool profile_ = false;
};

}  // namespace

std::unique_ptr<Command> makeChartMtfCommand() { return std::make_unique<ChartMtfCommand>(); }

}  // namespace kelo::cli
