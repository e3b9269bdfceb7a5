/*
 * Turns a phantom's 16-bit samples into bytes, two per sample, low byte first, in the order the
 * pixels vector holds them.
 */
#include "phantom/raw_writer.h"

namespace kelo::phantom {

std::vector<std::uint8_t> encodeRaw16(const PhantomImage& image) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(image.pixels.size() * 2);
    for (const std::uint16_t v : image.pixels) {
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return bytes;
}

}  // namespace kelo::phantom
