#pragma once

// The file options every command that reads an image takes, and the file
// loaded with them the way the viewer's "Load" button loads it.
//
//   --mode dicom|raw   how to read the file; default: dicom when the file is
//                      DICOM by the parser's own test (group 0008, 0002 or
//                      0010 at byte 0, or "DICM" within the first 258 bytes),
//                      raw otherwise
//   --size "W H"       the answer to "Matrix Size" ("W" alone: a square cut
//                      to the rows the file holds); default: the proposal
//                      (DICOM header, else the preset table or the guess)
//   --swap             "Swap" checked (a big endian DICOM file checks it
//                      anyway)
//   --sign             "Sign" checked: signed pixel words
//   --res-on           "Res.On" checked: the rescale applies

#include "cli/args.h"
#include "viewer/image_loader.h"
#include "viewer/image_store.h"
#include "viewer/view_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelo::cli {

struct FileOptions {
    std::optional<LoadMode> mode;
    std::optional<std::string> size;
    bool swap = false;
    bool sign = false;
    bool resOn = false;
};

// Takes the options out of `args`; a bad --mode or --size value is a
// UsageError.
FileOptions readFileOptions(Args& args);

// A file after the "Load" road, with nothing asked: every question takes its
// default except "Matrix Size", which takes --size when given. The options'
// check boxes are then set as the user would tick them. The auto window and
// the first redraw are the caller's (see autoWindowFor, renderView).
struct LoadedFile {
    LoadMode mode = LoadMode::Raw;
    ViewerBoxes boxes;
    ImageStore store;
    ViewState view;
    bool compressed = false;
    // Whether the pixels had to be decoded (store.decoder names who did).
    LoadRoadRun::Decoding decoding = LoadRoadRun::Decoding::None;
    std::string transferSyntax;  // Edit1
    // The messages the window would have shown, in order.
    std::vector<std::string> messages;
};

// Throws UserError when the file cannot be read or a number in it (or in
// the size answer) does not convert.
LoadedFile loadFile(const std::string& path, const FileOptions& options);

// The same road over bytes already in memory; `path` is the name the boxes
// and the store take.
LoadedFile loadFileBytes(std::vector<std::uint8_t> bytes, const std::string& path, const FileOptions& options);

// "AutoW": the window's width and level written into the boxes.
AutoWindowResult autoWindowFor(LoadedFile& file);

// The 512 x 512 view of the boxes as they stand, grey bytes row by row, as
// the window's redraw paints it (box write-backs included).
std::vector<std::uint8_t> renderView(LoadedFile& file);

}  // namespace kelo::cli
