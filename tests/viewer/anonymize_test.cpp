/*
 * Tests anonymizeDicom and saveAnonymous on checked-in fixtures and on files written inline with
 * the Stream builder. Expected output comes from withOnes, which overwrites each patient value in
 * place with '1's, so lengths match and every other byte must stay identical. The tests cover
 * values at the top level and inside nested sequences in different encodings, cuts of every
 * length, refusal statuses and messages, and load modes. They also cover the save flow, where a
 * callback receives the proposed name and returns the target path or nothing.
 */
#include "viewer/dicom/anonymize.h"

#include "util/error.h"
#include "viewer/dicom/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace kelo::dicom {

// Declared in the enums' namespace so gtest finds them by argument-dependent lookup and prints
// names instead of numbers.
void PrintTo(AnonymizeOutcome outcome, std::ostream* os) { *os << anonymizeOutcomeName(outcome); }
void PrintTo(ReadStatus status, std::ostream* os) { *os << readStatusName(status); }

namespace {

using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------
// Byte-stream builders: a test writes the file it needs inline. Sub-streams
// make items and sequences of defined length.

bool longForm(std::string_view vr) { return isLongFormVr(vr); }

// Writes bytes in the endianness chosen at construction and returns itself, so calls chain. Nested
// content is built in a separate Stream, and its size becomes the defined length when embedded.
class Stream {
public:
    Bytes data;

    explicit Stream(bool bigEndian = false) : be_(bigEndian) {}

    Stream& raw(std::string_view s) {
        data.insert(data.end(), s.begin(), s.end());
        return *this;
    }
    // Takes 32 bits but writes only the low two bytes.
    Stream& u16(std::uint32_t v) { return number(v, 2); }
    Stream& u32(std::uint32_t v) { return number(v, 4); }
    // A tag is the group followed by the element, each as a 16-bit number in the stream's byte
    // order.
    Stream& tag(std::uint16_t g, std::uint16_t e) { return u16(g).u16(e); }
    Stream& add(const Stream& s) {
        data.insert(data.end(), s.data.begin(), s.data.end());
        return *this;
    }
    Stream& preamble() {
        data.insert(data.end(), 128, 0);
        return raw("DICM");
    }
    // Preamble, "DICM" and the meta group naming the transfer syntax (always
    // little endian).
    Stream& file(std::string uid) {
        preamble();
        // An odd-length UID gets a NUL byte so the value length is even.
        if (uid.size() % 2) uid += '\0';
        const bool be = be_;
        // The meta group is always little endian, so a big-endian stream is switched off for this
        // element and then restored.
        be_ = false;
        ex(0x0002, 0x0010, "UI", uid);
        be_ = be;
        return *this;
    }
    // Explicit VR element; the VR decides short or long form.
    Stream& ex(std::uint16_t g, std::uint16_t e, std::string_view vr, std::string_view value) {
        tag(g, e).raw(vr);
        // Long form adds two zero reserved bytes and a 32-bit length; short form has a 16-bit
        // length. The length is the exact value size, with no padding.
        if (longForm(vr)) u16(0).u32(static_cast<std::uint32_t>(value.size()));
        else u16(static_cast<std::uint32_t>(value.size()));
        return raw(value);
    }
    Stream& exUndefined(std::uint16_t g, std::uint16_t e, std::string_view vr) {
        // Undefined length 0xFFFFFFFF; the caller must close it with item and sequence delimiters.
        return tag(g, e).raw(vr).u16(0).u32(0xFFFFFFFFu);
    }
    // An explicit element of defined length whose value is `content`.
    Stream& exValue(std::uint16_t g, std::uint16_t e, std::string_view vr, const Stream& content) {
        tag(g, e).raw(vr).u16(0).u32(static_cast<std::uint32_t>(content.data.size()));
        return add(content);
    }
    // Implicit VR element: tag, 4-byte length, value.
    Stream& im(std::uint16_t g, std::uint16_t e, std::string_view value) {
        // Implicit VR writes no VR bytes, and the length is always 32 bits.
        return tag(g, e).u32(static_cast<std::uint32_t>(value.size())).raw(value);
    }
    Stream& imUndefined(std::uint16_t g, std::uint16_t e) { return tag(g, e).u32(0xFFFFFFFFu); }
    Stream& imValue(std::uint16_t g, std::uint16_t e, const Stream& content) {
        tag(g, e).u32(static_cast<std::uint32_t>(content.data.size()));
        return add(content);
    }
    // An item of undefined length, which needs itemEnd; the overload with content writes a defined
    // length instead.
    Stream& item() { return tag(0xFFFE, 0xE000).u32(0xFFFFFFFFu); }
    Stream& item(const Stream& content) {
        tag(0xFFFE, 0xE000).u32(static_cast<std::uint32_t>(content.data.size()));
        return add(content);
    }
    // Delimiters carry a zero length.
    Stream& itemEnd() { return tag(0xFFFE, 0xE00D).u32(0); }
    Stream& seqEnd() { return tag(0xFFFE, 0xE0DD).u32(0); }
    // A 4-byte pixel data element, after which the walk in these tests has nothing more to
    // overwrite.
    Stream& pixels() { return ex(0x7FE0, 0x0010, "OW", std::string("\1\0\2\0", 4)); }
    std::size_t size() const { return data.size(); }

private:
    Stream& number(std::uint32_t v, int n) {
        // Byte j takes shift 8·j in little endian or 8·(n−1−j) in big endian: u16(0x1234) writes
        // 34 12 or 12 34.
        for (int j = 0; j < n; ++j) data.push_back(static_cast<std::uint8_t>(v >> (8 * (be_ ? n - 1 - j : j))));
        return *this;
    }
    bool be_ = false;
};

const Dictionary& dictionary() {
    // Built once on first use and shared by every test.
    static const Dictionary d;
    return d;
}

AnonymizeResult anonymize(const Bytes& bytes, LoadMode mode = LoadMode::Dicom) {
    return anonymizeDicom(bytes, dictionary(), mode);
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// `original` with each of `values` (found exactly once) overwritten by "1".
Bytes withOnes(const Bytes& original, const std::vector<std::string>& values) {
    // Works on a string copy so find and replace can be used on the bytes.
    std::string s = text(original);
    for (const auto& v : values) {
        const auto p = s.find(v);
        EXPECT_NE(p, std::string::npos) << v;
        if (p == std::string::npos) continue;
        // A value must occur exactly once, so the overwrite cannot land on bytes the anonymizer is
        // meant to keep.
        EXPECT_EQ(s.find(v, p + 1), std::string::npos) << v << " occurs twice";
        // Same count of '1' bytes, so offsets and total length do not change.
        s.replace(p, v.size(), std::string(v.size(), '1'));
    }
    return Bytes(s.begin(), s.end());
}

// ---------------------------------------------------------------------------
// The fixtures (tests/data/dicom/README.md): patient data at the top level,
// in sequences of defined and undefined length nested two deep, in Other
// Patient IDs Sequence and in a referenced item, in three encodings.

// make_fixtures.py's PATIENT_VALUES.
const std::vector<std::string> kPatientValues = {
    "Doe^Jane",   "PID-4711",   "19700101", "Comment about Jane Doe", "Strain description 1",
    "Strain additional info", "Ref^Name", "Nest^Deepo", "DEEPID99", "Birth^Name",
    "OTHERID1",   "TEXT",       "ISSUER-A", "ENTITY-777", "ISO ",       "OTHERID2",
};

const char* const kPatientFixtures[] = {"anonymize_explicit_le", "anonymize_implicit_le", "anonymize_big_endian"};

Bytes readFixture(const std::string& name) {
    // KELO_TEST_DATA_DIR gives the data root; a missing file fails the check and returns no bytes.
    std::ifstream in(std::string(KELO_TEST_DATA_DIR) + "/dicom/" + name + ".dcm", std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AnonymizeFixtures, EveryPatientByteGoneEveryOtherByteKept) {
    for (const char* name : kPatientFixtures) {
        const Bytes original = readFixture(name);
        const Bytes expected = withOnes(original, kPatientValues);
        for (LoadMode mode : {LoadMode::Dicom, LoadMode::Raw}) {
            // The fixtures are walked and anonymized in Raw mode too, not just Dicom.
            const auto r = anonymize(original, mode);
            ASSERT_EQ(r.outcome, AnonymizeOutcome::Anonymized) << name << " " << refusalMessage(r);
            EXPECT_EQ(r.bytes.size(), original.size()) << name;
            EXPECT_TRUE(r.bytes == expected) << name;
            std::size_t patientBytes = 0;
            for (const auto& v : kPatientValues) patientBytes += v.size();
            // The count of overwritten bytes is the summed length of all sixteen values.
            EXPECT_EQ(r.overwrittenBytes, patientBytes) << name;
        }
    }
}

TEST(AnonymizeFixtures, TheParserSeesTheSameElements) {
    for (const char* name : kPatientFixtures) {
        const Bytes original = readFixture(name);
        const auto before = parseDicom(original, dictionary());
        const auto after = parseDicom(anonymize(original).bytes, dictionary());
        ASSERT_EQ(after.outcome, ParseOutcome::PixelData) << name;
        EXPECT_EQ(after.pixelOffset, before.pixelOffset) << name;
        ASSERT_EQ(after.rows.size(), before.rows.size()) << name;
        for (std::size_t i = 0; i < before.rows.size(); ++i) {
            // Columns other than 5 must match row by row. A row with "  10" in column 1 and no
            // "FFFFFFFF" in column 4 must show a column 5 of only '1's of the same length.
            for (std::size_t c : {1, 2, 3, 4, 6}) EXPECT_EQ(after.rows[i][c], before.rows[i][c]) << name << " " << i;
            if (before.rows[i][1] == "  10" && before.rows[i][4] != "FFFFFFFF") {
                EXPECT_EQ(after.rows[i][5], std::string(before.rows[i][5].size(), '1')) << name << " " << i;
            }
        }
    }
}

// Every cut of every fixture is either refused, or anonymized exactly as the
// same bytes of the whole file are: a value cut short never leaks.
TEST(AnonymizeFixtures, EveryCutIsRefusedOrAPrefixOfTheAnonymizedFile) {
    for (const char* name : kPatientFixtures) {
        const Bytes original = readFixture(name);
        const Bytes expected = withOnes(original, kPatientValues);
        std::size_t refused = 0;
        // Tries every prefix length from 0 up to one byte short of the whole file.
        for (std::size_t cut = 0; cut < original.size(); ++cut) {
            const Bytes part(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(cut));
            const auto r = anonymize(part);
            if (r.refused()) {
                ++refused;
                // A refusal writes nothing at all.
                EXPECT_TRUE(r.bytes.empty());
                continue;
            }
            // An accepted cut must produce exactly `cut` bytes equal to the start of the fully
            // anonymized file.
            ASSERT_TRUE(std::equal(r.bytes.begin(), r.bytes.end(), expected.begin()) && r.bytes.size() == cut)
                << name << " cut at " << cut << ": " << anonymizeOutcomeName(r.outcome);
        }
        // Most cut points fall inside an element, so more than half must be refused.
        EXPECT_GT(refused, original.size() / 2) << name;  // most cuts fall inside an element
    }
}

// ---------------------------------------------------------------------------
// The rules, on inline files

TEST(AnonymizeRules, TopLevelValuesAndWhatStaysUnchanged) {
    // At the top level every non-empty group 0010 value is overwritten whatever its VR (text,
    // binary, long-form, unknown). The group length, an empty value, other groups, private group
    // 0011 and anything after the pixel data are left unchanged.
    Stream s;
    s.file("1.2.840.10008.1.2.1");
    s.ex(0x0008, 0x0060, "CS", "DX");
    s.ex(0x0010, 0x0000, "UL", std::string("\x2A\0\0\0", 4));  // group length: a count, kept
    s.ex(0x0010, 0x0010, "PN", "Kelo^Test");
    s.ex(0x0010, 0x0040, "CS", "");                      // empty: nothing to overwrite
    s.ex(0x0010, 0x1010, "AS", "042Y");
    s.ex(0x0010, 0x9431, "FL", "\x12\x34\x56\x78");  // binary values too
    s.ex(0x0010, 0x0218, "UT", "long text");              // long-form text
    s.ex(0x0010, 0x1234, "UN", "unknown");                // and UN
    s.ex(0x0011, 0x0010, "LO", "PRIVATE ");
    s.ex(0x0028, 0x0010, "US", std::string("\1\0", 2));
    s.pixels();
    s.ex(0x0010, 0x0010, "PN", "after");  // past the pixel data: copied as it is
    const auto r = anonymize(s.data);
    ASSERT_EQ(r.outcome, AnonymizeOutcome::Anonymized);
    EXPECT_TRUE(r.bytes == withOnes(s.data, {"Kelo^Test", "042Y", "\x12\x34\x56\x78", "long text", "unknown"}));
}

TEST(AnonymizeRules, BigEndianTagsLengthsAndNestedValues) {
    // The item is built big endian and embedded with a defined length, then an undefined-length
    // sequence follows, so both container forms are read with big-endian tags and lengths.
    Stream item(true);
    item.ex(0x0008, 0x1150, "UI", "1.2").ex(0x0010, 0x0010, "PN", "InItem");
    Stream s(true);
    s.file("1.2.840.10008.1.2.2");
    s.ex(0x0010, 0x0020, "LO", "BigID ");
    s.exValue(0x0008, 0x1140, "SQ", Stream(true).item(item));
    s.exUndefined(0x0008, 0x1115, "SQ").item().ex(0x0010, 0x1005, "PN", "Undef ").itemEnd().seqEnd();
    s.pixels();
    const auto r = anonymize(s.data);
    ASSERT_EQ(r.outcome, AnonymizeOutcome::Anonymized) << refusalMessage(r);
    EXPECT_TRUE(r.bytes == withOnes(s.data, {"BigID ", "InItem", "Undef "}));
}

TEST(AnonymizeRules, ImplicitSequencesByDictionaryAndByUndefinedLength) {
    Stream codes;
    codes.im(0x0008, 0x0100, "CODE").im(0x0010, 0x0010, "Coded^");
    Stream s;
    // An implicit VR file has no VR bytes, so sequences are recognised from the dictionary or from
    // an undefined length.
    s.file("1.2.840.10008.1.2");
    // A defined-length sequence known to the dictionary.
    s.imValue(0x0008, 0x1120, Stream().item(Stream().im(0x0010, 0x0010, "Ref^Pt")));
    // A private tag of undefined length holds items, a nested sequence in them.
    s.imUndefined(0x0009, 0x1010).item().imValue(0x0040, 0xA170, Stream().item(codes)).itemEnd().seqEnd();
    // A defined-length value the dictionary does not call a sequence: bytes,
    // even when they look like a patient element.
    Stream lookalike;
    lookalike.im(0x0010, 0x0010, "NotPN!");
    s.imValue(0x0009, 0x1011, lookalike);
    s.im(0x0010, 0x0020, "ImpID1");
    s.im(0x7FE0, 0x0010, std::string("\1\0", 2));
    const auto r = anonymize(s.data);
    ASSERT_EQ(r.outcome, AnonymizeOutcome::Anonymized) << refusalMessage(r);
    // "NotPN!" stays because its container was not read as a sequence.
    EXPECT_TRUE(r.bytes == withOnes(s.data, {"Ref^Pt", "Coded^", "ImpID1"}));
}

// Inside the patient sequence (0010,1002) every value is overwritten, including nested qualifiers
// from group 0040 and a UID in a second item. Group lengths stay, as does the same UID tag after
// the sequence closes.
TEST(AnonymizeRules, EverythingInsideAPatientSequenceIsOverwritten) {
    Stream qualifiers;
    qualifiers.ex(0x0040, 0x0032, "UT", "ENTITY").ex(0x0040, 0x0033, "CS", "ISO ");
    Stream s;
    s.file("1.2.840.10008.1.2.1");
    s.exUndefined(0x0010, 0x1002, "SQ").item();
    s.ex(0x0010, 0x0020, "LO", "OTHER1");
    s.exValue(0x0010, 0x0024, "SQ", Stream().item(qualifiers));
    s.ex(0x0008, 0x0000, "UL", std::string("\x10\0\0\0", 4));  // a group length stays a count
    s.itemEnd();
    s.item(Stream().ex(0x0020, 0x000D, "UI", "9.8.7.6"));
    s.seqEnd();
    s.ex(0x0020, 0x000D, "UI", "1.2.3.4");  // after the sequence: not patient data
    s.pixels();
    const auto r = anonymize(s.data);
    ASSERT_EQ(r.outcome, AnonymizeOutcome::Anonymized) << refusalMessage(r);
    EXPECT_TRUE(r.bytes == withOnes(s.data, {"OTHER1", "ENTITY", "ISO ", "9.8.7.6"}));
}

TEST(AnonymizeRules, UnValuesHoldImplicitLittleEndianData) {
    // The outer file is big endian, while the UN contents are written with a little endian
    // implicit Stream.
    Stream s(true);
    s.file("1.2.840.10008.1.2.2");
    // Undefined-length UN inside a big endian file: implicit little endian items.
    s.exUndefined(0x0009, 0x1010, "UN");
    Stream inner;  // little endian, implicit
    inner.item().im(0x0010, 0x0010, "UnName").itemEnd().seqEnd();
    s.add(inner);
    // Defined-length UN of a tag the dictionary calls a sequence.
    Stream refItems;
    refItems.item(Stream().im(0x0008, 0x1150, "1.2 ").im(0x0010, 0x0020, "UnID"));
    // Given VR UN here, though the dictionary knows this tag as a sequence, so its defined-length
    // contents are walked as items.
    s.exValue(0x0008, 0x1140, "UN", refItems);
    s.pixels();
    const auto r = anonymize(s.data);
    ASSERT_EQ(r.outcome, AnonymizeOutcome::Anonymized) << refusalMessage(r);
    EXPECT_TRUE(r.bytes == withOnes(s.data, {"UnName", "UnID"}));
}

TEST(AnonymizeRules, FragmentsOfEncapsulatedDataAreNotDataSets) {
    // An icon's encapsulated pixel data whose fragment happens to hold the
    // bytes of a patient element is copied as it is.
    Stream fragment;
    fragment.ex(0x0010, 0x0010, "PN", "JPEG");
    Stream icon;
    icon.ex(0x0028, 0x0010, "US", std::string("\1\0", 2));
    // Encapsulated pixel data: an empty first item, then a fragment that holds bytes shaped like a
    // PN element.
    icon.exUndefined(0x7FE0, 0x0010, "OB").item(Stream()).item(fragment).seqEnd();
    Stream s;
    s.file("1.2.840.10008.1.2.4.70");
    s.exUndefined(0x0088, 0x0200, "SQ").item(icon).seqEnd();
    s.ex(0x0010, 0x0010, "PN", "Real");
    // The top-level encapsulated pixel data closes the walk after "Real" has been overwritten.
    s.exUndefined(0x7FE0, 0x0010, "OB").item(Stream()).item(Stream().raw("ffd8")).seqEnd();
    const auto r = anonymize(s.data);
    ASSERT_EQ(r.outcome, AnonymizeOutcome::Anonymized) << refusalMessage(r);
    EXPECT_TRUE(r.bytes == withOnes(s.data, {"Real"}));
}

TEST(AnonymizeRules, DeepNestingWithoutRecursion) {
    Stream s;
    s.file("1.2.840.10008.1.2.1");
    // 100000 open undefined-length sequences, each with an open item, then closed in reverse
    // order.
    const int depth = 100000;
    for (int i = 0; i < depth; ++i) s.exUndefined(0x0008, 0x1115, "SQ").item();
    s.ex(0x0010, 0x0010, "PN", "Deep^Down");
    for (int i = 0; i < depth; ++i) s.itemEnd().seqEnd();
    s.pixels();
    const auto r = anonymize(s.data);
    ASSERT_EQ(r.outcome, AnonymizeOutcome::Anonymized);
    EXPECT_TRUE(r.bytes == withOnes(s.data, {"Deep^Down"}));
}

TEST(AnonymizeRules, WhereTheWalkStartsFollowsTheLoadMode) {
    // No preamble, group 0008 at byte 0: DICOM to the viewer, so walked.
    Stream noPreamble;
    // No preamble or meta group: the data starts directly with implicit elements, the first tag in
    // group 0008.
    noPreamble.im(0x0008, 0x0060, "DX").im(0x0010, 0x0010, "NoPre^").im(0x7FE0, 0x0010, std::string("\1\0", 2));
    const auto dicom = anonymize(noPreamble.data, LoadMode::Dicom);
    EXPECT_EQ(dicom.outcome, AnonymizeOutcome::Anonymized);
    EXPECT_TRUE(dicom.bytes == withOnes(noPreamble.data, {"NoPre^"}));
    // As a raw image the same bytes are pixels: copied unchanged.
    const auto raw = anonymize(noPreamble.data, LoadMode::Raw);
    EXPECT_EQ(raw.outcome, AnonymizeOutcome::NotDicom);
    EXPECT_TRUE(raw.bytes == noPreamble.data);
    // A raw image whose first word reads 8 but that does not walk is refused
    // as DICOM, and copied as raw.
    Bytes pixels(4096, 0x0F);
    // The first word reads 8, the same as group 0008 in little endian, but the rest is 0x0F filler
    // that does not parse.
    pixels[0] = 8;
    pixels[1] = 0;
    EXPECT_EQ(anonymize(pixels, LoadMode::Dicom).outcome, AnonymizeOutcome::Refused);
    EXPECT_TRUE(anonymize(pixels, LoadMode::Raw).bytes == pixels);
    // Neither test passes: an unchanged copy in both modes, empty files too.
    for (const Bytes& bytes : {Bytes{}, Bytes{1}, Bytes(1000, 0x22)}) {
        for (LoadMode mode : {LoadMode::Dicom, LoadMode::Raw}) {
            const auto r = anonymize(bytes, mode);
            EXPECT_EQ(r.outcome, AnonymizeOutcome::NotDicom);
            EXPECT_TRUE(r.bytes == bytes);
        }
    }
}

TEST(AnonymizeRules, DeflatedDataSetIsRefused) {
    Stream s;
    // The meta group names a deflated transfer syntax, and raw bytes follow.
    s.file("1.2.840.10008.1.2.1.99").raw("\x63\x60\x60\x10\x60\x60");  // deflate stream
    const auto r = anonymize(s.data);
    EXPECT_EQ(r.outcome, AnonymizeOutcome::Deflated);
    EXPECT_TRUE(r.bytes.empty());
    EXPECT_EQ(refusalMessage(r),
              "The file cannot be anonymized: its data set is deflated (compressed), so its values cannot be "
              "reached. Nothing was written.");
    // The deflated fixture made by dcmconv as well.
    EXPECT_EQ(anonymize(readFixture("deflated")).outcome, AnonymizeOutcome::Deflated);
}

// ---------------------------------------------------------------------------
// A walk that would run past the data, or past an item, is refused

TEST(AnonymizeRefusal, EachFailureHasItsStatus) {
    // Each case starts from a valid preamble and meta group, then adds one fault.
    const auto file = [] {
        Stream s;
        s.file("1.2.840.10008.1.2.1");
        return s;
    };
    struct Case {
        const char* desc;
        Stream stream;
        ReadStatus status;
        std::uint16_t group, element;
    };
    // For faults inside a sequence, the expected group and element are those of the top-level
    // sequence (0008,1140), not the inner element.
    std::vector<Case> cases;
    {
        Stream s = file();
        // Only two bytes of a four-byte tag.
        s.raw("\x10\0");
        cases.push_back({"inside a tag", s, ReadStatus::TruncatedTag, 0, 0});
    }
    {
        Stream s = file();
        // One of the two VR characters.
        s.tag(0x0010, 0x0010).raw("P");
        cases.push_back({"inside a VR", s, ReadStatus::TruncatedVr, 0x0010, 0x0010});
    }
    {
        Stream s = file();
        // The reserved word and half of the 32-bit length.
        s.tag(0x0010, 0x0218).raw("UT").u16(0).u16(9);
        cases.push_back({"inside a long-form length", s, ReadStatus::TruncatedLength, 0x0010, 0x0218});
    }
    {
        Stream s = file();
        // Declares 10 value bytes, but only 6 follow.
        s.tag(0x0010, 0x0010).raw("PN").u16(10).raw("Cut^Na");
        cases.push_back({"inside a value", s, ReadStatus::TruncatedValue, 0x0010, 0x0010});
    }
    {
        Stream s = file();
        s.exValue(0x0008, 0x1140, "SQ", Stream().item(Stream().ex(0x0010, 0x0010, "PN", "Name")));
        // Dropping three bytes leaves the defined-length sequence shorter than its own length.
        s.data.resize(s.size() - 3);
        cases.push_back({"inside a defined-length sequence", s, ReadStatus::TruncatedValue, 0x0008, 0x1140});
    }
    {
        Stream s = file();
        s.exUndefined(0x0008, 0x1140, "SQ").item().ex(0x0010, 0x0010, "PN", "Name").itemEnd();
        cases.push_back({"no sequence delimiter", s, ReadStatus::TruncatedSequence, 0x0008, 0x1140});
    }
    {
        Stream s = file();
        // The nested value claims 200 bytes; the data ends inside the undefined-length sequence,
        // which is reported as a truncated sequence.
        s.exUndefined(0x0008, 0x1140, "SQ").item().tag(0x0010, 0x0010).raw("PN").u16(200).raw("Name");
        cases.push_back({"a nested value past the data", s, ReadStatus::TruncatedSequence, 0x0008, 0x1140});
    }
    {
        Stream s = file();
        // Bytes that do not start with an item tag, where an item must come.
        s.exUndefined(0x0008, 0x1140, "SQ").raw("junk").seqEnd().pixels();
        cases.push_back({"not items", s, ReadStatus::MalformedSequence, 0x0008, 0x1140});
    }
    {
        Stream s = file();
        Stream item;
        // The file holds enough bytes after the item, so overrunning the item's own length is
        // reported on its own.
        item.tag(0x0010, 0x0010).raw("PN").u16(12).raw("Name");  // 12 bytes said, 4 in the item
        s.exValue(0x0008, 0x1140, "SQ", Stream().item(item));
        s.ex(0x0008, 0x0060, "CS", "DX").pixels();
        cases.push_back({"a value past its item", s, ReadStatus::ContainerOverrun, 0x0008, 0x1140});
    }
    for (const auto& c : cases) {
        const auto r = anonymize(c.stream.data);
        EXPECT_EQ(r.outcome, AnonymizeOutcome::Refused) << c.desc;
        EXPECT_EQ(r.status, c.status) << c.desc;
        EXPECT_EQ(r.group, c.group) << c.desc;
        EXPECT_EQ(r.element, c.element) << c.desc;
        EXPECT_TRUE(r.bytes.empty()) << c.desc;
        EXPECT_EQ(r.overwrittenBytes, 0u) << c.desc;
    }
    // Byte 160 is where the cut element's tag starts: 128 preamble bytes, 4 for "DICM", then the
    // 28-byte meta element (8 header bytes and the 19-character UID padded to 20).
    const auto r = anonymize(cases[3].stream.data);
    EXPECT_EQ(refusalMessage(r),
              "The file cannot be anonymized: the value of (0010,0010) at byte 160 runs past the end of the data. "
              "Nothing was written.");
}

// ---------------------------------------------------------------------------
// "Save_Anonymous": the proposed name, the dialog, the write

struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // Named by process id; removed before use in case an earlier run left it, and removed
        // again on destruction.
        path = std::filesystem::temp_directory_path() / ("kelo_anonymize_" + std::to_string(::getpid()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

Bytes readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(SaveAnonymous, ProposedNames) {
    struct Case {
        const char* filePath;
        LoadMode mode;
        const char* name;
    };
    // The last four characters are always cut and "_anonymous" plus an extension for the load mode
    // is added (.dcm for Dicom, .raw for Raw), whatever the original ending. A name of three
    // characters leaves only the suffix.
    const Case cases[] = {
        {"C:\\data\\chest.dcm", LoadMode::Dicom, "C:\\data\\chest_anonymous.dcm"},
        {"/data/flat.raw", LoadMode::Raw, "/data/flat_anonymous.raw"},
        {"/data/IM0001", LoadMode::Dicom, "/data/IM_anonymous.dcm"},  // the last four characters go
        {"/data/画像.dcm", LoadMode::Dicom, "/data/画像_anonymous.dcm"},
        {"abc", LoadMode::Raw, "_anonymous.raw"},
    };
    for (const auto& c : cases) EXPECT_EQ(anonymousDefaultName(c.filePath, c.mode), c.name) << c.filePath;
}

TEST(SaveAnonymous, ConfirmWritesCancelWritesNothing) {
    TempDir dir;
    const Bytes original = readFixture("anonymize_explicit_le");
    const std::string target = (dir.path / "out.dcm").string();
    std::string proposed;

    const auto cancelled = saveAnonymous(original, "/data/chest.dcm", LoadMode::Dicom, dictionary(),
                                         [&](const std::string& name) -> std::optional<std::string> {
                                             proposed = name;
                                             return std::nullopt;
                                         });
    // A cancelled save returns an empty optional and creates no file.
    EXPECT_FALSE(cancelled);
    EXPECT_EQ(proposed, "/data/chest_anonymous.dcm");
    EXPECT_FALSE(std::filesystem::exists(target));

    const auto saved = saveAnonymous(original, "/data/chest.dcm", LoadMode::Dicom, dictionary(),
                                     [&](const std::string&) -> std::optional<std::string> { return target; });
    EXPECT_EQ(saved, target);
    // The written file is the fully anonymized fixture.
    EXPECT_TRUE(readAll(target) == withOnes(original, kPatientValues));
    // Exactly one entry in the directory: the target itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), std::filesystem::directory_iterator()),
              1);  // no temporary file left beside it
}

TEST(SaveAnonymous, RefusedBeforeAskingAndTheTargetKept) {
    TempDir dir;
    const std::string target = (dir.path / "out.dcm").string();
    // A target that already exists, to show that a refused save leaves it alone.
    std::ofstream(target, std::ios::binary) << "previous";
    Bytes cut = readFixture("anonymize_implicit_le");
    // Half the fixture, so the walk is refused.
    cut.resize(cut.size() / 2);
    bool asked = false;
    try {
        saveAnonymous(cut, "/data/chest.dcm", LoadMode::Dicom, dictionary(),
                      [&](const std::string&) -> std::optional<std::string> {
                          asked = true;
                          return target;
                      });
        ADD_FAILURE() << "not refused";
    } catch (const UserError& e) {
        EXPECT_NE(std::string(e.what()).find("Nothing was written."), std::string::npos) << e.what();
    }
    // The refusal comes before the callback, so no name is asked for.
    EXPECT_FALSE(asked);
    EXPECT_EQ(text(readAll(target)), "previous");
}

}  // namespace
}  // namespace kelo::dicom
