#include "cli/commands.h"
#include "cli/tool_commands.h"
#include "util/error.h"
#include "util/text.h"
#include "viewer/roi_stats.h"

namespace kelo::cli {

void printStats(LoadedFile& file, const RoiRequest& roi, bool hist, std::ostream& out) {
    const ViewState view = roiView(file, roi);
    RoiStatsInputs in;
    in.left = view.roiLeft;
    in.top = view.roiTop;
    in.width = view.roiWidth;
    in.height = view.roiHeight;
    in.decoding = {file.boxes.swap, file.store.signFlag == 1};
    in.resOn = file.boxes.resOn;
    in.slope = file.store.rescaleSlope;
    in.intercept = file.store.rescaleIntercept;
    in.table = hist ? RoiTable::Hist : RoiTable::Pixel;
    const RoiStats stats = roiStatistics(file.store, in);
    out << "Average: " << stats.averageText << kCrLf << "SD: " << stats.sdText << kCrLf;
    if (!stats.message.empty()) {
        out.flush();
        throw UserError(stats.message);
    }
    if (stats.clipboardText) out << *stats.clipboardText;
}

// kelo stats FILE --roi CX CY W H [--hist] [file options]
int runStats(Args& args, std::ostream& out) {
    const std::string path = args.positional("file");
    const RoiRequest roi = roiRequestFrom(args);
    const bool hist = args.flag("--hist");
    LoadedFile file = loadToolFile("stats", path, args);
    printStats(file, roi, hist, out);
    return 0;
}

}  // namespace kelo::cli
