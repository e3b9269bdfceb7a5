#include "cli/commands.h"
#include "cli/tool_commands.h"
#include "util/file_io.h"
#include "viewer/export.h"

namespace kelo::cli {

void writeRoiDump(LoadedFile& file, const RoiRequest& roi, const std::string& outPath) {
    const ViewState view = roiView(file, roi);
    const auto bytes =
        roiWords(file.store, view.roiLeft, view.roiTop, view.roiWidth, view.roiHeight, file.boxes.swap);
    writeFileAtomically(outPath, bytes);
}

// kelo roi-dump FILE --roi CX CY W H -o OUT [file options]
int runRoiDump(Args& args, std::ostream&) {
    const std::string path = args.positional("file");
    const RoiRequest roi = roiRequestFrom(args);
    const auto outPath = args.value("-o");
    if (!outPath) throw UsageError{"missing -o OUT"};
    LoadedFile file = loadToolFile("roi-dump", path, args);
    writeRoiDump(file, roi, *outPath);
    return 0;
}

}  // namespace kelo::cli
