#pragma once

#include <cstdint>
#include <string>

namespace kelo {

class ImageStore;

// View and ROI working copies. The edit boxes of the main window are the
// primary copy; readViewState refreshes these from their texts.
struct ViewState {
    std::int32_t viewWidth = 512;
    std::int32_t viewHeight = 512;
    std::int32_t centerX = 0;
    std::int32_t centerY = 0;
    double magnification = 0.0;  // image pixels covered by one view pixel
    double viewScale = 0.0;      // 1 / |magnification code|
    std::int32_t zoomFactor = 0;
    std::int32_t drawOffsetX = 0;
    std::int32_t drawOffsetY = 0;

    std::int32_t roiViewX = 0;
    std::int32_t roiViewY = 0;
    std::int32_t roiViewWidth = 0;
    std::int32_t roiViewHeight = 0;
    std::int32_t roiLeft = 0;
    std::int32_t roiTop = 0;
    std::int32_t roiWidth = 0;
    std::int32_t roiHeight = 0;
    std::int32_t roiCenterX = 0;
    std::int32_t roiCenterY = 0;
};

// The texts of the boxes readViewState reads, so the window and the command
// line share one conversion.
struct ViewBoxTexts {
    std::string editMF = "1";
    std::string editRawPosX = "0";
    std::string editRawPosY = "0";
    std::string editRawSizeX = "0";
    std::string editRawSizeY = "0";
    std::string editRoiPosX = "256";
    std::string editRoiPosY = "256";
    std::string editRoiSizeX = "256";
    std::string editRoiSizeY = "256";
    std::string editRInterupt = "0";
    std::string editRSlope = "1";
};

// Image pixels one view pixel covers, from the magnification code of EditMF
// (a reduction code n >= 1 covers n; an enlargement -k covers 1/k, spread
// over the width for an image narrower than 512).
double imagePixelsPerViewPixel(long double magnificationCode, std::int32_t matrixWidth);

// Refreshes the view, matrix size, ROI and rescale working copies from the
// box texts, step by step. A text that does not convert, a zero magnification
// code or a result beyond 32 bits throws UserError; what earlier steps stored
// keeps its new value, as the callers expect.
void readViewState(const ViewBoxTexts& boxes, ImageStore& store, ViewState& view);

// Width shown after a click of the width nudge (range 0..10000, centred on
// 5000): relative to the width last taken by a load.
std::int64_t nudgedWidth(std::int32_t upDownPosition, std::int32_t baseWidth);

}  // namespace kelo
