#include "cli/tool_commands.h"

#include "util/error.h"
#include "util/numbers.h"

#include <iostream>

namespace kelo::cli {

RoiRequest roiRequestFrom(Args& args) {
    const auto v = args.intValues("--roi", 4);
    if (!v) throw UsageError{"missing --roi CX CY W H"};
    RoiRequest r;
    r.centreX = (*v)[0];
    r.centreY = (*v)[1];
    r.width = (*v)[2];
    r.height = (*v)[3];
    return r;
}

LoadedFile loadToolFile(const std::string& command, const std::string& path, Args& args) {
    const FileOptions options = readFileOptions(args);
    args.finish();
    LoadedFile f = loadFile(path, options);
    for (const std::string& m : f.messages) std::cerr << "kelo " << command << ": " << m << '\n';
    return f;
}

ViewState roiView(LoadedFile& f, const RoiRequest& roi) {
    ViewBoxTexts boxes;  // magnification code "1" by default: 1:1
    boxes.editRawPosX = std::to_string(roi.centreX);
    boxes.editRawPosY = std::to_string(roi.centreY);
    boxes.editRawSizeX = f.boxes.editRawSizeX;
    boxes.editRawSizeY = f.boxes.editRawSizeY;
    boxes.editRoiPosX = "255";
    boxes.editRoiPosY = "255";
    boxes.editRoiSizeX = std::to_string(roi.width);
    boxes.editRoiSizeY = std::to_string(roi.height);
    boxes.editRInterupt = f.boxes.editRInterupt;
    boxes.editRSlope = f.boxes.editRSlope;
    ViewState view;
    readViewState(boxes, f.store, view);
    f.store.headerSize = parseInt(f.boxes.editHeader);
    return view;
}

}  // namespace kelo::cli
