#include "cli/commands.h"
#include "cli/tool_commands.h"
#include "util/error.h"
#include "util/text.h"
#include "viewer/roi_stats.h"

namespace kelo::cli {

void printStats(InputImage& image, const RoiRequest& roi, bool hist, std::ostream& out) {
    const ViewState view = roiView(image, roi);
    RoiStatsInputs in;
    in.left = view.roiLeft;
    in.top = view.roiTop;
    in.width = view.roiWidth;
    in.height = view.roiHeight;
    in.decoding = image.decoding;
    in.resOn = image.resOn;
    in.slope = image.store.rescaleSlope;
    in.intercept = image.store.rescaleIntercept;
    in.table = hist ? RoiTable::Hist : RoiTable::Pixel;
    const RoiStats stats = roiStatistics(image.store, in);
    out << "Average: " << stats.averageText << kCrLf << "SD: " << stats.sdText << kCrLf;
    if (!stats.message.empty()) {
        out.flush();
        throw UserError(stats.message);
    }
    if (stats.clipboardText) out << *stats.clipboardText;
}

// kelo stats FILE --roi CX CY W H [--hist]
int runStats(Args& args, std::ostream& out) {
    const std::string path = args.positional("file");
    const RoiRequest roi = roiRequestFrom(args);
    const bool hist = args.flag("--hist");
    InputImage image = loadInputImage(path, args);
    args.finish();
    printStats(image, roi, hist, out);
    return 0;
}

}  // namespace kelo::cli
