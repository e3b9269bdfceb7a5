/*
 * Measures a ROI's average and SD, plus either a pixel table or a histogram, and registers the
 * "stats" command. measureStats copies the rectangle from roiView, and the decoding and rescale
 * settings from the boxes and store, into RoiStatsInputs for roiStatistics. printStats and
 * StatsCommand::measure both write Average and SD lines ending in CR LF, then the table text if
 * there is one. A non-empty message is thrown as UserError after the two lines.
 */
#include "cli/file_command.h"
#include "cli/tool_commands.h"
#include "util/error.h"
#include "util/text.h"


namespace kelo::cli {

RoiStats measureStats(LoadedFile& file, const RoiRequest& roi, bool hist) {
    const ViewState view = roiView(file, roi);
    RoiStatsInputs in;
    in.left = view.roiLeft;
    in.top = view.roiTop;
    in.width = view.roiWidth;
    in.height = view.roiHeight;
    // Swap comes from the boxes; a signFlag of 1 means signed words. The loader's --sign sets both
    // the box and the flag.
    in.decoding = {file.boxes.swap, file.store.signFlag == 1};
    in.resOn = file.boxes.resOn;
    in.slope = file.store.rescaleSlope;
    in.intercept = file.store.rescaleIntercept;
    in.table = hist ? RoiTable::Hist : RoiTable::Pixel;
    return roiStatistics(file.store, in);
}

void printStats(LoadedFile& file, const RoiRequest& roi, bool hist, std::ostream& out) {
    const RoiStats stats = measureStats(file, roi, hist);
    out << "Average: " << stats.averageText << kCrLf << "SD: " << stats.sdText << kCrLf;
    // The Average and SD lines are flushed before the throw, so they reach the output ahead of the
    // error.
    if (!stats.message.empty()) {
        out.flush();
        throw UserError(stats.message);
    }
    if (stats.clipboardText) out << *stats.clipboardText;
}

namespace {

// kelo stats FILE... --roi CX CY W H [--hist] [file options]
class StatsCommand : public FileCommand {
public:
    std::string name() const override { return "stats"; }
    std::string summary() const override { return "ROI average, SD and pixel table or histogram, as the \"ROI\" tool copies them"; }

protected:
    void declareOptions(CLI::App& app) override {
        declareRoi(app, roi_);
        app.add_flag("--hist", hist_, "List the histogram (value, count) instead of the pixel table");
    }

    void measure(const std::string& path, FileReport& r) const override {
        LoadedFile file = load(path, r);
        const RoiRequest roi = roiFrom(roi_);
        r.parameters = {{"roi", roiJson(roi)}, {"hist", hist_}};
        const RoiStats stats = measureStats(file, roi, hist_);
        // The text and summary are filled before the possible throw. In text mode FileCommand
        // still prints report.out for a refused file, so these lines appear.
        r.out = std::string("Average: ") + stats.averageText + kCrLf + "SD: " + stats.sdText + kCrLf;
        r.summary = {{"average", number(stats.mean)}, {"sd", number(stats.sd)},
                     {"average_text", stats.averageText}, {"sd_text", stats.sdText}};
        if (!stats.message.empty()) throw UserError(stats.message);
        if (stats.clipboardText) r.out += *stats.clipboardText;
        // The key is always present and named after --hist. It holds an empty array when there is
        // no table text.
        r.results[hist_ ? "histogram" : "pixels"] = stats.clipboardText ? tableJson(*stats.clipboardText) : Json::array();
    }

private:
    std::vector<std::string> roi_;
    bool hist_ = false;
};

}  // namespace

std::unique_ptr<Command> makeStatsCommand() { return std::make_unique<StatsCommand>(); }

}  // namespace kelo::cli
