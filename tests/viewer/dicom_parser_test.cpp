/*
 * Tests for the DICOM reader: parseDicom, answerPixelSize, formatGridRows and outcomeName, used
 * together with a Dictionary. Most tests build a byte stream inline with Stream, parse it against
 * a small dictionary made from kTestTable, and then compare the grid rows, the outcome, the
 * picked-up box texts, the memo summary and the pixel offset. Stream appends bytes strictly in
 * call order, and bigEndian() changes only the numbers written after it. The fixture tests at the
 * end read prepared files from KELO_TEST_DATA_DIR. They compare each grid dump with a golden text,
 * or rewrite the golden files when KELO_UPDATE_GOLDEN is set.
 */
#include "viewer/dicom/parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace kelo::dicom {

// Outcomes print by name in failure messages.
void PrintTo(ParseOutcome outcome, std::ostream* os) { *os << outcomeName(outcome); }

namespace {

// ---------------------------------------------------------------------------
// Byte-stream builders: a test writes the file it needs inline.

constexpr std::uint32_t kUndef = 0xFFFFFFFFu;

// True for the VRs that an explicit VR element writes with two reserved bytes and a 4-byte length.
// Any other string, unknown ones included, gets the short form with a 2-byte length. The list
// matches the one walked in EveryLongFormVrHasReservedFieldAndFourByteLength.
bool longForm(std::string_view vr) {
    // A linear scan over the 14 VR names; each name is compared as text against the string_view.
    for (const char* v : {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV", "OR"})
        if (vr == v) return true;
    return false;
}

// Builds test files byte by byte. Each writer returns *this so that calls chain, and each call
// appends to data in the order written.
class Stream {
public:
    // Public so that tests can assign a prefix (the start tests), shrink it to drop a length they
    // then rewrite (the signed-length tests) or copy a cut of it (the truncation test).
    std::vector<std::uint8_t> data;

    // Numbers are written big-endian after bigEndian(true).
    Stream& bigEndian(bool on) {
        // Only number() reads be_, so tags, lengths and delimiters written later all switch order,
        // while raw() and bytes() are never affected.
        be_ = on;
        return *this;
    }
    // Copies the characters as they are: no padding to even length and no terminator are added.
    Stream& raw(std::string_view s) {
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    // Each int is cut to its low 8 bits, so 0 and 1 write the bytes 00 and 01.
    Stream& bytes(std::initializer_list<int> list) {
        for (int b : list) data.push_back(static_cast<std::uint8_t>(b));
        return *this;
    }
    // Writes only the low two bytes of v; for example u16(0x0028) gives 28 00 little-endian, or 00
    // 28 after bigEndian(true).
    Stream& u16(std::uint32_t v) { return number(v, 2); }
    Stream& u32(std::uint32_t v) { return number(v, 4); }
    // The group comes first, then the element, each as a u16 in the current byte order.
    Stream& tag(std::uint16_t g, std::uint16_t e) { return u16(g).u16(e); }
    // 128 zero bytes followed by "DICM", so the first element starts at offset 132.
    Stream& preamble() {
        data.insert(data.end(), 128, 0);
        return raw("DICM");
    }
    // Explicit VR element; the VR decides short or long form.
    Stream& ex(std::uint16_t g, std::uint16_t e, std::string_view vr, std::string_view value) {
        // The header is tag plus VR; the long form then adds a zero reserved u16 and a u32 length
        // (12 bytes in all), the short form a u16 length (8 bytes). For example ex(..., "OB",
        // "xy") writes 14 bytes.
        tag(g, e).raw(vr);
        if (longForm(vr)) u16(0).u32(static_cast<std::uint32_t>(value.size()));
        else u16(static_cast<std::uint32_t>(value.size()));
        return raw(value);
    }
    // Always long-form layout with length 0xFFFFFFFF and no value; the caller writes the items and
    // delimiters that follow.
    Stream& exUndefined(std::uint16_t g, std::uint16_t e, std::string_view vr) {
        return tag(g, e).raw(vr).u16(0).u32(kUndef);
    }
    // Implicit VR element: tag, 4-byte length, value.
    Stream& im(std::uint16_t g, std::uint16_t e, std::string_view value) {
        return tag(g, e).u32(static_cast<std::uint32_t>(value.size())).raw(value);
    }
    // Undefined length with no VR; the content is written by the calls that follow.
    Stream& imUndefined(std::uint16_t g, std::uint16_t e) { return tag(g, e).u32(kUndef); }
    // Item tag (FFFE,E000); undefined length by default, or a defined length whose content the
    // caller writes next.
    Stream& item(std::uint32_t length = kUndef) { return tag(0xFFFE, 0xE000).u32(length); }
    // Item delimiter (FFFE,E00D) with its zero length.
    Stream& itemEnd() { return tag(0xFFFE, 0xE00D).u32(0); }
    // Sequence delimiter (FFFE,E0DD) with its zero length.
    Stream& seqEnd() { return tag(0xFFFE, 0xE0DD).u32(0); }
    // Preamble, "DICM" and a meta group naming the transfer syntax.
    Stream& file(std::string_view uid) {
        // Odd-length UIDs get one NUL to even them. For example "1.2.840.10008.1.2.1" (19
        // characters) becomes 20 bytes, so the element takes 8 + 20 = 28 bytes and the file ends
        // at 132 + 28 = 160.
        preamble();
        std::string v(uid);
        if (v.size() % 2) v += '\0';
        return ex(0x0002, 0x0010, "UI", v);
    }
    // By default an OW element holding the 16-bit little-endian values 1 and 2: 12 header bytes
    // plus 4 value bytes, with the pixel value beginning 4 bytes before the end.
    Stream& pixels(std::string_view vr = "OW", std::string_view value = std::string_view("\1\0\2\0", 4)) {
        return ex(0x7FE0, 0x0010, vr, value);
    }
    // Used by tests to compute expected offsets such as size() - 4 for the default pixel value.
    std::size_t size() const { return data.size(); }

private:
    // Emits the n low bytes of v. Byte j takes shift 8*j when little-endian and 8*(n-1-j) when
    // big-endian, so u32(0x1A) gives 1A 00 00 00 or 00 00 00 1A.
    Stream& number(std::uint32_t v, int n) {
        for (int j = 0; j < n; ++j) data.push_back(static_cast<std::uint8_t>(v >> (8 * (be_ ? n - 1 - j : j))));
        return *this;
    }
    // Streams start little-endian; only an explicit bigEndian(true) changes that.
    bool be_ = false;
};

// Always little-endian and independent of any Stream's byte order, which is why big-endian tests
// write their US bytes by hand; us(2430) gives 7E 09.
std::string us(std::uint16_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }

// A flat list of strings handed to Dictionary; entries differ in how many strings they carry and
// in the order of Japanese and English names. The name cells the tests expect, such as "縦列 Rows US
// " for (0028,0010), come from these entries.
const char* const kTestTable[] = {
    "(0002,0000)", "Group Length", "グループ長", "UL", "kelo",
    "(0002,0010)", "Transfer Syntax UID", "転送構文UID", "UI", "kelo",
    "(0008,0001)", "Length to End,", "kelo",
    "(0008,0060)", "モダリティ", "Modality", "CS", "kelo",
    "(0009,0002)", "テスト", "項目", "kelo",
    "(0008,0119)", "長コード値", "Long Code Value", "UC", "kelo",
    "(0008,1140)", "参照画像シーケンス", "Referenced Image Sequence", "SQ", "kelo",
    "(0010,0010)", "患者名", "Patient's Name", "PN", "kelo",
    "(0018,0060)", "KVP", "KVP", "DS", "kelo",
    "(0028,0010)", "縦列", "Rows", "US", "kelo",
    "(0028,0011)", "横列", "Columns", "US", "kelo",
    "(0028,0100)", "割り当てビット", "Bits Allocated", "US", "kelo",
    "(0028,1050)", "ウィンドウ中心", "Window Center", "DS", "kelo",
    "(7FE0,0010)", "画素データ", "Pixel Data", "OW or OB", "kelo",
};

// Function-local static: built on the first call and shared by every test after that.
const Dictionary& testDictionary() {
    static const Dictionary d(kTestTable);
    return d;
}

// Parses the stream's bytes with the test dictionary and, unless given one, a default context.
ParseResult parse(const Stream& s, const ParseContext& context = {}) {
    return parseDicom(s.data, testDictionary(), context);
}

// The row number becomes decimal text. The columns are number, group, element, VR, length, data
// and name, which is why tests index [1] for group, [3] for VR and [5] for data.
GridRow row(int n, std::string g, std::string e, std::string vr, std::string len, std::string data,
            std::string name) {
    return GridRow{std::to_string(n), g, e, vr, len, data, name};
}

// The expected name cell for (0028,0010), shared by several tests.
const std::string kRowsName = "縦列 Rows US ";

// ---------------------------------------------------------------------------
// Finding the start

TEST(DicomStart, PreambleMagicAndGroupAtByteZero) {
    // One start-detection case; head is written before an explicit Rows element and the pixels.
    struct Case {
        const char* desc;
        std::vector<std::uint8_t> head;  // bytes before the first element
        bool dicom;
        TransferSyntax syntax;
    };
    // Fills offset bytes with 0xAA and then writes "DICM", so the magic starts exactly at that
    // offset.
    const auto magicAt = [](std::size_t offset) {
        std::vector<std::uint8_t> v(offset, 0xAA);
        for (char c : std::string("DICM")) v.push_back(static_cast<std::uint8_t>(c));
        return v;
    };
    // Together these pin the magic search to start offsets 2 through 257: 2 and 257 are found,
    // while 258 and 0 are not.
    const std::vector<Case> cases = {
        {"standard preamble", magicAt(128), true, TransferSyntax::None},
        {"magic at the first place searched", magicAt(2), true, TransferSyntax::None},
        {"magic at the last place searched", magicAt(257), true, TransferSyntax::None},
        {"magic one byte too far", magicAt(258), false, TransferSyntax::None},
        {"magic at byte 0 is never seen", magicAt(0), false, TransferSyntax::None},
    };
    for (const auto& c : cases) {
        Stream s;
        s.data = c.head;
        // With no meta group, the body after the magic is read as explicit VR little endian here,
        // which is how the US value 7 reaches the height box.
        s.ex(0x0028, 0x0010, "US", us(7)).pixels();
        const auto r = parse(s);
        // PixelData is the outcome only when the magic was found; otherwise the case below checks
        // NotDicom.
        EXPECT_EQ(r.outcome == ParseOutcome::PixelData, c.dicom) << c.desc;
        if (c.dicom) {
            EXPECT_EQ(r.heightText, "7") << c.desc;
            // The offset points at the first value byte of the pixels: size - 4, because pixels()
            // writes a 4-byte value last.
            EXPECT_EQ(r.pixelOffset, static_cast<std::int64_t>(s.size() - 4)) << c.desc;
        } else {
            // A missed magic leaves the head bytes in front, and the walk yields no rows at all
            // rather than partial ones.
            EXPECT_EQ(r.outcome, ParseOutcome::NotDicom) << c.desc;
            EXPECT_TRUE(r.rows.empty()) << c.desc;
        }
    }
}

// Without a preamble, a first group of 0008, 0002 or 0010 is each enough to start an implicit
// little-endian walk.
TEST(DicomStart, NoPreambleGroupsAreReadImplicit) {
    for (std::uint16_t g : {0x0008, 0x0002, 0x0010}) {
        Stream s;
        // Three implicit elements: an arbitrary first element in group g, Rows = 12 and a 2-byte
        // pixel value.
        s.im(g, 0x0020, "AB").im(0x0028, 0x0010, us(12)).im(0x7FE0, 0x0010, std::string("\1\0", 2));
        const auto r = parse(s);
        EXPECT_EQ(r.outcome, ParseOutcome::PixelData) << g;
        EXPECT_EQ(r.transferSyntax, TransferSyntax::ImplicitLittle);
        EXPECT_EQ(r.transferSyntaxText, "0008暗黙的VRリトルエンディアン");
        // rows[1] is Rows; its length cell is hex right-aligned to four places, and its value is
        // decoded as the dictionary's US.
        EXPECT_EQ(r.rows[1], row(2, "  28", "  10", "US", "   2", "12", kRowsName));
        // The 2-byte pixel value is last, so the offset is size - 2.
        EXPECT_EQ(r.pixelOffset, static_cast<std::int64_t>(s.size() - 2));
    }
}

TEST(DicomStart, NotDicomListsNothingAndAsksForThePixelSize) {
    // Empty input, a single byte and 4000 filler bytes all fail to start a walk.
    for (const std::vector<std::uint8_t>& bytes :
         {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{8}, std::vector<std::uint8_t>(4000, 0x11)}) {
        const auto r = parseDicom(bytes, testDictionary());
        EXPECT_EQ(r.outcome, ParseOutcome::NotDicom);
        EXPECT_TRUE(r.rows.empty());
        // These optionals stay unset on NotDicom, so callers keep whatever their boxes already
        // hold.
        EXPECT_FALSE(r.pixelOffset);
        EXPECT_FALSE(r.swapChecked);  // the walk never started: "Swap" untouched
        EXPECT_FALSE(r.transferSyntaxText);
        EXPECT_FALSE(r.memoText);
        EXPECT_FALSE(r.widthText);  // the size boxes keep what they hold
        EXPECT_TRUE(r.askPixelSize);
        EXPECT_FALSE(r.showCompressedMessage);
    }
    // A context built from "0.1" already supplies a spacing, so no question is asked even for a
    // non-DICOM file.
    const auto withSpacing = parseDicom(std::vector<std::uint8_t>(10, 1), testDictionary(), {"0.1"});
    EXPECT_FALSE(withSpacing.askPixelSize);
}

// ---------------------------------------------------------------------------
// The walk

TEST(DicomWalk, StandardFileExplicitMetaImplicitBody) {
    // A conventional file: explicit little-endian meta, then an implicit little-endian body chosen
    // by the UID "1.2.840.10008.1.2".
    Stream s;
    s.preamble();
    // Group length 0x1A, shown below as "26".
    s.ex(0x0002, 0x0000, "UL", std::string("\x1A\0\0\0", 4));
    // 18 bytes with the trailing NUL; the length cell shows them as hex "  12".
    s.ex(0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2\0", 18));
    s.im(0x0008, 0x0060, "DX");
    // An implicit (0008,1140) with a defined length is listed as "SQ2" with its bytes as text, not
    // walked into.
    s.im(0x0008, 0x1140, "0123456789");  // defined-length sequence: one value
    // An undefined-length sequence whose nested item is skipped whole, leaving a single "FFFFFFFF"
    // row.
    s.imUndefined(0x0008, 0x1140).item().im(0x0008, 0x0060, "CR").itemEnd().seqEnd();
    // A private element: empty VR and "Private Tag" as its name.
    s.im(0x0009, 0x1001, "pv");
    s.im(0x0028, 0x0010, us(2430));
    s.im(0x0028, 0x0011, us(1994));
    s.im(0x7FE0, 0x0010, std::string("\1\0\2\0", 4));
    const auto r = parse(s);
    ASSERT_EQ(r.outcome, ParseOutcome::PixelData);
    // Group, element and length cells are hex right-aligned to four places, so 10 bytes show as "
    // A" and 0x1140 as "1140".
    const std::vector<GridRow> expected = {
        row(1, "   2", "   0", "UL", "   4", "26", "Group Length グループ長 UL "),
        row(2, "   2", "  10", "UI", "  12", "1.2.840.10008.1.2", "Transfer Syntax UID 転送構文UID UI "),
        row(3, "   8", "  60", "CS", "   2", "DX", "モダリティ Modality CS "),
        row(4, "   8", "1140", "SQ2", "   A", "0123456789", "参照画像シーケンス Referenced Image Sequence SQ "),
        row(5, "   8", "1140", "SQ", "FFFFFFFF", "未定義長さ", "参照画像シーケンス Referenced Image Sequence SQ "),
        row(6, "   9", "1001", "", "   2", "pv", "Private Tag"),
        row(7, "  28", "  10", "US", "   2", "2430", kRowsName),
        row(8, "  28", "  11", "US", "   2", "1994", "横列 Columns US "),
        row(9, "7FE0", "  10", "OB", "   4", " ", "Pixel Data"),
    };
    // Nine rows in all: the nested CR inside the sequence does not appear.
    EXPECT_EQ(r.rows, expected);
    EXPECT_EQ(r.pixelOffset, static_cast<std::int64_t>(s.size() - 4));
    EXPECT_EQ(r.transferSyntax, TransferSyntax::ImplicitLittle);
    EXPECT_EQ(r.transferSyntaxText, "暗黙的VRリトルエンディアン");
    // Rows and Columns: the width box holds Columns, the height box Rows.
    EXPECT_EQ(r.widthText, "1994");
    EXPECT_EQ(r.heightText, "2430");
    EXPECT_EQ(r.swapChecked, false);
    EXPECT_EQ(r.bigEndianFlag, 0);
    // The memo starts with the modality, then MX from Rows and MY from Columns.
    EXPECT_EQ(r.memoText, "DX\r\nMX : 2430\r\nMY : 1994\r\n");
    EXPECT_TRUE(r.askPixelSize);
    EXPECT_FALSE(r.compressed);
}

TEST(DicomWalk, TransferSyntaxUidsAndTheirTexts) {
    // One transfer syntax UID with the syntax, text and compressed flag it should give.
    struct Case {
        std::string uid;
        TransferSyntax syntax;
        std::string text;
        bool compressed;
    };
    // A trailing NUL is accepted but a trailing space is not. The deflated UID and each compressed
    // UID set both compressed and showCompressedMessage, while an unlisted UID gives None and an
    // empty text.
    const std::vector<Case> cases = {
        {"1.2.840.10008.1.2.1", TransferSyntax::ExplicitLittle, "明示的VRリトルエンディアン", false},
        {std::string("1.2.840.10008.1.2.1\0", 20), TransferSyntax::ExplicitLittle, "明示的VRリトルエンディアン", false},
        {"1.2.840.10008.1.2.1 ", TransferSyntax::None, "", false},  // space padding is not recognised
        {"1.2.840.10008.1.2.2", TransferSyntax::ExplicitBig, "明示的VRビッグエンディアン", false},
        {"1.2.840.10008.1.2.1.99", TransferSyntax::Deflated, "Deflated Explicit VR Little Endian", true},
        {"1.2.840.10008.1.2.4.50", TransferSyntax::Compressed, "JPEG Baseline (Process 1)", true},
        {"1.2.840.10008.1.2.4.51", TransferSyntax::Compressed, "JPEG Extended (Process 2 & 4)", true},
        {"1.2.840.10008.1.2.4.57", TransferSyntax::Compressed, "JPEG Lossless, Non-Hierarchical (Process 14)", true},
        {"1.2.840.10008.1.2.4.70", TransferSyntax::Compressed,
         "JPEG Lossless, Non-Hierarchical, First-Order Prediction", true},
        {"1.2.840.10008.1.2.4.80", TransferSyntax::Compressed, "JPEG-LS Lossless Image Compression", true},
        {"1.2.840.10008.1.2.4.81", TransferSyntax::Compressed, "JPEG-LS Lossy (Near-Lossless) Image Compression",
         true},
        {"1.2.840.10008.1.2.4.90", TransferSyntax::Compressed, "JPEG 2000 Image Compression (Lossless Only)", true},
        {"1.2.840.10008.1.2.4.91", TransferSyntax::Compressed, "JPEG 2000 Image Compression", true},
        {"1.2.840.10008.1.2.4.100", TransferSyntax::Compressed, "MPEG2 Main Profile @ Main Level", true},
        {"1.2.840.10008.1.2.5", TransferSyntax::Compressed, "RLE Lossless", true},
        {"1.2.840.10008.1.2.4.201", TransferSyntax::None, "", false},
    };
    for (const auto& c : cases) {
        Stream s;
        // preamble().ex is used instead of file() so that each UID is written exactly as listed,
        // with no NUL padding.
        s.preamble().ex(0x0002, 0x0010, "UI", c.uid);
        const auto r = parse(s);
        EXPECT_EQ(r.transferSyntax, c.syntax) << c.uid;
        EXPECT_EQ(r.transferSyntaxText, c.text) << c.uid;
        EXPECT_EQ(r.compressed, c.compressed) << c.uid;
        EXPECT_EQ(r.showCompressedMessage, c.compressed) << c.uid;
        // Only the meta element is written, so each walk ends without pixels.
        EXPECT_EQ(r.outcome, ParseOutcome::NoPixelData) << c.uid;
    }
}

TEST(DicomWalk, ValueFormatsAndCellTexts) {
    Stream s;
    s.preamble();
    // A 2-byte US value is shown unsigned: 0xFFFF gives "65535".
    s.ex(0x0028, 0x0010, "US", us(0xFFFF));                            // unsigned
    // An 8-byte US value is shown as four signed 16-bit numbers, each after two spaces: 1, 0xFFFF
    // as -1, 0x8000 as -32768, and 7.
    s.ex(0x0028, 0x1101, "US", us(1) + us(0xFFFF) + us(0x8000) + us(7));  // four signed numbers
    s.ex(0x0002, 0x0000, "UL", std::string("\xFF\xFF\xFF\xFF", 4));      // unsigned 32-bit
    // A 4-byte US value is neither one number nor four, so its bytes are shown as they are.
    s.ex(0x0028, 0x0012, "US", std::string("\1\0\2\0", 4));             // other lengths: the bytes
    s.ex(0x0008, 0x0060, "CS", "");                                     // zero length: no data, no name
    // Each byte maps to one character, so 0xE9 appears in the cell as the UTF-8 pair C3 A9.
    s.ex(0x0011, 0x0010, "LO", std::string("a\xE9", 2));                 // one character per byte
    s.ex(0x0011, 0x1000, "OB", "xy");                                   // long form: no "Private Tag"
    s.pixels();
    const auto r = parse(s);
    ASSERT_EQ(r.outcome, ParseOutcome::PixelData);
    // Seven elements plus the pixels give eight rows.
    ASSERT_EQ(r.rows.size(), 8u);
    EXPECT_EQ(r.rows[0][5], "65535");
    EXPECT_EQ(r.rows[1][5], "  1  -1  -32768  7");
    EXPECT_EQ(r.rows[2][5], "4294967295");
    EXPECT_EQ(r.rows[3][5], std::string("\1\0\2\0", 4));
    EXPECT_EQ(r.rows[4], row(5, "   8", "  60", "CS", "   0", " ", " "));
    EXPECT_EQ(r.rows[5], row(6, "  11", "  10", "LO", "   2", "a\xC3\xA9", "Private Tag"));
    EXPECT_EQ(r.rows[6], row(7, "  11", "1000", "OB", "   2", "xy", ""));
    EXPECT_EQ(r.rows[7], row(8, "7FE0", "  10", "OW", "   4", " ", "Pixel Data"));
}

// Each long-form VR has to be read with the reserved field and a 4-byte length; otherwise the
// following Rows element would be misread and the height box would not hold 64.
TEST(DicomWalk, EveryLongFormVrHasReservedFieldAndFourByteLength) {
    for (const char* vr : {"OB", "OD", "OF", "OL", "OV", "OW", "SQ", "SV", "UC", "UN", "UR", "UT", "UV", "OR"}) {
        Stream s;
        s.preamble().ex(0x0008, 0x0119, vr, "12345678").ex(0x0028, 0x0010, "US", us(64)).pixels();
        const auto r = parse(s);
        ASSERT_EQ(r.outcome, ParseOutcome::PixelData) << vr;
        // The name cell comes from the dictionary entry for the tag, here the UC one, whatever VR
        // the file carries.
        EXPECT_EQ(r.rows[0], row(1, "   8", " 119", vr, "   8", "12345678", "長コード値 Long Code Value UC ")) << vr;
        EXPECT_EQ(r.heightText, "64") << vr;
    }
}

TEST(DicomWalk, BigEndianBodyAfterLittleEndianMeta) {
    // The meta group stays little-endian; only the body after it is written big-endian.
    Stream s;
    s.file("1.2.840.10008.1.2.2");
    s.ex(0x0002, 0x0012, "UI", "1.2");  // group 2 stays little endian
    s.bigEndian(true);
    // The bytes 09 7E read high byte first give 2430; the next element's 07 CA gives 1994.
    s.ex(0x0028, 0x0010, "US", std::string("\x09\x7E", 2));  // 2430 read high byte first
    s.ex(0x0028, 0x0011, "US", std::string("\x07\xCA", 2));
    // The nested Rows value 2 inside the sequence must not replace the height, which proves that
    // the sequence is skipped whole.
    s.exUndefined(0x0008, 0x1140, "SQ").item().ex(0x0028, 0x0010, "US", std::string("\0\2", 2)).itemEnd().seqEnd();
    s.pixels();
    const auto r = parse(s);
    ASSERT_EQ(r.outcome, ParseOutcome::PixelData);
    EXPECT_EQ(r.heightText, "2430");
    EXPECT_EQ(r.widthText, "1994");
    // Rows are UID, (0002,0012), Rows, Columns, the sequence and then the pixels, so rows[4] is
    // the sequence and rows[5] the pixels.
    EXPECT_EQ(r.rows[4], row(5, "   8", "1140", "SQ", "FFFFFFFF", "未定義長さ",
                             "参照画像シーケンス Referenced Image Sequence SQ "));
    EXPECT_EQ(r.rows[5][1], "7FE0");
    EXPECT_EQ(r.pixelOffset, static_cast<std::int64_t>(s.size() - 4));
    // A big-endian body checks Swap and sets the flag to 1.
    EXPECT_EQ(r.swapChecked, true);
    EXPECT_EQ(r.bigEndianFlag, 1);
    EXPECT_EQ(r.transferSyntaxText, "明示的VRビッグエンディアン");
}

TEST(DicomWalk, RowsPastTheFirst256AreNumberedToo) {
    // 300 empty private elements and the pixels give 301 rows, which shows that numbering keeps
    // counting past 256.
    Stream s;
    s.preamble();
    for (int i = 0; i < 300; ++i) s.ex(0x0009, 0x1000, "LO", "");
    s.pixels();
    const auto r = parse(s);
    ASSERT_EQ(r.rows.size(), 301u);
    EXPECT_EQ(r.rows[299], row(300, "   9", "1000", "LO", "   0", " ", " "));
    EXPECT_EQ(r.rows[300][0], "301");
}

// ---------------------------------------------------------------------------
// Implicit VR heuristics

TEST(DicomImplicit, VrFromPeekFromNameAndMetaLikeBytes) {
    // An implicit body without a preamble: the VR column comes from a peek at the bytes or from
    // the dictionary name.
    Stream s;
    // The name "Length to End," has no plain VR, and the expected VR cell is "to".
    s.im(0x0008, 0x0001, "ab");             // retired name "Length to End,": the token "to" is taken
    s.im(0x0008, 0x1140, "1234");           // dictionary "SQ" with a defined length
    // After the tag, the bytes "UI" and a 2-byte length make this one element read as explicit
    // short form, with an empty name.
    s.tag(0x0008, 0x0018).raw("UI").u16(4).raw("1.23");  // explicit meta-like element inside implicit data
    // An unknown tag with an undefined length is shown as SQ and skipped through its
    // defined-length item to the delimiter.
    s.imUndefined(0x0009, 0x1000).item(4).raw("abcd").seqEnd();  // unknown tag, undefined length
    s.im(0x0028, 0x1050, "10");
    // The dictionary entry gives "項目" as the VR cell: two characters, not two bytes.
    s.im(0x0009, 0x0002, "ab");             // two characters between spaces, not two bytes
    // An implicit pixel element is shown with VR "OB".
    s.im(0x7FE0, 0x0010, std::string("\1\0", 2));
    const auto r = parse(s);
    ASSERT_EQ(r.outcome, ParseOutcome::PixelData);
    EXPECT_EQ(r.rows[0][3], "to");
    EXPECT_EQ(r.rows[1][3], "SQ2");
    EXPECT_EQ(r.rows[2], row(3, "   8", "  18", "UI", "   4", "1.23", ""));
    EXPECT_EQ(r.rows[3], row(4, "   9", "1000", "SQ", "FFFFFFFF", "未定義長さ", ""));
    EXPECT_EQ(r.rows[4][3], "DS");
    EXPECT_EQ(r.rows[5], row(6, "   9", "   2", "項目", "   2", "ab", "テスト 項目 "));
    EXPECT_EQ(r.rows[6], row(7, "7FE0", "  10", "OB", "   2", " ", "Pixel Data"));
}

TEST(DicomImplicit, NoPreambleMetaGroupSwitchesToExplicitAtOb) {
    // A file with no preamble that starts in group 0002 with an explicit OB element: the walk
    // reads explicit there.
    Stream s;
    s.tag(0x0002, 0x0001).raw("OB").u16(0).u32(2).bytes({0, 1});
    // The UID chooses the implicit body, so the later elements are read implicit.
    s.ex(0x0002, 0x0010, "UI", std::string("1.2.840.10008.1.2\0", 18));
    s.im(0x0028, 0x0010, us(5));
    s.im(0x7FE0, 0x0010, std::string("\1\0", 2));
    const auto r = parse(s);
    ASSERT_EQ(r.outcome, ParseOutcome::PixelData);
    // The OB bytes 00 01 are shown raw, with an empty name.
    EXPECT_EQ(r.rows[0], row(1, "   2", "   1", "OB", "   2", std::string("\0\1", 2), ""));
    EXPECT_EQ(r.transferSyntax, TransferSyntax::ImplicitLittle);
    EXPECT_EQ(r.heightText, "5");
    EXPECT_EQ(r.pixelOffset, static_cast<std::int64_t>(s.size() - 2));
}

TEST(DicomImplicit, UnknownSignedLengthIsZeroOrLess) {
    // A 4-byte length with the top bit set is "0 or less": the value is not
    // read and the walk goes on right after the length.
    Stream s;
    // Writes an implicit zero-length element and then drops its 4-byte length so that the next
    // line can supply another.
    s.im(0x0008, 0x0060, "").data.resize(s.size() - 4);
    // A length of 0x80000000 is not used to read a value; the pixel element right after it is read
    // next.
    s.u32(0x80000000u).im(0x7FE0, 0x0010, std::string("\1\0", 2));
    const auto r = parse(s);
    ASSERT_EQ(r.outcome, ParseOutcome::PixelData);
    EXPECT_EQ(r.rows[0], row(1, "   8", "  60", "CS", "80000000", " ", " "));
}

// ---------------------------------------------------------------------------
// Undefined-length values are skipped as a whole

TEST(DicomSequence, NestedItemsSequencesAndIconPixelDataAreOneRow) {
    // The same layout is tested once with an explicit body and once with an implicit one.
    for (bool implicitBody : {false, true}) {
        Stream s;
        s.file(implicitBody ? "1.2.840.10008.1.2" : "1.2.840.10008.1.2.1");
        // Writes one element in the encoding of the current pass.
        const auto el = [&](std::uint16_t g, std::uint16_t e, std::string_view vr, std::string_view v) -> Stream& {
            return implicitBody ? s.im(g, e, v) : s.ex(g, e, vr, v);
        };
        // Opens an undefined-length sequence in the encoding of the current pass.
        const auto undefinedSq = [&](std::uint16_t g, std::uint16_t e) -> Stream& {
            return implicitBody ? s.imUndefined(g, e) : s.exUndefined(g, e, "SQ");
        };
        el(0x0028, 0x0010, "US", us(6));
        el(0x0028, 0x0011, "US", us(8));
        undefinedSq(0x0008, 0x1140).item();
        el(0x0008, 0x1150, "UI", "1.2");
        // A nested sequence with its own item and delimiters, closed on the next line by item end,
        // sequence end and item end.
        undefinedSq(0x0040, 0xA170).item();  // a nested sequence with its own delimiter
        el(0x0008, 0x0100, "SH", "CODE");
        s.itemEnd().seqEnd().itemEnd();
        // 12 bytes hold the 8-byte empty CS element plus the 4 tag bytes FE FF DD E0. That pattern
        // lies inside the item's defined length and must not end the sequence.
        s.item(12);  // a defined-length item holding a delimiter-like pattern
        el(0x0008, 0x0060, "CS", "");
        // Only a delimiter tag, with no length, to fill the item's last 4 bytes.
        s.u16(0xFFFE).u16(0xE0DD);
        s.seqEnd();
        // An icon sequence whose own Rows 2 and Columns 3 must not reach the boxes, which stay at
        // 8 and 6.
        undefinedSq(0x0088, 0x0200).item();  // an icon with its own size and pixels
        el(0x0028, 0x0010, "US", us(2));
        el(0x0028, 0x0011, "US", us(3));
        if (implicitBody) s.im(0x7FE0, 0x0010, "abcdef");
        else s.exUndefined(0x7FE0, 0x0010, "OB").item(0).item(6).raw("abcdef").seqEnd();
        s.itemEnd().seqEnd();
        el(0x0018, 0x0060, "DS", "70");
        // The final pixel header is written by hand so that pixelStart marks exactly where the
        // value begins.
        s.tag(0x7FE0, 0x0010);
        if (implicitBody) s.u32(4);
        else s.raw("OW").u16(0).u32(4);
        const std::size_t pixelStart = s.size();
        s.bytes({1, 0, 2, 0});

        const auto r = parse(s);
        ASSERT_EQ(r.outcome, ParseOutcome::PixelData) << implicitBody;
        // UID, Rows, Columns, the two sequences, (0018,0060) and the pixels give seven rows.
        ASSERT_EQ(r.rows.size(), 7u) << implicitBody;
        EXPECT_EQ(r.rows[3], row(4, "   8", "1140", "SQ", "FFFFFFFF", "未定義長さ",
                                 "参照画像シーケンス Referenced Image Sequence SQ "));
        // (0088,0200) has no test dictionary entry, so its name cell is empty in both passes.
        EXPECT_EQ(r.rows[4], row(5, "  88", " 200", "SQ", "FFFFFFFF", "未定義長さ", ""));
        EXPECT_EQ(r.rows[5][2], "  60");
        EXPECT_EQ(r.widthText, "8");
        EXPECT_EQ(r.heightText, "6");
        EXPECT_EQ(r.pixelOffset, static_cast<std::int64_t>(pixelStart));
    }
}

TEST(DicomSequence, UndefinedLengthUnHoldsImplicitData) {
    Stream s;
    s.file("1.2.840.10008.1.2.1");
    // An explicit UN with undefined length whose content is implicit, including a nested
    // undefined-length element with its own empty item and delimiter.
    s.exUndefined(0x0009, 0x1010, "UN").item().im(0x0009, 0x1011, "ab").imUndefined(0x0009, 0x1012).item(0).seqEnd();
    s.itemEnd().seqEnd();
    s.ex(0x0028, 0x0010, "US", us(3)).pixels();
    const auto r = parse(s);
    ASSERT_EQ(r.outcome, ParseOutcome::PixelData);
    // The whole UN value is one row, and the Rows element after it is still read.
    EXPECT_EQ(r.rows[1], row(2, "   9", "1010", "UN", "FFFFFFFF", "未定義長さ", ""));
    EXPECT_EQ(r.heightText, "3");
}

TEST(DicomSequence, MalformedContentFallsBackToTheDelimiterScan) {
    // Content that is not items: the scan for FE FF DD E0 00 00 00 00 takes
    // over; a delimiter tag followed by a non-zero length is passed over.
    Stream s;
    s.file("1.2.840.10008.1.2.1");
    // After "junk", a sequence delimiter tag with length 1 and two bytes is passed over; only the
    // zero-length delimiter that follows ends the sequence.
    s.exUndefined(0x0008, 0x1140, "SQ").raw("junk").tag(0xFFFE, 0xE0DD).u32(1).raw("xx").seqEnd();
    s.ex(0x0028, 0x0010, "US", us(9)).pixels();
    const auto r = parse(s);
    ASSERT_EQ(r.outcome, ParseOutcome::PixelData);
    EXPECT_EQ(r.rows[1][5], "未定義長さ");
    EXPECT_EQ(r.rows[2][1], "  28");
    EXPECT_EQ(r.heightText, "9");
}

// ---------------------------------------------------------------------------
// Damaged files stop at the end of the data with a named outcome

TEST(DicomTruncation, EveryCutStopsWithItsOutcome) {
    Stream s;
    // Offsets are fixed by the writers above: the file header ends at 160.
    s.file("1.2.840.10008.1.2.1");                                     // ends at 160
    // 8 + 10 = 18 bytes, ending at 178.
    s.ex(0x0010, 0x0010, "PN", "Test^Kelo ");                          // 160..178
    // 12 for the header + 8 + 4 for the item + 8 for the delimiter = 32 bytes, ending at 210.
    s.exUndefined(0x0008, 0x1140, "SQ").item(4).raw("abcd").seqEnd();  // 178..210
    // 12 + 8 = 20 bytes, ending at 230.
    s.ex(0x0009, 0x1000, "OB", "12345678");                            // 210..230
    s.pixels();                                                        // 230..246
    ASSERT_EQ(s.size(), 246u);
    struct Case {
        std::size_t cut;
        ParseOutcome outcome;
        std::size_t rows;
    };
    // Each cut picks a part of an element. For example, the PN tag is at 160..164, its VR at
    // 164..166, its length at 166..168 and its value at 168..178. A cut after the tag (164)
    // already counts the row.
    const std::vector<Case> cases = {
        {160, ParseOutcome::NoPixelData, 1},
        {162, ParseOutcome::TruncatedTag, 1},
        {164, ParseOutcome::TruncatedVr, 2},
        {167, ParseOutcome::TruncatedLength, 2},
        {170, ParseOutcome::TruncatedValue, 2},
        {177, ParseOutcome::TruncatedValue, 2},
        {188, ParseOutcome::TruncatedLength, 3},    // inside the 4-byte length of a long form
        {200, ParseOutcome::TruncatedSequence, 3},  // inside the item
        {209, ParseOutcome::TruncatedSequence, 3},  // inside the delimiter
        {226, ParseOutcome::TruncatedValue, 4},
        {240, ParseOutcome::TruncatedLength, 5},
        {242, ParseOutcome::PixelData, 5},  // the pixels themselves may be cut
    };
    for (const auto& c : cases) {
        // A prefix of the stream is parsed directly with the test dictionary.
        const std::vector<std::uint8_t> cut(s.data.begin(), s.data.begin() + static_cast<std::ptrdiff_t>(c.cut));
        const auto r = parseDicom(cut, testDictionary());
        EXPECT_EQ(r.outcome, c.outcome) << c.cut << " " << outcomeName(r.outcome);
        EXPECT_EQ(r.rows.size(), c.rows) << c.cut;
        // Only a completed pixel header gives an offset; at 242 the header (230..242) is complete
        // and no pixel bytes remain.
        EXPECT_EQ(r.pixelOffset.has_value(), c.outcome == ParseOutcome::PixelData) << c.cut;
        EXPECT_EQ(r.swapChecked, false) << c.cut;  // the finishing steps still run
    }
    // The cut row keeps what was written before the cut.
    const std::vector<std::uint8_t> cut(s.data.begin(), s.data.begin() + 170);
    EXPECT_EQ(parseDicom(cut, testDictionary()).rows[1],
              row(2, "  10", "  10", "PN", "   A", " ", " "));
}

TEST(DicomTruncation, HugeLengthsNeverReadPastTheEnd) {
    Stream a;
    // A long-form length of 0xFFFFFFF0 with three bytes behind it stops as a truncated value.
    a.preamble().tag(0x0009, 0x1000).raw("OB").u16(0).u32(0xFFFFFFF0u).raw("abc");
    EXPECT_EQ(parse(a).outcome, ParseOutcome::TruncatedValue);
    Stream b;
    // An item length of 0x7FFFFFF0 inside a sequence stops as a truncated sequence.
    b.preamble().exUndefined(0x0008, 0x1140, "SQ").item(0x7FFFFFF0u).raw("abc");
    EXPECT_EQ(parse(b).outcome, ParseOutcome::TruncatedSequence);
    Stream c;
    // The length is swapped for 0x7FFFFFFF; with the top bit clear it is read as a length and
    // reported as truncated.
    c.im(0x0008, 0x0060, "").data.resize(c.size() - 4);
    c.u32(0x7FFFFFFFu).raw("x");
    EXPECT_EQ(parse(c).outcome, ParseOutcome::TruncatedValue);
}

TEST(DicomTruncation, DeepNestingIsSkippedWithoutRecursion) {
    Stream s;
    s.file("1.2.840.10008.1.2.1");
    const int depth = 100000;
    // Each level adds a 12-byte sequence header and an 8-byte item, and the closing loop writes
    // their delimiters.
    for (int i = 0; i < depth; ++i) s.exUndefined(0x0008, 0x1140, "SQ").item();
    for (int i = 0; i < depth; ++i) s.itemEnd().seqEnd();
    s.pixels();
    const auto r = parse(s);
    EXPECT_EQ(r.outcome, ParseOutcome::PixelData);
    // The UID, the outer sequence and the pixels: every nested level is swallowed by the outer
    // row.
    EXPECT_EQ(r.rows.size(), 3u);
}

// ---------------------------------------------------------------------------
// Picked-up attributes and the summary

TEST(DicomPickUp, WindowCenterAndWidthBoxTexts) {
    struct Case {
        std::string value;
        std::string box;
    };
    // The box text ends at the first point found anywhere in the value, and a trailing space is
    // dropped. A leading space gives an empty text.
    const std::vector<Case> cases = {
        {"2047.5\\1024", "2047"},
        {"300", "300"},
        {"40 ", "40"},
        {" 40", ""},
        {"2047.5 ", "2047"},
        {"1024\\2047.5", "1024\\2047"},  // the point is found in the whole value
    };
    for (const auto& c : cases) {
        Stream s;
        // Center and width get the same value, so both boxes have to follow the same rule.
        s.preamble().ex(0x0028, 0x1050, "DS", c.value).ex(0x0028, 0x1051, "DS", c.value).pixels();
        const auto r = parse(s);
        EXPECT_EQ(r.windowLevelText, c.box) << c.value;
        EXPECT_EQ(r.windowWidthText, c.box) << c.value;
    }
}

TEST(DicomPickUp, BoxesFromTheirElements) {
    Stream s;
    s.preamble();
    // The FOV box keeps the value as written, trailing space included.
    s.ex(0x0018, 0x1100, "DS", "350 ");
    s.ex(0x0018, 0x1164, "DS", "0.143\\0.143 ");
    s.ex(0x0018, 0x1210, "SH", "SHARP ");
    s.ex(0x0028, 0x0004, "CS", "MONOCHROME1 ");
    // The spacing text is cut at the backslash, and the pitch comes from that text.
    s.ex(0x0028, 0x0030, "DS", "0.15\\0.16 ");  // later: wins over (0018,1164)
    s.ex(0x0028, 0x0100, "US", us(16));
    s.ex(0x0028, 0x0101, "IS", "12.5");           // rounded ties to even
    s.ex(0x0028, 0x0102, "IS", "11 ");
    // -1024.5 rounds to the even -1024.
    s.ex(0x0028, 0x1052, "DS", "-1024.5 ");
    // "1.50 " is shown as "1.5".
    s.ex(0x0028, 0x1053, "DS", "1.50 ");
    s.ex(0x0028, 0x1054, "LO", "HU");
    s.pixels();
    const auto r = parse(s);
    ASSERT_EQ(r.outcome, ParseOutcome::PixelData);
    EXPECT_EQ(r.fovText, "350 ");
    EXPECT_EQ(r.convolutionKernel, "SHARP ");
    EXPECT_EQ(r.photometric, "MONOCHROME1 ");
    EXPECT_EQ(r.pixelSpacingText, "0.15");
    EXPECT_EQ(r.pixelPitch, 0.15);
    EXPECT_EQ(r.bitsAllocatedText, "16");
    EXPECT_EQ(r.bitsStoredText, "12");
    EXPECT_EQ(r.highBitText, "11");
    EXPECT_EQ(r.rescaleInterceptText, "-1024");
    EXPECT_EQ(r.rescaleSlopeText, "1.5");
    EXPECT_EQ(r.rescaleTypeText, "HU");
    // A spacing was found, so no question is asked; with no Rows, Columns or window elements those
    // boxes stay unset.
    EXPECT_FALSE(r.askPixelSize);
    EXPECT_FALSE(r.widthText);
    EXPECT_FALSE(r.windowLevelText);
}

TEST(DicomPickUp, SpacingTextsAndPitch) {
    struct Case {
        std::uint16_t group, element;
        std::string value;
        std::optional<std::string> text;
        std::optional<double> pitch;
    };
    // Only (0018,1164) gives both a text and a pitch; (0018,7022) gives only the text, and
    // (0018,1160) gives neither, so the question is asked.
    const std::vector<Case> cases = {
        {0x0018, 0x1164, "0.1\\0.2", "0.1", 0.1},
        {0x0018, 0x1164, "0.175", "0.175", 0.175},  // no backslash: the whole value
        {0x0018, 0x7022, "0.2\\0.2", "0.2", std::nullopt},  // detector spacing: no pitch
        {0x0018, 0x1160, "0.2\\0.2", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Stream s;
        s.preamble().ex(c.group, c.element, "DS", c.value).pixels();
        const auto r = parse(s);
        EXPECT_EQ(r.pixelSpacingText, c.text) << c.value;
        EXPECT_EQ(r.pixelPitch, c.pitch) << c.value;
        EXPECT_EQ(r.askPixelSize, !c.text.has_value()) << c.value;
    }
}

TEST(DicomPickUp, ConversionErrorAbortsKeepingWhatWasSet) {
    Stream s;
    // A big-endian body; Rows 5 comes before the failing spacing and Columns 6 after it.
    s.file("1.2.840.10008.1.2.2").bigEndian(true);
    s.ex(0x0028, 0x0010, "US", std::string("\0\5", 2));
    s.ex(0x0018, 0x1164, "DS", "abc\\1");
    s.ex(0x0028, 0x0011, "US", std::string("\0\6", 2));
    s.pixels();
    const auto r = parse(s);
    EXPECT_EQ(r.outcome, ParseOutcome::ConversionError);
    EXPECT_EQ(r.error, "'abc' is not a valid floating point value");
    // The UID, Rows and the spacing row: the walk stops at the row whose value failed to convert.
    EXPECT_EQ(r.rows.size(), 3u);
    EXPECT_EQ(r.rows[2][5], "abc\\1");
    EXPECT_EQ(r.pixelSpacingText, "abc");  // the box got its text before the conversion failed
    EXPECT_FALSE(r.pixelPitch);
    EXPECT_FALSE(r.widthText);
    EXPECT_FALSE(r.pixelOffset);
    // Only Rows had been reached, so the memo holds just MX.
    EXPECT_EQ(r.memoText, "MX : 5\r\n");
    // No finishing step: "Swap" stays as the walk set it (unchecked), no question.
    EXPECT_EQ(r.swapChecked, false);
    EXPECT_FALSE(r.askPixelSize);

    Stream slope;
    // A comma is not accepted as a decimal separator in the slope.
    slope.preamble().ex(0x0028, 0x1053, "DS", "1,5").pixels();
    EXPECT_EQ(parse(slope).error, "'1,5' is not a valid floating point value");
}

TEST(DicomPickUp, SummaryLinesInOrderWithPrepends) {
    Stream s;
    s.preamble();
    // Every value is written as LO, so the memo label depends only on the tag.
    const std::vector<std::tuple<std::uint16_t, std::uint16_t, std::string>> elements = {
        {0x0008, 0x0060, "CR"},     {0x0008, 0x103E, "CHEST"}, {0x0008, 0x1090, "MODEL"},
        {0x0018, 0x0050, "5"},      {0x0018, 0x0060, "80"},    {0x0018, 0x0080, "500"},
        {0x0018, 0x0081, "20"},     {0x0018, 0x0083, "2"},     {0x0018, 0x0089, "256"},
        {0x0018, 0x0091, "8"},      {0x0018, 0x0095, "130"},   {0x0018, 0x1100, "350"},
        {0x0018, 0x1152, "4"},      {0x0018, 0x1164, "0.1"},   {0x0018, 0x1210, "FC"},
        {0x0018, 0x1250, "BODY"},   {0x0018, 0x1310, "256"},   {0x0018, 0x1312, "ROW"},
        {0x0020, 0x0060, "L"},      {0x0028, 0x0010, "A"},     {0x0028, 0x0011, "B"},
        {0x0028, 0x0030, "0.2"},    {0x0028, 0x0101, "12"},    {0x2005, 0x1011, "PHILIPS"},
        {0x2005, 0x103E, "SE"},     {0x2005, 0x1152, "ma"},
    };
    // Each tuple becomes one explicit LO element, in this list's order.
    for (const auto& [g, e, v] : elements) s.ex(g, e, "LO", v);
    s.pixels();
    const auto r = parse(s);
    ASSERT_EQ(r.outcome, ParseOutcome::PixelData);
    // Most lines follow file order, but CR, then MODEL and then PHILIPS each go to the front, so
    // they appear in reverse. Several tags share a label, such as "kV", "Se" and "mAs".
    EXPECT_EQ(r.memoText,
              "PHILIPS\r\nMODEL\r\nCR\r\nSe : CHEST\r\nmmST : 5\r\nkV : 80\r\nmsTR : 500\r\nmsTE : 20\r\n"
              "Ac : 2\r\nPE# : 256\r\nETL : 8\r\nHz/pxl : 130\r\nmmFOV : 350\r\nmAs : 4\r\nmmPSize : 0.1\r\n"
              "RF : FC\r\nCoil : BODY\r\nAcMtrx : 256\r\nPE : ROW\r\nkV : L\r\nMX : A\r\nMY : B\r\n"
              "mmPSize : 0.2\r\nbit : 12\r\nSe : SE\r\nmAs : ma\r\n");
}

TEST(DicomPixelSize, AnswerSetsPitchBaseSizeAndEmptyFov) {
    // The arguments are pitch text, width, height and FOV text; the FOV becomes 0.15 × 1994 =
    // 299.1 from the width.
    const auto a = answerPixelSize("0.15", "1994", "2430", "");
    EXPECT_EQ(a.pitch, 0.15);
    EXPECT_EQ(a.baseWidth, 1994);
    EXPECT_EQ(a.baseHeight, 2430);
    EXPECT_EQ(a.fovText, "299.1");
    EXPECT_EQ(a.error, "");

    // A FOV text that is already given is not replaced.
    EXPECT_FALSE(answerPixelSize("0.15", "10", "10", "350").fovText);
    // An empty pitch gives neither a pitch nor a FOV.
    const auto none = answerPixelSize("", "10", "10", "");
    EXPECT_FALSE(none.pitch);
    EXPECT_FALSE(none.fovText);

    const auto bad = answerPixelSize("x", "10", "10", "");
    EXPECT_EQ(bad.error, "'x' is not a valid floating point value");
    EXPECT_FALSE(bad.pitch);
    // The pitch is still kept when the width fails to convert to an integer.
    const auto badWidth = answerPixelSize("0.1", "", "10", "");
    EXPECT_EQ(badWidth.pitch, 0.1);
    EXPECT_FALSE(badWidth.baseWidth);
    EXPECT_EQ(badWidth.error, "'' is not a valid integer value");
}

TEST(DicomDump, CellsTabRowsCrLfControlsAsSpaces) {
    const std::vector<GridRow> rows = {
        row(1, "   2", "   1", "OB", "   2", std::string("\0\1", 2), ""),
        row(2, "   9", "  10", "LO", "   5", "a\tb\r\n", "x"),
        row(3, "   9", "  11", "LO", "   2", "\xC2\x85\xC3\xA9", "名"),
    };
    // Cells are joined by tabs and each row ends in CRLF. NUL, 01, tab, CR and LF each become one
    // space, the two bytes before é become one space, and é itself is kept.
    EXPECT_EQ(formatGridRows(rows),
              "1\t   2\t   1\tOB\t   2\t  \t\r\n"
              "2\t   9\t  10\tLO\t   5\ta b  \tx\r\n"
              "3\t   9\t  11\tLO\t   2\t \xC3\xA9\t名\r\n");
}

// ---------------------------------------------------------------------------
// Fixture files made with pydicom and DCMTK (tests/data/dicom/README.md),
// their grids compared byte for byte with the golden dumps. With
// KELO_UPDATE_GOLDEN=1 the goldens are written instead (review the diff
// against dcmdump's view of each file).

std::string dataDir() { return std::string(KELO_TEST_DATA_DIR) + "/dicom/"; }

// EXPECT instead of ASSERT: a missing file records a failure and yields an empty vector, so the
// loop goes on.
std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A fixture file's base name and the outcome its walk should end with.
struct Fixture {
    const char* name;
    ParseOutcome outcome;
};

const Fixture kFixtures[] = {
    {"implicit_le", ParseOutcome::PixelData},
    {"explicit_le", ParseOutcome::PixelData},
    {"sequences", ParseOutcome::PixelData},
    {"sequences_implicit", ParseOutcome::PixelData},
    {"big_endian", ParseOutcome::PixelData},
    {"deflated", ParseOutcome::PixelData},  // walked inflated
    {"jpeg_lossless", ParseOutcome::PixelData},
    {"nopreamble_0008", ParseOutcome::PixelData},
    {"nopreamble_0002", ParseOutcome::PixelData},
    {"nopreamble_0002_grouplength", ParseOutcome::TruncatedValue},
    {"truncated_value", ParseOutcome::TruncatedValue},
    {"truncated_length", ParseOutcome::TruncatedLength},
    {"truncated_sequence", ParseOutcome::TruncatedSequence},
};

TEST(DicomFixtures, GridMatchesGoldenDump) {
    // A default-constructed Dictionary is used here, not testDictionary().
    const Dictionary dictionary;
    // Only the variable's presence is checked, so any value, even an empty one, switches to
    // writing.
    const bool update = std::getenv("KELO_UPDATE_GOLDEN") != nullptr;
    for (const auto& f : kFixtures) {
        const auto bytes = readFile(dataDir() + f.name + ".dcm");
        const auto r = parseDicom(bytes, dictionary);
        EXPECT_EQ(r.outcome, f.outcome) << f.name << ": " << outcomeName(r.outcome) << " " << r.error;
        const std::string dump = formatGridRows(r.rows);
        const std::string goldenPath = dataDir() + "golden/" + f.name + ".txt";
        if (update) {
            // The temporary stream writes the dump and closes at the end of the statement;
            // continue skips the comparison.
            std::ofstream(goldenPath, std::ios::binary) << dump;
            continue;
        }
        const auto golden = readFile(goldenPath);
        // A byte-for-byte comparison of the formatted grid with the stored text.
        EXPECT_EQ(dump, std::string(golden.begin(), golden.end())) << f.name;
    }
}

// What dcmdump reports for each file, checked without the goldens.
TEST(DicomFixtures, AttributesAgreeWithDcmdump) {
    const Dictionary dictionary;
    // Returns the parse result together with the file size, for offset checks.
    const auto parseFile = [&](const char* name) {
        const auto bytes = readFile(dataDir() + name + ".dcm");
        return std::make_pair(parseDicom(bytes, dictionary), static_cast<std::int64_t>(bytes.size()));
    };
    // Native 8 x 6 pixels of 16 bits are the last 96 bytes of each file.
    for (const char* name : {"implicit_le", "explicit_le", "sequences", "sequences_implicit", "big_endian",
                             "nopreamble_0008", "nopreamble_0002"}) {
        const auto [r, size] = parseFile(name);
        // 8 × 6 pixels × 2 bytes = 96 bytes, so the offset is the file size minus 96.
        EXPECT_EQ(r.pixelOffset, size - 96) << name;
        EXPECT_EQ(r.widthText, "8") << name;
        EXPECT_EQ(r.heightText, "6") << name;
        EXPECT_EQ(r.photometric, "MONOCHROME1 ") << name;
        EXPECT_EQ(r.windowLevelText, "2047") << name;
        EXPECT_EQ(r.windowWidthText, "4095") << name;
        EXPECT_EQ(r.bitsStoredText, "12") << name;
        EXPECT_EQ(r.rescaleInterceptText, "-1024") << name;
        EXPECT_EQ(r.rescaleSlopeText, "1.5") << name;
        EXPECT_EQ(r.convolutionKernel, "SHARP ") << name;
        EXPECT_FALSE(r.askPixelSize) << name;
        // Only explicit_le carries a (0028,0030) element, which adds a second spacing line after
        // MY.
        const std::string spacingLine = name == std::string("explicit_le") ? "mmPSize : 0.15\\0.16 \r\n" : "";
        EXPECT_EQ(r.memoText, "PHANTOM 1 \r\nDX\r\nSe : EDGE TEST \r\nkV : 70\r\nmmFOV : 350 \r\nmAs : 4 \r\n"
                              "mmPSize : 0.143\\0.143 \r\nRF : SHARP \r\nMX : 6\r\nMY : 8\r\n" +
                                  spacingLine + "bit : 12\r\n")
            << name;
    }
    // The later (0028,0030) wins in explicit_le; the others only have (0018,1164).
    EXPECT_EQ(parseFile("explicit_le").first.pixelSpacingText, "0.15");
    EXPECT_EQ(parseFile("implicit_le").first.pixelSpacingText, "0.143");
    EXPECT_EQ(parseFile("big_endian").first.swapChecked, true);
    EXPECT_EQ(parseFile("sequences").first.swapChecked, false);

    const auto [jpeg, jpegSize] = parseFile("jpeg_lossless");
    EXPECT_TRUE(jpeg.compressed);
    EXPECT_TRUE(jpeg.showCompressedMessage);
    EXPECT_EQ(jpeg.transferSyntaxText, "JPEG Lossless, Non-Hierarchical, First-Order Prediction");
    EXPECT_EQ(jpeg.widthText, "8");
    EXPECT_EQ(jpeg.heightText, "6");
    // Only the offset's position inside the file is checked, because encapsulated pixels have no
    // fixed size.
    ASSERT_TRUE(jpeg.pixelOffset);
    EXPECT_LT(*jpeg.pixelOffset, jpegSize);

    // Deflated: walked inflated, to the same pixels as its source file
    // implicit_le.dcm (the body is explicit VR little endian once inflated).
    const auto deflated = parseFile("deflated").first;
    EXPECT_TRUE(deflated.showCompressedMessage);
    EXPECT_EQ(deflated.transferSyntaxText, "Deflated Explicit VR Little Endian");
    // The inflated bytes are kept in the result, and the pixel offset is measured in them rather
    // than in the file.
    ASSERT_TRUE(deflated.inflated);
    ASSERT_TRUE(deflated.pixelOffset);
    EXPECT_EQ(*deflated.pixelOffset, static_cast<std::int64_t>(deflated.inflated->size()) - 96);
    // Once inflated, the walk gives the same memo as the source file implicit_le.
    EXPECT_EQ(deflated.memoText, parseFile("implicit_le").first.memoText);
}

}  // namespace
}  // namespace kelo::dicom
