#include "cli/args.h"

#include "util/error.h"
#include "util/numbers.h"

namespace kelo::cli {

Args::Args(std::vector<std::string> args) : args_(std::move(args)), used_(args_.size(), false) {}

bool Args::hasPositional() const {
    for (std::size_t i = 0; i < args_.size(); ++i)
        if (!used_[i] && args_[i].rfind("--", 0) != 0) return true;
    return false;
}

std::string Args::positional(const std::string& what) {
    for (std::size_t i = 0; i < args_.size(); ++i) {
        if (used_[i]) continue;
        if (args_[i].rfind("--", 0) == 0) continue;
        used_[i] = true;
        return args_[i];
    }
    throw UsageError{"missing " + what};
}

bool Args::flag(const std::string& name) {
    bool found = false;
    for (std::size_t i = 0; i < args_.size(); ++i)
        if (!used_[i] && args_[i] == name) used_[i] = found = true;
    return found;
}

std::optional<std::vector<std::string>> Args::values(const std::string& name, int count) {
    std::optional<std::vector<std::string>> result;
    for (std::size_t i = 0; i < args_.size(); ++i) {
        if (used_[i] || args_[i] != name) continue;
        if (i + count >= args_.size())
            throw UsageError{name + " takes " + std::to_string(count) + " value(s)"};
        used_[i] = true;
        std::vector<std::string> v;
        for (int k = 1; k <= count; ++k) {
            used_[i + k] = true;
            v.push_back(args_[i + k]);
        }
        result = std::move(v);  // the last occurrence wins
        i += count;
    }
    return result;
}

std::optional<std::string> Args::value(const std::string& name) {
    auto v = values(name, 1);
    if (!v) return std::nullopt;
    return (*v)[0];
}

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

std::optional<int> Args::intValue(const std::string& name) {
    auto v = value(name);
    if (!v) return std::nullopt;
    return intArgument(name, *v);
}

std::optional<double> Args::doubleValue(const std::string& name) {
    auto v = value(name);
    if (!v) return std::nullopt;
    return floatArgument(name, *v);
}

std::optional<std::vector<std::int32_t>> Args::intValues(const std::string& name, int count) {
    auto v = values(name, count);
    if (!v) return std::nullopt;
    std::vector<std::int32_t> result;
    for (const auto& text : *v) result.push_back(intArgument(name, text));
    return result;
}

void Args::finish() const {
    for (std::size_t i = 0; i < args_.size(); ++i)
        if (!used_[i]) throw UsageError{"unexpected argument '" + args_[i] + "'"};
}

}  // namespace kelo::cli
