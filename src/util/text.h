#pragma once

#include <string>
#include <vector>

namespace kelo {

// Line end of every text list the user copies out (memos, clipboard, CLI).
inline constexpr const char* kCrLf = "\r\n";

// Joins cells with TAB and ends the line with CR LF.
std::string tsvLine(const std::vector<std::string>& cells);

}  // namespace kelo
