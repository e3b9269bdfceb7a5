#include "cli/commands.h"
#include "cli/file_options.h"

#include <iostream>
#include <string>

namespace kelo::cli {

// The file as the "Load" button leaves it, one "key: value" line each, after
// the auto window. The messages the window would show go to stderr.
int runInfo(Args& args, std::ostream& out) {
    const std::string path = args.positional("file");
    const FileOptions options = readFileOptions(args);
    args.finish();

    LoadedFile f = loadFile(path, options);
    autoWindowFor(f);
    for (const std::string& m : f.messages) std::cerr << "kelo info: " << m << '\n';

    const ViewerBoxes& b = f.boxes;
    const auto line = [&out](const char* key, const std::string& value) { out << key << ": " << value << "\r\n"; };
    line("file_size", b.editFileSize);
    line("mode", f.mode == LoadMode::Dicom ? "dicom" : "raw");
    line("transfer_syntax", f.transferSyntax);
    line("width", b.editRawSizeX);
    line("height", b.editRawSizeY);
    line("header", b.editHeader);
    line("pixel_spacing", b.editPixelSpacing);
    line("photometric", f.store.photometric);
    line("swap", b.swap ? "1" : "0");
    line("compressed", f.compressed ? "1" : "0");
    // Only for files whose pixels needed decoding, so other files' lines stay as they were.
    if (f.decoding != LoadRoadRun::Decoding::None) {
        line("decoded", f.decoding == LoadRoadRun::Decoding::Decoded ? "1" : "0");
        if (!f.store.decoder.empty()) line("decoder", f.store.decoder);
    }
    line("bits_allocated", b.editBitAllo);
    line("bits_stored", b.editBitStore);
    line("high_bit", b.editBitHigh);
    line("rescale_slope", b.editRSlope);
    line("rescale_intercept", b.editRInterupt);
    line("window_width", b.editLLVL);
    line("window_level", b.editULVL2);
    return 0;
}

}  // namespace kelo::cli
