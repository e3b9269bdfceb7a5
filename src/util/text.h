#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelo {

// Line end of every text list the user copies out (memos, clipboard, CLI).
inline constexpr const char* kCrLf = "\r\n";

// Joins cells with TAB and ends the line with CR LF.
std::string tsvLine(const std::vector<std::string>& cells);

// `s` as a quoted JSON string: quote, backslash and control characters
// escaped, other bytes (UTF-8 included) as they are.
std::string jsonString(std::string_view s);

}  // namespace kelo
