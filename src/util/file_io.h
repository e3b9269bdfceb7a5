#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelo {

// The whole file, or UserError ("Cannot open file ...") when it cannot be read.
std::vector<std::uint8_t> readFileBytes(const std::string& path);

// Writes `bytes` to a temporary file in the target's folder and renames it
// into place, so a failed write leaves neither a partial file nor a damaged
// old one. Throws UserError naming the path when anything fails.
void writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace kelo
