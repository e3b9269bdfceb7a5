#include "cli/tool_commands.h"

#include "util/error.h"
#include "util/numbers.h"

namespace kelo::cli {

RoiRequest roiRequestFrom(Args& args) {
    const auto v = args.values("--roi", 4);
    if (!v) throw UsageError{"missing --roi CX CY W H"};
    RoiRequest r;
    std::int32_t* fields[] = {&r.centreX, &r.centreY, &r.width, &r.height};
    for (int i = 0; i < 4; ++i) {
        try {
            *fields[i] = parseInt((*v)[i]);
        } catch (const UserError& e) {
            throw UsageError{std::string("--roi: ") + e.what()};
        }
    }
    return r;
}

ViewState roiView(InputImage& image, const RoiRequest& roi) {
    ViewBoxTexts boxes;  // magnification code "1" by default: 1:1
    boxes.editRawPosX = std::to_string(roi.centreX);
    boxes.editRawPosY = std::to_string(roi.centreY);
    boxes.editRawSizeX = std::to_string(image.store.matrixWidth);
    boxes.editRawSizeY = std::to_string(image.store.matrixHeight);
    boxes.editRoiPosX = "255";
    boxes.editRoiPosY = "255";
    boxes.editRoiSizeX = std::to_string(roi.width);
    boxes.editRoiSizeY = std::to_string(roi.height);
    // The conversion also reads the rescale boxes; the loaded values stay.
    const double slope = image.store.rescaleSlope;
    const double intercept = image.store.rescaleIntercept;
    ViewState view;
    readViewState(boxes, image.store, view);
    image.store.rescaleSlope = slope;
    image.store.rescaleIntercept = intercept;
    return view;
}

}  // namespace kelo::cli
