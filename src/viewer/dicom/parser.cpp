/*
 * Turns a DICOM file's bytes into the rows of a tag grid and the fields of a ParseResult. A Walker
 * drives an ElementReader over the top-level elements one by one, adding a numbered row per tag.
 * It stops at pixel data, at the end of the data or at the first failure. Along the way it picks
 * image fields out of short-form values, grows a summary memo, and settles derived flags in
 * finish(). parseDicom walks once and, for a deflated syntax, walks again over the meta bytes
 * joined to the inflated data set.
 */
#include "viewer/dicom/parser.h"

#include "viewer/dicom/pixel_data.h"

#include "util/error.h"
#include "util/numbers.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace kelo::dicom {

namespace {

// Rows 1..256 are prepared before the walk; rows past them get the same
// number and blanks, so the grid never shows a row without its number.
GridRow preparedRow(std::size_t number) {
    // Each cell after the number holds one space, so a row that stops early (a truncated VR or
    // length) still shows filled cells beside the tag written so far.
    const std::string blank(1, ' ');
    return GridRow{std::to_string(number), blank, blank, blank, blank, blank, blank};
}

// "%4X": upper-case hexadecimal, right-aligned in at least four characters.
std::string hex4(std::uint32_t v) {
    char buf[16];
    // The buffer holds up to eight hex digits and the NUL, so a length of 0xFFFFFFFF prints as
    // "FFFFFFFF", while group 8 prints as "   8".
    std::snprintf(buf, sizeof buf, "%4X", static_cast<unsigned>(v));
    return buf;
}

// Syntax text for a file whose group starts at byte 0 with no preamble, which findStart() treats
// as implicit VR little endian.
constexpr const char* kNoPreambleText = "0008暗黙的VRリトルエンディアン";
constexpr const char* kExplicitLittleText = "明示的VRリトルエンディアン";

// Keeps only the first of several values: "0.15\0.15" gives "0.15".
std::string beforeBackslash(const std::string& v) {
    const auto p = v.find('\\');
    return p == std::string::npos ? v : v.substr(0, p);
}

// Window Center / Width into their box: the value, cut before a backslash,
// then before a decimal point (both positions taken in the value), then the
// box's text cut at the value's first space.
std::string windowBoxText(const std::string& v) {
    // Example: "40.5\80" is cut at the backslash to "40.5", then at the point (position 2) to
    // "40".
    std::string box = v;
    if (const auto p = v.find('\\'); p != std::string::npos) box = v.substr(0, p);
    if (const auto p = v.find('.'); p != std::string::npos) box = v.substr(0, p);
    if (const auto p = v.find(' '); p != std::string::npos) box = box.substr(0, std::min(p, box.size()));
    return box;
}

// A value that does not convert throws out of the walk, and run() reports ConversionError.
std::string roundedText(const std::string& v) { return std::to_string(roundHalfEven(parseFloat(v))); }

std::string bytesText(std::span<const std::uint8_t> bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Skips the value of an undefined-length element as a whole: items of
// defined or undefined length, the elements inside them, nested sequences
// and encapsulated fragments. The reader walks it without recursion, so
// nesting depth cannot exhaust the stack.
ReadStatus skipUndefinedValue(ElementReader& reader, const ElementHeader& h) {
    // A defined length past the data fails here with TruncatedValue, and the loop below never
    // runs.
    ReadStatus status = reader.beginValue(h);
    Node node;
    while (status == ReadStatus::Ok) {
        status = reader.nextNode(node);
        // End comes with Ok and leaves the cursor right after the value, so the next readElement
        // starts on the following element.
        if (node.kind == NodeKind::End) break;
    }
    return status;
}

// The plain scan for the sequence delimitation item (FFFE,E0DD) with a zero
// length, byte by byte; a delimiter tag not followed by four zero bytes is
// passed over. Used only where the value's structure does not parse.
bool scanToSequenceDelimiter(ElementReader& reader, std::size_t from, bool swap) {
    // The delimiter tag followed by a zero 4-byte length, in little-endian and big-endian byte
    // order.
    const std::uint8_t little[8] = {0xFE, 0xFF, 0xDD, 0xE0, 0, 0, 0, 0};
    const std::uint8_t big[8] = {0xFF, 0xFE, 0xE0, 0xDD, 0, 0, 0, 0};
    const std::uint8_t* pattern = swap ? big : little;
    const auto data = reader.data();
    // p + 8 <= size keeps memcmp inside the data. On a match the cursor lands after the length
    // field. With no match the cursor is left where it was.
    for (std::size_t p = from; p + 8 <= data.size(); ++p) {
        if (std::memcmp(data.data() + p, pattern, 8) == 0) {
            reader.seek(p + 8);
            return true;
        }
    }
    return false;
}

// One Walker per walk: run() fills r_ as it goes and never resets it.
class Walker {
public:
    // Names are on, so each top-level header brings its dictionary name for the last column.
    Walker(std::span<const std::uint8_t> data, const Dictionary& dictionary, const ParseContext& context)
        : reader_(data, dictionary, true), context_(context) {}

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

    // Where the first element after the meta group begins (the deflate
    // stream of a deflated file), once the walk got there.
    std::optional<std::size_t> dataSetStart() const { return dataSetStart_; }

private:
    bool findStart() {
        const auto start = reader_.findStart();
        // Only the group-at-zero start fixes the syntax now. After "DICM" it stays None until
        // (0002,0010) is read.
        if (start == ElementReader::Start::GroupAtZero) {
            r_.transferSyntax = reader_.syntax();
            displayText_ = kNoPreambleText;
        }
        return start != ElementReader::Start::None;
    }

    void walk() {
        // Cleared for the walk; finish() sets it from the final syntax.
        r_.swapChecked = false;
        ElementHeader h;
        for (std::size_t number = 1;; ++number) {
            const std::size_t before = reader_.position();
            const ReadStatus status = reader_.readElement(h);
            // The offset before the first header outside group 0002 (or before a clean or
            // truncated end) marks where the data set begins. Example: meta group ends at byte 300
            // → dataSetStart_ = 300. For a group-at-zero file this is 0.
            if (!dataSetStart_ && (status == ReadStatus::EndOfData || status == ReadStatus::TruncatedTag ||
                                   h.group != 0x0002))
                dataSetStart_ = before;
            // Updated after every read, so the flag ends as the byte order of the last tag read.
            r_.bigEndianFlag = reader_.swapped() ? 1 : 0;
            if (status == ReadStatus::EndOfData) {
                r_.outcome = ParseOutcome::NoPixelData;
                return;
            }
            if (status == ReadStatus::TruncatedTag) {
                r_.outcome = ParseOutcome::TruncatedTag;
                return;
            }
            // A row is added as soon as the tag is read, even when its VR or length then fails.
            r_.rows.push_back(preparedRow(number));
            GridRow& row = r_.rows.back();
            row[1] = hex4(h.group);
            row[2] = hex4(h.element);
            if (status == ReadStatus::TruncatedVr) {
                r_.outcome = ParseOutcome::TruncatedVr;
                return;
            }
            // The reader resets this flag on its next header, so it is checked right after each
            // read.
            if (reader_.switchedToExplicit()) {
                r_.transferSyntax = TransferSyntax::ExplicitLittle;
                displayText_ = kExplicitLittleText;
            }
            row[3] = h.vr;
            if (status == ReadStatus::TruncatedLength) {
                r_.outcome = ParseOutcome::TruncatedLength;
                return;
            }
            row[4] = hex4(h.length);
            const bool pixelData = h.is(0x7FE0, 0x0010);

            // Long-form values are listed as raw text only. They are never picked up or added to
            // the summary, and undefined lengths are skipped whole.
            if (h.longForm) {
                if (!pixelData) {
                    if (h.undefinedLength()) {
                        const bool un = h.vr == "UN";
                        const ReadStatus skip = skipUndefinedValue(reader_, h);
                        bool skipped = skip == ReadStatus::Ok;
                        // Only a malformed structure falls back to the byte scan from the value's
                        // start. An UN value is scanned little endian whatever the file's order.
                        // Truncations end the walk as they are.
                        if (skip == ReadStatus::MalformedSequence)
                            skipped = scanToSequenceDelimiter(reader_, h.valueOffset, un ? false : h.swap);
                        if (!skipped) {
                            r_.outcome = ParseOutcome::TruncatedSequence;
                            return;
                        }
                        row[5] = kUndefinedLengthText;
                    } else {
                        // takeValue needs this check first; the length is compared against the
                        // bytes left after the cursor.
                        if (!reader_.hasValue(h.length)) {
                            r_.outcome = ParseOutcome::TruncatedValue;
                            return;
                        }
                        row[5] = latin1ToUtf8(bytesText(reader_.takeValue(h.length)));
                    }
                    row[6] = h.name;
                }
            } else {
                // A 4-byte length is signed here: one with the top bit set
                // counts as "0 or less" and the value is not read.
                const std::uint32_t length = *h.valueLength();
                // Zero-length values leave the value and name cells blank and pick up nothing.
                // Pixel data is never taken, so the cursor stays on its first value byte.
                if (!pixelData && length > 0) {
                    if (!reader_.hasValue(length)) {
                        r_.outcome = ParseOutcome::TruncatedValue;
                        return;
                    }
                    std::string bytes = bytesText(reader_.takeValue(length));
                    // The UID's trailing NUL pad is dropped before the lookup. An unknown UID is
                    // still recorded but keeps the syntax as it was.
                    if (h.is(0x0002, 0x0010)) {
                        if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
                        recogniseSyntax(bytes);
                    }
                    // Refreshed only on non-empty short-form values, so it follows displayText_ as
                    // the syntax is recognised.
                    r_.transferSyntaxText = displayText_;
                    const std::string value = formatValue(bytes, h.vr, h.swap);
                    row[5] = value;
                    row[6] = h.name;
                    // Odd groups are private; such rows without a dictionary name get this label.
                    if ((h.group & 1) != 0 && h.name.empty()) row[6] = "Private Tag";
                    pickUp(h, value);
                    addSummaryLine(h, value);
                    // Copied after every line, so a walk that stops early still carries the
                    // summary built so far.
                    r_.memoText = summary_;
                }
            }

            if (pixelData) {
                // The cursor has not moved past the pixel value, so this is its first byte. No
                // element after pixel data is listed.
                r_.pixelOffset = static_cast<std::int64_t>(reader_.position());
                row[6] = "Pixel Data";
                r_.outcome = ParseOutcome::PixelData;
                return;
            }
        }
    }

    // The reader gets the new syntax too, so the following headers are read in that encoding.
    // compressed is only ever set, never cleared.
    void recogniseSyntax(const std::string& uid) {
        r_.transferSyntaxUid = uid;
        if (const KnownSyntax* s = findTransferSyntax(uid)) {
            r_.transferSyntax = s->syntax;
            reader_.setSyntax(s->syntax);
            displayText_ = s->text;
            if (s->compressed) r_.compressed = true;
        }
    }

    static std::string formatValue(const std::string& bytes, const std::string& vr, bool swap) {
        // Byte j is shifted by 8·j, or from the top when swapped. Bytes 01 02 read as 513 little
        // endian and 258 big endian.
        const auto number = [&](std::size_t offset, std::size_t n) {
            std::uint32_t v = 0;
            for (std::size_t j = 0; j < n; ++j) {
                const std::uint32_t b = static_cast<unsigned char>(bytes[offset + j]);
                v |= b << (8 * (swap ? n - 1 - j : j));
            }
            return v;
        };
        if (vr == "US" && bytes.size() == 2) return std::to_string(number(0, 2));
        // An 8-byte US value prints as four signed 16-bit numbers, each preceded by two spaces: FF
        // FF gives "  -1". Any other VR or size falls through to text.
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
    void pickUp(const ElementHeader& tag, const std::string& value) {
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
        } else if (tag.is(0x0028, 0x0002)) {
            r_.samplesPerPixelText = value;
        } else if (tag.is(0x0028, 0x0103)) {
            r_.pixelRepresentationText = value;
        } else if (tag.is(0x0028, 0x0006)) {
            r_.planarConfigurationText = value;
        } else if (tag.is(0x0028, 0x0008)) {
            r_.numberOfFramesText = value;
        }
    }

    void addSummaryLine(const ElementHeader& tag, const std::string& value) {
        const auto append = [&](const char* label) { summary_ += label + value + "\r\n"; };
        const std::uint16_t e = tag.element;
        // Exact tags are tested first. The element-only tests (0060, 103E, 1152) then match that
        // element in any group, and (0008,0060) never reaches the 0060 test.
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
        // Only an explicit big endian result sets swapChecked. The ConversionError path of run()
        // never reaches this.
        if (r_.outcome != ParseOutcome::NotDicom)
            r_.swapChecked = r_.transferSyntax == TransferSyntax::ExplicitBig;
        // A pixel spacing from the file wins over the context's. The size is asked for only when
        // the one used is empty.
        const std::string& spacing = r_.pixelSpacingText ? *r_.pixelSpacingText : context_.pixelSpacingText;
        r_.askPixelSize = spacing.empty();
        r_.showCompressedMessage = r_.compressed;
    }

    ElementReader reader_;
    const ParseContext& context_;
    ParseResult r_;
    std::string displayText_;
    std::string summary_;
    std::optional<std::size_t> dataSetStart_;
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

// The first walk runs on the bytes as given. For a deflated syntax, the bytes before the data set
// (preamble and meta group) are joined to the inflated stream and walked again. The second result
// is returned with that rebuilt file and any inflate error.
ParseResult parseDicom(std::span<const std::uint8_t> data, const Dictionary& dictionary,
                       const ParseContext& context) {
    Walker walker(data, dictionary, context);
    ParseResult first = walker.run();
    const auto start = walker.dataSetStart();
    if (first.transferSyntax != TransferSyntax::Deflated || !start) return first;

    Inflated inflated = inflateDataSet(data.subspan(*start));
    std::vector<std::uint8_t> file(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(*start));
    file.insert(file.end(), inflated.bytes.begin(), inflated.bytes.end());
    // Drops the inflated copy now that it sits in file, so it is not held twice.
    inflated.bytes = {};
    ParseResult r = Walker(file, dictionary, context).run();
    r.inflated = std::move(file);
    r.inflateError = std::move(inflated.error);
    return r;
}

// An empty answer leaves every field unset. Conversions run in order; on the first failure the
// fields set before it stay, and error holds the message.
PixelSizeAnswer answerPixelSize(std::string_view answer, std::string_view widthText,
                                std::string_view heightText, std::string_view fovText) {
    PixelSizeAnswer a;
    if (answer.empty()) return a;
    try {
        a.pitch = parseFloat(answer);
        a.baseWidth = parseInt(widthText);
        a.baseHeight = parseInt(heightText);
        // Derived only when no field-of-view text exists: width 2048 with pitch 0.15 gives 307.2.
        if (fovText.empty()) a.fovText = formatFloat(static_cast<long double>(*a.baseWidth) * *a.pitch);
    } catch (const UserError& e) {
        a.error = e.what();
    }
    return a;
}

// Cells are joined by tabs and rows end in CRLF. Control bytes and 0x7F become spaces, so a value
// holding a tab or line break cannot shift the columns.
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
