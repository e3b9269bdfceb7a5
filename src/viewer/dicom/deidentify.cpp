/*
 * Builds a de-identified copy of a DICOM file by re-encoding each element it walks, not by
 * patching bytes in place. Each element's fate comes from a profile row (findProfileRow) combined
 * with the chosen options, and the copy grows in the Deidentifier's output buffer. The
 * Deidentifier reads top-level elements with the ElementReader and hands nested values to a
 * non-recursive walk that keeps a stack of open items and sequences. Every written sequence and
 * item gets undefined length and delimiters, so the only length patched afterwards is the meta
 * group length. UIDs are replaced by a keyed hash under a secret that loadOrCreateSecret creates
 * once and then reads; with clean descriptors, deidentifyDicom first runs a pass that only gathers
 * identifying values.
 */
#include "viewer/dicom/deidentify.h"

#include "util/error.h"
#include "util/file_io.h"
#include "viewer/dicom/element_reader.h"

#include <nettle/hmac.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <set>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelo::dicom {

namespace {

// Packs group and element into one 32-bit key with the group in the high half, so comparing keys
// orders tags the DICOM way: (0008,0100) becomes 0x00080100 and sorts before (0010,0010), which is
// 0x00100010.
constexpr std::uint32_t tagOf(std::uint16_t g, std::uint16_t e) { return (std::uint32_t(g) << 16) | e; }

// Pixel data is copied whole, the transfer syntax switches the reader's encoding, the meta group
// length is patched afterwards, Burned In Annotation decides the warning, and the timezone offset
// is kept under date shifting.
constexpr std::uint32_t kPixelData = tagOf(0x7FE0, 0x0010);
constexpr std::uint32_t kTransferSyntax = tagOf(0x0002, 0x0010);
constexpr std::uint32_t kMetaGroupLength = tagOf(0x0002, 0x0000);
constexpr std::uint32_t kBurnedIn = tagOf(0x0028, 0x0301);
// The elements the copy gains, written by writeAdded in ascending tag order.
constexpr std::uint32_t kIdentityRemoved = tagOf(0x0012, 0x0062);
constexpr std::uint32_t kMethod = tagOf(0x0012, 0x0063);
constexpr std::uint32_t kMethodCodes = tagOf(0x0012, 0x0064);
constexpr std::uint32_t kTemporalModified = tagOf(0x0028, 0x0303);
constexpr std::uint32_t kTimezoneOffset = tagOf(0x0008, 0x0201);

// Formats a packed tag in upper-case hex for summaries and refusal messages; 0x00100020 gives
// "(0010,0020)".
std::string tagText(std::uint32_t tag) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "(%04X,%04X)", unsigned(tag >> 16), unsigned(tag & 0xFFFF));
    return buf;
}

// Views the value bytes as characters without copying, so the view is valid only while the buffer
// it points into lives.
std::string_view asText(std::span<const std::uint8_t> v) {
    return {reinterpret_cast<const char*>(v.data()), v.size()};
}

// A value without its padding (trailing spaces and NULs).
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    // Only spaces are taken from the front, so a leading NUL stays; trailing spaces and NULs are
    // both removed.
    return s;
}

// Splits on any character of `seps` and keeps empty pieces, so n separators always give n+1 parts:
// A, two backslashes, B gives A, an empty part and B, and an empty string gives one empty part.
std::vector<std::string_view> splitValues(std::string_view s, std::string_view seps) {
    std::vector<std::string_view> out;
    std::size_t from = 0;
    // The loop runs up to i == s.size() inclusive so that the piece after the last separator is
    // pushed too.
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || seps.find(s[i]) != std::string_view::npos) {
            out.push_back(s.substr(from, i - from));
            from = i + 1;
        }
    }
    return out;
}

// The VRs whose values are character strings; only these can be cleaned as descriptors, and a
// clean action on any other VR falls back to the basic action.
bool isTextVr(std::string_view vr) {
    static constexpr std::string_view kText[] = {"AE", "AS", "CS", "DA", "DS", "DT", "IS", "LO", "LT",
                                                 "PN", "SH", "ST", "TM", "UC", "UI", "UR", "UT"};
    return std::find(std::begin(kText), std::end(kText), vr) != std::end(kText);
}

// --- Dates: days since 1970-01-01 of the proleptic Gregorian calendar.

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the previous year and the
    // leap day ends the year. Whole 400-year eras of 146097 days then follow, and the result is
    // shifted so that 1970-01-01 is day 0: y becomes 1969, era 4, yoe 369, doy 306, doe 135080,
    // and 4*146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Rounds toward minus infinity for negative years, so yoe always lies in 0..399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of daysFromCivil: era, year of era, day of the March-based year, then month and day,
// with the year moved on by one for January and February. Day 0 gives 1970, 1, 1.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// "YYYYMMDD" moved by `days`; false when the text is not a valid date or
// the result leaves the years 0001..9999.
bool shiftDate(std::string_view in, int days, std::string& out) {
    // Only eight ASCII digits pass, so "2024-02-28" or "202402" is refused before stoi runs, and
    // stoi never sees a non-digit.
    if (in.size() != 8 || !std::all_of(in.begin(), in.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const int y = std::stoi(std::string(in.substr(0, 4)));
    const unsigned m = static_cast<unsigned>(std::stoi(std::string(in.substr(4, 2))));
    const unsigned d = static_cast<unsigned>(std::stoi(std::string(in.substr(6, 2))));
    // February is allowed 29 days here, and a 29 February outside a leap year is rejected on the
    // next lines: "20230229" fails, "20240229" passes.
    static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (m == 2 && d == 29 && !leap) return false;
    std::int64_t ny;
    unsigned nm, nd;
    // "20240228" moved by 2 gives a day number two higher and comes back as "20240301"; moved by
    // -2 it gives "20240226".
    civilFromDays(daysFromCivil(y, m, d) + days, ny, nm, nd);
    // A year outside 0001..9999 would not fit the four digits of YYYY, so the shift fails and the
    // caller falls back.
    if (ny < 1 || ny > 9999) return false;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02u%02u", static_cast<int>(ny), nm, nd);
    out = buf;
    return true;
}

// A DA or DT value (possibly multi-valued) with every date moved; false
// when any part is not a full date, so the caller falls back to the
// profile's own action rather than keep a date it could not move.
bool shiftDateValue(std::string_view value, std::string_view vr, int days, std::string& out) {
    // Each backslash-separated value is moved separately: a DA holding 20240228 and 20240301 moved
    // by 1 gives 20240229 and 20240302, joined by a backslash.
    out.clear();
    bool first = true;
    // Every part must move; a single failure returns false, and the caller discards the half-built
    // output, so an unmoved date never stays in a partly shifted value.
    for (std::string_view part : splitValues(trimmed(value), "\\")) {
        part = trimmed(part);
        if (!first) out += '\\';
        first = false;
        std::string shifted;
        if (vr == "DA") {
            if (!shiftDate(part, days, shifted)) return false;
            out += shifted;
        } else {
            // A DT keeps everything after its first eight characters: "20240228123000.5+0100"
            // moved by 1 gives "20240229123000.5+0100", with the time and offset unchanged. A DT
            // shorter than a full date, such as "2024", fails.
            if (part.size() < 8 || !shiftDate(part.substr(0, 8), days, shifted)) return false;
            out += shifted;
            out += part.substr(8);
        }
    }
    return true;
}

// Upper-cases byte by byte so that collected tokens and descriptors compare without regard to
// case.
std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// What becomes of one element.
enum class Disposition {
    Keep,      // copied unchanged (listed with an option's K, or unlisted)
    Remove,    // X
    Empty,     // Z; a sequence loses its items
    Dummy,     // D
    Uid,       // U
    Shift,     // C of the modified-dates option
    Clean,     // C of the clean-descriptors option
    Descend,   // a sequence kept, its items de-identified (U*, K, or unlisted)
};

// What decide returns for one element. A listed element gets a summary line; an unlisted kept
// element is only counted in keptElements.
struct Decision {
    Disposition what = Disposition::Keep;
    bool listed = false;    // in the table, or private: goes into the summary
    const char* name = "";
};

// The last action of a compound ("X/Z/D" -> D): the one every IOD
// accepts, so the file stays valid whatever its type of the attribute,
// while the original value never stays. README.md gives the reasoning.
char resolveBasic(std::string_view basic) {
    // A basic action ending in "U*" resolves to '*', which decide and basicOf treat like 'U', and
    // an empty basic action means keep. "X/Z/D" gives 'D' and "X/Z" gives 'Z'.
    if (basic.size() >= 2 && basic.substr(basic.size() - 2) == "U*") return '*';
    return basic.empty() ? 'K' : basic.back();
}

}  // namespace

// Exact rows are found by binary search, which needs the table sorted by tag. Only when no exact
// row matches are the masked rows scanned in table order, and the first whose masked tag equals
// its tag wins, so an exact row always beats a mask.
const ProfileRow* findProfileRow(std::uint16_t group, std::uint16_t element) {
    const std::uint32_t tag = tagOf(group, element);
    const auto rows = profileTable();
    const auto it = std::lower_bound(rows.begin(), rows.end(), tag,
                                     [](const ProfileRow& r, std::uint32_t t) { return r.tag < t; });
    if (it != rows.end() && it->tag == tag && it->mask == 0xFFFFFFFFu) return &*it;
    for (const ProfileRow& r : rows)
        if (r.mask != 0xFFFFFFFFu && (tag & r.mask) == r.tag) return &r;
    return nullptr;
}

// Binary search, so the standard sequence list must be sorted by packed tag.
bool isStandardSequence(std::uint16_t group, std::uint16_t element) {
    const auto tags = standardSequenceTags();
    return std::binary_search(tags.begin(), tags.end(), tagOf(group, element));
}

// The text each action shows in the summary; "?" is reached only by a value outside the enum.
const char* deidActionName(DeidAction action) {
    switch (action) {
        case DeidAction::Removed: return "Removed";
        case DeidAction::Emptied: return "Emptied";
        case DeidAction::Dummy: return "Replaced by a dummy value";
        case DeidAction::UidReplaced: return "UID replaced";
        case DeidAction::DateShifted: return "Date shifted";
        case DeidAction::Cleaned: return "Kept (clean descriptors: nothing identifying found)";
        case DeidAction::CleanedEmptied: return "Emptied (clean descriptors: held an identifying value)";
        case DeidAction::Kept: return "Kept";
        case DeidAction::Added: return "Added";
    }
    return "?";
}

// One line per summary entry: "> " once per nesting level, then tag, name and action separated by
// tabs, ending in CRLF. A Patient's Name removed at depth 1 reads "> (0010,0010)", tab, "Patient's
// Name", tab, "Removed". The count of unlisted kept elements and every warning follow.
std::string formatDeidSummary(const DeidentifyResult& r) {
    std::string out;
    for (const auto& l : r.lines) {
        for (std::size_t i = 0; i < l.depth; ++i) out += "> ";
        out += tagText(l.tag) + "\t" + l.name + "\t" + deidActionName(l.action) + "\r\n";
    }
    out += "Other elements kept unchanged: " + std::to_string(r.keptElements) + "\r\n";
    for (const auto& w : r.warnings) out += "Warning: " + w + "\r\n";
    return out;
}

// HMAC-SHA256 computed through nettle; the 32-byte digest depends on both the key and the message.
std::array<std::uint8_t, 32> hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
    hmac_sha256_ctx ctx;
    hmac_sha256_set_key(&ctx, key.size(), key.data());
    hmac_sha256_update(&ctx, message.size(), message.data());
    std::array<std::uint8_t, 32> digest{};
    hmac_sha256_digest(&ctx, digest.size(), digest.data());
    return digest;
}

// The replacement depends only on the trimmed UID and the secret. The same UID therefore gets the
// same replacement in every file processed with the same secret, and references between those
// files still match.
std::string replacementUid(std::string_view uid, std::span<const std::uint8_t> secret) {
    uid = trimmed(uid);
    const auto mac =
        hmacSha256(secret, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(uid.data()), uid.size()));
    // The first 16 MAC bytes become a UUID: the version nibble is set to 8 and the two variant
    // bits to 10.
    std::array<std::uint8_t, 16> u{};
    std::copy_n(mac.begin(), 16, u.begin());
    u[6] = static_cast<std::uint8_t>((u[6] & 0x0F) | 0x80);  // UUID version 8 (custom)
    u[8] = static_cast<std::uint8_t>((u[8] & 0x3F) | 0x80);  // RFC 4122 variant
    // The 16 bytes are read as one big-endian 128-bit number and printed in decimal by repeated
    // division. That is at most 39 digits, so with the "2.25." prefix for UUID-derived UIDs the
    // result is at most 44 characters, within the 64 a UI value allows.
    unsigned __int128 v = 0;
    for (std::uint8_t b : u) v = (v << 8) | b;
    std::string digits;
    do {
        digits += static_cast<char>('0' + static_cast<int>(v % 10));
        v /= 10;
    } while (v != 0);
    std::reverse(digits.begin(), digits.end());
    return "2.25." + digits;
}

namespace {

// One pass over one file. In collect-only mode it writes nothing and only gathers identifying
// tokens; otherwise it builds the copy in emit_ and the summary in r_. run() moves emit_ and r_
// out, so each instance runs once.
class Deidentifier {
public:
    // Holds references and spans only: the file, dictionary, options, secret and tokens must
    // outlive the object. A null `tokens` means no descriptor is ever found identifying.
    Deidentifier(std::span<const std::uint8_t> file, const Dictionary& dictionary, const DeidentifyOptions& options,
                 std::span<const std::uint8_t> secret, bool collectOnly, const std::vector<std::string>* tokens)
        : file_(file),
          reader_(file, dictionary),
          options_(options),
          secret_(secret),
          collectOnly_(collectOnly),
          tokens_(tokens) {}

    DeidentifyResult run() {
        // findStart places the reader either right after "DICM" for a file with a preamble, or at
        // byte 0 for a file recognised by its first group.
        const auto start = reader_.findStart();
        if (start == ElementReader::Start::None)
            throw UserError("The file cannot be de-identified: it is not a DICOM file. Nothing was written.");
        // The preamble becomes position()-4 zero bytes, so "DICM" keeps its offset in the copy; a
        // standard file has position 132 here and gets 128 zeros.
        if (start == ElementReader::Start::AfterMagic) {
            // The preamble may hold anything an application put there: zeros.
            emit_.assign(reader_.position() - 4, 0);
            append("DICM", 4);
        }
        walkTopLevel();
        // Checked only when writing, since the collect pass emits nothing. The first two output
        // bytes are read as a little-endian group.
        if (start == ElementReader::Start::GroupAtZero && !collectOnly_ && emit_.size() >= 2) {
            // A file without preamble is found by the group at byte 0. When
            // the elements it started with were removed, an empty Patient's
            // Name (implicit VR, the syntax of such files) leads instead, so
            // the result is still found as DICOM.
            const unsigned group = emit_[0] | emit_[1] << 8;
            if (group != 0x0008 && group != 0x0002 && group != 0x0010) {
                // Eight bytes: tag (0010,0010) in little endian and a four-byte zero length, an
                // implicit VR element with an empty value. It leads the file but is noted last in
                // the summary.
                static constexpr std::uint8_t kEmptyName[8] = {0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0};
                emit_.insert(emit_.begin(), std::begin(kEmptyName), std::end(kEmptyName));
                note(tagOf(0x0010, 0x0010), 0, DeidAction::Added, "Patient's Name");
            }
        }
        r_.bytes = std::move(emit_);
        return std::move(r_);
    }

    // The tokens gathered by collect() in a collect-only pass; they are moved out, so a second
    // call returns nothing.
    std::vector<std::string> takeTokens() { return std::move(collected_); }

private:
    // --- Failure

    [[noreturn]] void refuse(ReadStatus status, std::size_t offset, std::uint32_t tag) {
        // Builds one sentence for UserError from the reader status, the byte offset and the tag,
        // for example "the value of (0010,0010) at byte 300 runs past the end of the data". Ok and
        // EndOfData both read "the walk stopped".
        const std::string at = " at byte " + std::to_string(offset);
        const std::string t = tagText(tag);
        std::string what;
        switch (status) {
            case ReadStatus::TruncatedTag: what = "the data ends inside a tag" + at; break;
            case ReadStatus::TruncatedVr: what = "the data ends inside the VR of " + t + at; break;
            case ReadStatus::TruncatedLength: what = "the data ends inside the length of " + t + at; break;
            case ReadStatus::TruncatedValue: what = "the value of " + t + at + " runs past the end of the data"; break;
            case ReadStatus::TruncatedSequence: what = "the data ends inside the value of " + t + at; break;
            case ReadStatus::MalformedSequence: what = "the value of " + t + " holds something other than items" + at; break;
            case ReadStatus::ContainerOverrun:
                what = "a length inside the value of " + t + " runs past the end of its item or sequence" + at;
                break;
            case ReadStatus::Ok:
            case ReadStatus::EndOfData: what = "the walk stopped" + at; break;
        }
        throw UserError("The file cannot be de-identified: " + what + ". Nothing was written.");
    }

    // --- Output

    void append(const void* p, std::size_t n) {
        // In the collect pass nothing is written, so every writer below does nothing there and
        // emit_ stays empty.
        if (collectOnly_) return;
        const auto* b = static_cast<const std::uint8_t*>(p);
        emit_.insert(emit_.end(), b, b + n);
    }
    void append(std::span<const std::uint8_t> s) { append(s.data(), s.size()); }
    // `swap` means big endian: u16(0x1234, true) writes 12 34 and false writes 34 12. u32 works
    // the same way, so u32(0x12345678, true) gives 12 34 56 78.
    void u16(std::uint32_t v, bool swap) {
        const std::uint8_t b[2] = {static_cast<std::uint8_t>(swap ? v >> 8 : v), static_cast<std::uint8_t>(swap ? v : v >> 8)};
        append(b, 2);
    }
    void u32(std::uint32_t v, bool swap) {
        std::uint8_t b[4];
        for (int i = 0; i < 4; ++i) b[swap ? 3 - i : i] = static_cast<std::uint8_t>(v >> (8 * i));
        append(b, 4);
    }

    // How an element is encoded: implicit or explicit (with its two VR
    // bytes as read), byte order.
    struct Encoding {
        // implicit means no VR in the header and a 4-byte length; vr holds the two VR bytes read
        // from the file and stays zero for implicit elements.
        bool implicit = false;
        bool swap = false;
        char vr[2] = {0, 0};
    };

    // For an explicit element the VR bytes come straight from the file at bytes 4 and 5 of its
    // header, and only when those bytes lie inside the file.
    Encoding encodingOf(const ElementHeader& h) const {
        Encoding e;
        e.swap = h.swap;
        // An explicit meta element inside implicit data keeps its 2-byte length.
        e.implicit = h.implicit && h.lengthWidth == 4;
        if (!e.implicit && h.offset + 6 <= file_.size()) {
            e.vr[0] = static_cast<char>(file_[h.offset + 4]);
            e.vr[1] = static_cast<char>(file_[h.offset + 5]);
        }
        return e;
    }

    // Returns a copy of `e` with another VR, for the elements the code adds; with implicit
    // encoding the VR is never written.
    static Encoding withVr(Encoding e, const char* vr) {
        e.vr[0] = vr[0];
        e.vr[1] = vr[1];
        return e;
    }

    // Group 0002 is never swapped, so the meta group stays little endian even in a big endian
    // file. A long-form VR gets two reserved zero bytes and a 4-byte length; any other VR gets a
    // 2-byte length that u16 cuts to 16 bits, which is why new values are checked with fits()
    // first.
    void header(std::uint32_t tag, const Encoding& e, std::uint32_t length) {
        u16(tag >> 16, e.swap && (tag >> 16) != 0x0002);
        u16(tag & 0xFFFF, e.swap && (tag >> 16) != 0x0002);
        if (e.implicit) {
            u32(length, e.swap);
            return;
        }
        append(e.vr, 2);
        const std::string vr = latin1ToUtf8(std::string_view(e.vr, 2));
        if (isLongFormVr(vr)) {
            u16(0, false);
            u32(length, e.swap);
        } else {
            u16(length, e.swap);
        }
    }

    // Writes a whole element from text. Callers pad the value to even length with padded() where
    // the VR needs it.
    void element(std::uint32_t tag, const Encoding& e, std::string_view value) {
        header(tag, e, static_cast<std::uint32_t>(value.size()));
        append(value.data(), value.size());
    }

    // Whether a new value of `n` bytes fits the element's length field (a
    // replaced multi-valued UID list can outgrow a 2-byte length).
    static bool fits(const Encoding& e, std::size_t n) {
        // kUndefinedLength marks undefined length and cannot also be a defined length, so a 4-byte
        // field holds at most one less.
        if (e.implicit || isLongFormVr(latin1ToUtf8(std::string_view(e.vr, 2)))) return n < kUndefinedLength;
        return n <= 0xFFFF;
    }

    // Writes the item delimiter (FFFE,E00D) or the sequence delimiter (FFFE,E0DD) with zero
    // length, in the byte order of the value it closes.
    void delimiter(std::uint16_t element, bool swap) {
        u16(0xFFFE, swap);
        u16(element, swap);
        u32(0, swap);
    }

    // --- Summary

    void note(std::uint32_t tag, std::size_t depth, DeidAction action, const char* name) {
        // Summary lines are kept only in the writing pass; the collect pass builds no summary.
        if (collectOnly_) return;
        r_.lines.push_back({tag, depth, action, name});
    }

    // --- What the profile says

    std::string vrOf(const ElementHeader& h, std::uint32_t tag) const {
        // An explicit element uses the VR as read. An implicit one takes SQ from the reader, then
        // the first two characters of the profile row's VR, then the dictionary, which may give an
        // empty VR for an unknown tag.
        if (!encodingOf(h).implicit) return h.vr;
        if (h.vr == "SQ" || h.vr == "SQ2") return "SQ";
        if (const ProfileRow* row = findProfileRow(static_cast<std::uint16_t>(tag >> 16), tag & 0xFFFF))
            return std::string(row->vr).substr(0, 2);
        return reader_.dictionaryVr(static_cast<std::uint16_t>(tag >> 16), tag & 0xFFFF);
    }

    // Whether a value holds items rather than bytes. In implicit data, an element of undefined
    // length that neither the dictionary nor the profile calls OB or OW is also treated as a
    // sequence.
    bool holdsDataSets(const ElementHeader& h) const {
        if (h.implicit && h.lengthWidth == 4 && (h.vr.empty() || h.vr == "SQ" || h.vr == "SQ2")) {
            // KE-LO's dictionary is a radiography subset: every standard
            // sequence is known from the full list.
            if (isStandardSequence(h.group, h.element)) return true;
            std::string vr = reader_.dictionaryVr(h.group, h.element);
            if (vr.empty())
                if (const ProfileRow* row = findProfileRow(h.group, h.element)) vr = row->vr;
            if (vr == "SQ") return true;
            return h.undefinedLength() && vr != "OB" && vr != "OW";
        }
        // In explicit data, SQ always holds items. UN does when its length is undefined or its tag
        // is known as a sequence.
        if (h.vr == "SQ") return true;
        if (h.vr == "UN")
            return h.undefinedLength() || isStandardSequence(h.group, h.element) ||
                   reader_.dictionaryVr(h.group, h.element) == "SQ";
        return false;
    }

    // Precedence: odd (private) groups come first, and unlisted tags are kept. For a listed tag, a
    // K in any chosen option column wins, then the modified-dates C, then the clean-descriptors C,
    // then any chosen X, and otherwise the resolved basic action. A basic "X/Z/D" with no options
    // gives 'D': Dummy for a value, Empty for a sequence.
    Decision decide(std::uint32_t tag, bool sequence) const {
        const auto group = static_cast<std::uint16_t>(tag >> 16);
        const auto element = static_cast<std::uint16_t>(tag & 0xFFFF);
        Decision d;
        if (group & 1) {
            d.listed = true;
            d.name = "Private element";
            d.what = options_.keepPrivate ? (sequence ? Disposition::Descend : Disposition::Keep) : Disposition::Remove;
            return d;
        }
        const ProfileRow* row = findProfileRow(group, element);
        if (!row) {
            d.what = sequence ? Disposition::Descend : Disposition::Keep;
            return d;
        }
        d.listed = true;
        d.name = row->name;
        // Each chosen option adds this row's entry in that column, and entries are compared whole,
        // so "K" must be the entire entry.
        const auto opt = [&](ProfileOption o) { return std::string_view(row->options[static_cast<int>(o)]); };
        std::vector<std::string_view> chosen;
        if (options_.keepUids) chosen.push_back(opt(ProfileOption::Uids));
        if (options_.keepDevice) chosen.push_back(opt(ProfileOption::Device));
        if (options_.shiftDates) chosen.push_back(opt(ProfileOption::ModifiedDates));
        if (options_.cleanDescriptors) chosen.push_back(opt(ProfileOption::Descriptors));
        const bool keep = std::find(chosen.begin(), chosen.end(), "K") != chosen.end();
        char action = resolveBasic(row->basic);
        if (keep) {
            action = 'K';
        } else if (!sequence && options_.shiftDates && opt(ProfileOption::ModifiedDates) == "C") {
            action = 'S';
        } else if (!sequence && options_.cleanDescriptors && opt(ProfileOption::Descriptors) == "C") {
            action = 'C';
        } else if (std::find(chosen.begin(), chosen.end(), "X") != chosen.end()) {
            action = 'X';
        }
        if (sequence) {
            // A dummy sequence cannot be made for every IOD: D empties it.
            switch (action) {
                case 'X': d.what = Disposition::Remove; break;
                case 'Z':
                case 'D': d.what = Disposition::Empty; break;
                // A C that reaches a sequence through its basic action removes the sequence.
                case 'C': d.what = Disposition::Remove; break;
                default: d.what = Disposition::Descend; break;  // K, U*, U
            }
            return d;
        }
        switch (action) {
            case 'X': d.what = Disposition::Remove; break;
            case 'Z': d.what = Disposition::Empty; break;
            case 'D': d.what = Disposition::Dummy; break;
            case 'U':
            case '*': d.what = Disposition::Uid; break;
            case 'S': d.what = Disposition::Shift; break;
            case 'C': d.what = Disposition::Clean; break;
            default: d.what = Disposition::Keep; break;
        }
        return d;
    }

    // The fallback when an option's C cannot apply: the basic action.
    Disposition basicOf(std::uint32_t tag) const {
        const ProfileRow* row = findProfileRow(static_cast<std::uint16_t>(tag >> 16), tag & 0xFFFF);
        // Options are ignored here, so the element gets its action without them; a tag with no row
        // is kept.
        switch (row ? resolveBasic(row->basic) : 'K') {
            case 'X': return Disposition::Remove;
            case 'Z': return Disposition::Empty;
            case 'D': return Disposition::Dummy;
            case 'U':
            case '*': return Disposition::Uid;
            default: return Disposition::Keep;
        }
    }

    // Identifying text the profile takes out, for clean descriptors.
    void collect(std::string_view vr, std::string_view value) {
        static constexpr std::string_view kIdentifying[] = {"AE", "DA", "DT", "LO", "LT", "PN",
                                                            "SH", "ST", "UC", "UI", "UT"};
        // Only identifying string VRs are collected; a PN "ABCD^EFG" gives the tokens "ABCD" and
        // "EFG". Parts under three characters are not collected.
        if (std::find(std::begin(kIdentifying), std::end(kIdentifying), vr) == std::end(kIdentifying)) return;
        for (std::string_view part : splitValues(value, vr == "PN" ? "\\^=" : "\\")) {
            part = trimmed(part);
            if (part.size() >= 3) collected_.push_back(upper(part));
        }
    }

    // A case-insensitive substring test: if the token "PID123" was collected, a descriptor "Knee
    // pid123 left" counts as identifying.
    bool identifies(std::string_view value) const {
        if (!tokens_) return false;
        const std::string v = upper(value);
        return std::any_of(tokens_->begin(), tokens_->end(),
                           [&](const std::string& t) { return v.find(t) != std::string::npos; });
    }

    // DICOM values have even length, so odd text gets one pad byte: a space for text VRs, NUL for
    // UIDs. "ABC" becomes "ABC ".
    static std::string padded(std::string s, char pad) {
        if (s.size() % 2) s += pad;
        return s;
    }

    // A fixed value per VR, each already of even length; any other VR gets an empty value, which
    // the summary reports as emptied.
    static std::string dummyFor(std::string_view vr) {
        if (vr == "DA") return "19000101";
        if (vr == "TM") return "000000";
        if (vr == "DT") return "19000101000000";
        if (vr == "AS") return "000Y";
        if (vr == "DS" || vr == "IS") return "0 ";
        if (vr == "AE" || vr == "CS" || vr == "LO" || vr == "LT" || vr == "PN" || vr == "SH" || vr == "ST" ||
            vr == "UC" || vr == "UT")
            return "ANONYMIZED";
        return {};  // binary and unknown VRs: an empty value
    }

    // Each UID in a multi-valued list is replaced separately, and empty parts stay empty: 1.2.3, a
    // backslash, 1.2.4 gives two "2.25." UIDs joined by a backslash.
    std::string uidValue(std::string_view value) const {
        std::string out;
        bool first = true;
        for (std::string_view part : splitValues(trimmed(value), "\\")) {
            if (!first) out += '\\';
            first = false;
            part = trimmed(part);
            if (!part.empty()) out += replacementUid(part, secret_);
        }
        return padded(out, '\0');
    }

    // One element with a value of defined length (not a sequence).
    void valueElement(const ElementHeader& h, std::span<const std::uint8_t> value, std::size_t depth) {
        const std::uint32_t tag = tagOf(h.group, h.element);
        const Encoding enc = encodingOf(h);
        // Group lengths other than the meta group's are left out, since the copy changes value
        // sizes and a kept group length would no longer match them.
        if (h.element == 0x0000 && tag != kMetaGroupLength) return;  // group lengths: dropped
        // The meta group length is written with a zero placeholder whose offset is kept, and
        // finishMeta fills in the real count once the meta group ends. An implicit meta group
        // length, or one not 4 bytes long, is dropped.
        if (tag == kMetaGroupLength && depth == 0) {
            if (value.size() == 4 && !enc.implicit) {
                header(tag, enc, 4);
                metaLengthAt_ = emit_.size();
                u32(0, false);
            }
            return;
        }
        const Decision d = decide(tag, false);
        const std::string vr = vrOf(h, tag);
        const std::string_view text = asText(value);
        // Only a top-level Burned In Annotation reading exactly NO after trimming suppresses the
        // final warning; a missing element or any other value keeps it.
        if (depth == 0 && tag == kBurnedIn) burnedInNo_ = trimmed(text) == "NO";

        Disposition what = d.what;
        std::string replaced;
        // Shifting falls back in steps: a DA or DT that moves is replaced, TM values and the
        // timezone offset are kept, and anything else, including a date that cannot move, takes
        // its basic action.
        if (what == Disposition::Shift) {
            if ((vr == "DA" || vr == "DT") && shiftDateValue(text, vr, options_.dateShiftDays, replaced)) {
                replaced = padded(replaced, ' ');
            } else if (vr == "TM" || tag == kTimezoneOffset) {
                what = Disposition::Keep;  // times of day and the time zone stay
            } else {
                what = basicOf(tag);  // not a date it can move
            }
        }
        if (what == Disposition::Clean && !isTextVr(vr)) what = basicOf(tag);
        // Values taken out (removed, emptied or replaced) are what the collect pass gathers as
        // tokens; kept, cleaned and shifted values are never gathered.
        if (what != Disposition::Keep && what != Disposition::Clean && what != Disposition::Shift) collect(vr, text);

        switch (what) {
            // decide(tag, false) never yields Descend, so that case shares Keep's handling.
            case Disposition::Keep:
            case Disposition::Descend:
                if (d.listed) note(tag, depth, DeidAction::Kept, d.name);
                else ++r_.keptElements;
                // The header is written again from the encoding, not copied; the value bytes are
                // copied as they are.
                header(tag, enc, static_cast<std::uint32_t>(value.size()));
                append(value);
                break;
            case Disposition::Remove: note(tag, depth, DeidAction::Removed, d.name); break;
            case Disposition::Empty:
                note(tag, depth, DeidAction::Emptied, d.name);
                header(tag, enc, 0);
                break;
            case Disposition::Dummy: {
                // A UI dummy is a list of replacement UIDs rather than fixed text. A dummy that
                // would overflow its length field becomes empty and is reported as emptied.
                std::string dummy = vr == "UI" ? uidValue(text) : dummyFor(vr);
                if (!fits(enc, dummy.size())) dummy.clear();
                note(tag, depth, dummy.empty() ? DeidAction::Emptied : DeidAction::Dummy, d.name);
                element(tag, enc, dummy);
                break;
            }
            case Disposition::Uid:
                // Only a UI value can get replacement UIDs; any other VR with a U action, or a
                // list that comes out empty, becomes an empty value.
                if (const std::string uids = vr == "UI" ? uidValue(text) : std::string(); !uids.empty() && fits(enc, uids.size())) {
                    note(tag, depth, DeidAction::UidReplaced, d.name);
                    element(tag, enc, uids);
                } else {
                    note(tag, depth, DeidAction::Emptied, d.name);
                    header(tag, enc, 0);
                }
                break;
            case Disposition::Shift:
                // `replaced` already holds the shifted value, padded to even length above.
                note(tag, depth, DeidAction::DateShifted, d.name);
                element(tag, enc, replaced);
                break;
            case Disposition::Clean:
                // The value is kept only when it contains none of the collected tokens; otherwise
                // the element stays with an empty value.
                if (identifies(text)) {
                    note(tag, depth, DeidAction::CleanedEmptied, d.name);
                    header(tag, enc, 0);
                } else {
                    note(tag, depth, DeidAction::Cleaned, d.name);
                    header(tag, enc, static_cast<std::uint32_t>(value.size()));
                    append(value);
                }
                break;
        }
    }

    // --- Added elements

    void writeAdded(std::uint32_t tag, const Encoding& body) {
        // Added elements use the data set's encoding `body` with their own VR, which shows only in
        // explicit syntax; "YES " and the other fixed strings are already of even length.
        if (tag == kIdentityRemoved) {
            element(tag, withVr(body, "CS"), "YES ");
        } else if (tag == kMethod) {
            std::string method = "Basic Application Confidentiality Profile";
            if (options_.shiftDates) method += "\\Retain Longitudinal Temporal Information Modified Dates";
            if (options_.keepDevice) method += "\\Retain Device Identity";
            if (options_.keepUids) method += "\\Retain UIDs";
            if (options_.cleanDescriptors) method += "\\Clean Descriptors";
            if (options_.keepPrivate) method += "\\Private elements kept unfiltered";
            element(tag, withVr(body, "LO"), padded(method, ' '));
        } else if (tag == kMethodCodes) {
            // The code sequence and each of its items get undefined length and are closed by
            // delimiters. Each item holds a code value, the scheme "DCM " and a meaning. There is
            // one item for the profile and one for each chosen option; keeping private elements
            // adds no item, though the method text names it.
            header(tag, withVr(body, "SQ"), kUndefinedLength);
            const auto code = [&](const char* value, const char* meaning) {
                u16(0xFFFE, body.swap);
                u16(0xE000, body.swap);
                u32(kUndefinedLength, body.swap);
                element(tagOf(0x0008, 0x0100), withVr(body, "SH"), value);
                element(tagOf(0x0008, 0x0102), withVr(body, "SH"), "DCM ");
                element(tagOf(0x0008, 0x0104), withVr(body, "LO"), padded(meaning, ' '));
                delimiter(0xE00D, body.swap);
            };
            code("113100", "Basic Application Confidentiality Profile");
            if (options_.shiftDates) code("113107", "Retain Longitudinal Temporal Information Modified Dates Option");
            if (options_.keepDevice) code("113109", "Retain Device Identity Option");
            if (options_.keepUids) code("113110", "Retain UIDs Option");
            if (options_.cleanDescriptors) code("113105", "Clean Descriptors Option");
            delimiter(0xE0DD, body.swap);
        } else if (tag == kTemporalModified) {
            element(tag, withVr(body, "CS"), "MODIFIED");
        }
        // The summary name follows the tag; a tag that is none of the first three is (0028,0303),
        // the only other tag added_ can hold.
        note(tag, 0, DeidAction::Added,
             tag == kIdentityRemoved  ? "Patient Identity Removed"
             : tag == kMethod         ? "De-identification Method"
             : tag == kMethodCodes    ? "De-identification Method Code Sequence"
                                      : "Longitudinal Temporal Information Modified");
    }

    // Writes the added elements that sort before `tag`; true when `tag`
    // itself is one of them (the file's own element is then dropped).
    bool flushAdded(std::uint32_t tag, const Encoding& body) {
        while (nextAdded_ < added_.size() && added_[nextAdded_] < tag) writeAdded(added_[nextAdded_++], body);
        // Searches all of added_, written or not, so the file's own copy of an added element is
        // dropped. Reaching (0012,0062) writes nothing before it and returns true, so the file's
        // value is skipped; the added one is written when the next larger tag arrives.
        return std::find(added_.begin(), added_.end(), tag) != added_.end();
    }

    // --- The walk

    void finishMeta() {
        // Counts the bytes after the length field up to the current end of the output and stores
        // them little endian: a placeholder at offset 140 with 300 bytes of output gives 156.
        if (metaLengthAt_ && !collectOnly_) {
            const std::uint32_t n = static_cast<std::uint32_t>(emit_.size() - (*metaLengthAt_ + 4));
            for (int i = 0; i < 4; ++i) emit_[*metaLengthAt_ + i] = static_cast<std::uint8_t>(n >> (8 * i));
        }
        metaLengthAt_.reset();
    }

    void walkTopLevel() {
        // flushAdded needs added_ in ascending tag order; the list is built that way, and
        // (0028,0303) sorts after the three (0012,xxxx) tags.
        added_ = {kIdentityRemoved, kMethod, kMethodCodes};
        if (options_.shiftDates) added_.push_back(kTemporalModified);
        ElementHeader h;
        Encoding last;
        bool inMeta = true;
        // Each round reads one top-level element header. EndOfData is the clean end; any other
        // status that is not Ok refuses the file.
        for (;;) {
            const ReadStatus status = reader_.readElement(h);
            if (status == ReadStatus::EndOfData) break;
            if (status != ReadStatus::Ok) refuse(status, h.offset, tagOf(h.group, h.element));
            const std::uint32_t tag = tagOf(h.group, h.element);
            const Encoding enc = encodingOf(h);
            // The first element outside group 0002 ends the meta group, and its length is patched
            // before any data set element is written.
            if (h.group != 0x0002 && inMeta) {
                inMeta = false;
                finishMeta();
            }
            bool replacedByAdded = false;
            if (h.group > 0x0002) {
                // Added elements take the data set's encoding (not that of an
                // element read as explicit inside implicit data).
                last = enc;
                // `last` also serves the flush after the loop, so added elements that sort after
                // every element of the file still take the data set's encoding.
                last.implicit = reader_.syntax() == TransferSyntax::ImplicitLittle;
                replacedByAdded = flushAdded(tag, last);
            }

            const auto length = h.valueLength();
            // A defined length must lie inside the file before its value is sliced.
            if (length && !reader_.hasValue(*length)) refuse(ReadStatus::TruncatedValue, h.offset, tag);
            // A trailing NUL pad is removed before the UID is looked up, and an unknown syntax
            // leaves the reader's syntax as it was. The check reads uid.back() only for a
            // non-empty value.
            if (length && !h.longForm && *length > 0 && tag == kTransferSyntax) {
                std::string_view uid = asText(file_.subspan(h.valueOffset, *length));
                if (uid.back() == '\0') uid.remove_suffix(1);
                if (const KnownSyntax* s = findTransferSyntax(uid)) {
                    if (s->syntax == TransferSyntax::Deflated)
                        throw UserError(
                            "The file cannot be de-identified: its data set is deflated (compressed), so its values "
                            "cannot be reached. Nothing was written.");
                    reader_.setSyntax(s->syntax);
                }
            }
            // Pixel data is copied byte for byte, encapsulated or not, and the walk goes on, so
            // elements after it are still de-identified.
            if (tag == kPixelData) {
                copyVerbatim(h);
                continue;
            }
            const bool sequence = holdsDataSets(h);
            // Undefined-length values and non-empty sequences go to walkValue, where
            // replacedByAdded makes it walk without writing.
            if (!length || (sequence && *length > 0)) {
                walkValue(h, 0, replacedByAdded);
                continue;
            }
            // takeValue moves the reader past the value, and a replaced element is skipped only
            // after that, so the reader stays in step with the file.
            const auto value = reader_.takeValue(*length);
            if (replacedByAdded) continue;
            if (sequence) {  // an empty sequence of defined length
                // An empty sequence of defined length has nothing to walk; sequenceHeader decides
                // it and writes its header.
                sequenceHeader(h, 0, tag, true);
                continue;
            }
            valueElement(h, value, 0);
        }
        if (inMeta) finishMeta();
        flushAdded(0xFFFFFFFFu, last);
        if (!burnedInNo_) r_.warnings.push_back(kBurnedInWarning);
    }

    // The pixel data (or any element copied as it stands), all of its bytes.
    void copyVerbatim(const ElementHeader& h) {
        // A defined length copies the original header bytes and the value. An undefined length is
        // walked node by node only to find its end, then copied in one slice from the header to
        // the reader's position.
        const auto length = h.valueLength();
        if (length) {
            append(file_.subspan(h.offset, h.valueOffset - h.offset));
            append(reader_.takeValue(*length));
            return;
        }
        if (const ReadStatus s = reader_.beginValue(h); s != ReadStatus::Ok) refuse(s, h.offset, tagOf(h.group, h.element));
        Node node;
        for (;;) {
            const ReadStatus s = reader_.nextNode(node);
            if (s != ReadStatus::Ok) refuse(s, reader_.errorOffset(), tagOf(h.group, h.element));
            if (node.kind == NodeKind::End) break;
        }
        append(file_.subspan(h.offset, reader_.position() - h.offset));
    }

    // Decides a sequence (or an undefined-length value) and writes its
    // header; returns whether its content is written.
    bool sequenceHeader(const ElementHeader& h, std::size_t depth, std::uint32_t tag, bool isSequence) {
        // Remove writes nothing, and Empty writes a zero-length header with no content. A kept
        // value is given undefined length, so its end is marked by a delimiter rather than a byte
        // count, and no length needs to be recomputed when values inside it change size.
        const Decision d = decide(tag, true);
        Encoding enc = encodingOf(h);
        if (!isSequence) {
            // Encapsulated data outside the pixel data: kept whole or removed whole.
            const Disposition what = d.what == Disposition::Descend || d.what == Disposition::Keep
                                         ? Disposition::Keep
                                         : Disposition::Remove;
            if (what == Disposition::Remove) {
                note(tag, depth, DeidAction::Removed, d.name);
                return false;
            }
            if (d.listed) note(tag, depth, DeidAction::Kept, d.name);
            else ++r_.keptElements;
            header(tag, enc, kUndefinedLength);
            return true;
        }
        switch (d.what) {
            case Disposition::Remove: note(tag, depth, DeidAction::Removed, d.name); return false;
            case Disposition::Empty:
                note(tag, depth, DeidAction::Emptied, d.name);
                header(tag, enc, 0);
                return false;
            default:
                if (d.listed) note(tag, depth, DeidAction::Kept, d.name);
                else ++r_.keptElements;
                header(tag, enc, kUndefinedLength);
                return true;
        }
    }

    // The nested value of `top`, at every depth, without recursion: the
    // reader walks it; `open` mirrors the values and items it has open so
    // that each written one gets its delimiter when the reader leaves it.
    void walkValue(const ElementHeader& top, std::size_t depth, bool dropped) {
        const std::uint32_t topTag = tagOf(top.group, top.element);
        const bool topSequence = holdsDataSets(top);
        if (const ReadStatus s = reader_.beginValue(top); s != ReadStatus::Ok) refuse(s, top.offset, topTag);
        struct Open {
            std::size_t inner;  // the depth of the nodes inside
            bool item;          // an item (elements inside) or a value (items inside)
            bool fragments;     // a value of encapsulated fragments
            bool swap;
            bool write;
        };
        std::vector<Open> open;
        // The top value is written only when it is not dropped and sequenceHeader keeps it. Its
        // entry in `open` has its nodes at depth 1; a top value that is not a sequence holds
        // fragments.
        const bool write = !dropped && sequenceHeader(top, depth, topTag, topSequence);
        open.push_back({1, false, !topSequence, top.swap && !(top.vr == "UN"), write});
        // Items inside a "UN" value are little endian whatever the file.
        if (top.vr == "UN") open.back().swap = false;

        Node node;
        // Each node is an item, an element, or an end: ItemEnd, SequenceEnd, or End of the whole
        // value.
        for (;;) {
            const ReadStatus s = reader_.nextNode(node);
            if (s != ReadStatus::Ok) refuse(s, reader_.errorOffset(), topTag);
            const bool closing = node.kind == NodeKind::End || node.kind == NodeKind::ItemEnd ||
                                 node.kind == NodeKind::SequenceEnd;
            // The top value's items come at depth 1 and open an entry with inner 2, and their
            // elements sit at depth 2; a sequence among them opens inner 3, and its items open
            // inner 4. A node at depth k closes every entry deeper than k, and a closing node also
            // closes the entry at k, with a delimiter for each written one. End counts as k 0 and
            // closes all.
            const std::size_t k = node.kind == NodeKind::End ? 0 : node.depth;
            while (!open.empty() && (open.back().inner > k || (closing && open.back().inner == k))) {
                if (open.back().write) delimiter(open.back().item ? 0xE00D : 0xE0DD, open.back().swap);
                open.pop_back();
            }
            if (node.kind == NodeKind::End) break;
            if (closing) continue;
            // A node with no open container around it cannot be placed, so the file is refused.
            if (open.empty()) refuse(ReadStatus::MalformedSequence, node.header.offset, topTag);
            const Open parent = open.back();
            const ElementHeader& h = node.header;
            const bool undefined = h.length == kUndefinedLength;

            if (node.kind == NodeKind::Item) {
                // Fragments are copied raw, their 8-byte header and value; a fragment of undefined
                // length is refused.
                if (parent.fragments) {
                    if (undefined) refuse(ReadStatus::MalformedSequence, h.offset, topTag);
                    if (parent.write) append(file_.subspan(h.offset, 8 + std::size_t(h.length)));
                    continue;
                }
                // A defined-length item is entered only when written, and otherwise gets no entry.
                // An undefined-length item gets an entry even when unwritten, so that its end node
                // closes the right one.
                if (!undefined && parent.write) reader_.enter();
                if (undefined || parent.write) {
                    // A written item is always opened with undefined length, and its entry's item
                    // flag makes the closing delimiter (FFFE,E00D).
                    open.push_back({k + 1, true, false, h.swap, parent.write});
                    if (parent.write) {
                        u16(0xFFFE, h.swap);
                        u16(0xE000, h.swap);
                        u32(kUndefinedLength, h.swap);
                    }
                }
                continue;
            }
            // An element inside an item.
            const std::uint32_t tag = tagOf(h.group, h.element);
            // The summary depth counts sequence levels: elements in the top value's items (node
            // depth 2) get depth+1, and those one sequence further in (node depth 4) get depth+2.
            const std::size_t elementDepth = depth + (k + 1) / 2;
            const bool sequence = holdsDataSets(h);
            // Nested sequences and undefined-length values follow the rule for items: a
            // defined-length one is entered only when written, and an undefined-length one is
            // always tracked.
            if (undefined || sequence) {
                const bool w = parent.write && sequenceHeader(h, elementDepth, tag, sequence);
                if (!undefined && w) reader_.enter();
                if (undefined || w) {
                    const bool un = h.vr == "UN";
                    // Items inside a UN value are little endian, so their entry's swap is cleared.
                    open.push_back({k + 1, false, !sequence, un ? false : h.swap, w});
                }
                continue;
            }
            // Elements inside a removed or emptied container are neither written nor collected.
            if (parent.write) valueElement(h, file_.subspan(h.valueOffset, h.length), elementDepth);
        }
    }

    // The whole input; every offset in a header indexes into it.
    std::span<const std::uint8_t> file_;
    // Walks file_ and holds the current transfer syntax and position.
    ElementReader reader_;
    const DeidentifyOptions& options_;
    std::span<const std::uint8_t> secret_;
    bool collectOnly_;
    const std::vector<std::string>* tokens_;

    // The summary, counts and warnings; its bytes are filled by run().
    DeidentifyResult r_;
    // The copy being built; it stays empty in collect-only mode.
    std::vector<std::uint8_t> emit_;
    // The offset of the meta group length placeholder, set only between writing it and finishMeta.
    std::optional<std::size_t> metaLengthAt_;
    // The tags to add, in ascending order; nextAdded_ indexes the first one not yet written.
    std::vector<std::uint32_t> added_;
    std::size_t nextAdded_ = 0;
    // Set only by a top-level Burned In Annotation of NO.
    bool burnedInNo_ = false;
    // Upper-cased identifying values gathered by collect().
    std::vector<std::string> collected_;
};

}  // namespace

DeidentifyResult deidentifyDicom(std::span<const std::uint8_t> file, const Dictionary& dictionary,
                                 const DeidentifyOptions& options, std::span<const std::uint8_t> secret) {
    // An empty secret is refused before any walk, since every replacement UID is keyed by it.
    if (secret.empty()) throw UserError("The de-identification secret is empty.");
    std::vector<std::string> tokens;
    if (options.cleanDescriptors) {
        // A first walk gathers the identifying values the profile takes
        // out, so a descriptor that repeats one is emptied wherever it is.
        Deidentifier first(file, dictionary, options, secret, true, nullptr);
        // Its result is discarded, but it refuses a non-DICOM, deflated or unreadable file before
        // anything is written.
        first.run();
        tokens = first.takeTokens();
    }
    // `tokens` is passed by address and lives until this run returns.
    return Deidentifier(file, dictionary, options, secret, false, options.cleanDescriptors ? &tokens : nullptr).run();
}

std::vector<std::uint8_t> loadOrCreateSecret(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    const std::string where = "\"" + path.string() + "\"";
    std::error_code ec;
    // A secret is made only when none exists, and an error from exists() counts as absent.
    // getrandom is retried after EINTR and after short reads until all kSecretSize bytes are
    // filled.
    if (!fs::exists(path, ec)) {
        std::vector<std::uint8_t> secret(kSecretSize);
        std::size_t got = 0;
        while (got < secret.size()) {
            const ssize_t n = getrandom(secret.data() + got, secret.size() - got, 0);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw UserError("Cannot make the de-identification secret " + where + ". " + std::strerror(errno));
            }
            got += static_cast<std::size_t>(n);
        }
        // Written whole under a temporary name, then linked into place: a
        // reader never sees a partial secret, and one made meanwhile by
        // another process is never replaced.
        const fs::path temp = path.string() + ".tmp" + std::to_string(::getpid());
        // O_EXCL and mode 0600 make the temporary a new file readable only by its owner, and the
        // pid in its name keeps two processes from using the same one.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) throw UserError("Cannot create the de-identification secret " + where + ". " + std::strerror(errno));
        // fsync runs before linking, so the secret's bytes reach the disk before its name appears.
        const bool written = ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size()) &&
                             ::fsync(fd) == 0;
        ::close(fd);
        if (!written) {
            ::unlink(temp.c_str());
            throw UserError("Cannot write the de-identification secret " + where + ".");
        }
        // Unlike rename, link fails with EEXIST when the path exists, and the temporary is
        // unlinked in every case. On EEXIST another process's secret is read below.
        const int linked = ::link(temp.c_str(), path.c_str());
        const int linkErrno = errno;
        ::unlink(temp.c_str());
        if (linked == 0) return secret;
        if (linkErrno != EEXIST)
            throw UserError("Cannot create the de-identification secret " + where + ". " + std::strerror(linkErrno));
    }
    // A secret read from the file must hold at least kSecretSize bytes; a longer one is used
    // whole, every byte of it keying the HMAC.
    std::vector<std::uint8_t> secret = readFileBytes(path.string());
    if (secret.size() < kSecretSize)
        throw UserError("The de-identification secret " + where + " is too short: it holds " +
                        std::to_string(secret.size()) + " bytes, at least " + std::to_string(kSecretSize) +
                        " are needed.");
    return secret;
}

std::vector<DeidFileOutcome> deidentifyFiles(const std::vector<std::string>& inputs, const std::string& outDir,
                                             const Dictionary& dictionary, const DeidentifyOptions& options,
                                             std::span<const std::uint8_t> secret) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The output folder must already exist; it is not created.
    if (!fs::is_directory(outDir, ec)) throw UserError("The output folder \"" + outDir + "\" does not exist.");
    std::set<std::string> used;
    std::vector<DeidFileOutcome> outcomes;
    outcomes.reserve(inputs.size());
    for (const std::string& input : inputs) {
        DeidFileOutcome o;
        o.input = input;
        try {
            const fs::path in(input);
            const std::string stem = in.stem().string();
            const std::string ext = in.extension().string();
            std::string name = in.filename().string();
            // Output names are unique within one call: two inputs named scan.dcm from different
            // folders become scan.dcm and scan_2.dcm, and a name already taken moves on to the
            // next number.
            for (int n = 2; used.count(name); ++n) name = stem + "_" + std::to_string(n) + ext;
            used.insert(name);
            const fs::path out = fs::path(outDir) / name;
            std::error_code e1;
            // Refuses a file when the output path names the input file itself.
            if (fs::exists(out, e1) && fs::equivalent(in, out, e1))
                throw UserError("\"" + input + "\" is not de-identified: the output would replace the input itself.");
            const std::vector<std::uint8_t> bytes = readFileBytes(input);
            o.result = deidentifyDicom(bytes, dictionary, options, secret);
            writeFileAtomically(out.string(), o.result.bytes);
            // The bytes are freed once written, and the summary in the result stays for the
            // caller.
            o.result.bytes.clear();
            o.result.bytes.shrink_to_fit();
            o.output = out.string();
            o.ok = true;
        } catch (const UserError& e) {
            o.ok = false;
            o.message = e.what();
            o.output.clear();
        }
        outcomes.push_back(std::move(o));
    }
    return outcomes;
}

}  // namespace kelo::dicom
