#include "viewer/dicom/parser.h"

#include "util/error.h"
#include "util/numbers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kelo::dicom {

namespace {

constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFFu;

// Rows 1..256 are prepared before the walk; rows past them get the same
// number and blanks, so the grid never shows a row without its number.
GridRow preparedRow(std::size_t number) {
    const std::string blank(1, ' ');
    return GridRow{std::to_string(number), blank, blank, blank, blank, blank, blank};
}

// "%4X": upper-case hexadecimal, right-aligned in at least four characters.
std::string hex4(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%4X", static_cast<unsigned>(v));
    return buf;
}

// One character per byte, code 0..255, as UTF-8.
std::string latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// The dictionary text is UTF-8; the VR heuristic counts characters, not
// bytes. A stray byte that is not UTF-8 counts as one character of its own.
std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        const std::size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        char32_t cp = b & (0x7F >> extra);
        bool ok = extra < s.size() - i;
        for (std::size_t k = 1; ok && k <= extra; ++k) {
            const auto cont = static_cast<unsigned char>(s[i + k]);
            ok = (cont & 0xC0) == 0x80;
            cp = (cp << 6) | (cont & 0x3F);
        }
        if (ok && extra > 0) {
            out += cp;
            i += extra + 1;
        } else {
            out += static_cast<char32_t>(b);
            ++i;
        }
    }
    return out;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The VR an implicit element takes from its dictionary name: the last
// two-character token standing between two spaces. For most records that is
// the VR field; for a few it is a word of the name, which is accepted.
std::string vrFromName(std::string_view name) {
    const std::u32string c = decodeUtf8(name);
    std::string vr;
    for (std::size_t k = 0; k + 3 < c.size(); ++k) {
        if (c[k] == U' ' && c[k + 3] == U' ' && c[k + 1] > U' ' && c[k + 2] > U' ') {
            vr.clear();
            appendUtf8(vr, c[k + 1]);
            appendUtf8(vr, c[k + 2]);
        }
    }
    return vr;
}

// VRs whose explicit encoding has a reserved field and a 4-byte length: all
// of the current standard, plus "OR" which older files were read with.
bool isLongFormVr(std::string_view vr) {
    static constexpr std::string_view kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                                 "SV", "UC", "UN", "UR", "UT", "UV", "OR"};
    return std::find(std::begin(kLong), std::end(kLong), vr) != std::end(kLong);
}

bool isMetaVr(std::string_view vr) { return vr == "UI" || vr == "SH" || vr == "AE" || vr == "OB"; }

struct KnownSyntax {
    std::string_view uid;
    TransferSyntax syntax;
    const char* text;
    bool compressed;
};

constexpr KnownSyntax kSyntaxes[] = {
    {"1.2.840.10008.1.2", TransferSyntax::ImplicitLittle, "暗黙的VRリトルエンディアン", false},
    {"1.2.840.10008.1.2.1", TransferSyntax::ExplicitLittle, "明示的VRリトルエンディアン", false},
    {"1.2.840.10008.1.2.2", TransferSyntax::ExplicitBig, "明示的VRビッグエンディアン", false},
    {"1.2.840.10008.1.2.1.99", TransferSyntax::Deflated, "Deflated Explicit VR Little Endian", true},
    {"1.2.840.10008.1.2.4.50", TransferSyntax::Compressed, "JPEG Baseline (Process 1)", true},
    {"1.2.840.10008.1.2.4.51", TransferSyntax::Compressed, "JPEG Extended (Process 2 & 4)", true},
    {"1.2.840.10008.1.2.4.57", TransferSyntax::Compressed, "JPEG Lossless, Non-Hierarchical (Process 14)", true},
    {"1.2.840.10008.1.2.4.70", TransferSyntax::Compressed,
     "JPEG Lossless, Non-Hierarchical, First-Order Prediction", true},
    {"1.2.840.10008.1.2.4.80", TransferSyntax::Compressed, "JPEG-LS Lossless Image Compression", true},
    {"1.2.840.10008.1.2.4.81", TransferSyntax::Compressed, "JPEG-LS Lossy (Near-Lossless) Image Compression", true},
    {"1.2.840.10008.1.2.4.90", TransferSyntax::Compressed, "JPEG 2000 Image Compression (Lossless Only)", true},
    {"1.2.840.10008.1.2.4.91", TransferSyntax::Compressed, "JPEG 2000 Image Compression", true},
    {"1.2.840.10008.1.2.4.100", TransferSyntax::Compressed, "MPEG2 Main Profile @ Main Level", true},
    {"1.2.840.10008.1.2.5", TransferSyntax::Compressed, "RLE Lossless", true},
};

constexpr const char* kNoPreambleText = "0008暗黙的VRリトルエンディアン";
constexpr const char* kExplicitLittleText = "明示的VRリトルエンディアン";

std::string beforeBackslash(const std::string& v) {
    const auto p = v.find('\\');
    return p == std::string::npos ? v : v.substr(0, p);
}

// Window Center / Width into their box: the value, cut before a backslash,
// then before a decimal point (both positions taken in the value), then the
// box's text cut at the value's first space.
std::string windowBoxText(const std::string& v) {
    std::string box = v;
    if (const auto p = v.find('\\'); p != std::string::npos) box = v.substr(0, p);
    if (const auto p = v.find('.'); p != std::string::npos) box = v.substr(0, p);
    if (const auto p = v.find(' '); p != std::string::npos) box = box.substr(0, std::min(p, box.size()));
    return box;
}

std::string roundedText(const std::string& v) { return std::to_string(roundHalfEven(parseFloat(v))); }

struct Tag {
    std::uint16_t group;
    std::uint16_t element;
    bool is(std::uint16_t g, std::uint16_t e) const { return group == g && element == e; }
};

// The bytes and a cursor. Every read is checked against the end first.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> data) : data_(data) {}

    std::size_t pos = 0;

    std::size_t left() const { return data_.size() - pos; }
    bool has(std::uint64_t n) const { return n <= left(); }
    std::size_t size() const { return data_.size(); }
    std::uint8_t at(std::size_t i) const { return data_[i]; }

    // A field of n bytes at `offset` from the cursor, first byte lowest
    // unless `swap`.
    std::uint32_t peekNumber(std::size_t offset, std::size_t n, bool swap) const {
        std::uint32_t v = 0;
        for (std::size_t j = 0; j < n; ++j) {
            const std::uint32_t b = data_[pos + offset + j];
            v |= b << (8 * (swap ? n - 1 - j : j));
        }
        return v;
    }
    std::uint32_t readNumber(std::size_t n, bool swap) {
        const auto v = peekNumber(0, n, swap);
        pos += n;
        return v;
    }
    std::string readBytes(std::size_t n) {
        std::string s(reinterpret_cast<const char*>(data_.data() + pos), n);
        pos += n;
        return s;
    }
    bool matchesAt(std::size_t p, const std::uint8_t* bytes, std::size_t n) const {
        return p <= data_.size() && n <= data_.size() - p && std::memcmp(data_.data() + p, bytes, n) == 0;
    }

private:
    std::span<const std::uint8_t> data_;
};

enum class SkipResult { Done, OutOfData, Malformed };

// Skips the value of an undefined-length element as a whole: items of
// defined or undefined length, the elements inside them, nested sequences
// and encapsulated fragments. Iterative, so nesting depth cannot exhaust the
// stack. An undefined-length UN holds implicit VR little endian data.
SkipResult skipUndefinedValue(Cursor& c, bool implicit, bool swap) {
    struct Frame {
        bool inItem;
        bool implicit;
        bool swap;
    };
    std::vector<Frame> stack{{false, implicit, swap}};
    while (!stack.empty()) {
        const Frame f = stack.back();
        if (!c.has(8)) return SkipResult::OutOfData;
        const std::uint16_t group = static_cast<std::uint16_t>(c.peekNumber(0, 2, f.swap));
        const std::uint16_t element = static_cast<std::uint16_t>(c.peekNumber(2, 2, f.swap));
        if (!f.inItem) {
            if (group != 0xFFFE) return SkipResult::Malformed;
            const std::uint32_t length = c.peekNumber(4, 4, f.swap);
            if (element == 0xE0DD) {
                c.pos += 8;
                stack.pop_back();
            } else if (element == 0xE000) {
                c.pos += 8;
                if (length == kUndefinedLength) {
                    stack.push_back({true, f.implicit, f.swap});
                } else {
                    if (!c.has(length)) return SkipResult::OutOfData;
                    c.pos += length;
                }
            } else {
                return SkipResult::Malformed;
            }
            continue;
        }
        if (group == 0xFFFE) {
            if (element != 0xE00D) return SkipResult::Malformed;
            c.pos += 8;
            stack.pop_back();
            continue;
        }
        std::uint32_t length;
        bool un = false;
        if (f.implicit) {
            length = c.peekNumber(4, 4, f.swap);
            c.pos += 8;
        } else {
            const char vrText[2] = {static_cast<char>(c.at(c.pos + 4)), static_cast<char>(c.at(c.pos + 5))};
            const std::string_view vr(vrText, 2);
            un = vr == "UN";
            if (isLongFormVr(vr)) {
                if (!c.has(12)) return SkipResult::OutOfData;
                length = c.peekNumber(8, 4, f.swap);
                c.pos += 12;
            } else {
                length = c.peekNumber(6, 2, f.swap);
                c.pos += 8;
            }
        }
        if (length == kUndefinedLength) {
            stack.push_back({false, f.implicit || un, un ? false : f.swap});
        } else {
            if (!c.has(length)) return SkipResult::OutOfData;
            c.pos += length;
        }
    }
    return SkipResult::Done;
}

// The plain scan for the sequence delimitation item (FFFE,E0DD) with a zero
// length, byte by byte; a delimiter tag not followed by four zero bytes is
// passed over. Used only where the value's structure does not parse.
bool scanToSequenceDelimiter(Cursor& c, bool swap) {
    const std::uint8_t little[8] = {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0};
    const std::uint8_t big[8] = {0xFF, 0xFE, 0xE0, 0xDD, 0, 0, 0, 0};
    const std::uint8_t* pattern = swap ? big : little;
    for (std::size_t p = c.pos; p + 8 <= c.size(); ++p) {
        if (c.matchesAt(p, pattern, 8)) {
            c.pos = p + 8;
            return true;
        }
    }
    return false;
}

class Walker {
public:
    Walker(std::span<const std::uint8_t> data, const Dictionary& dictionary, const ParseContext& context)
        : c_(data), dictionary_(dictionary), context_(context) {}

    ParseResult run() {
        if (!findStart()) {
            r_.outcome = ParseOutcome::NotDicom;
            finish();
            return r_;
        }
        try {
            walk();
        } catch (const UserError& e) {
            // A picked-up number that does not convert aborts the whole
            // parse: what was set stays, the finishing steps do not run.
            r_.outcome = ParseOutcome::ConversionError;
            r_.error = e.what();
            return r_;
        }
        finish();
        return r_;
    }

private:
    bool findStart() {
        if (!c_.has(2)) return false;
        const auto g = c_.peekNumber(0, 2, false);
        if (g == 0x0008 || g == 0x0002 || g == 0x0010) {
            c_.pos = 0;
            r_.transferSyntax = TransferSyntax::ImplicitLittle;
            displayText_ = kNoPreambleText;
            noPreamble_ = g == 0x0002;
            return true;
        }
        static constexpr std::uint8_t kMagic[4] = {'D', 'I', 'C', 'M'};
        for (std::size_t p = 2; p <= 257; ++p) {
            if (c_.matchesAt(p, kMagic, 4)) {
                c_.pos = p + 4;
                return true;
            }
        }
        return false;
    }

    void walk() {
        bool swap = false;
        r_.swapChecked = false;
        for (std::size_t number = 1;; ++number) {
            if (!c_.has(4)) {
                r_.outcome = c_.left() == 0 ? ParseOutcome::NoPixelData : ParseOutcome::TruncatedTag;
                return;
            }
            const auto firstGroup = c_.peekNumber(0, 2, false);
            if (firstGroup > 2) {
                if (r_.transferSyntax == TransferSyntax::ExplicitBig) swap = true;
                if (r_.transferSyntax == TransferSyntax::Deflated) swap = false;
            }
            r_.bigEndianFlag = swap ? 1 : 0;
            const Tag tag{static_cast<std::uint16_t>(c_.readNumber(2, swap)),
                          static_cast<std::uint16_t>(c_.readNumber(2, swap))};
            r_.rows.push_back(preparedRow(number));
            GridRow& row = r_.rows.back();
            row[1] = hex4(tag.group);
            row[2] = hex4(tag.element);
            const std::string name = dictionary_.nameText(tag.group, tag.element);

            if (!c_.has(2)) {
                r_.outcome = ParseOutcome::TruncatedVr;
                return;
            }
            std::string vr = latin1ToUtf8(c_.readBytes(2));
            if (noPreamble_ && vr == "OB") {
                r_.transferSyntax = TransferSyntax::ExplicitLittle;
                displayText_ = kExplicitLittleText;
            }
            std::size_t lengthWidth = 2;
            const bool implicit = r_.transferSyntax == TransferSyntax::ImplicitLittle;
            if (implicit) {
                // The two bytes are normally the low half of a 4-byte length;
                // only these VRs mark an explicitly encoded meta element.
                if (!isMetaVr(vr)) {
                    c_.pos -= 2;
                    lengthWidth = 4;
                    vr.clear();
                }
                if (c_.has(4) && c_.peekNumber(0, 4, false) == kUndefinedLength) vr = "SQ";
                if (vr.empty() && !name.empty()) {
                    vr = vrFromName(name);
                    if (vr == "SQ") vr = "SQ2";
                }
            }
            row[3] = vr;
            const bool pixelData = tag.is(0x7FE0, 0x0010);

            if (isLongFormVr(vr)) {
                // The reserved field; implicit elements have none.
                if (!implicit) {
                    if (!c_.has(2)) {
                        r_.outcome = ParseOutcome::TruncatedLength;
                        return;
                    }
                    c_.pos += 2;
                }
                if (!c_.has(4)) {
                    r_.outcome = ParseOutcome::TruncatedLength;
                    return;
                }
                const std::uint32_t length = c_.readNumber(4, swap);
                row[4] = hex4(length);
                if (!pixelData) {
                    if (length == kUndefinedLength) {
                        const bool un = vr == "UN";
                        const std::size_t start = c_.pos;
                        const SkipResult skip = skipUndefinedValue(c_, implicit || un, un ? false : swap);
                        bool skipped = skip == SkipResult::Done;
                        if (skip == SkipResult::Malformed) {
                            c_.pos = start;
                            skipped = scanToSequenceDelimiter(c_, un ? false : swap);
                        }
                        if (!skipped) {
                            r_.outcome = ParseOutcome::TruncatedSequence;
                            return;
                        }
                        row[5] = kUndefinedLengthText;
                    } else {
                        if (!c_.has(length)) {
                            r_.outcome = ParseOutcome::TruncatedValue;
                            return;
                        }
                        row[5] = latin1ToUtf8(c_.readBytes(length));
                    }
                    row[6] = name;
                }
            } else {
                if (!c_.has(lengthWidth)) {
                    r_.outcome = ParseOutcome::TruncatedLength;
                    return;
                }
                const std::uint32_t rawLength = c_.readNumber(lengthWidth, swap);
                row[4] = hex4(rawLength);
                // A 4-byte length is signed here: one with the top bit set
                // counts as "0 or less" and the value is not read.
                const std::int64_t length = lengthWidth == 4
                                                ? static_cast<std::int64_t>(static_cast<std::int32_t>(rawLength))
                                                : static_cast<std::int64_t>(rawLength);
                if (!pixelData && length > 0) {
                    if (!c_.has(static_cast<std::uint64_t>(length))) {
                        r_.outcome = ParseOutcome::TruncatedValue;
                        return;
                    }
                    std::string bytes = c_.readBytes(static_cast<std::size_t>(length));
                    if (tag.is(0x0002, 0x0010)) {
                        if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
                        recogniseSyntax(bytes);
                    }
                    r_.transferSyntaxText = displayText_;
                    const std::string value = formatValue(bytes, vr, swap);
                    row[5] = value;
                    row[6] = name;
                    if ((tag.group & 1) != 0 && name.empty()) row[6] = "Private Tag";
                    pickUp(tag, value);
                    addSummaryLine(tag, value);
                    r_.memoText = summary_;
                }
            }

            if (pixelData) {
                r_.pixelOffset = static_cast<std::int64_t>(c_.pos);
                row[6] = "Pixel Data";
                r_.outcome = ParseOutcome::PixelData;
                return;
            }
        }
    }

    void recogniseSyntax(const std::string& uid) {
        for (const auto& s : kSyntaxes) {
            if (uid == s.uid) {
                r_.transferSyntax = s.syntax;
                displayText_ = s.text;
                if (s.compressed) r_.compressed = true;
                return;
            }
        }
    }

    static std::string formatValue(const std::string& bytes, const std::string& vr, bool swap) {
        const auto number = [&](std::size_t offset, std::size_t n) {
            std::uint32_t v = 0;
            for (std::size_t j = 0; j < n; ++j) {
                const std::uint32_t b = static_cast<unsigned char>(bytes[offset + j]);
                v |= b << (8 * (swap ? n - 1 - j : j));
            }
            return v;
        };
        if (vr == "US" && bytes.size() == 2) return std::to_string(number(0, 2));
        if (vr == "US" && bytes.size() == 8) {
            std::string out;
            for (std::size_t i = 0; i < 4; ++i)
                out += "  " + std::to_string(static_cast<std::int16_t>(number(2 * i, 2)));
            return out;
        }
        if (vr == "UL" && bytes.size() == 4) return std::to_string(number(0, 4));
        return latin1ToUtf8(bytes);
    }

    // Boxes are written before the number conversion that may fail, so a
    // failed conversion leaves them holding the text, as the toolkit would.
    void pickUp(const Tag& tag, const std::string& value) {
        if (tag.is(0x0028, 0x0010)) {
            r_.heightText = value;
        } else if (tag.is(0x0028, 0x0011)) {
            r_.widthText = value;
        } else if (tag.is(0x0028, 0x0004)) {
            r_.photometric = value;
        } else if (tag.is(0x0018, 0x1164) || tag.is(0x0028, 0x0030)) {
            r_.pixelSpacingText = beforeBackslash(value);
            r_.pixelPitch = parseFloat(*r_.pixelSpacingText);
        } else if (tag.is(0x0018, 0x7022)) {
            r_.pixelSpacingText = beforeBackslash(value);
        } else if (tag.is(0x0018, 0x1100)) {
            r_.fovText = value;
        } else if (tag.is(0x0028, 0x1050)) {
            r_.windowLevelText = windowBoxText(value);
        } else if (tag.is(0x0028, 0x1051)) {
            r_.windowWidthText = windowBoxText(value);
        } else if (tag.is(0x0028, 0x0100)) {
            r_.bitsAllocatedText = roundedText(value);
        } else if (tag.is(0x0028, 0x0101)) {
            r_.bitsStoredText = roundedText(value);
        } else if (tag.is(0x0028, 0x0102)) {
            r_.highBitText = roundedText(value);
        } else if (tag.is(0x0028, 0x1052)) {
            r_.rescaleInterceptText = roundedText(value);
        } else if (tag.is(0x0028, 0x1053)) {
            r_.rescaleSlopeText = formatFloat(parseFloat(value));
        } else if (tag.is(0x0028, 0x1054)) {
            r_.rescaleTypeText = value;
        } else if (tag.is(0x0018, 0x1210)) {
            r_.convolutionKernel = value;
        }
    }

    void addSummaryLine(const Tag& tag, const std::string& value) {
        const auto append = [&](const char* label) { summary_ += label + value + "\r\n"; };
        const std::uint16_t e = tag.element;
        if (tag.is(0x0028, 0x0010)) append("MX : ");
        else if (tag.is(0x0028, 0x0011)) append("MY : ");
        else if (tag.is(0x0028, 0x0030)) append("mmPSize : ");
        else if (tag.is(0x0018, 0x1164)) append("mmPSize : ");
        else if (tag.is(0x0018, 0x0050)) append("mmST : ");
        else if (tag.is(0x0008, 0x0060)) append("");
        else if (e == 0x0060) append("kV : ");
        else if (tag.is(0x0018, 0x0080)) append("msTR : ");
        else if (tag.is(0x0018, 0x0081)) append("msTE : ");
        else if (tag.is(0x0018, 0x0083)) append("Ac : ");
        else if (tag.is(0x0018, 0x0089)) append("PE# : ");
        else if (tag.is(0x0018, 0x0091)) append("ETL : ");
        else if (tag.is(0x0018, 0x0095)) append("Hz/pxl : ");
        else if (tag.is(0x0028, 0x0101)) append("bit : ");
        else if (e == 0x103E) append("Se : ");
        else if (tag.is(0x0018, 0x1100)) append("mmFOV : ");
        else if (e == 0x1152) append("mAs : ");
        else if (tag.is(0x0018, 0x1210)) append("RF : ");
        else if (tag.is(0x0018, 0x1250)) append("Coil : ");
        else if (tag.is(0x0018, 0x1310)) append("AcMtrx : ");
        else if (tag.is(0x0018, 0x1312)) append("PE : ");
        else if (tag.is(0x0008, 0x1090) || tag.is(0x2005, 0x1011)) summary_ = value + "\r\n" + summary_;
    }

    void finish() {
        if (r_.outcome != ParseOutcome::NotDicom)
            r_.swapChecked = r_.transferSyntax == TransferSyntax::ExplicitBig;
        const std::string& spacing = r_.pixelSpacingText ? *r_.pixelSpacingText : context_.pixelSpacingText;
        r_.askPixelSize = spacing.empty();
        r_.showCompressedMessage = r_.compressed;
    }

    Cursor c_;
    const Dictionary& dictionary_;
    const ParseContext& context_;
    ParseResult r_;
    std::string displayText_;
    std::string summary_;
    bool noPreamble_ = false;
};

}  // namespace

const char* outcomeName(ParseOutcome outcome) {
    switch (outcome) {
        case ParseOutcome::PixelData: return "PixelData";
        case ParseOutcome::NotDicom: return "NotDicom";
        case ParseOutcome::NoPixelData: return "NoPixelData";
        case ParseOutcome::TruncatedTag: return "TruncatedTag";
        case ParseOutcome::TruncatedVr: return "TruncatedVr";
        case ParseOutcome::TruncatedLength: return "TruncatedLength";
        case ParseOutcome::TruncatedValue: return "TruncatedValue";
        case ParseOutcome::TruncatedSequence: return "TruncatedSequence";
        case ParseOutcome::ConversionError: return "ConversionError";
    }
    return "?";
}

ParseResult parseDicom(std::span<const std::uint8_t> data, const Dictionary& dictionary,
                       const ParseContext& context) {
    return Walker(data, dictionary, context).run();
}

PixelSizeAnswer answerPixelSize(std::string_view answer, std::string_view widthText,
                                std::string_view heightText, std::string_view fovText) {
    PixelSizeAnswer a;
    if (answer.empty()) return a;
    try {
        a.pitch = parseFloat(answer);
        a.baseWidth = parseInt(widthText);
        a.baseHeight = parseInt(heightText);
        if (fovText.empty()) a.fovText = formatFloat(static_cast<long double>(*a.baseWidth) * *a.pitch);
    } catch (const UserError& e) {
        a.error = e.what();
    }
    return a;
}

std::string formatGridRows(const std::vector<GridRow>& rows) {
    std::string out;
    for (const auto& row : rows) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c) out += '\t';
            const std::string& cell = row[c];
            for (std::size_t i = 0; i < cell.size(); ++i) {
                const auto b = static_cast<unsigned char>(cell[i]);
                if (b < 0x20 || b == 0x7F) {
                    out += ' ';
                } else if (b == 0xC2 && i + 1 < cell.size() && static_cast<unsigned char>(cell[i + 1]) >= 0x80 &&
                           static_cast<unsigned char>(cell[i + 1]) <= 0x9F) {
                    out += ' ';  // U+0080..U+009F
                    ++i;
                } else {
                    out += cell[i];
                }
            }
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace kelo::dicom
