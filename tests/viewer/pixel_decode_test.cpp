// Decoding of compressed, deflated, 8-bit and colour pixel data, checked
// against fixtures made by DCMTK and gdcmconv from one image
// (tests/data/dicom/codecs, see the README there).
#include "viewer/dicom/parser.h"
#include "viewer/dicom/pixel_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kelo::dicom {
namespace {

std::vector<std::uint8_t> readCodecFile(const std::string& name) {
    const std::string path = std::string(KELO_TEST_DATA_DIR) + "/dicom/codecs/" + name + ".dcm";
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Loaded {
    ParseResult parse;
    PreparedPixels pixels;
    std::vector<std::uint16_t> words;  // little endian words at headerSize, to the end of the stream
};

Loaded load(const std::string& name) {
    static const Dictionary dictionary;
    Loaded l;
    const auto bytes = readCodecFile(name);
    l.parse = parseDicom(bytes, dictionary);
    const std::span<const std::uint8_t> walked = l.parse.inflated ? std::span<const std::uint8_t>(*l.parse.inflated)
                                                                  : std::span<const std::uint8_t>(bytes);
    l.pixels = preparePixels(walked, l.parse, dictionary, defaultPixelCodec());
    const std::vector<std::uint8_t>& stream =
        l.pixels.kind == PreparedPixels::Kind::AsStored ? bytes : l.pixels.stream;
    const std::size_t from = l.pixels.kind == PreparedPixels::Kind::AsStored
                                 ? static_cast<std::size_t>(l.parse.pixelOffset.value_or(0))
                                 : static_cast<std::size_t>(l.pixels.headerSize);
    for (std::size_t i = from; i + 1 < stream.size(); i += 2)
        l.words.push_back(static_cast<std::uint16_t>(stream[i] | (stream[i + 1] << 8)));
    return l;
}

// The source image's words as stored (16-bit) or its bytes (8-bit).
std::vector<std::uint16_t> sourceWords(bool eightBit) {
    const auto bytes = readCodecFile(eightBit ? "source8" : "source16");
    const std::size_t n = 64 * 48;
    std::vector<std::uint16_t> words;
    const std::size_t from = bytes.size() - n * (eightBit ? 1 : 2);
    for (std::size_t i = 0; i < n; ++i)
        words.push_back(eightBit ? bytes[from + i]
                                 : static_cast<std::uint16_t>(bytes[from + 2 * i] | (bytes[from + 2 * i + 1] << 8)));
    return words;
}

TEST(PixelDecode, LosslessSyntaxesGiveTheSourceWordsExactly) {
    const auto source16 = sourceWords(false);
    const auto source8 = sourceWords(true);
    ASSERT_EQ(load("source16").words, source16);  // the reference itself is left as stored
    EXPECT_EQ(load("source16").pixels.kind, PreparedPixels::Kind::AsStored);
    const struct {
        const char* name;
        bool eightBit;
        const char* decoder;
    } cases[] = {
        {"jpeg_lossless_sv1", false, "GDCM"},  {"jpeg_lossless_14", false, "GDCM"},
        {"jpegls_lossless", false, "GDCM"},    {"j2k_lossless", false, "GDCM"},
        {"rle", false, "GDCM"},                {"deflated16", false, "zlib"},
        {"jpeg_lossless_8bit", true, "GDCM"},  {"source8", true, "8-bit samples widened"},
        {"rle_two_frames", false, "GDCM"},
    };
    for (const auto& c : cases) {
        const Loaded l = load(c.name);
        EXPECT_EQ(l.pixels.kind, PreparedPixels::Kind::Decoded) << c.name << ": " << l.pixels.message;
        EXPECT_EQ(l.pixels.decoder.rfind(c.decoder, 0), 0u) << c.name << ": " << l.pixels.decoder;
        EXPECT_EQ(l.words, c.eightBit ? source8 : source16) << c.name;
    }
    // Only the first of two frames is shown, and the user is told so.
    EXPECT_EQ(load("rle_two_frames").pixels.message,
              "The file holds 2 frames; the first frame is shown and measured.");
}

// The words at the end of a fixture file: 16-bit words, or 8-bit samples.
std::vector<std::uint16_t> lastWords(const std::string& name, bool eightBit) {
    const auto bytes = readCodecFile(name);
    const std::size_t n = 64 * 48;
    std::vector<std::uint16_t> words;
    const std::size_t from = bytes.size() - n * (eightBit ? 1 : 2);
    for (std::size_t i = 0; i < n; ++i)
        words.push_back(eightBit ? bytes[from + i]
                                 : static_cast<std::uint16_t>(bytes[from + 2 * i] | (bytes[from + 2 * i + 1] << 8)));
    return words;
}

std::uint16_t maxDifference(const std::vector<std::uint16_t>& a, const std::vector<std::uint16_t>& b) {
    int worst = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
    return static_cast<std::uint16_t>(worst);
}

// Lossy syntaxes: the same words as another decoder gives for the file
// (DCMTK's for JPEG and JPEG-LS; gdcmconv's for JPEG 2000, which DCMTK
// cannot decode), within one unit where two JPEG builds may round an
// inverse DCT differently; JPEG-LS near-lossless also within its stated
// NEAR of 2 of the source.
TEST(PixelDecode, LossySyntaxesDecodeAsOtherDecodersDo) {
    const struct {
        const char* name;
        bool eightBit;
        std::uint16_t maxFromReference;
    } cases[] = {
        {"jpegls_near2", false, 0},
        {"jpeg_baseline", true, 1},
        {"jpeg_extended", false, 1},
        {"j2k_lossy", false, 0},
    };
    for (const auto& c : cases) {
        const Loaded l = load(c.name);
        ASSERT_EQ(l.pixels.kind, PreparedPixels::Kind::Decoded) << c.name << ": " << l.pixels.message;
        ASSERT_EQ(l.words.size(), 64u * 48u) << c.name;
        const auto reference = lastWords(std::string(c.name) + "_ref", c.eightBit);
        EXPECT_LE(maxDifference(l.words, reference), c.maxFromReference) << c.name;
        EXPECT_GT(maxDifference(l.words, sourceWords(c.eightBit)), 0) << c.name << ": the fixture is not lossy";
    }
    EXPECT_LE(maxDifference(load("jpegls_near2").words, sourceWords(false)), 2);
}

TEST(PixelDecode, ColourBecomesLuminanceAlikeNativeOrCompressed) {
    const Loaded native = load("rgb");
    const Loaded rle = load("rle_rgb");
    ASSERT_EQ(native.pixels.kind, PreparedPixels::Kind::Decoded) << native.pixels.message;
    ASSERT_EQ(rle.pixels.kind, PreparedPixels::Kind::Decoded) << rle.pixels.message;
    EXPECT_TRUE(native.pixels.colour);
    EXPECT_TRUE(rle.pixels.colour);
    EXPECT_NE(rle.pixels.message.find("colour"), std::string::npos);
    ASSERT_EQ(native.words.size(), 64u * 48u);
    EXPECT_EQ(native.words, rle.words);
    // Pixel 5 by hand from the interleaved R, G, B bytes of the file.
    const auto bytes = readCodecFile("rgb");
    const std::size_t from = bytes.size() - 3 * 64 * 48;
    const double y = 0.299 * bytes[from + 15] + 0.587 * bytes[from + 16] + 0.114 * bytes[from + 17];
    EXPECT_EQ(native.words[5], std::lround(y));

    // JPEG baseline colour (YBR_FULL_422): its Y is the same luminance, up
    // to the loss of the JPEG at quality 95.
    const Loaded jpeg = load("jpeg_rgb");
    ASSERT_EQ(jpeg.pixels.kind, PreparedPixels::Kind::Decoded) << jpeg.pixels.message;
    EXPECT_TRUE(jpeg.pixels.colour);
    ASSERT_EQ(jpeg.words.size(), native.words.size());
    double sum = 0;
    for (std::size_t i = 0; i < native.words.size(); ++i) sum += std::abs(jpeg.words[i] - native.words[i]);
    EXPECT_LT(sum / static_cast<double>(native.words.size()), 4.0);
}

TEST(PixelDecode, FailuresNameTheSyntaxAndInventNoPixels) {
    const struct {
        const char* name;
        const char* syntax;
    } cases[] = {
        {"jpegls_truncated", "JPEG-LS Lossless Image Compression (1.2.840.10008.1.2.4.80)"},
        {"mpeg2", "MPEG2 Main Profile @ Main Level (1.2.840.10008.1.2.4.100)"},
    };
    for (const auto& c : cases) {
        const Loaded l = load(c.name);
        EXPECT_EQ(l.parse.outcome, ParseOutcome::PixelData) << c.name;
        EXPECT_FALSE(l.parse.rows.empty()) << c.name;
        EXPECT_EQ(l.pixels.kind, PreparedPixels::Kind::Failed) << c.name;
        EXPECT_NE(l.pixels.message.find(c.syntax), std::string::npos) << l.pixels.message;
        // The stream ends where the pixels would begin: nothing to show.
        EXPECT_EQ(static_cast<std::int64_t>(l.pixels.stream.size()), *l.parse.pixelOffset) << c.name;
        EXPECT_TRUE(l.words.empty()) << c.name;
    }
}

TEST(PixelDecode, DeflatedWalksAsItsInflatedTwin) {
    static const Dictionary dictionary;
    const auto deflated = parseDicom(readCodecFile("deflated16"), dictionary);
    const auto inflated = parseDicom(readCodecFile("inflated16"), dictionary);
    ASSERT_EQ(deflated.outcome, ParseOutcome::PixelData);
    ASSERT_TRUE(deflated.inflated);
    EXPECT_TRUE(deflated.inflateError.empty());
    EXPECT_EQ(deflated.transferSyntaxText, "Deflated Explicit VR Little Endian");
    EXPECT_TRUE(deflated.compressed);
    // The meta groups differ in the transfer syntax and its group length;
    // the data sets are the same rows, values and names.
    const auto dataSet = [](const ParseResult& r) {
        std::vector<GridRow> rows;
        for (const auto& row : r.rows)
            if (row[1] != "   2") rows.push_back({" ", row[1], row[2], row[3], row[4], row[5], row[6]});
        return rows;
    };
    EXPECT_EQ(dataSet(deflated), dataSet(inflated));
    EXPECT_GT(dataSet(deflated).size(), 20u);
    EXPECT_EQ(deflated.widthText, inflated.widthText);
    EXPECT_EQ(deflated.memoText, inflated.memoText);
}

TEST(PixelDecode, DamagedDeflateStreamIsReportedNotWalkedAsGarbage) {
    // "KELO" deflated raw, and wrapped in a zlib header as some writers do.
    const Inflated raw = inflateDataSet(std::vector<std::uint8_t>{243, 118, 245, 241, 7, 0});
    EXPECT_TRUE(raw.error.empty()) << raw.error;
    EXPECT_EQ(std::string(raw.bytes.begin(), raw.bytes.end()), "KELO");
    const Inflated wrapped =
        inflateDataSet(std::vector<std::uint8_t>{120, 218, 243, 118, 245, 241, 7, 0, 2, 230, 1, 44});
    EXPECT_EQ(std::string(wrapped.bytes.begin(), wrapped.bytes.end()), "KELO");
    EXPECT_EQ(inflateDataSet(std::vector<std::uint8_t>{243, 118, 245, 241, 7, 0}, 3).error,
              "the inflated data set is larger than this system can hold");
    // Cut inside the data set, before the pixel data.
    auto bytes = readCodecFile("deflated16");
    bytes.resize(400);
    static const Dictionary dictionary;
    const auto cut = parseDicom(bytes, dictionary);
    EXPECT_EQ(cut.inflateError, "the deflated data ends before its last block");
    EXPECT_NE(cut.outcome, ParseOutcome::PixelData);
    EXPECT_FALSE(cut.rows.empty());
    const auto pixels = preparePixels(*cut.inflated, cut, dictionary, defaultPixelCodec());
    EXPECT_EQ(pixels.kind, PreparedPixels::Kind::Failed);
    EXPECT_NE(pixels.message.find("the deflated data ends before its last block"), std::string::npos);
}

// The stream of a decoded file is itself an explicit VR little endian file
// that our parser walks to the same pixels.
TEST(PixelDecode, DecodedStreamIsAnUncompressedFile) {
    static const Dictionary dictionary;
    const Loaded l = load("rle_two_frames");
    const auto again = parseDicom(l.pixels.stream, dictionary);
    EXPECT_EQ(again.outcome, ParseOutcome::PixelData);
    EXPECT_EQ(again.transferSyntaxText, "明示的VRリトルエンディアン");
    EXPECT_EQ(again.transferSyntaxUid, kExplicitLittleUid);
    EXPECT_EQ(again.pixelOffset, l.pixels.headerSize);
    EXPECT_EQ(again.bitsAllocatedText, "16");
    EXPECT_EQ(again.numberOfFramesText, "1 ");
    EXPECT_FALSE(again.compressed);
    EXPECT_EQ(l.pixels.stream.size() - static_cast<std::size_t>(l.pixels.headerSize), 64u * 48u * 2u);
}

TEST(PixelDecode, EncapsulatedItemsAreBounded) {
    // Offset table, one fragment, delimiter.
    std::vector<std::uint8_t> ok = {0xFE, 0xFF, 0x00, 0xE0, 0, 0, 0, 0, 0xFE, 0xFF, 0x00, 0xE0, 2, 0, 0, 0,
                                    0xAA, 0xBB, 0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0};
    const auto items = encapsulatedItems(ok, 0);
    EXPECT_TRUE(items.error.empty());
    ASSERT_EQ(items.fragments.size(), 1u);
    EXPECT_EQ(items.fragments[0][1], 0xBB);
    ok[12] = 200;  // a fragment longer than the data
    EXPECT_EQ(encapsulatedItems(ok, 0).error, "a fragment of the pixel data is cut short");
    EXPECT_EQ(encapsulatedItems(ok, 0).fragments.size(), 0u);
    ok.resize(18);
    ok[12] = 2;
    EXPECT_EQ(encapsulatedItems(ok, 0).error, "the pixel data ends without its sequence delimiter");
    EXPECT_EQ(encapsulatedItems(ok, 400).error, "the pixel data ends without its sequence delimiter");
}

}  // namespace
}  // namespace kelo::dicom
