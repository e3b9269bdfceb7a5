/*
 * Converts the main window's box texts into the view and ROI working copies and into the store's
 * matrix size and rescale. readViewState works in fixed numbered steps, and each parse may throw,
 * leaving the fields of earlier steps updated. The ROI position boxes are view pixels about 255;
 * they become image coordinates through viewScale and the centre read in step 3.
 */
#include "viewer/view_state.h"

#include "util/error.h"
#include "util/numbers.h"
#include "viewer/image_store.h"

#include <cmath>
#include <limits>

namespace kelo {

namespace {

std::int32_t toInt32(std::int64_t v) {
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw UserError("Integer overflow");
    return static_cast<std::int32_t>(v);
}

}  // namespace

double imagePixelsPerViewPixel(long double code, std::int32_t matrixWidth) {
    long double m = code;
    if (m < 0) {
        // Example: code -2 on a 256-wide image gives 0.5 * 256 / 512 = 0.25.
        m = 1.0L / -m;
        if (matrixWidth < 512) m = m * matrixWidth / 512.0L;
    }
    return static_cast<double>(m);
}

void readViewState(const ViewBoxTexts& boxes, ImageStore& store, ViewState& view) {
    // 1. The width is still the old one here (it is read in step 4).
    view.magnification = imagePixelsPerViewPixel(parseFloat(boxes.editMF), store.matrixWidth);

    // 2.
    const std::int32_t code = parseInt(boxes.editMF);
    // Step 1 has already stored 0 as the magnification by the time this throws.
    if (code == 0) throw UserError("Division by zero");
    // Reduction and enlargement codes of the same size give the same scale: 4 and -4 both give
    // 0.25.
    view.viewScale = 1.0 / std::fabs(static_cast<double>(code));

    // 3, 4, 5.
    view.centerX = parseInt(boxes.editRawPosX);
    view.centerY = parseInt(boxes.editRawPosY);
    store.matrixWidth = parseInt(boxes.editRawSizeX);
    store.matrixHeight = parseInt(boxes.editRawSizeY);
    view.roiViewX = parseInt(boxes.editRoiPosX);
    view.roiViewY = parseInt(boxes.editRoiPosY);
    view.roiViewWidth = parseInt(boxes.editRoiSizeX);
    view.roiViewHeight = parseInt(boxes.editRoiSizeY);

    // 6. The position is typed in view pixels about the view centre 255; the
    //    size is in image pixels.
    const long double scale = view.viewScale;
    const long double dx = (view.roiViewX - 255) / scale;
    const long double dy = (view.roiViewY - 255) / scale;
    // Half sides round half to even: a width of 5 gives 2.
    const std::int64_t halfW = roundHalfEven(view.roiViewWidth / 2.0L);
    const std::int64_t halfH = roundHalfEven(view.roiViewHeight / 2.0L);
    // Example: viewScale 1, roiViewX 300, width 256, centerX 1000 give dx = 45, halfW = 128,
    // roiLeft = Round(45 - 127) + 1000 = 918 and roiCenterX 1045.
    view.roiLeft = toInt32(roundHalfEven(dx - (halfW - 1)) + view.centerX);
    view.roiTop = toInt32(roundHalfEven(dy - (halfH - 1)) + view.centerY);
    view.roiWidth = view.roiViewWidth;
    view.roiHeight = view.roiViewHeight;
    view.roiCenterX = toInt32(roundHalfEven(dx) + view.centerX);
    view.roiCenterY = toInt32(roundHalfEven(dy) + view.centerY);

    // 7.
    store.rescaleIntercept = parseInt(boxes.editRInterupt);
    store.rescaleSlope = parseFloat(boxes.editRSlope);
}

std::int64_t nudgedWidth(std::int32_t upDownPosition, std::int32_t baseWidth) {
    // Example: position 5000 gives the base width and 5010 gives the base + 10; the sum is formed
    // in 64 bits.
    return static_cast<std::int64_t>(upDownPosition) + baseWidth - 5000;
}

}  // namespace kelo
