#pragma once

#include "phantom/phantom_image.h"

#include <cstdint>
#include <vector>

namespace kelo::phantom {

// Headerless raw file: the samples as 16-bit little-endian words, row by row.
std::vector<std::uint8_t> encodeRaw16(const PhantomImage& image);

}  // namespace kelo::phantom
