#pragma once

#include <stdexcept>
#include <string>

namespace kelo {

// A fault the user caused or can fix (a box that does not convert, a division
// by zero in user-driven arithmetic, a file that cannot be read). Windows show
// what() in a message box and stop the action; the command line prints it and
// exits non-zero. Everything else that is thrown is a programming error.
class UserError : public std::runtime_error {
public:
    explicit UserError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace kelo
