#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelo::dicom {

// The compiled-in data dictionary: records one after the other, each the tag
// "(GGGG,EEEE)", one to five text fields, and the end marker "kelo".
// Generated from tools/dictionary/dictionary.tsv by tools/dictionary/generate.py.
std::span<const char* const> dictionaryTable();

// The table joined into one searchable text: each field followed by one
// space, each record ended by a carriage return.
std::string buildDictionaryText(std::span<const char* const> table);

// DictionaryText with its lookup. Built once; lookups are plain substring
// searches, as the tag grid needs one per data element.
class Dictionary {
public:
    Dictionary();
    explicit Dictionary(std::span<const char* const> table);

    const std::string& text() const { return text_; }

    // The fields after the tag, each followed by one space ("縦列 Rows US "),
    // or empty when the tag is not in the dictionary. "xx" records never
    // match, since the key holds hexadecimal digits only.
    std::string nameText(std::uint16_t group, std::uint16_t element) const;

private:
    std::string text_;
};

// "GGGG,EEEE" in upper-case hexadecimal.
std::string tagKey(std::uint16_t group, std::uint16_t element);

}  // namespace kelo::dicom
