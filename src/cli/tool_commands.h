#pragma once

// The viewer-tool commands over a file already loaded (see file_options.h),
// so they can be run on a file read into memory. --roi CX CY W H places the
// ROI as the viewer would with its view centred on (CX, CY) at 1:1 and the
// ROI at the view centre: columns CX - Round(W/2) + 1 .. + W - 1, and
// likewise in rows. Pixels are decoded as the window decodes them after the
// load: "Swap" and "Sign" as the load and the flags left them, the rescale
// of the boxes with "Res.On".

#include "cli/command.h"
#include "cli/file_options.h"
#include "viewer/line_profile.h"
#include "viewer/roi_stats.h"
#include "viewer/view_state.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace kelo::cli {

struct RoiRequest {
    std::int32_t centreX = 0;
    std::int32_t centreY = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// "--roi CX CY W H" (required), bound to four texts checked as integers.
void declareRoi(CLI::App& app, std::vector<std::string>& texts);
RoiRequest roiFrom(const std::vector<std::string>& texts);
Json roiJson(const RoiRequest& roi);

// The ROI in image pixels (left, top, width, height of the result), worked
// out by the viewer's own conversion of the view boxes. Also takes the
// header size and the rescale from the file's boxes into its store.
ViewState roiView(LoadedFile& file, const RoiRequest& roi);

// The statistics of the ROI as the window's "ROI" tool takes them.
RoiStats measureStats(LoadedFile& file, const RoiRequest& roi, bool hist);

// "Average: <text>" and "SD: <text>" (CR LF), then the clipboard text: the
// pixel table, or the histogram with `hist`. A histogram refused for its
// value range prints the two lines and then throws UserError with the reason.
void printStats(LoadedFile& file, const RoiRequest& roi, bool hist, std::ostream& out);

// The ROI's 16-bit words as stored (swapped with "Swap"), row after row,
// written to `outPath`; an ROI outside the image or the data is refused and
// nothing is written.
void writeRoiDump(LoadedFile& file, const RoiRequest& roi, const std::string& outPath);

// The line profile's samples, from the lower-left end, image pixels at 1:1.
Profile measureProfile(LoadedFile& file, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1);

// The clipboard text of the line profile from (x0, y0) to (x1, y1), image
// pixels at 1:1.
void printProfile(LoadedFile& file, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                  std::ostream& out);

}  // namespace kelo::cli

namespace kelo::cli {

// A clipboard text (cells by TAB, lines by CR LF) as rows of cells, a cell
// that is a number as a number.
Json tableJson(const std::string& text);

}  // namespace kelo::cli
