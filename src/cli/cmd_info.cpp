#include "cli/file_command.h"

#include <string>

namespace kelo::cli {

namespace {

// The file as the "Load" button leaves it, one "key: value" line each, after
// the auto window. The messages the window would show go to stderr.
class InfoCommand : public FileCommand {
public:
    std::string name() const override { return "info"; }
    std::string summary() const override { return "Print how the viewer's \"Load\" reads a file: size, geometry, header, window"; }

protected:
    void declareOptions(CLI::App&) override {}

    void measure(const std::string& path, FileReport& r) const override {
        LoadedFile f = load(path, r);
        autoWindowFor(f);
        r.input = inputJson(f, path);
        const ViewerBoxes& b = f.boxes;
        const auto line = [&r](const char* key, const std::string& value) {
            r.out += std::string(key) + ": " + value + "\r\n";
            r.results[key] = value;
        };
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
    }
};

}  // namespace

std::unique_ptr<Command> makeInfoCommand() { return std::make_unique<InfoCommand>(); }

}  // namespace kelo::cli
