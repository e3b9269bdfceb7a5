#pragma once

// A `kelo` command: its name, its one-line summary for `kelo --help`, its
// options declared on a CLI11 sub-app, and its run over the parsed values.
//
// Adding a command is one new file, its line in src/cli/CMakeLists.txt and
// one line in command_list.h: the file defines a class derived from Command
// (or FileCommand for one that reads image files) and a factory
// `std::unique_ptr<Command> makeXxxCommand()`; the line is
// `KELO_COMMAND(makeXxxCommand)`.

#include "cli/args.h"
#include "launch/modality.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace kelo::cli {

// Members keep the order they are written in, so the output reads like the
// documentation.
using Json = nlohmann::ordered_json;

struct Io {
    std::ostream& out;
    std::ostream& err;
};

class Command {
public:
    virtual ~Command() = default;
    virtual std::string name() const = 0;
    virtual std::string summary() const = 0;
    // Options and positionals bound to members; values are only checked for
    // form and range here, the run converts them.
    virtual void declare(CLI::App& app) = 0;
    // Throws UsageError for bad arguments (exit 2) and UserError for bad
    // input or a refused measurement (exit 1); returns the exit code.
    virtual int run(const Io& io) = 0;
};

// Validators that check an option's text with the program's own number
// conversions (the ones the window's boxes use), so the CLI accepts exactly
// what the window accepts. The failure text names the option (CLI11 puts
// the option's name first).
CLI::Validator intText();
CLI::Validator floatText();
CLI::Validator positiveFloat();
CLI::Validator intRange(std::int32_t low, std::int32_t high);

// The exact texts an option takes, "--mode takes dicom or raw" style.
CLI::Validator oneOf(std::vector<std::string> choices);

// "--modality" of the NPS commands, checked and converted by the names the
// core knows (modalityFromName), default "normal".
void declareModality(CLI::App& app, std::string& text);
Modality modalityArgument(const std::string& text);

// A JSON number, or null for a value that is not finite (JSON has no NaN).
Json number(double v);
Json numbers(const std::vector<double>& v);
// The number as the lists print it (formatFloat), so JSON and text agree to
// the last digit; null when not finite.
Json printedNumber(double v);

// The program and version members every JSON object starts with.
Json jsonHeader(const std::string& command);

}  // namespace kelo::cli
