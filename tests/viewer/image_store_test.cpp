#include "viewer/image_store.h"

#include <gtest/gtest.h>

namespace kelo {
namespace {

TEST(DecodeWord, SwapAndSign) {
    struct Row { std::uint8_t b0, b1; bool swap, sign; std::int32_t want; const char* desc; };
    const Row rows[] = {
        {0x00, 0x80, false, true, -32768, "0x8000 signed"},
        {0x00, 0x80, false, false, 32768, "0x8000 unsigned"},
        {0x12, 0x34, true, false, 0x1234, "swapped bytes 12 34"},
        {0x12, 0x34, false, false, 0x3412, "plain bytes 12 34"},
        {0xFF, 0xFF, false, true, -1, "all ones signed"},
        {0xFF, 0xFF, false, false, 65535, "all ones unsigned"},
        {0x80, 0x00, true, true, -32768, "swapped then signed"},
    };
    for (const auto& r : rows) EXPECT_EQ(decodeWord(r.b0, r.b1, {r.swap, r.sign}), r.want) << r.desc;
}

TEST(ApplyRescale, RoundsHalfToEven) {
    EXPECT_EQ(applyRescale(5, 0.5, 0), 2);   // 2.5 -> 2
    EXPECT_EQ(applyRescale(7, 0.5, 0), 4);   // 3.5 -> 4
    EXPECT_EQ(applyRescale(100, 1, -1024), -924);
    EXPECT_EQ(applyRescale(-3, 0.5, 0), -2);  // -1.5 -> -2
}

TEST(ImageStore, AccessorNeverReadsOutsideTheBytes) {
    ImageStore s;
    s.fileStream = {1, 0, 2, 0, 3, 0, 4, 0, 5};  // 4 words and one stray byte
    s.matrixWidth = 2;
    s.matrixHeight = 3;  // claims more rows than the bytes hold
    s.headerSize = 0;
    const PixelDecoding d;
    EXPECT_EQ(s.pixel(0, 0, d), 1);
    EXPECT_EQ(s.pixel(1, 1, d), 4);
    EXPECT_EQ(s.pixel(0, 2, d), std::nullopt);  // only the stray byte is there
    EXPECT_EQ(s.pixel(-1, 0, d), std::nullopt);
    EXPECT_EQ(s.rowsAvailable(), 2);

    s.headerSize = 1;  // an odd header shifts every word by one byte
    EXPECT_EQ(s.pixel(0, 0, d), 2 << 8);
    EXPECT_EQ(s.pixel(1, 1, d), 5 << 8);
    s.headerSize = 2;  // now the last word would need byte 9
    EXPECT_EQ(s.pixel(1, 1, d), std::nullopt);
    s.headerSize = -4;
    EXPECT_EQ(s.pixel(0, 0, d), std::nullopt);
    EXPECT_EQ(s.rowsAvailable(), 0);

    s.headerSize = 0x7FFFFFFF;  // extreme geometry does not overflow the offset
    s.matrixWidth = 0x7FFFFFFF;
    EXPECT_EQ(s.pixel(0x7FFFFFFF, 0x7FFFFFFF, d), std::nullopt);

    ImageStore empty;
    EXPECT_EQ(empty.pixel(0, 0, d), std::nullopt);
    EXPECT_EQ(empty.rowsAvailable(), 0);
}

}  // namespace
}  // namespace kelo
