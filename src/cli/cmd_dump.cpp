#include "cli/file_command.h"
#include "util/error.h"
#include "util/file_io.h"
#include "viewer/dicom/dictionary.h"
#include "viewer/dicom/parser.h"

#include <string>

namespace kelo::cli {

namespace {

// The tag grid rows 1..n of the file parsed as DICOM, as the grid shows
// them. A file that is not DICOM prints nothing; a damaged one prints the
// rows read before the damage. A picked-up number that does not convert
// aborts the parse in the viewer with the conversion message: here the rows
// read so far are printed and the message ends the command with exit code 1.
class DumpCommand : public FileCommand {
public:
    std::string name() const override { return "dump"; }
    std::string summary() const override { return "Print the DICOM tag grid of a file, as the viewer's grid shows it"; }

protected:
    void declareOptions(CLI::App&) override {}
    bool takesFileOptions() const override { return false; }

    void measure(const std::string& path, FileReport& r) const override {
        const auto bytes = readFileBytes(path);
        const kelo::dicom::Dictionary dictionary;
        const auto result = kelo::dicom::parseDicom(bytes, dictionary);
        r.input = {{"file", path}, {"file_size_bytes", bytes.size()}};
        r.out = kelo::dicom::formatGridRows(result.rows);
        // The grid's columns by their captions.
        static const char* const kColumns[] = {"No", "Grou", "Elem", "VR", "LengVR", "Data", "Name"};
        Json rows = Json::array();
        for (const auto& row : result.rows) {
            Json cells = Json::object();
            for (std::size_t c = 0; c < row.size(); ++c) cells[kColumns[c]] = row[c];
            rows.push_back(cells);
        }
        r.results["rows"] = rows;
        r.summary["outcome"] = kelo::dicom::outcomeName(result.outcome);
        r.summary["row_count"] = rows.size();
        if (result.outcome == kelo::dicom::ParseOutcome::ConversionError) throw UserError(result.error);
    }
};

}  // namespace

std::unique_ptr<Command> makeDumpCommand() { return std::make_unique<DumpCommand>(); }

}  // namespace kelo::cli
