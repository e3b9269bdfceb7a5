#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelo::cli {

// Bad arguments: printed on stderr, exit code 2. (Bad input is UserError,
// exit code 1.)
struct UsageError {
    std::string message;
};

// A value converted strictly; a text that does not convert is a usage error
// naming the option ("--roi: 'x' is not a valid integer value").
std::int32_t intArgument(const std::string& flag, const std::string& text);
double floatArgument(const std::string& flag, const std::string& text);

// The arguments after the command's name, in the order given.
class Args {
public:
    explicit Args(std::vector<std::string> args) : args_(std::move(args)) {}
    const std::vector<std::string>& items() const { return args_; }

private:
    std::vector<std::string> args_;
};

}  // namespace kelo::cli
