#include "cli/commands.h"
#include "util/error.h"
#include "util/file_io.h"
#include "viewer/dicom/dictionary.h"
#include "viewer/dicom/parser.h"

#include <string>

namespace kelo::cli {

// The tag grid rows 1..n of the file parsed as DICOM, as the grid shows
// them. A file that is not DICOM prints nothing; a damaged one prints the
// rows read before the damage. A picked-up number that does not convert
// aborts the parse in the viewer with the conversion message: here the rows
// read so far are printed and the message ends the command with exit code 1.
int runDump(Args& args, std::ostream& out) {
    const std::string path = args.positional("file");
    args.finish();
    const auto bytes = readFileBytes(path);
    const kelo::dicom::Dictionary dictionary;
    const auto result = kelo::dicom::parseDicom(bytes, dictionary);
    out << kelo::dicom::formatGridRows(result.rows);
    if (result.outcome == kelo::dicom::ParseOutcome::ConversionError) throw UserError(result.error);
    return 0;
}

}  // namespace kelo::cli
