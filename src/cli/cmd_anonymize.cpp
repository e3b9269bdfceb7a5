#include "cli/commands.h"
#include "util/error.h"
#include "util/file_io.h"
#include "viewer/dicom/anonymize.h"

namespace kelo::cli {

// kelo anonymize FILE -o OUT [--mode dicom|raw]
//
// Writes the "Save_Anonymous" copy of FILE to OUT (through a temporary file
// in OUT's folder). --mode is the load mode the copy follows: "dicom" (the
// default) walks a file the parser calls DICOM, "raw" walks only a file with
// "DICM". A file that cannot be walked is refused (exit 1), OUT untouched.
int runAnonymize(Args& args, std::ostream&) {
    const std::string path = args.positional("file");
    const auto outPath = args.value("-o");
    if (!outPath) throw UsageError{"missing -o OUT"};
    LoadMode mode = LoadMode::Dicom;
    if (const auto m = args.value("--mode")) {
        if (*m == "dicom") mode = LoadMode::Dicom;
        else if (*m == "raw") mode = LoadMode::Raw;
        else throw UsageError{"--mode takes dicom or raw, not '" + *m + "'"};
    }
    args.finish();
    const auto bytes = readFileBytes(path);
    const dicom::Dictionary dictionary;
    const auto result = dicom::anonymizeDicom(bytes, dictionary, mode);
    if (result.refused()) throw UserError(dicom::refusalMessage(result));
    writeFileAtomically(*outPath, result.bytes);
    return 0;
}

}  // namespace kelo::cli
