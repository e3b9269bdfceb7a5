/*
 * Writes the stored 16-bit words of a region of interest to a file, and registers the "roi-dump"
 * command that does it. writeRoiDump resolves the request against the loaded file with roiView. It
 * then reads that rectangle's words with roiWords, following the Swap box, and hands them to
 * writeFileAtomically.
 */
#include "cli/file_command.h"
#include "cli/tool_commands.h"
#include "util/file_io.h"
#include "viewer/export.h"

namespace kelo::cli {

void writeRoiDump(LoadedFile& file, const RoiRequest& roi, const std::string& outPath) {
    const ViewState view = roiView(file, roi);
    const auto bytes =
        roiWords(file.store, view.roiLeft, view.roiTop, view.roiWidth, view.roiHeight, file.boxes.swap);
    writeFileAtomically(outPath, bytes);
}

namespace {

// kelo roi-dump FILE --roi CX CY W H -o OUT [file options]
class RoiDumpCommand : public FileCommand {
public:
    std::string name() const override { return "roi-dump"; }
    std::string summary() const override { return "Write the ROI's 16-bit words as stored, row after row, to a file"; }

protected:
    // The command has a single -o path, so FileCommand accepts exactly one input file.
    bool manyFiles() const override { return false; }
    void declareOptions(CLI::App& app) override {
        declareRoi(app, roi_);
        app.add_option("-o", out_, "The output file (written through a temporary file in its folder)")
            ->required()
            ->type_name("OUT");
    }
    void measure(const std::string& path, FileReport& r) const override {
        LoadedFile file = load(path, r);
        const RoiRequest roi = roiFrom(roi_);
        r.parameters = {{"roi", roiJson(roi)}, {"output", out_}};
        writeRoiDump(file, roi, out_);
        // roiView is called again with the same file and request as writeRoiDump, so the report
        // gives the rectangle that was written. The byte count is two per word: a 100 x 50 ROI
        // gives 10000 bytes. The int64 cast keeps the product from overflowing int.
        const ViewState view = roiView(file, roi);
        r.results = {{"left", view.roiLeft}, {"top", view.roiTop}, {"width", view.roiWidth}, {"height", view.roiHeight},
                     {"bytes", 2 * std::int64_t(view.roiWidth) * view.roiHeight}};
    }

private:
    std::vector<std::string> roi_;
    std::string out_;
};

}  // namespace

std::unique_ptr<Command> makeRoiDumpCommand() { return std::make_unique<RoiDumpCommand>(); }

}  // namespace kelo::cli
