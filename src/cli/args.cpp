/*
 * Converts option text to numbers, rethrowing a conversion UserError as a UsageError prefixed with
 * the option's name.
 */
#include "cli/args.h"

#include "util/error.h"
#include "util/numbers.h"

namespace kelo::cli {

std::int32_t intArgument(const std::string& flag, const std::string& text) {
    try {
        return parseInt(text);
    } catch (const UserError& e) {
        throw UsageError{flag + ": " + e.what()};
    }
}

double floatArgument(const std::string& flag, const std::string& text) {
    try {
        return parseFloat(text);
    } catch (const UserError& e) {
        throw UsageError{flag + ": " + e.what()};
    }
}

}  // namespace kelo::cli
