#include "cli/command.h"
#include "util/error.h"
#include "util/file_io.h"
#include "viewer/dicom/anonymize.h"

namespace kelo::cli {

namespace {

// kelo anonymize FILE -o OUT [--mode dicom|raw]
//
// Writes the "Save_Anonymous" copy of FILE to OUT (through a temporary file
// in OUT's folder). --mode is the load mode the copy follows: "dicom" (the
// default) walks a file the parser calls DICOM, "raw" walks only a file with
// "DICM". A file that cannot be walked is refused (exit 1), OUT untouched.
class AnonymizeCommand : public Command {
public:
    std::string name() const override { return "anonymize"; }
    std::string summary() const override { return "Write the \"Save_Anonymous\" copy of a DICOM file"; }
    void declare(CLI::App& app) override {
        app.add_option("file", path_, "Input file")->required()->type_name("FILE");
        app.add_option("-o", out_, "The anonymous copy (written through a temporary file in its folder)")
            ->required()
            ->type_name("OUT");
        app.add_option("--mode", mode_,
                       "The load mode the copy follows: dicom walks a file the parser calls DICOM, raw only a file "
                       "with \"DICM\" (default: dicom)")
            ->check(oneOf({"dicom", "raw"}))
            ->type_name("dicom|raw");
    }
    int run(const Io&) override {
        const LoadMode mode = mode_ == "raw" ? LoadMode::Raw : LoadMode::Dicom;
        const auto bytes = readFileBytes(path_);
        const dicom::Dictionary dictionary;
        const auto result = dicom::anonymizeDicom(bytes, dictionary, mode);
        if (result.refused()) throw UserError(dicom::refusalMessage(result));
        writeFileAtomically(out_, result.bytes);
        return 0;
    }

private:
    std::string path_, out_, mode_ = "dicom";
};

}  // namespace

std::unique_ptr<Command> makeAnonymizeCommand() { return std::make_unique<AnonymizeCommand>(); }

}  // namespace kelo::cli
