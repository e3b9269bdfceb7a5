#pragma once

// Splits a fuzzer input into the values a reader takes besides the file
// bytes (flags, integers, box texts) and the file bytes themselves. Every
// take is defined on a short input (zeros, empty texts), so any byte string
// is a valid case and the fuzzer's mutations stay meaningful.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace kelo::fuzz {

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    std::int32_t int32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return static_cast<std::int32_t>(v);
    }

    // A box text: the bytes up to the next '\n' (consumed), at most 40 of
    // them; what the user could type into a box, any bytes included.
    std::string line() {
        std::string s;
        while (pos_ < size_ && data_[pos_] != '\n' && s.size() < 40) s.push_back(static_cast<char>(data_[pos_++]));
        while (pos_ < size_ && data_[pos_] != '\n') ++pos_;
        if (pos_ < size_) ++pos_;
        return s;
    }

    // Everything not taken yet: the file bytes.
    std::vector<std::uint8_t> rest() { return {data_ + pos_, data_ + size_}; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

inline void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace kelo::fuzz
