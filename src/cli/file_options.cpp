#include "cli/file_options.h"

#include "util/error.h"
#include "util/file_io.h"
#include "util/numbers.h"
#include "viewer/dicom/dictionary.h"
#include "viewer/dicom/parser.h"
#include "viewer/render.h"

#include <utility>

namespace kelo::cli {

namespace {

// The size answer's form, checked before anything is read: "W H" or "W".
std::string sizeTextError(const std::string& size) {
    try {
        const auto space = size.find(' ');
        if (space == std::string::npos) {
            if (parseInt(size) == 0) throw UserError("Division by zero");
        } else {
            parseInt(size.substr(0, space));
            parseInt(size.substr(space + 1));
        }
        return {};
    } catch (const UserError& e) {
        return e.what();
    }
}

}  // namespace

void declareFileOptions(CLI::App& app, FileOptionTexts& t) {
    const char* group = "File options";
    app.add_option("--mode", t.mode,
                   "How to read the file: dicom or raw (default: dicom when the file is DICOM by the parser's "
                   "own test, raw otherwise)")
        ->check(oneOf({"dicom", "raw"}))
        ->type_name("dicom|raw")
        ->group(group);
    app.add_option("--size", t.size,
                   "The answer to \"Matrix Size\", pixels: \"W H\", or \"W\" for a square cut to the rows the "
                   "file holds (default: the DICOM header, else the preset table or the guess)")
        ->check(CLI::Validator([](std::string& s) { return sizeTextError(s); }, "", "SIZE"))
        ->type_name("\"W H\"")
        ->group(group);
    app.add_flag("--swap", t.swap, "\"Swap\" checked: bytes swapped (a big endian DICOM file checks it anyway)")
        ->group(group);
    app.add_flag("--sign", t.sign, "\"Sign\" checked: signed pixel words")->group(group);
    app.add_flag("--res-on", t.resOn, "\"Res.On\" checked: the rescale slope and intercept apply")->group(group);
}

FileOptions FileOptionTexts::fileOptions() const {
    FileOptions o;
    if (mode == "dicom") o.mode = LoadMode::Dicom;
    else if (mode == "raw") o.mode = LoadMode::Raw;
    if (!size.empty()) o.size = size;
    o.swap = swap;
    o.sign = sign;
    o.resOn = resOn;
    return o;
}

Json inputJson(const LoadedFile& f, const std::string& path) {
    const ViewerBoxes& b = f.boxes;
    const auto integer = [](const std::string& text) -> Json {
        try {
            return parseInt(text);
        } catch (const UserError&) {
            return nullptr;
        }
    };
    Json j = Json::object();
    j["file"] = path;
    j["file_size_bytes"] = integer(b.editFileSize);
    j["mode"] = f.mode == LoadMode::Dicom ? "dicom" : "raw";
    j["transfer_syntax"] = f.transferSyntax;
    j["width"] = integer(b.editRawSizeX);
    j["height"] = integer(b.editRawSizeY);
    j["header_bytes"] = integer(b.editHeader);
    j["swap"] = b.swap;
    j["sign"] = f.store.signFlag == 1;
    j["res_on"] = b.resOn;
    j["compressed"] = f.compressed;
    // The header's text as it stands: "row\\column" spacing in mm, or empty.
    j["pixel_spacing_header"] = b.editPixelSpacing;
    return j;
}

LoadedFile loadFile(const std::string& path, const FileOptions& options) {
    return loadFileBytes(readFileBytes(path), path, options);
}

LoadedFile loadFileBytes(std::vector<std::uint8_t> bytes, const std::string& path, const FileOptions& options) {
    const dicom::Dictionary dictionary;
    LoadedFile f;
    if (options.mode) {
        f.mode = *options.mode;
    } else {
        const bool isDicom = dicom::parseDicom(bytes, dictionary).outcome != dicom::ParseOutcome::NotDicom;
        f.mode = isDicom ? LoadMode::Dicom : LoadMode::Raw;
    }
    LoadRoadRun run(LoadRoad::Load, f.mode, path, std::move(bytes), dictionary);
    while (const auto q = run.next(f.boxes, f.store, f.view)) {
        if (!q->input) f.messages.push_back(q->text);
        else if (q->id == LoadQuestionId::MatrixSize && options.size) run.answer(*options.size);
    }
    f.compressed = run.parse() && run.parse()->compressed;
    f.decoding = run.decoding();
    f.transferSyntax = f.boxes.edit1;
    if (options.swap) f.boxes.swap = true;
    if (options.sign) {
        f.boxes.sign = true;
        f.store.signFlag = 1;
    }
    f.boxes.resOn = options.resOn;
    return f;
}

AutoWindowResult autoWindowFor(LoadedFile& f) {
    const AutoWindowResult r = autoWindow(f.store, autoWindowInputs(f.boxes, f.store));
    applyAutoWindow(r, f.boxes);
    return r;
}

std::vector<std::uint8_t> renderView(LoadedFile& f) {
    DisplayWrites writes;
    try {
        const Rendering r = redrawImage(f.store, f.view, displayInputs(f.boxes, f.store), writes);
        applyDisplayWrites(writes, f.boxes);
        return composeView(r);
    } catch (const UserError&) {
        applyDisplayWrites(writes, f.boxes);
        throw;
    }
}

}  // namespace kelo::cli
