/*
 * Tests the dictionary that maps a DICOM tag (group, element) to its name text.
 * buildDictionaryText joins a flat string table into one text: the tag comes first, each field is
 * followed by a space, and each record ends with a carriage return. Dictionary::nameText returns
 * the text that follows a tag key, up to that carriage return. A small local table checks those
 * rules, and the compiled-in table from dictionaryTable() is checked for known names and for
 * structure. Local helpers split the flat array into records and mirror how a parser reads the VR
 * back out of a name text.
 */
#include "viewer/dicom/dictionary.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace kelo::dicom {
namespace {

// The join and the lookup on a small table of our own, so the rules are
// checked apart from the compiled-in content.
const char* const kSmall[] = {
    "(0002,0000)", "Group Length", "グループ長", "UL", "kelo",
    "(0028,0010)", "縦列", "Rows", "US", "kelo",
    "(60xx,3000)", "オーバーレイデータ", "Overlay Data", "OB or OW", "kelo",
    "(7FE0,0010)", "画素データ", "Pixel Data", "OW or OB", "kelo",
};

// Each end-marker string becomes the record's carriage return, and every other string gains one
// trailing space.
TEST(DictionaryText, JoinsFieldsWithSpacesAndRecordsWithCr) {
    const std::string text = buildDictionaryText(kSmall);
    // Only the first two records are compared exactly; the last character of the whole text must
    // also be a carriage return.
    const std::string first = "(0002,0000) Group Length グループ長 UL \r(0028,0010) 縦列 Rows US \r";
    EXPECT_EQ(text.substr(0, first.size()), first);
    EXPECT_EQ(text.back(), '\r');
}

// The result starts after the tag's closing parenthesis and its space. It keeps the trailing space
// that comes before the carriage return.
TEST(DictionaryLookup, NameTextFromPastTheKeyToTheCr) {
    const Dictionary d(kSmall);
    EXPECT_EQ(d.nameText(0x0028, 0x0010), "縦列 Rows US ");
    EXPECT_EQ(d.nameText(0x7FE0, 0x0010), "画素データ Pixel Data OW or OB ");
    EXPECT_EQ(d.nameText(0x0002, 0x0000), "Group Length グループ長 UL ");
    // A tag with no record gives an empty string, not an error.
    EXPECT_EQ(d.nameText(0x0009, 0x0010), "");
    EXPECT_EQ(d.nameText(0x6000, 0x3000), "");  // "xx" records never match
}

// Group and element each become four upper-case hex digits, joined by a comma and written without
// parentheses.
TEST(TagKey, UpperCaseHexPadded) {
    EXPECT_EQ(tagKey(0x7fe0, 0x10), "7FE0,0010");
    EXPECT_EQ(tagKey(0, 0), "0000,0000");
}

}  // namespace
}  // namespace kelo::dicom

namespace kelo::dicom {
namespace {

// The compiled-in table (tools/dictionary/dictionary.tsv).

struct NameCase {
    std::uint16_t group;
    std::uint16_t element;
    const char* name;
};

// Each expected string is that record's fields, each followed by one space, so a record without a
// VR field ends on its last name word. Some cases have commas or several words inside a field.
TEST(DictionaryContent, NameTextOfKnownTags) {
    const NameCase cases[] = {
        // record layouts
        {0x0028, 0x0010, "縦列 Rows US "},
        {0x0028, 0x0011, "横列 Columns US "},
        {0x7FE0, 0x0010, "画素データ Pixel Data OW or OB "},
        {0x0002, 0x0000, "Group Length グループ長 UL "},
        {0x0002, 0x0010, "Transfer Syntax UID 転送構文UID UI "},
        {0x0008, 0x0001, "Length to End, "},
        {0x0008, 0x0042, "Nuclear Medicine Series Type CS "},
        {0x0018, 0x0060, "KVP KVP DS "},
        {0xFFFE, 0xE000, "項目 Item 注参照 "},
        {0xFFFE, 0xE00D, "項目区切り Item Delimitation Item 注参照 "},
        {0xFFFE, 0xE0DD, "シーケンス区切り Sequence Delimitation Item 注参照 "},
        {0x0040, 0x0242, "実施済ステーション名 Performed Station Name, "},
        {0x0018, 0x5022, "MI Mechanical Index DS "},
        {0x0008, 0x2229, "解剖学的構造、 空間又は領域シーケンス Anatomic Structure, Space or Region Sequence SQ "},
        // listed twice: the first record counts
        {0x0018, 0x1070, "放射性医薬品投与経路 Radiopharmaceutical Route LO "},
        {0x0018, 0x1074, "放射性核種総投与量 Radionuclide Total Dose DS "},
        // not found: private tag, and a repeating group listed only as 60xx
        {0x0009, 0x0010, ""},
        {0x6000, 0x3000, ""},
        // what the parser and the measurement windows read
        {0x0010, 0x0010, "患者名 Patient's Name PN "},
        {0x0010, 0x0020, "患者ID Patient ID LO "},
        {0x0008, 0x0020, "検査日 Study Date DA "},
        {0x0008, 0x0060, "モダリティ Modality CS "},
        {0x0018, 0x1151, "管電流 X-Ray Tube Current IS "},
        {0x0018, 0x1164, "イメージャ画素間隔 Imager Pixel Spacing DS "},
        {0x0028, 0x0030, "画素間隔 Pixel Spacing DS "},
        {0x0028, 0x0100, "割当ビット数 Bits Allocated US "},
        {0x0028, 0x1050, "ウィンドウ中心 Window Center DS "},
        {0x0028, 0x1051, "ウィンドウ幅 Window Width DS "},
        {0x0028, 0x1052, "リスケール切片 Rescale Intercept DS "},
        {0x0028, 0x1053, "リスケール傾斜 Rescale Slope DS "},
        {0x0018, 0x1210, "再構成関数 Convolution Kernel SH "},
    };
    const Dictionary d;
    for (const auto& c : cases) {
        // Streaming the formatted key names the failing tag in the message.
        EXPECT_EQ(d.nameText(c.group, c.element), c.name) << tagKey(c.group, c.element);
    }
}

// Helpers for the structural checks.

struct Record {
    // The tag exactly as written in the table, parentheses included.
    std::string tag;
    // The strings between the tag and the end marker, in table order.
    std::vector<std::string> fields;
};

// The flat table is read as a two-state machine. With no record open, a string is a tag that opens
// a new record. Inside a record, the end marker closes it and any other string becomes a field. A
// table that ends with a record still open is reported as a failure, and the partial record is
// still returned.
std::vector<Record> records(std::span<const char* const> table) {
    std::vector<Record> out;
    bool open = false;
    for (const char* s : table) {
        if (!open) {
            out.push_back({s, {}});
            open = true;
        } else if (std::string_view(s) == "kelo") {
            open = false;
        } else {
            out.back().fields.emplace_back(s);
        }
    }
    EXPECT_FALSE(open) << "the last record has no end marker";
    return out;
}

// Accepts exactly "(gggg,eeee)", where each digit is 0-9, A-F or a lower-case 'x'. Lower-case hex
// letters are refused.
bool isTagText(const std::string& t) {
    if (t.size() != 11 || t[0] != '(' || t[5] != ',' || t[10] != ')') return false;
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9}) {
        const char c = t[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == 'x')) return false;
    }
    return true;
}

// Packs the group into the high 16 bits and the element into the low 16, reading each 'x' as 0.
// For example, "(60xx,3000)" sorts as 0x60003000. The tag must already pass isTagText.
std::uint32_t sortKey(const std::string& t) {
    std::string hex = t.substr(1, 4) + t.substr(6, 4);
    for (char& c : hex) if (c == 'x') c = '0';
    return static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16));
}

// The VR the parser takes for an implicit element: the last token of two
// characters (code points) that has a space on both sides.
std::string lastTwoCharToken(const std::string& nameText) {
    std::string vr;
    // Text before the first space is never a token. A token is the text between two consecutive
    // spaces, and anything after the last space is ignored. For "画素データ Pixel Data OW or OB " the
    // two-character tokens are "OW", "or" and "OB", so the result is "OB".
    std::size_t start = nameText.find(' ');
    while (start != std::string::npos) {
        const std::size_t end = nameText.find(' ', start + 1);
        if (end == std::string::npos) break;
        const std::string token = nameText.substr(start + 1, end - start - 1);
        std::size_t chars = 0;
        // Counts code points by skipping UTF-8 continuation bytes (top bits 10). A two-character
        // Japanese token therefore counts as 2, not 6.
        for (unsigned char c : token) chars += (c & 0xC0) != 0x80;
        if (chars == 2) vr = token;
        start = end;
    }
    return vr;
}

// Accepts one or more two-upper-case-letter codes joined by " or ", stepping 6 bytes per code: 2
// letters plus " or ". For "US or SS or OW", i takes the values 0, 6 and 12, and 12 + 2 equals the
// size, so the result is true. An empty string is refused.
bool isVrField(const std::string& f) {
    // "US", "OB or OW", "US or SS or OW"
    for (std::size_t i = 0;; i += 6) {
        // The size test comes first, so f[i + 1] is never read past the end.
        if (i + 2 > f.size() || !std::isupper(static_cast<unsigned char>(f[i])) ||
            !std::isupper(static_cast<unsigned char>(f[i + 1])))
            return false;
        if (i + 2 == f.size()) return true;
        if (f.compare(i + 2, 4, " or ") != 0) return false;
    }
}

// The table must end with the end marker and hold more than 1000 records with a fixed first and
// last tag. Each record needs a valid tag and one to five non-empty fields. Tags must not decrease
// by sortKey, and exactly the five listed tags appear twice.
TEST(DictionaryTable, RecordsAreWellFormedAndAscending) {
    const auto table = dictionaryTable();
    ASSERT_FALSE(table.empty());
    EXPECT_STREQ(table.back(), "kelo");
    const auto recs = records(table);
    ASSERT_GT(recs.size(), 1000u);
    EXPECT_EQ(recs.front().tag, "(0002,0000)");
    EXPECT_EQ(recs.back().tag, "(FFFE,E0DD)");

    std::set<std::string> repeated;
    std::set<std::string> groups;
    for (std::size_t i = 0; i < recs.size(); ++i) {
        const auto& r = recs[i];
        ASSERT_TRUE(isTagText(r.tag)) << "record " << i << ": " << r.tag;
        groups.insert(r.tag.substr(1, 4));
        EXPECT_GE(r.fields.size(), 1u) << r.tag;
        EXPECT_LE(r.fields.size(), 5u) << r.tag;
        for (const auto& f : r.fields) {
            EXPECT_FALSE(f.empty()) << r.tag;
            // A carriage return inside a field would end the record early in the joined text.
            EXPECT_EQ(f.find_first_of("\r\n\t"), std::string::npos) << r.tag;
        }
        if (i > 0) {
            const auto& prev = recs[i - 1].tag;
            EXPECT_LE(sortKey(prev), sortKey(r.tag)) << prev << " before " << r.tag;
            // Because keys may not decrease, equal tags sit next to each other, so comparing with
            // the previous record finds every repeat.
            if (prev == r.tag) repeated.insert(r.tag);
        }
    }
    const std::set<std::string> expectedRepeats = {"(0018,1070)", "(0018,1071)", "(0018,1072)",
                                                   "(0018,1073)", "(0018,1074)"};
    EXPECT_EQ(repeated, expectedRepeats);
    // More than 30 distinct groups must be present, including the repeating group written as 60xx.
    EXPECT_GT(groups.size(), 30u);
    EXPECT_TRUE(groups.count("60xx"));
}

// Every record with a hexadecimal tag is what the lookup finds for its tag
// (no earlier text holds the key), and the parser reads the record's VR back
// out of the name text.
TEST(DictionaryTable, LookupFindsEachRecordAndItsVr) {
    const Dictionary d;
    std::set<std::string> seen;
    for (const auto& r : records(dictionaryTable())) {
        // Tags containing 'x' cannot be looked up by number, and for a repeated tag only the first
        // record is found, so both are skipped.
        if (r.tag.find('x') != std::string::npos || !seen.insert(r.tag).second) continue;
        const auto key = sortKey(r.tag);
        std::string joined;
        // Rebuilds what buildDictionaryText places between the key and the carriage return.
        for (const auto& f : r.fields) joined += f + ' ';
        const std::string name = d.nameText(static_cast<std::uint16_t>(key >> 16), static_cast<std::uint16_t>(key));
        // Equality also shows that no earlier part of the text contains this key. ASSERT stops at
        // the first mismatch.
        ASSERT_EQ(name, joined) << r.tag;

        const std::string& last = r.fields.back();
        // When the last field is a VR such as "OW or OB", the parser must read its last code. For
        // any other ending, no two-character token may pass as a VR.
        if (isVrField(last)) {
            EXPECT_EQ(lastTwoCharToken(name), last.substr(last.size() - 2)) << r.tag << " " << name;
        } else {
            EXPECT_FALSE(isVrField(lastTwoCharToken(name))) << r.tag << " reads as VR " << lastTwoCharToken(name);
        }
    }
    EXPECT_EQ(lastTwoCharToken(d.nameText(0x7FE0, 0x0010)), "OB");
}

}  // namespace
}  // namespace kelo::dicom
