/*
 * Reads DICOM data element headers from a byte span in two ways: readElement steps through the top
 * level one header at a time, settling transfer syntax, byte order and, for implicit VR, the VR
 * from the dictionary text, while beginValue and nextNode walk the items and nested elements
 * inside one value. findStart runs first and places the cursor at offset zero or just after the
 * magic. The nested walk keeps a stack of frames, one per open value or item, each holding the
 * byte where it ends and the limit nothing inside may pass. The node returned last stays pending
 * until the next call skips it or, after enter, descends into it. A structural error clears the
 * stack and ends the walk.
 */
#include "viewer/dicom/element_reader.h"

#include <algorithm>
#include <cstring>

namespace kelo::dicom {

namespace {

// Frame end for a value or item of undefined length: no cursor position equals it, so the pop loop
// in nextNode leaves such frames to their delimiters.
constexpr std::size_t kNoEnd = static_cast<std::size_t>(-1);

// Looked up by exact UID string in findTransferSyntax; the first matching row wins.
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

// The dictionary text is UTF-8; the VR heuristic counts characters, not
// bytes. A stray byte that is not UTF-8 counts as one character of its own.
std::u32string decodeUtf8(std::string_view s) {
    std::u32string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the count of continuation bytes: 0xE7 (first byte of 縦)
        // gives 2, while ASCII and stray 0x80..0xBF bytes give 0.
        const std::size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        // Strips the length marker; 0x7F >> extra keeps one zero bit of the marker, so 0xC3 & 0x3F
        // still yields 0x03.
        char32_t cp = b & (0x7F >> extra);
        // All continuation bytes must lie inside s; a lead byte too near the end falls back to
        // being a character of its own.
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
            // An invalid or cut sequence keeps the lead byte's value, and decoding resumes at the
            // very next byte.
            out += static_cast<char32_t>(b);
            ++i;
        }
    }
    return out;
}

// Encodes one code point as UTF-8; used to rebuild the two VR characters that vrFromName picks
// out.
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

// Only these VRs mark an explicitly encoded meta element inside implicit data.
bool isMetaVr(std::string_view vr) { return vr == "UI" || vr == "SH" || vr == "AE" || vr == "OB"; }

}  // namespace

// Exact comparison: a UID carrying a trailing pad byte matches no row and gives null.
const KnownSyntax* findTransferSyntax(std::string_view uid) {
    for (const auto& s : kSyntaxes)
        if (uid == s.uid) return &s;
    return nullptr;
}

const char* readStatusName(ReadStatus status) {
    switch (status) {
        case ReadStatus::Ok: return "Ok";
        case ReadStatus::EndOfData: return "EndOfData";
        case ReadStatus::TruncatedTag: return "TruncatedTag";
        case ReadStatus::TruncatedVr: return "TruncatedVr";
        case ReadStatus::TruncatedLength: return "TruncatedLength";
        case ReadStatus::TruncatedValue: return "TruncatedValue";
        case ReadStatus::TruncatedSequence: return "TruncatedSequence";
        case ReadStatus::MalformedSequence: return "MalformedSequence";
        case ReadStatus::ContainerOverrun: return "ContainerOverrun";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// Undefined length (long form only) gives no value; a 4-byte short-form length with the top bit
// set, as implicit elements are read, counts as empty, so 0x80000010 yields 0.
std::optional<std::uint32_t> ElementHeader::valueLength() const {
    if (longForm) {
        if (length == kUndefinedLength) return std::nullopt;
        return length;
    }
    if (lengthWidth == 4 && (length & 0x80000000u) != 0) return 0;
    return length;
}

// Widens each byte to the code point of the same value: 0xE9 becomes C3 A9 and ASCII stays one
// byte, so the result can be up to twice as long.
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

// VRs whose explicit encoding has two reserved bytes and a 4-byte length; readElement and nextNode
// read 12-byte headers for them.
bool isLongFormVr(std::string_view vr) {
    static constexpr std::string_view kLong[] = {"OB", "OD", "OF", "OL", "OV", "OW", "SQ",
                                                 "SV", "UC", "UN", "UR", "UT", "UV", "OR"};
    return std::find(std::begin(kLong), std::end(kLong), vr) != std::end(kLong);
}

// For most records the last two-character token is the VR field; for a few
// it is a word of the name, which is accepted.
std::string vrFromName(std::string_view name) {
    // Works on characters, so a multibyte name character counts once: in "縦列 Rows US " the last
    // space-bounded pair is U,S, giving "US". The trailing space is required, and a name with no
    // such pair gives an empty VR.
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

// With names set, readElement stores each header's dictionary fields in h.name; otherwise the text
// is looked up only when an implicit VR needs it.
ElementReader::ElementReader(std::span<const std::uint8_t> data, const Dictionary& dictionary, bool names)
    : data_(data), dictionary_(dictionary), names_(names) {}

std::string ElementReader::dictionaryVr(std::uint16_t group, std::uint16_t element) const {
    return vrFromName(dictionary_.nameText(group, element));
}

// Assembles n bytes from pos_ + offset, little-endian, or big-endian when swap is set: bytes 08 00
// give 0x0008, or 0x0800 swapped. Each call site checks the remaining bytes before calling.
std::uint32_t ElementReader::peek(std::size_t offset, std::size_t n, bool swap) const {
    std::uint32_t v = 0;
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint32_t b = data_[pos_ + offset + j];
        v |= b << (8 * (swap ? n - 1 - j : j));
    }
    return v;
}

std::uint32_t ElementReader::read(std::size_t n, bool swap) {
    const auto v = peek(0, n, swap);
    pos_ += n;
    return v;
}

// Returns a view of the next n bytes inside data_, not a copy, and moves the cursor past them.
std::span<const std::uint8_t> ElementReader::takeValue(std::size_t n) {
    const auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
}

// Clamps to the data's end and abandons any nested walk, so nextNode returns End until beginValue
// starts another.
void ElementReader::seek(std::size_t pos) {
    pos_ = std::min(pos, data_.size());
    frames_.clear();
    pending_ = Pending::None;
}

// A file whose first little-endian group is 0008, 0002 or 0010 has no preamble and is read as
// implicit little endian from byte 0; only a leading 0002 group sets noPreamble_, which lets
// readElement switch to explicit on seeing OB.
ElementReader::Start ElementReader::findStart() {
    if (data_.size() >= 2) {
        pos_ = 0;
        const auto g = peek(0, 2, false);
        if (g == 0x0008 || g == 0x0002 || g == 0x0010) {
            syntax_ = TransferSyntax::ImplicitLittle;
            noPreamble_ = g == 0x0002;
            return Start::GroupAtZero;
        }
    }
    return findMagic();
}

// Looks for "DICM" at every offset from 2 to 257, not only after a 128-byte preamble, and leaves
// the cursor just past it; None when it is absent or the data is too short.
ElementReader::Start ElementReader::findMagic() {
    static constexpr std::uint8_t kMagic[4] = {'D', 'I', 'C', 'M'};
    for (std::size_t p = 2; p <= 257 && p + 4 <= data_.size(); ++p) {
        if (std::memcmp(data_.data() + p, kMagic, 4) == 0) {
            pos_ = p + 4;
            return Start::AfterMagic;
        }
    }
    return Start::None;
}

// Reads one top-level header and leaves the cursor at its value, for the caller to skip or walk
// with beginValue. Example in explicit little endian: 10 00 10 00 'P' 'N' 08 00 gives (0010,0010)
// PN, length 8, value at offset + 8.
ReadStatus ElementReader::readElement(ElementHeader& h) {
    h = ElementHeader{};
    h.offset = pos_;
    switchedToExplicit_ = false;
    const std::size_t left = data_.size() - pos_;
    // Exactly zero bytes left is a clean end; one to three is a cut tag.
    if (left < 4) return left == 0 ? ReadStatus::EndOfData : ReadStatus::TruncatedTag;
    // Group 0002 is read little-endian; the first higher group, e.g. 0008 stored big-endian as 00
    // 08 and peeked as 0x0800, turns swapping on for a big-endian syntax, and it stays on for
    // later calls.
    if (peek(0, 2, false) > 2) {
        if (syntax_ == TransferSyntax::ExplicitBig) swap_ = true;
        if (syntax_ == TransferSyntax::Deflated) swap_ = false;
    }
    h.swap = swap_;
    h.group = static_cast<std::uint16_t>(read(2, swap_));
    h.element = static_cast<std::uint16_t>(read(2, swap_));
    if (names_) h.name = dictionary_.nameText(h.group, h.element);

    if (data_.size() - pos_ < 2) return ReadStatus::TruncatedVr;
    // Bytes above 0x7F become two-byte UTF-8, so they never equal a VR name.
    std::string vr = latin1ToUtf8(std::string_view(reinterpret_cast<const char*>(data_.data() + pos_), 2));
    pos_ += 2;
    // An OB VR in a file without preamble switches reading to explicit little endian;
    // switchedToExplicit_ reports it for this element only, since every call resets it.
    if (noPreamble_ && vr == "OB") {
        syntax_ = TransferSyntax::ExplicitLittle;
        switchedToExplicit_ = true;
    }
    std::size_t lengthWidth = 2;
    h.implicit = syntax_ == TransferSyntax::ImplicitLittle;
    if (h.implicit) {
        // The two bytes are normally the low half of a 4-byte length.
        if (!isMetaVr(vr)) {
            // Rewinds over the two bytes so they are read back as part of the 4-byte length.
            pos_ -= 2;
            lengthWidth = 4;
            vr.clear();
        }
        // An undefined length (FFFFFFFF) marks the value as SQ, ahead of any dictionary VR.
        if (data_.size() - pos_ >= 4 && peek(0, 4, false) == kUndefinedLength) vr = "SQ";
        if (vr.empty()) {
            // Without names, the dictionary is consulted only here.
            const std::string name = names_ ? h.name : dictionary_.nameText(h.group, h.element);
            if (!name.empty()) {
                vr = vrFromName(name);
                // A dictionary SQ with a defined length becomes SQ2, which isLongFormVr does not
                // list, so it keeps short-form handling and valueLength applies its top-bit rule
                // to it.
                if (vr == "SQ") vr = "SQ2";
            }
        }
    }
    h.vr = std::move(vr);

    if (isLongFormVr(h.vr)) {
        h.longForm = true;
        // The reserved field; implicit elements have none.
        if (!h.implicit) {
            if (data_.size() - pos_ < 2) return ReadStatus::TruncatedLength;
            pos_ += 2;
        }
        lengthWidth = 4;
    }
    if (data_.size() - pos_ < lengthWidth) return ReadStatus::TruncatedLength;
    h.length = read(lengthWidth, swap_);
    h.lengthWidth = lengthWidth;
    h.valueOffset = pos_;
    return ReadStatus::Ok;
}

// Packs the fields a frame needs to report its enclosing element; at most c.vr.size() VR
// characters are kept, and offsets and name are left out.
ElementReader::Container ElementReader::containerOf(const ElementHeader& h) {
    Container c;
    c.length = h.length;
    c.group = h.group;
    c.element = h.element;
    c.vrSize = static_cast<std::uint8_t>(std::min(h.vr.size(), c.vr.size()));
    std::copy_n(h.vr.begin(), c.vrSize, c.vr.begin());
    c.lengthWidth = static_cast<std::uint8_t>(h.lengthWidth);
    c.implicit = h.implicit;
    c.swap = h.swap;
    c.longForm = h.longForm;
    return c;
}

// The reverse of containerOf; offset, valueOffset and name come back at their defaults.
ElementHeader ElementReader::headerOf(const Container& c) {
    ElementHeader h;
    h.length = c.length;
    h.group = c.group;
    h.element = c.element;
    h.vr.assign(c.vr.data(), c.vrSize);
    h.lengthWidth = c.lengthWidth;
    h.implicit = c.implicit;
    h.swap = c.swap;
    h.longForm = c.longForm;
    return h;
}

// The frame ends at pos_ + length when the length is defined; otherwise at its delimiter, bounded
// by the enclosing frame's limit or the data's end. Example: an undefined-length item inside a
// 100-byte value starting at byte 40 may not read past byte 140.
void ElementReader::push(bool item, const Container& container, bool implicit, bool swap,
                         std::optional<std::size_t> length) {
    const std::size_t outer = frames_.empty() ? data_.size() : frames_.back().limit;
    const std::size_t end = length ? pos_ + *length : kNoEnd;
    frames_.push_back(Frame{end, length ? end : outer, container, item, implicit, swap});
}

// The frame is measured from the cursor, so the cursor must stand at h's value, as readElement
// leaves it. The outer frame is a value frame, so its content must be items or a sequence
// delimiter.
ReadStatus ElementReader::beginValue(const ElementHeader& h) {
    frames_.clear();
    pending_ = Pending::None;
    const auto length = h.valueLength();
    if (length && !hasValue(*length)) return ReadStatus::TruncatedValue;
    // A UN value is walked as implicit little endian, whatever the file's syntax.
    const bool un = h.vr == "UN";
    push(false, containerOf(h), h.implicit || un, un ? false : h.swap,
         length ? std::optional<std::size_t>(*length) : std::nullopt);
    return ReadStatus::Ok;
}

// Only a node awaiting its skip (an item or element) can be entered; the next nextNode then pushes
// a frame for it instead of jumping past it.
void ElementReader::enter() {
    if (pending_ == Pending::Skip) pending_ = Pending::Enter;
}

// Records where reading stopped and drops the walk, so the next nextNode reports End.
ReadStatus ElementReader::fail(ReadStatus status) {
    errorOffset_ = pos_;
    frames_.clear();
    pending_ = Pending::None;
    return status;
}

// Too few bytes before `limit`: the data ended, or a defined length around
// the cursor did.
ReadStatus ElementReader::shortOf(std::size_t limit) {
    return fail(limit == data_.size() ? ReadStatus::TruncatedSequence : ReadStatus::ContainerOverrun);
}

ReadStatus ElementReader::nextNode(Node& node) {
    // Settle the node returned last. Its defined length was checked when it
    // was read, so skipping it stays inside the frame around it.
    if (pending_ != Pending::None) {
        const ElementHeader& h = last_.header;
        const bool undefined = h.length == kUndefinedLength;
        // An undefined length has no known end, so its content is always walked, entered or not.
        if (undefined || pending_ == Pending::Enter) {
            const std::optional<std::size_t> length =
                undefined ? std::nullopt : std::optional<std::size_t>(h.length);
            if (last_.kind == NodeKind::Item) {
                const Frame& f = frames_.back();
                // An item inherits its sequence's container, encoding and byte order.
                push(true, f.container, f.implicit, f.swap, length);
            } else {
                const Frame& f = frames_.back();
                const bool un = h.vr == "UN";
                // An entered element becomes a value frame whose content is read as items, with UN
                // switching to implicit little endian.
                push(false, containerOf(h), f.implicit || un, un ? false : f.swap, length);
            }
        } else {
            pos_ += h.length;
        }
        pending_ = Pending::None;
    }

    // Values of defined length end where their length says.
    while (!frames_.empty() && frames_.back().end == pos_) frames_.pop_back();
    // No frame left: the value is fully read, or the walk was abandoned.
    if (frames_.empty()) {
        node = Node{};
        node.kind = NodeKind::End;
        return ReadStatus::Ok;
    }

    const Frame& f = frames_.back();
    // Every node header takes at least 8 bytes: tag and 4-byte length, or tag, VR and 2-byte
    // length.
    if (f.limit - pos_ < 8) return shortOf(f.limit);
    node = Node{};
    // Depth counts open frames, so a node directly inside the value has depth 1.
    node.depth = frames_.size();
    node.container = headerOf(f.container);
    ElementHeader& h = node.header;
    h.offset = pos_;
    h.implicit = f.implicit;
    h.swap = f.swap;
    h.group = static_cast<std::uint16_t>(peek(0, 2, f.swap));
    h.element = static_cast<std::uint16_t>(peek(2, 2, f.swap));

    if (!f.item) {
        // Inside a value: items and its closing delimiter only.
        if (h.group != 0xFFFE) return fail(ReadStatus::MalformedSequence);
        h.length = peek(4, 4, f.swap);
        h.lengthWidth = 4;
        h.longForm = true;
        // A sequence delimiter is accepted only in an undefined-length value; in a defined one it
        // falls through to the item check and is malformed.
        if (h.element == 0xE0DD && f.end == kNoEnd) {
            pos_ += 8;
            h.valueOffset = pos_;
            // Delimiters leave nothing pending: the cursor is already past them.
            frames_.pop_back();
            node.kind = NodeKind::SequenceEnd;
            return ReadStatus::Ok;
        }
        if (h.element != 0xE000) return fail(ReadStatus::MalformedSequence);
        pos_ += 8;
        h.valueOffset = pos_;
        node.kind = NodeKind::Item;
    } else {
        if (h.group == 0xFFFE) {
            // An item delimiter is valid only in an undefined-length item; any other FFFE tag
            // inside an item is malformed.
            if (h.element != 0xE00D || f.end != kNoEnd) return fail(ReadStatus::MalformedSequence);
            pos_ += 8;
            h.valueOffset = pos_;
            frames_.pop_back();
            node.kind = NodeKind::ItemEnd;
            return ReadStatus::Ok;
        }
        // Implicit headers hold only tag and 4-byte length, and no VR is recorded for these nested
        // elements.
        if (f.implicit) {
            h.length = peek(4, 4, f.swap);
            pos_ += 8;
        } else {
            h.vr = latin1ToUtf8(std::string_view(reinterpret_cast<const char*>(data_.data() + pos_ + 4), 2));
            if (isLongFormVr(h.vr)) {
                // Long-form explicit headers are 12 bytes: tag, VR, two reserved bytes and a
                // 4-byte length.
                if (f.limit - pos_ < 12) return shortOf(f.limit);
                h.longForm = true;
                h.length = peek(8, 4, f.swap);
                pos_ += 12;
            } else {
                h.length = peek(6, 2, f.swap);
                pos_ += 8;
            }
        }
        h.lengthWidth = f.implicit || h.longForm ? 4 : 2;
        h.valueOffset = pos_;
        node.kind = NodeKind::Element;
    }
    // A defined length must fit before the limit, which keeps the later pos_ += length inside the
    // frame; undefined lengths are left to their delimiters.
    if (h.length != kUndefinedLength && h.length > f.limit - pos_) return shortOf(f.limit);
    last_ = node;
    // The next call skips this node unless enter() is called first.
    pending_ = Pending::Skip;
    return ReadStatus::Ok;
}

}  // namespace kelo::dicom
