/*
 * Joins the compiled-in table into one text, each field followed by a space and each record ended
 * by a carriage return, and answers a tag lookup by finding the tag key in that text and returning
 * the fields up to that record's carriage return.
 */
#include "viewer/dicom/dictionary.h"

#include <cstdio>

namespace kelo::dicom {

std::string buildDictionaryText(std::span<const char* const> table) {
    std::string text;
    for (const char* s : table) {
        if (std::string_view(s) == "kelo") {
            text += '\r';
        } else {
            text += s;
            text += ' ';
        }
    }
    return text;
}

Dictionary::Dictionary() : Dictionary(dictionaryTable()) {}

Dictionary::Dictionary(std::span<const char* const> table) : text_(buildDictionaryText(table)) {}

std::string tagKey(std::uint16_t group, std::uint16_t element) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X,%04X", group, element);
    return buf;
}

std::string Dictionary::nameText(std::uint16_t group, std::uint16_t element) const {
    // Plain substring search for "GGGG,EEEE"; a hit points at the key's first digit, just inside
    // the opening parenthesis.
    const auto p = text_.find(tagKey(group, element));
    if (p == std::string::npos) return {};
    // Past the key (9 characters), the closing parenthesis and the space.
    const auto start = p + 11;
    if (start > text_.size()) return {};
    // With no carriage return after the key, the rest of the text is returned.
    const auto end = text_.find('\r', start);
    return text_.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace kelo::dicom
