#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelo::cli {

// Bad arguments: printed on stderr, exit code 2. (Bad input is UserError,
// exit code 1.)
struct UsageError {
    std::string message;
};

// A small flag reader: positional arguments in order, "--name value..." flags
// taken by the command that knows their arity. Every flag must be consumed;
// finish() reports the first one that was not.
// A flag's value converted strictly; a text that does not convert is a
// usage error naming the flag ("--roi: 'x' is not a valid integer value").
std::int32_t intArgument(const std::string& flag, const std::string& text);
double floatArgument(const std::string& flag, const std::string& text);

class Args {
public:
    explicit Args(std::vector<std::string> args);

    // Next positional argument, or a UsageError naming what was expected.
    std::string positional(const std::string& what);
    bool hasPositional() const;

    bool flag(const std::string& name);  // a switch without a value
    std::optional<std::string> value(const std::string& name);
    std::optional<std::vector<std::string>> values(const std::string& name, int count);

    std::optional<int> intValue(const std::string& name);
    std::optional<double> doubleValue(const std::string& name);
    // A flag's `count` values, each an integer.
    std::optional<std::vector<std::int32_t>> intValues(const std::string& name, int count);

    void finish() const;

private:
    std::vector<std::string> args_;
    std::vector<bool> used_;
};

}  // namespace kelo::cli
