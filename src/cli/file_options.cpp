/*
 * Reads the file options from arguments and loads a file the way the viewer's Load road does.
 * loadFileBytes takes the given mode, or else DICOM unless the parser reports NotDicom. It then
 * steps a LoadRoadRun: questions that are not input become messages, Matrix Size gets --size when
 * given, and unanswered questions keep their defaults. The option boxes are set after the road, so
 * they override what loading set.
 */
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
void checkSizeText(const std::string& size) {
    try {
        const auto space = size.find(' ');
        if (space == std::string::npos) {
            // A lone "W" of 0 is refused before anything is read.
            if (parseInt(size) == 0) throw UserError("Division by zero");
        } else {
            parseInt(size.substr(0, space));
            parseInt(size.substr(space + 1));
        }
    } catch (const UserError& e) {
        // Number errors become a UsageError prefixed with "--size: ", so they are reported as bad
        // arguments.
        throw UsageError{"--size: " + std::string(e.what())};
    }
}

}  // namespace

FileOptions readFileOptions(Args& args) {
    FileOptions o;
    if (const auto mode = args.value("--mode")) {
        if (*mode == "dicom") o.mode = LoadMode::Dicom;
        else if (*mode == "raw") o.mode = LoadMode::Raw;
        else throw UsageError{"--mode takes dicom or raw, not '" + *mode + "'"};
    }
    if (auto size = args.value("--size")) {
        checkSizeText(*size);
        o.size = std::move(*size);
    }
    o.swap = args.flag("--swap");
    o.sign = args.flag("--sign");
    o.resOn = args.flag("--res-on");
    return o;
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
    // next fills the boxes, store and view as the road goes, and returns the next question until
    // none is left.
    while (const auto q = run.next(f.boxes, f.store, f.view)) {
        if (!q->input) f.messages.push_back(q->text);
        else if (q->id == LoadQuestionId::MatrixSize && options.size) run.answer(*options.size);
    }
    // Compressed only when the road produced a parse and that parse says so.
    f.compressed = run.parse() && run.parse()->compressed;
    f.decoding = run.decoding();
    f.transferSyntax = f.boxes.edit1;
    // Swap is only ever turned on here, so a file whose load checked it keeps it checked.
    if (options.swap) f.boxes.swap = true;
    if (options.sign) {
        // Sign sets both the box and the store's signFlag; measureStats reads signFlag 1 as signed
        // words.
        f.boxes.sign = true;
        f.store.signFlag = 1;
    }
    // Res.On is assigned outright, so without --res-on it ends unchecked whatever the load set.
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
