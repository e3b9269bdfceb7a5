/*
 * Builds CLI11 validators on the program's own number parsers, the --modality option, and the JSON
 * helpers the commands share. Each validator calls parseInt or parseFloat only to test the text. A
 * thrown UserError becomes the failure string CLI11 reports, and an empty string accepts the
 * value. number, numbers and printedNumber turn non-finite values into JSON null. jsonHeader puts
 * program, version and command first in each object.
 */
#include "cli/command.h"

#include "util/error.h"
#include "util/numbers.h"

#include <cmath>

namespace kelo::cli {

CLI::Validator intText() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            try {
                parseInt(text);
                return {};
            } catch (const UserError& e) {
                return e.what();
            }
        },
        "", "INT");
}

CLI::Validator floatText() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            try {
                parseFloat(text);
                return {};
            } catch (const UserError& e) {
                return e.what();
            }
        },
        "", "NUMBER");
}

CLI::Validator positiveFloat() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            try {
                // Written as !(x > 0) so that a NaN result is also refused, since every comparison
                // with NaN is false.
                if (!(parseFloat(text) > 0)) return "must be greater than 0, not " + text;
                return {};
            } catch (const UserError& e) {
                return e.what();
            }
        },
        "", "POSITIVE");
}

CLI::Validator intRange(std::int32_t low, std::int32_t high) {
    return CLI::Validator(
        [low, high](std::string& text) -> std::string {
            try {
                const std::int32_t v = parseInt(text);
                // Both bounds are inclusive: intRange(1, 10) accepts "1" and "10", and refuses
                // "11" with "takes 1 to 10, not 11".
                if (v < low || v > high)
                    return "takes " + std::to_string(low) + " to " + std::to_string(high) + ", not " + text;
                return {};
            } catch (const UserError& e) {
                return e.what();
            }
        },
        "", "RANGE");
}

void declareModality(CLI::App& app, std::string& text) {
    app.add_option("--modality", text, std::string("\"Modality\": ") + kModalityNames + " (default: normal)")
        ->check(CLI::Validator(
            [](std::string& t) -> std::string {
                return modalityFromName(t) ? "" : std::string("takes ") + kModalityNames + ", not '" + t + "'";
            },
            "", "CHOICE"))
        ->type_name("normal|linear|nonlinear|constant");
}

Modality modalityArgument(const std::string& text) {
    const auto m = modalityFromName(text);
    // The same test as the validator, raised as a UsageError for text that is converted here.
    if (!m) throw UsageError{std::string("--modality takes ") + kModalityNames + ", not '" + text + "'"};
    return *m;
}

CLI::Validator oneOf(std::vector<std::string> choices) {
    std::string list;
    for (std::size_t i = 0; i < choices.size(); ++i)
        list += (i == 0 ? "" : i + 1 == choices.size() ? " or " : ", ") + choices[i];
    return CLI::Validator(
        [choices, list](std::string& text) -> std::string {
            for (const auto& c : choices)
                if (c == text) return {};
            return "takes " + list + ", not '" + text + "'";
        },
        "", "CHOICE");
}

Json number(double v) {
    if (!std::isfinite(v)) return nullptr;
    return v;
}

Json printedNumber(double v) {
    if (!std::isfinite(v)) return nullptr;
    // Round-trips the value through formatFloat, so the JSON number carries the same digits as the
    // printed lists.
    return parseFloat(formatFloat(v));
}

Json numbers(const std::vector<double>& v) {
    Json a = Json::array();
    for (const double x : v) a.push_back(number(x));
    return a;
}

Json jsonHeader(const std::string& command) {
    Json j = Json::object();
    j["program"] = "kelo";
    j["version"] = KELO_VERSION_TEXT;
    j["command"] = command;
    return j;
}

}  // namespace kelo::cli
