/*
 * Binds the --roi option and turns its four integers into a RoiRequest, into JSON and, through the
 * viewer's readViewState, into the ROI's view state; it also turns a clipboard table into JSON
 * rows. roiView changes the loaded file: it sets the store's header size from the file's header
 * box, so any later read of the store uses that size.
 */
#include "cli/tool_commands.h"

#include "util/error.h"
#include "util/numbers.h"


namespace kelo::cli {

void declareRoi(CLI::App& app, std::vector<std::string>& texts) {
    app.add_option("--roi", texts,
                   "The ROI: centre column and row, width and height, image pixels at 1:1 (the viewer's ROI at "
                   "the view centre)")
        ->required()
        ->expected(4)->allow_extra_args(false)
        ->check(intText())->type_name("INT")
        ->type_name("CX CY W H");
}

// at checks each index; the four texts were already checked as integers when the option was
// parsed.
RoiRequest roiFrom(const std::vector<std::string>& t) {
    RoiRequest r;
    r.centreX = intArgument("--roi", t.at(0));
    r.centreY = intArgument("--roi", t.at(1));
    r.width = intArgument("--roi", t.at(2));
    r.height = intArgument("--roi", t.at(3));
    return r;
}

Json roiJson(const RoiRequest& roi) {
    return Json{{"centre_x", roi.centreX}, {"centre_y", roi.centreY}, {"width", roi.width}, {"height", roi.height}};
}

// The view is centred on the ROI's centre, with the raw size and the rescale taken from the file's
// own boxes and the ROI size taken from the request.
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

namespace kelo::cli {

// Example: "1\t 2 \r\n3" gives [[1, 2], [3]]. A cell that parseFloat refuses with a UserError is
// kept as its untrimmed text. A final CR LF adds no empty row, since start then reaches the end of
// the text.
Json tableJson(const std::string& text) {
    Json rows = Json::array();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        Json cells = Json::array();
        for (std::size_t a = 0;;) {
            const std::size_t tab = line.find('\t', a);
            const std::string cell = line.substr(a, tab == std::string::npos ? std::string::npos : tab - a);
            // The lists pad some cells with spaces; the number is what counts.
            const auto first = cell.find_first_not_of(' ');
            const auto last = cell.find_last_not_of(' ');
            const std::string trimmed = first == std::string::npos ? "" : cell.substr(first, last - first + 1);
            try {
                cells.push_back(number(parseFloat(trimmed)));
            } catch (const UserError&) {
                cells.push_back(cell);
            }
            if (tab == std::string::npos) break;
            a = tab + 1;
        }
        rows.push_back(cells);
        // At the text's end, end equals the size, so start passes it and the loop stops.
        start = end + 2;
    }
    return rows;
}

}  // namespace kelo::cli
