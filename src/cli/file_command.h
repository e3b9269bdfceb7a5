#pragma once

// A command that reads image files: the files (one, or several for the
// measurements), the common file options, --json and, for the commands that
// draw a chart in the window, --plot. The base runs the files: one file
// prints the command's text as it always has; several files are measured in
// parallel and printed in input order; --json prints one JSON object per
// file, one per line (JSON Lines).

#include "cli/command.h"
#include "cli/file_options.h"
#include "cli/plot.h"

#include <optional>
#include <string>
#include <vector>

namespace kelo::cli {

// What one file gave: the text for stdout and stderr exactly as the single
// file command prints them, and the JSON members. Filled as the measurement
// goes, so a failure part way keeps what came before it.
struct FileReport {
    std::string out;
    std::string err;
    Json input = Json::object();
    Json parameters = Json::object();
    Json results = Json::object();
    Json summary = Json::object();
    Json messages = Json::array();
    // The measurement's own warnings (the result stands); the command puts
    // them on stderr itself in text mode.
    Json warnings = Json::array();
    std::optional<Chart> chart;  // drawn with --plot

    // A message the window would show: on stderr after "kelo COMMAND: " and
    // in the JSON's messages.
    void message(const std::string& command, const std::string& text);
};

class FileCommand : public Command {
public:
    void declare(CLI::App& app) final;
    int run(const Io& io) final;

protected:
    // The command's own options.
    virtual void declareOptions(CLI::App& app) = 0;
    // Checks between options after the parse, before any file is read
    // (UsageError).
    virtual void check() const {}
    // One file; runs on a worker thread when several files are given, so it
    // reads only the parsed options. Throws UserError to refuse the file.
    virtual void measure(const std::string& path, FileReport& report) const = 0;

    // False for the commands that write one output file (-o).
    virtual bool manyFiles() const { return true; }
    // False for the commands that read bytes, not an image (dump).
    virtual bool takesFileOptions() const { return true; }
    // True for the commands whose window draws a chart.
    virtual bool plots() const { return false; }

    FileOptions fileOptions() const { return fileTexts_.fileOptions(); }
    // LoadFile with the file options; the load's messages into `report`.
    LoadedFile load(const std::string& path, FileReport& report) const;
    bool json() const { return json_; }

private:
    std::vector<std::string> files_;
    FileOptionTexts fileTexts_;
    bool json_ = false;
    std::string plotPath_;
};

// The plot file for input `index` of `count`: PATH itself for one input,
// else PATH with "-N" (1-based) before its extension.
std::string plotPathFor(const std::string& path, std::size_t index, std::size_t count);

}  // namespace kelo::cli
