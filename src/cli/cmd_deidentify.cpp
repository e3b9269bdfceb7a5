// kelo deidentify FILE... -o OUTDIR [--keep-dates-shifted DAYS] [--keep-device]
//   [--keep-uids] [--keep-private] [--clean-descriptors] [--report]
//   [--secret-file PATH]
//
// De-identifies every FILE by the basic confidentiality profile into OUTDIR
// under its own name, all with the same secret, so one study keeps one new
// Study Instance UID across its files (and across runs). One outcome line
// per file on stdout, in input order (TAB-separated, CR LF):
//   written <TAB> FILE <TAB> OUT
//   refused <TAB> FILE <TAB> reason      (nothing written for it)
//   warning <TAB> FILE <TAB> text        (e.g. burned-in annotation)
// --report adds, after each written file's line, the summary of what was
// removed, replaced and kept. Exit 1 when any file was refused; the others
// are still written, each atomically. The secret itself is never printed.
#include "cli/command.h"
#include "util/error.h"
#include "viewer/dicom/deidentify.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

namespace kelo::cli {

namespace {

namespace fs = std::filesystem;

class DeidentifyCommand : public Command {
public:
    std::string name() const override { return "deidentify"; }
    std::string summary() const override {
        return "De-identify DICOM files by the basic confidentiality profile into a folder, one UID mapping for all";
    }

    void declare(CLI::App& app) override {
        app.add_option("files", files_, "Input DICOM file(s)")->required()->type_name("FILE");
        app.add_option("-o", outDir_, "The folder the de-identified files are written to (must exist)")
            ->required()
            ->type_name("OUTDIR");
        app.add_option("--keep-dates-shifted", shiftDays_,
                       "Retain longitudinal temporal information: dates shifted by DAYS (may be negative) instead of "
                       "removed (default: removed)")
            ->check(intText())
            ->type_name("DAYS");
        app.add_flag("--keep-device", keepDevice_, "Retain device identity (station name, device serial number ...)");
        app.add_flag("--keep-uids", keepUids_, "Retain UIDs (default: replaced by UIDs derived with the secret)");
        app.add_flag("--keep-private", keepPrivate_, "Keep every private element (default: removed)");
        app.add_flag("--clean-descriptors", cleanDescriptors_,
                     "Clean descriptors: keep free-text descriptions that name nobody (default: removed)");
        app.add_flag("--report", report_, "Print, after each written file's line, what was removed, replaced and kept");
        app.add_option("--secret-file", secretFile_,
                       "The per-installation secret that keys the new UIDs; made (owner-only) when missing "
                       "(default: $XDG_DATA_HOME/kelo/deidentify.key, else ~/.local/share/kelo/deidentify.key)")
            ->type_name("PATH");
    }

    int run(const Io& io) override {
        dicom::DeidentifyOptions options;
        if (!shiftDays_.empty()) {
            options.shiftDates = true;
            options.dateShiftDays = intArgument("--keep-dates-shifted", shiftDays_);
        }
        options.keepDevice = keepDevice_;
        options.keepUids = keepUids_;
        options.keepPrivate = keepPrivate_;
        options.cleanDescriptors = cleanDescriptors_;

        std::error_code ec;
        if (!fs::is_directory(outDir_, ec)) throw UserError("The output folder \"" + outDir_ + "\" does not exist.");
        // The default place is the one the viewer uses, so both key the same
        // UIDs; a folder the user names is never created.
        const std::vector<std::uint8_t> secret =
            secretFile_.empty() ? dicom::loadOrCreateDefaultSecret() : dicom::loadOrCreateSecret(secretFile_);

        const dicom::Dictionary dictionary;
        const auto outcomes = dicom::deidentifyFiles(files_, outDir_, dictionary, options, secret);
        int code = 0;
        for (const dicom::DeidFileOutcome& o : outcomes) {
            if (o.ok) {
                io.out << "written\t" << o.input << '\t' << o.output << "\r\n";
                for (const std::string& w : o.result.warnings) {
                    io.out << "warning\t" << o.input << '\t' << w << "\r\n";
                    io.err << "kelo deidentify: " << o.input << ": warning: " << w << '\n';
                }
                if (report_) io.out << dicom::formatDeidSummary(o.result);
            } else {
                io.out << "refused\t" << o.input << '\t' << o.message << "\r\n";
                io.err << "kelo deidentify: " << o.input << ": " << o.message << '\n';
                code = 1;
            }
        }
        return code;
    }

private:
    std::vector<std::string> files_;
    std::string outDir_, shiftDays_, secretFile_;
    bool keepDevice_ = false, keepUids_ = false, keepPrivate_ = false, cleanDescriptors_ = false, report_ = false;
};

}  // namespace

std::unique_ptr<Command> makeDeidentifyCommand() { return std::make_unique<DeidentifyCommand>(); }

}  // namespace kelo::cli
