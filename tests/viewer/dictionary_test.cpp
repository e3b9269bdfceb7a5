#include "viewer/dicom/dictionary.h"

#include <gtest/gtest.h>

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

TEST(DictionaryText, JoinsFieldsWithSpacesAndRecordsWithCr) {
    const std::string text = buildDictionaryText(kSmall);
    const std::string first = "(0002,0000) Group Length グループ長 UL \r(0028,0010) 縦列 Rows US \r";
    EXPECT_EQ(text.substr(0, first.size()), first);
    EXPECT_EQ(text.back(), '\r');
}

TEST(DictionaryLookup, NameTextFromPastTheKeyToTheCr) {
    const Dictionary d(kSmall);
    EXPECT_EQ(d.nameText(0x0028, 0x0010), "縦列 Rows US ");
    EXPECT_EQ(d.nameText(0x7FE0, 0x0010), "画素データ Pixel Data OW or OB ");
    EXPECT_EQ(d.nameText(0x0002, 0x0000), "Group Length グループ長 UL ");
    EXPECT_EQ(d.nameText(0x0009, 0x0010), "");
    EXPECT_EQ(d.nameText(0x6000, 0x3000), "");  // "xx" records never match
}

TEST(TagKey, UpperCaseHexPadded) {
    EXPECT_EQ(tagKey(0x7fe0, 0x10), "7FE0,0010");
    EXPECT_EQ(tagKey(0, 0), "0000,0000");
}

}  // namespace
}  // namespace kelo::dicom
