#include "cli/file_command.h"
#include "drc/drc.h"
#include "launch/launch_rules.h"
#include "util/error.h"
#include "util/file_io.h"
#include "util/numbers.h"
#include "viewer/analysis/analysis_planes.h"

namespace kelo::cli {

namespace {

struct DrcRequest {
    std::int32_t radius = 30;
    drc::Levels levels;
};

// The "finalizing" of the DRC window: FILE decoded as the "DRC" button
// decodes it, compressed with the mask of the radius and the levels, and
// the processed copy's bytes: FILE's header and trailing bytes unchanged,
// the processed words clamped to the word range, in the byte order they
// were decoded with (the one the file declares; --swap changes only the
// display).
std::vector<std::uint8_t> measureDrc(const LoadedFile& file, const std::string& path, const DrcRequest& request) {
    const AnalysisInputs in = launch::analysisInputs(file.boxes, file.store);
    AnalysisPlanes planes;
    dataDR(file.store, in, planes);
    const drc::SourceFile source = drc::sourceFile(file.store, in, path);
    const Plane result = drc::compressFull(planes.analysisMatrix, request.radius, request.levels, drc::wordRange(in.sign));
    return drc::processedFile(source, result);
}

// kelo drc FILE -o OUT --upper U --lower L [--radius R] [--factor-u F]
//          [--factor-l F] [file options]
// Prints "finished" once OUT is written.
class DrcCommand : public FileCommand {
public:
    std::string name() const override { return "drc"; }
    std::string summary() const override { return "Dynamic range compression of a file, as the DRC window's \"finalizing\""; }

protected:
    bool manyFiles() const override { return false; }
    void declareOptions(CLI::App& app) override {
        app.add_option("-o", out_, "The processed copy (written through a temporary file in its folder)")
            ->required()
            ->type_name("OUT");
        app.add_option("--upper", upper_, "Upper level, pixel values (\"U\")")->required()->check(intText())->type_name("INT");
        app.add_option("--lower", lower_, "Lower level, pixel values (\"L\")")->required()->check(intText())->type_name("INT");
        app.add_option("--radius", radius_, "Mask radius, pixels (\"masize\"; default: 30)")->check(intText())->type_name("INT");
        app.add_option("--factor-u", factorU_, "Factor above the upper level (\"FactU\"; default: 7)")->check(floatText())->type_name("NUMBER");
        app.add_option("--factor-l", factorL_, "Factor below the lower level (\"FactL\"; default: 7)")->check(floatText())->type_name("NUMBER");
    }
    void measure(const std::string& path, FileReport& r) const override {
        DrcRequest q;
        q.radius = intArgument("--radius", radius_);
        q.levels.upper = intArgument("--upper", upper_);
        q.levels.lower = intArgument("--lower", lower_);
        q.levels.factorU = floatArgument("--factor-u", factorU_);
        q.levels.factorL = floatArgument("--factor-l", factorL_);
        r.parameters = {{"output", out_},
                        {"upper", q.levels.upper},
                        {"lower", q.levels.lower},
                        {"radius_px", q.radius},
                        {"factor_u", number(q.levels.factorU)},
                        {"factor_l", number(q.levels.factorL)}};
        const LoadedFile file = load(path, r);
        const auto bytes = measureDrc(file, path, q);
        writeFileAtomically(out_, bytes);
        r.out = "finished\n";
        r.results = {{"output", out_}, {"output_bytes", bytes.size()}};
    }

private:
    std::string out_, upper_, lower_, radius_ = "30", factorU_ = "7", factorL_ = "7";
};

}  // namespace

std::unique_ptr<Command> makeDrcCommand() { return std::make_unique<DrcCommand>(); }

}  // namespace kelo::cli
