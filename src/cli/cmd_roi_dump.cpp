#include "cli/commands.h"
#include "cli/tool_commands.h"
#include "util/file_io.h"
#include "viewer/export.h"

namespace kelo::cli {

void writeRoiDump(InputImage& image, const RoiRequest& roi, const std::string& outPath) {
    const ViewState view = roiView(image, roi);
    const auto bytes =
        roiWords(image.store, view.roiLeft, view.roiTop, view.roiWidth, view.roiHeight, image.decoding.swap);
    writeFileAtomically(outPath, bytes);
}

// kelo roi-dump FILE --roi CX CY W H -o OUT
int runRoiDump(Args& args, std::ostream&) {
    const std::string path = args.positional("file");
    const RoiRequest roi = roiRequestFrom(args);
    const auto outPath = args.value("-o");
    if (!outPath) throw UsageError{"missing -o OUT"};
    InputImage image = loadInputImage(path, args);
    args.finish();
    writeRoiDump(image, roi, *outPath);
    return 0;
}

}  // namespace kelo::cli
