#include "cli/commands.h"
#include "cli/file_options.h"
#include "drc/drc.h"
#include "util/error.h"
#include "util/file_io.h"
#include "util/numbers.h"
#include "viewer/analysis/analysis_planes.h"

#include <iostream>

namespace kelo::cli {

// kelo drc FILE -o OUT --upper U --lower L [--radius R] [--factor-u F]
//          [--factor-l F] [file options]
//
// The "finalizing" of the DRC window without the window: FILE loaded as the
// viewer loads it, decoded as the "DRC" button decodes it, the mask of
// radius R (default 30, the window's "masize"), the levels and factors
// (defaults 7, as "FactU" and "FactL"), and the processed copy written to
// OUT through a temporary file in OUT's folder: FILE's header and trailing
// bytes unchanged, the processed words clamped to the word range, in the
// byte order they were decoded with (the one the file declares; --swap
// changes only the display). Prints "finished" once OUT is written.
int runDrc(Args& args, std::ostream& out) {
    const auto outPath = args.value("-o");
    const auto upper = args.intValue("--upper");
    const auto lower = args.intValue("--lower");
    const int radius = args.intValue("--radius").value_or(30);
    const double factorU = args.doubleValue("--factor-u").value_or(7);
    const double factorL = args.doubleValue("--factor-l").value_or(7);
    const FileOptions options = readFileOptions(args);
    const std::string path = args.positional("file");
    args.finish();
    if (!outPath) throw UsageError{"missing -o OUT"};
    if (!upper) throw UsageError{"missing --upper U"};
    if (!lower) throw UsageError{"missing --lower L"};

    LoadedFile file = loadFile(path, options);
    for (const std::string& m : file.messages) std::cerr << "kelo drc: " << m << '\n';

    AnalysisInputs in;
    in.headerSize = parseInt(file.boxes.editHeader);
    in.width = parseInt(file.boxes.editRawSizeX);
    in.height = parseInt(file.boxes.editRawSizeY);
    in.bigEndian = file.store.bigEndianFlag > 0;
    in.sign = file.store.signFlag == 1;
    AnalysisPlanes planes;
    dataDR(file.store, in, planes);
    const drc::SourceFile source = drc::sourceFile(file.store, in, path);

    drc::Levels levels;
    levels.upper = *upper;
    levels.lower = *lower;
    levels.factorU = factorU;
    levels.factorL = factorL;
    const Plane result = drc::compressFull(planes.analysisMatrix, radius, levels, drc::wordRange(in.sign));
    writeFileAtomically(*outPath, drc::processedFile(source, result));
    out << "finished\n";
    return 0;
}

}  // namespace kelo::cli
