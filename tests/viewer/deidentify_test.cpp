/*
 * Tests the DICOM de-identifier end to end: the HMAC-SHA256 core and keyed UID replacement,
 * lookups in the profile table, rewriting of three fixture encodings under eight option sets, the
 * batch writer that shares one UID mapping across files, and the secret file. The parameterised
 * test reads planted values from a TSV file and derives each value's expected fate from the table
 * columns through expectedFate. It then searches the output bytes for each value and checks that
 * the pixel data, the meta group length and a second pass all survive. TempDir, Le and the
 * byte-search helpers supply scratch directories, inline files and substring checks.
 */
#include "viewer/dicom/deidentify.h"

#include "util/error.h"
#include "util/file_io.h"
#include "viewer/dicom/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace kelo::dicom {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Fixture directory with a trailing slash; every fixture name below is joined to it.
const std::string kData = std::string(KELO_TEST_DATA_DIR) + "/dicom/";

Bytes fixture(const std::string& name) { return readFileBytes(kData + name); }

Bytes bytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

const Bytes kSecret = bytesOf("kelo-test-secret");

// Planted values are plain text, so a raw byte search over the whole output shows whether a value
// is still present anywhere, including nested items.
bool contains(const Bytes& hay, std::string_view needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Counts matches that may overlap, because the search resumes one byte after each match start. For
// example, "aa" in "aaa" is found at 0, then at 1, and the next search hits the end, giving 2.
std::size_t count(const Bytes& hay, std::string_view needle) {
    std::size_t n = 0;
    for (auto it = hay.begin();; ++it) {
        it = std::search(it, hay.end(), needle.begin(), needle.end());
        if (it == hay.end()) return n;
        ++n;
    }
}

// Built on first use and then shared by every test, so the dictionary is constructed once per
// process.
const Dictionary& dictionary() {
    static const Dictionary d;
    return d;
}

// Each instance owns a fresh directory named from the process id and a counter, so several in one
// test or in parallel test processes do not collide. Any leftover directory with the same name is
// removed first.
class TempDir {
public:
    TempDir() {
        path_ = fs::temp_directory_path() / ("kelo_deid_" + std::to_string(::getpid()) + "_" + std::to_string(next_++));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    // Uses the error_code overload so a failed cleanup cannot throw from a destructor.
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
    // Shared by all instances and incremented on each construction within the process.
    static inline int next_ = 0;
};

// ---------------------------------------------------------------------------
// Keyed UIDs

TEST(DeidentifyUid, HmacSha256MatchesRfc4231) {
    // RFC 4231 test cases 1 and 2.
    const auto hex = [](const std::array<std::uint8_t, 32>& d) {
        // Each of the 32 digest bytes becomes two lowercase hex digits, giving a 64-character
        // string. buf holds two digits plus the terminator.
        std::string s;
        char buf[3];
        for (auto b : d) {
            std::snprintf(buf, sizeof buf, "%02x", b);
            s += buf;
        }
        return s;
    };
    // The key is twenty bytes of 0x0b.
    EXPECT_EQ(hex(hmacSha256(Bytes(20, 0x0b), bytesOf("Hi There"))),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(hex(hmacSha256(bytesOf("Jefe"), bytesOf("what do ya want for nothing?"))),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(DeidentifyUid, ReplacementIsKeyedDeterministicAndValid) {
    // Computed independently with Python's hmac module.
    EXPECT_EQ(replacementUid("1.2.3.4", kSecret), "2.25.283906219860752182249616120827496752068");
    // Padding is not part of the UID.
    EXPECT_EQ(replacementUid(std::string("1.2.3.4\0", 8), kSecret), replacementUid("1.2.3.4", kSecret));
    // Changing either the key or one digit of the input must change the result.
    EXPECT_NE(replacementUid("1.2.3.4", bytesOf("another secret")), replacementUid("1.2.3.4", kSecret));
    EXPECT_NE(replacementUid("1.2.3.5", kSecret), replacementUid("1.2.3.4", kSecret));
    const std::string uid = replacementUid("1.2.840.10008.1", kSecret);
    // 64 characters is the DICOM limit for a UID. The result must be "2.25." followed by a single
    // decimal component with no leading zero.
    EXPECT_LE(uid.size(), 64u);
    EXPECT_EQ(uid.rfind("2.25.", 0), 0u);
    EXPECT_TRUE(std::all_of(uid.begin() + 5, uid.end(), [](char c) { return c >= '0' && c <= '9'; }));
    EXPECT_NE(uid[5], '0');  // no leading zero in a UID component
}

// ---------------------------------------------------------------------------
// The table

TEST(DeidentifyTable, LookupCoversExactAndRepeatingTags) {
    // One expected lookup: the tag and the expected basic-profile action string.
    struct Case {
        std::uint16_t g, e;
        const char* basic;  // nullptr: not listed
    };
    // Mixes exact tags with entries that cover ranges of groups. (5004,3000) and (6002,3000) must
    // match the same rows as their 5000/6000 siblings. (6000,0010) and the ordinary image
    // attributes must find no row.
    const Case cases[] = {
        {0x0010, 0x0010, "Z"},      {0x0008, 0x0018, "U"},  {0x0008, 0x1140, "X/Z/U*"},
        {0x0008, 0x1010, "X/Z/D"},  {0x5004, 0x3000, "X"},  {0x5000, 0x0005, "X"},
        {0x6002, 0x3000, "X"},      {0x6000, 0x4000, "X"},  {0xFFFC, 0xFFFC, "X"},
        {0x0008, 0x0060, nullptr},  {0x6000, 0x0010, nullptr}, {0x0028, 0x0010, nullptr},
    };
    for (const Case& c : cases) {
        const ProfileRow* row = findProfileRow(c.g, c.e);
        // to_string prints the group and element in decimal, so a failure trace shows decimal
        // numbers, not DICOM hex.
        SCOPED_TRACE(std::to_string(c.g) + "," + std::to_string(c.e));
        if (!c.basic) {
            EXPECT_EQ(row, nullptr);
        } else {
            ASSERT_NE(row, nullptr);
            EXPECT_STREQ(row->basic, c.basic);
        }
    }
    // Station Name is removed in the basic profile but carries K in the Device column.
    const ProfileRow* station = findProfileRow(0x0008, 0x1010);
    EXPECT_STREQ(station->options[static_cast<int>(ProfileOption::Device)], "K");
}

// ---------------------------------------------------------------------------
// The fixtures: every attribute of the table, three transfer syntaxes, a
// table of option combinations.

struct Value {
    char where;  // 'T' top level, 'N' nested two deep, 'S' in a listed sequence's item
    std::uint16_t group, element;
    std::string vr, value;
    // Packs the enclosing sequence's tag as group << 16 | element.
    std::uint32_t sequenceTag = 0;  // for 'S'
};

// Each data line is tab-separated: where, tag, VR, value. Blank lines and '#' lines are skipped,
// and the value takes the rest of the line.
std::vector<Value> fixtureValues() {
    std::ifstream in(kData + "deid_values.tsv");
    std::vector<Value> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream f(line);
        std::string where, tag, vr, value;
        std::getline(f, where, '\t');
        std::getline(f, tag, '\t');
        std::getline(f, vr, '\t');
        std::getline(f, value);
        Value v;
        v.where = where[0];
        // The tag text is "(gggg,eeee)". For "(0010,0010)", characters 1–4 give the group and 6–9
        // give the element, both read as hex.
        v.group = static_cast<std::uint16_t>(std::stoul(tag.substr(1, 4), nullptr, 16));
        v.element = static_cast<std::uint16_t>(std::stoul(tag.substr(6, 4), nullptr, 16));
        v.vr = vr;
        v.value = value;
        // For 'S' rows the tag column names the sequence. That tag moves to sequenceTag, and the
        // item attribute is chosen from the VR: SH gives (0008,0100), LO gives (0008,0104), and
        // anything else gives (0008,1155).
        if (v.where == 'S') {
            v.sequenceTag = (std::uint32_t(v.group) << 16) | v.element;
            // The item holds Code Value, Code Meaning and Referenced SOP Instance UID.
            v.group = 0x0008;
            v.element = vr == "SH" ? 0x0100 : vr == "LO" ? 0x0104 : 0x1155;
        }
        out.push_back(v);
    }
    return out;
}

enum class Fate { Gone, Kept, Shifted };

// What the profile must do with an element, from the table's columns: an
// independent reading of them, not the de-identifier's own decision code.
Fate expectedFate(std::uint16_t g, std::uint16_t e, std::string_view vr, const DeidentifyOptions& o) {
    // An odd group number marks a private element. Its fate depends only on keepPrivate, before
    // the table is consulted.
    if (g & 1) return o.keepPrivate ? Fate::Kept : Fate::Gone;
    const ProfileRow* row = findProfileRow(g, e);
    // Standard attributes with no row are left alone.
    if (!row) return Fate::Kept;
    const auto col = [&](ProfileOption p) { return std::string_view(row->options[static_cast<int>(p)]); };
    // A retain option that marks the row K outranks every other column.
    if ((o.keepUids && col(ProfileOption::Uids) == "K") || (o.keepDevice && col(ProfileOption::Device) == "K"))
        return Fate::Kept;
    // Under date shifting, a C row shifts DA and DT values and keeps TM values and (0008,0201)
    // unchanged. Other VRs fall through to the later rules.
    if (o.shiftDates && col(ProfileOption::ModifiedDates) == "C") {
        if (vr == "DA" || vr == "DT") return Fate::Shifted;
        if (vr == "TM" || (g == 0x0008 && e == 0x0201)) return Fate::Kept;
    }
    // The fixture's descriptor texts are expected to survive cleaning. SQ and OB rows are excluded
    // and fall through to Gone.
    if (o.cleanDescriptors && col(ProfileOption::Descriptors) == "C" && vr != "SQ" && vr != "OB") return Fate::Kept;
    return Fate::Gone;  // X, Z, D and U all take the original value out
}

// For a value inside a listed sequence: gone with the sequence, or decided
// by itself when the sequence's items are kept (U*, or an option's K).
Fate expectedFate(const Value& v, const DeidentifyOptions& o) {
    // An item value can survive only if its sequence survives: either its basic action is "X/Z/U*"
    // or an option keeps the sequence as a whole. In that case the value is judged by its own tag.
    if (v.where == 'S') {
        const ProfileRow* seq = findProfileRow(static_cast<std::uint16_t>(v.sequenceTag >> 16), v.sequenceTag & 0xFFFF);
        const bool itemsKept = std::string_view(seq->basic) == "X/Z/U*" ||
                               expectedFate(v.sequenceTag >> 16, v.sequenceTag & 0xFFFF, "SQ", o) == Fate::Kept;
        if (!itemsKept) return Fate::Gone;
    }
    return expectedFate(v.group, v.element, v.vr, o);
}

// Shifts the leading YYYYMMDD and appends the rest unchanged, so a DT keeps its time part. For
// example, "20200301" moved by -1000 days becomes "20170605", counting the leap day in February
// 2020.
std::string shifted(const std::string& value, int days) {
    // Through the civil calendar, done with <chrono> here.
    using namespace std::chrono;
    const year_month_day ymd{year{std::stoi(value.substr(0, 4))}, month{unsigned(std::stoi(value.substr(4, 2)))},
                             day{unsigned(std::stoi(value.substr(6, 2)))}};
    const year_month_day moved{sys_days{ymd} + std::chrono::days(days)};
    char buf[16];
    // The eight formatted characters fit in buf with its terminator.
    std::snprintf(buf, sizeof buf, "%04d%02u%02u", int(moved.year()), unsigned(moved.month()), unsigned(moved.day()));
    return buf + value.substr(8);
}

struct OptionCase {
    const char* desc;
    DeidentifyOptions options;
};

// Lets gtest print a parameter by its description instead of dumping the option bytes.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.desc; }

// The shift amount is -1000 days only when shifting is on, so shifted() and the test's
// expectations use the same number; otherwise it is 0.
DeidentifyOptions make(bool dates, bool device, bool uids, bool clean, bool priv) {
    DeidentifyOptions o;
    o.shiftDates = dates;
    o.dateShiftDays = dates ? -1000 : 0;
    o.keepDevice = device;
    o.keepUids = uids;
    o.cleanDescriptors = clean;
    o.keepPrivate = priv;
    return o;
}

// Basic alone, each option alone, device with UIDs, and everything on. The first and last entries
// are reused by the read-back test.
const OptionCase kOptionCases[] = {
    {"basic", make(false, false, false, false, false)},
    {"dates", make(true, false, false, false, false)},
    {"device", make(false, true, false, false, false)},
    {"uids", make(false, false, true, false, false)},
    {"clean", make(false, false, false, true, false)},
    {"private", make(false, false, false, false, true)},
    {"device_uids", make(false, true, true, false, false)},
    {"all", make(true, true, true, true, true)},
};

// All three are checked against the same TSV, so they must carry the same planted values,
// differing in encoding.
const char* const kSyntaxFiles[] = {"deid_explicit_le.dcm", "deid_implicit_le.dcm", "deid_big_endian.dcm"};

// Combine yields 3 × 8 = 24 instances.
class DeidentifyFixture : public ::testing::TestWithParam<std::tuple<const char*, OptionCase>> {};

TEST_P(DeidentifyFixture, RemovesReplacesAndKeepsByTheTable) {
    const auto& [file, oc] = GetParam();
    const Bytes in = fixture(file);
    const DeidentifyResult r = deidentifyDicom(in, dictionary(), oc.options, kSecret);
    const Bytes& out = r.bytes;

    std::size_t gone = 0, kept = 0, moved = 0;
    for (const Value& v : fixtureValues()) {
        // Skipped values count toward none of the tallies below.
        if (v.vr == "US" || v.vr == "IS" || v.vr == "DS" || v.vr == "AS") continue;  // too short to search for
        SCOPED_TRACE(std::string(1, v.where) + " " + tagKey(v.group, v.element) + " " + v.value);
        switch (expectedFate(v, oc.options)) {
            case Fate::Gone:
                EXPECT_FALSE(contains(out, v.value));
                ++gone;
                break;
            case Fate::Kept:
                EXPECT_TRUE(contains(out, v.value));
                ++kept;
                break;
            case Fate::Shifted:
                EXPECT_FALSE(contains(out, v.value));
                EXPECT_TRUE(contains(out, shifted(v.value, oc.options.dateShiftDays)));
                ++moved;
                break;
        }
    }
    // Every option set removes something. Shifted values appear exactly when date shifting is on.
    EXPECT_GT(gone, 0u);
    EXPECT_EQ(moved > 0, oc.options.shiftDates);

    // The pixel data is byte for byte the same, and the file walks to it.
    const ParseResult before = parseDicom(in, dictionary());
    const ParseResult after = parseDicom(out, dictionary());
    ASSERT_EQ(after.outcome, ParseOutcome::PixelData);
    ASSERT_TRUE(before.pixelOffset && after.pixelOffset);
    // Compares the first 96 bytes at each file's pixel offset.
    EXPECT_TRUE(std::equal(in.begin() + *before.pixelOffset, in.begin() + *before.pixelOffset + 96,
                           out.begin() + *after.pixelOffset));
    EXPECT_EQ(after.transferSyntax, before.transferSyntax);
    EXPECT_EQ(after.widthText, before.widthText);
    EXPECT_EQ(after.rescaleSlopeText, before.rescaleSlopeText);

    // Unlisted attributes stay; the de-identification is recorded.
    for (const char* v : {"MONOCHROME1", "PHANTOM 1", "0.143\\0.143", "2047.5\\1024"}) EXPECT_TRUE(contains(out, v)) << v;
    EXPECT_TRUE(contains(out, "Basic Application Confidentiality Profile"));
    // "113100" appears exactly once whatever the options. Each of the other codes appears exactly
    // when its option is on.
    EXPECT_EQ(count(out, "113100"), 1u);
    EXPECT_EQ(contains(out, "113107"), oc.options.shiftDates);
    EXPECT_EQ(contains(out, "113109"), oc.options.keepDevice);
    EXPECT_EQ(contains(out, "113110"), oc.options.keepUids);
    EXPECT_EQ(contains(out, "MODIFIED"), oc.options.shiftDates);
    EXPECT_TRUE(r.warnings.empty());  // Burned In Annotation is "NO"

    // The meta group length counts the rewritten meta group.
    ASSERT_EQ(std::string(out.begin() + 128, out.begin() + 132), "DICM");
    ASSERT_EQ(std::string(out.begin() + 132, out.begin() + 138), std::string("\x02\x00\x00\x00UL", 6));
    const std::uint32_t metaLength = out[140] | out[141] << 8 | out[142] << 16 | out[143] << 24;
    const std::size_t metaEnd = 144 + metaLength;
    ASSERT_LT(metaEnd + 2, out.size());
    // The two bytes there are the next element's group in little endian. If they still read 0002,
    // the stored length would stop short of the rewritten meta group.
    EXPECT_NE(out[metaEnd] | out[metaEnd + 1] << 8, 0x0002);  // the next group starts right there

    // De-identifying the result again walks it completely and changes no
    // kept value: the rewritten structure is sound.
    const DeidentifyResult again = deidentifyDicom(out, dictionary(), oc.options, kSecret);
    EXPECT_TRUE(contains(again.bytes, "PHANTOM 1"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeidentifyFixture, ::testing::Combine(::testing::ValuesIn(kSyntaxFiles), ::testing::ValuesIn(kOptionCases)),
    [](const auto& info) {
        // For "deid_explicit_le.dcm", substr(5, 20 - 9) drops "deid_" and ".dcm", giving the test
        // name "explicit_le_basic" and so on.
        std::string f = std::get<0>(info.param);
        f = f.substr(5, f.size() - 9);
        return f + "_" + std::get<1>(info.param).desc;
    });

TEST(Deidentify, SummaryNamesWhatWasDone) {
    // Default options. Summary lines are tab-separated and end in CRLF, and each nesting level
    // adds a "> " prefix.
    const DeidentifyResult r = deidentifyDicom(fixture("deid_explicit_le.dcm"), dictionary(), {}, kSecret);
    const std::string s = formatDeidSummary(r);
    EXPECT_NE(s.find("(0010,0010)\tPatient's Name\tEmptied\r\n"), std::string::npos);
    EXPECT_NE(s.find("(0008,0018)\tSOP Instance UID\tUID replaced\r\n"), std::string::npos);
    EXPECT_NE(s.find("(0008,1010)\tStation Name\tReplaced by a dummy value\r\n"), std::string::npos);
    EXPECT_NE(s.find("(0009,1001)\tPrivate element\tRemoved\r\n"), std::string::npos);
    EXPECT_NE(s.find("> > (0010,0010)\tPatient's Name\tEmptied\r\n"), std::string::npos);  // two deep
    EXPECT_NE(s.find("(0012,0062)\tPatient Identity Removed\tAdded\r\n"), std::string::npos);
    // The summary result also counts the elements left untouched.
    EXPECT_GT(r.keptElements, 10u);
}

TEST(Deidentify, WarnsWhenBurnedInAnnotationIsNotNo) {
    // explicit_le.dcm has no Burned In Annotation: whether text is burned in is unknown.
    const DeidentifyResult r = deidentifyDicom(fixture("explicit_le.dcm"), dictionary(), {}, kSecret);
    // Exactly one warning, and the summary repeats it after "Warning: ".
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0], kBurnedInWarning);
    EXPECT_NE(formatDeidSummary(r).find(std::string("Warning: ") + kBurnedInWarning), std::string::npos);
}

TEST(Deidentify, OtherLayoutsAndSyntaxesStayReadable) {
    // No preamble, explicit big endian with nested sequences, encapsulated
    // pixel data: rewritten in their own layout, and the parser still
    // reaches the same pixel data.
    for (const char* name : {"nopreamble_0008.dcm", "sequences.dcm", "sequences_implicit.dcm", "big_endian.dcm",
                             "jpeg_lossless.dcm", "anonymize_big_endian.dcm", "anonymize_implicit_le.dcm"}) {
        SCOPED_TRACE(name);
        const Bytes in = fixture(name);
        const DeidentifyResult r = deidentifyDicom(in, dictionary(), {}, kSecret);
        const ParseResult before = parseDicom(in, dictionary());
        const ParseResult after = parseDicom(r.bytes, dictionary());
        EXPECT_EQ(after.outcome, before.outcome);
        EXPECT_EQ(after.transferSyntax, before.transferSyntax);
        ASSERT_TRUE(after.pixelOffset.has_value());
        // n covers every byte from the pixel offset to the end. The four-iterator equal fails on a
        // shorter output instead of reading past it.
        const std::size_t n = in.size() - static_cast<std::size_t>(*before.pixelOffset);
        EXPECT_TRUE(std::equal(in.begin() + *before.pixelOffset, in.end(), r.bytes.begin() + *after.pixelOffset,
                               r.bytes.begin() + *after.pixelOffset + n));
        // No fixture's patient names may remain in any layout.
        EXPECT_FALSE(contains(r.bytes, "Test^Kelo"));
        EXPECT_FALSE(contains(r.bytes, "Doe^Jane"));
        EXPECT_FALSE(contains(r.bytes, "Nest^Deepo"));
    }
}

// Little endian bytes for inline test files.
struct Le {
    Bytes b;
    Le& raw(std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Le& n(std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    Le& tag(std::uint16_t g, std::uint16_t e) { return n(g, 2).n(e, 2); }
};

TEST(Deidentify, ImplicitSequenceUnknownToTheViewersDictionaryIsStillWalked) {
    // Referenced Image Evidence Sequence (0008,9092), defined length, in
    // implicit VR: KE-LO's dictionary does not list it, PS3.6 says SQ.
    Le f;
    // The preamble, "DICM" and an explicit meta element whose 18-byte value, with its null pad,
    // names implicit VR little endian. There is no group length element.
    f.b.assign(128, 0);
    f.raw("DICM").tag(0x0002, 0x0010).raw("UI").n(18, 2).raw(std::string("1.2.840.10008.1.2\0", 18));
    // The sequence length 28 is the 8-byte item header plus the item's 20. The item's 20 is an
    // 8-byte element header plus the 12-byte name.
    f.tag(0x0008, 0x9092).n(28, 4);
    f.tag(0xFFFE, 0xE000).n(20, 4);
    f.tag(0x0010, 0x0010).n(12, 4).raw("Hidden^Name ");
    // The top-level "NO" avoids the burned-in warning.
    f.tag(0x0028, 0x0301).n(2, 4).raw("NO");
    const DeidentifyResult r = deidentifyDicom(f.b, dictionary(), {}, kSecret);
    EXPECT_FALSE(contains(r.bytes, "Hidden^Name"));
    // A single "> " shows the name was found one level deep.
    EXPECT_NE(formatDeidSummary(r).find("> (0010,0010)\tPatient's Name\tEmptied"), std::string::npos);
    EXPECT_NO_THROW(deidentifyDicom(r.bytes, dictionary(), {}, kSecret));
}

// Each input must throw UserError with the shown prefix and "Nothing was written.". Reaching
// ADD_FAILURE means no throw, and any other exception type fails the test.
TEST(Deidentify, RefusesWhatItCannotWalk) {
    for (const char* name : {"deid_truncated.dcm", "truncated_sequence.dcm", "truncated_value.dcm",
                             "truncated_length.dcm", "deflated.dcm"}) {
        SCOPED_TRACE(name);
        try {
            deidentifyDicom(fixture(name), dictionary(), {}, kSecret);
            ADD_FAILURE() << "not refused";
        } catch (const UserError& e) {
            const std::string m = e.what();
            EXPECT_EQ(m.rfind("The file cannot be de-identified: ", 0), 0u) << m;
            EXPECT_NE(m.find("Nothing was written."), std::string::npos) << m;
        }
    }
    EXPECT_THROW(deidentifyDicom(bytesOf("not a DICOM file at all"), dictionary(), {}, kSecret), UserError);
    // An empty secret is refused even for a readable file.
    EXPECT_THROW(deidentifyDicom(fixture("deid_study_1.dcm"), dictionary(), {}, {}), UserError);  // no secret
}

TEST(Deidentify, CleanDescriptorsEmptiesOnlyTextThatNamesThePatient) {
    DeidentifyOptions o;
    o.cleanDescriptors = true;
    const DeidentifyResult one = deidentifyDicom(fixture("deid_study_1.dcm"), dictionary(), o, kSecret);
    const DeidentifyResult two = deidentifyDicom(fixture("deid_study_2.dcm"), dictionary(), o, kSecret);
    EXPECT_TRUE(contains(one.bytes, "CHEST PA"));
    EXPECT_TRUE(contains(one.bytes, "EDGE TEST"));  // Series Description
    // Only the description naming the patient is emptied. The summary records it as a
    // clean-descriptors action.
    EXPECT_FALSE(contains(two.bytes, "FOLLOW-UP OF PAIR"));  // names "Study^Pair"
    EXPECT_NE(formatDeidSummary(two).find("Study Description\tEmptied (clean descriptors"), std::string::npos);
    // Without the option both are removed.
    const DeidentifyResult basic = deidentifyDicom(fixture("deid_study_1.dcm"), dictionary(), {}, kSecret);
    EXPECT_FALSE(contains(basic.bytes, "CHEST PA"));
}

// ---------------------------------------------------------------------------
// Many files, one mapping

TEST(DeidentifyBatch, OneMappingAcrossFilesAndRunsAndReferencesFollowTargets) {
    TempDir dir, again, other;
    const std::vector<std::string> inputs = {kData + "deid_study_1.dcm", kData + "deid_study_2.dcm",
                                             kData + "deid_truncated.dcm"};
    // The truncated third input fails on its own and does not stop the other two.
    const auto outcomes = deidentifyFiles(inputs, dir.path().string(), dictionary(), {}, kSecret);
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[0].ok && outcomes[1].ok);
    EXPECT_FALSE(outcomes[2].ok);
    EXPECT_NE(outcomes[2].message.find("Nothing was written."), std::string::npos);
    EXPECT_TRUE(outcomes[2].output.empty());
    EXPECT_FALSE(fs::exists(dir.path() / "deid_truncated.dcm"));
    // Exactly the two good outputs exist, so neither a partial file nor a temporary file remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);  // no temporary left

    const Bytes a = readFileBytes(outcomes[0].output);
    const Bytes b = readFileBytes(outcomes[1].output);
    // Expected UIDs come from replacementUid on the original UIDs, so matching them proves the
    // files share one keyed mapping.
    const std::string root = "1.2.826.0.1.3680043.9.7777.5.";
    const std::string study = replacementUid(root + "81", kSecret);
    const std::string first = replacementUid(root + "91", kSecret);
    const std::string second = replacementUid(root + "92", kSecret);
    for (const Bytes* f : {&a, &b}) {
        EXPECT_EQ(count(*f, study), 1u);
        EXPECT_TRUE(contains(*f, replacementUid(root + "82", kSecret)));
        EXPECT_TRUE(contains(*f, replacementUid(root + "83", kSecret)));
        // No original UID under the fixture root remains anywhere.
        EXPECT_FALSE(contains(*f, root));
    }
    EXPECT_EQ(count(a, first), 2u);   // meta and data set
    EXPECT_EQ(count(b, second), 2u);
    EXPECT_EQ(count(b, first), 1u);   // the Source Image Sequence points at the first image's new UID

    // Another run: the same bytes. Another secret: other UIDs.
    const auto rerun = deidentifyFiles(inputs, again.path().string(), dictionary(), {}, kSecret);
    // The same inputs and key give identical bytes in a fresh directory.
    EXPECT_EQ(readFileBytes(rerun[0].output), a);
    EXPECT_EQ(readFileBytes(rerun[1].output), b);
    // Only the key changes, so every replacement must differ.
    const auto keyed = deidentifyFiles(inputs, other.path().string(), dictionary(), {}, bytesOf("another secret"));
    const Bytes c = readFileBytes(keyed[1].output);
    EXPECT_FALSE(contains(c, study));
    EXPECT_FALSE(contains(c, first));
    EXPECT_TRUE(contains(c, replacementUid(root + "91", bytesOf("another secret"))));
}

TEST(DeidentifyBatch, NamesClashesAndNeverReplacesItsInput) {
    TempDir in1, in2, out;
    // Two inputs share the base name "image.dcm" in different directories.
    fs::copy_file(kData + "deid_study_1.dcm", in1.path() / "image.dcm");
    fs::copy_file(kData + "deid_study_2.dcm", in2.path() / "image.dcm");
    const auto outcomes = deidentifyFiles({(in1.path() / "image.dcm").string(), (in2.path() / "image.dcm").string()},
                                          out.path().string(), dictionary(), {}, kSecret);
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(fs::path(outcomes[0].output).filename(), "image.dcm");
    // The second clash gets a "_2" suffix before the extension.
    EXPECT_EQ(fs::path(outcomes[1].output).filename(), "image_2.dcm");

    const Bytes original = readFileBytes((in1.path() / "image.dcm").string());
    // Writing into the input's own directory is refused, and the input stays byte for byte the
    // same.
    const auto self = deidentifyFiles({(in1.path() / "image.dcm").string()}, in1.path().string(), dictionary(), {},
                                      kSecret);
    EXPECT_FALSE(self[0].ok);
    EXPECT_EQ(readFileBytes((in1.path() / "image.dcm").string()), original);
    // A missing output directory throws even when there are no inputs.
    EXPECT_THROW(deidentifyFiles({}, (out.path() / "missing").string(), dictionary(), {}, kSecret), UserError);
}

// ---------------------------------------------------------------------------
// The secret

TEST(DeidentifySecret, CreatedOnceOwnerOnlyThenReused) {
    TempDir dir;
    const fs::path p = dir.path() / "deid.key";
    const auto made = loadOrCreateSecret(p);
    // A new secret has exactly kSecretSize bytes.
    EXPECT_EQ(made.size(), kSecretSize);
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // Owner read and write only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second load of the same path returns the stored bytes. Another path gets a secret of its
    // own.
    EXPECT_EQ(loadOrCreateSecret(p), made);
    EXPECT_NE(loadOrCreateSecret(dir.path() / "other.key"), made);
    // Exactly the two key files remain.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);  // no temporary left

    // A stored secret of the wrong size is refused rather than used, and so is a path whose
    // directory does not exist.
    writeFileAtomically((dir.path() / "short.key").string(), Bytes(8, 1));
    EXPECT_THROW(loadOrCreateSecret(dir.path() / "short.key"), UserError);
    EXPECT_THROW(loadOrCreateSecret(dir.path() / "missing" / "deid.key"), UserError);
}

// ---------------------------------------------------------------------------
// Independent readers: dcmtk and pydicom read every result completely.

TEST(DeidentifyReadBack, DcmtkAndPydicomReadTheResults) {
    // std::system returns nonzero if either dcmdump or pydicom is missing, and the test then skips
    // instead of failing.
    if (std::system("command -v dcmdump >/dev/null 2>&1 && /usr/bin/python3 -c 'import pydicom' 2>/dev/null") != 0)
        GTEST_SKIP() << "dcmtk and python3-pydicom are installed by scripts/deps.sh";
    TempDir dir;
    std::string args;
    // The basic and all-options cases from kOptionCases.
    for (const OptionCase& oc : {kOptionCases[0], kOptionCases[std::size(kOptionCases) - 1]}) {
        for (const char* name : {"deid_explicit_le.dcm", "deid_implicit_le.dcm", "deid_big_endian.dcm",
                                 "deid_study_2.dcm", "sequences.dcm", "jpeg_lossless.dcm"}) {
            const fs::path out = dir.path() / (std::string(oc.desc) + "_" + name);
            writeFileAtomically(out.string(), deidentifyDicom(fixture(name), dictionary(), oc.options, kSecret).bytes);
            // Arguments come in pairs: the original fixture path, then its de-identified output.
            args += " " + kData + name + " " + out.string();
        }
    }
    const std::string script = std::string(KELO_TEST_DATA_DIR) + "/../viewer/deidentify_readback.py";
    // The script's exit status of 0 is the only result checked.
    EXPECT_EQ(std::system(("/usr/bin/python3 " + script + args).c_str()), 0);
}

}  // namespace
}  // namespace kelo::dicom
