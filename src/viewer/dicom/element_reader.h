#pragma once

// The one reader of DICOM data elements. Every walk over a file's bytes (the
// tag-grid parse, the anonymized copy) reads its elements here, so that all
// of them see the same elements at the same offsets; what an element means
// (a row to list, a value to overwrite) is the walk's own business.
//
// The reader knows the encoding: tags, VRs as read or inferred, lengths with
// the reserved field of the long forms, byte order, and the nesting of
// sequences, items and delimiters, defined or undefined in length. It never
// reads past the data, nor past the end of an item or sequence of defined
// length once it is inside one; every way of failing has its own status.

#include "viewer/dicom/dictionary.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::dicom {

enum class TransferSyntax {
    None,  // nothing recognised yet; walked like explicit VR little endian
    ImplicitLittle,
    ExplicitLittle,
    ExplicitBig,
    Deflated,    // recognised, never inflated
    Compressed,  // an encapsulated syntax; elements are walked, pixels are not decoded
};

// A transfer syntax UID (0002,0010) the walks recognise, with the text the
// main window shows for it.
struct KnownSyntax {
    std::string_view uid;
    TransferSyntax syntax;
    const char* text;
    bool compressed;
};

// The entry for `uid` (trailing NUL already removed), or null: any other UID
// leaves the transfer syntax as it was.
const KnownSyntax* findTransferSyntax(std::string_view uid);

inline constexpr std::uint32_t kUndefinedLength = 0xFFFFFFFFu;

enum class ReadStatus {
    Ok,
    EndOfData,          // the data ended cleanly where the next tag would start
    TruncatedTag,       // the data ended inside a group or element number
    TruncatedVr,        // ... inside the two VR characters
    TruncatedLength,    // ... inside a length field (or the reserved field before it)
    TruncatedValue,     // a defined length runs past the end of the data
    TruncatedSequence,  // the data ended inside a nested value (an item, a delimiter, an element in an item)
    MalformedSequence,  // a nested value holds something other than the items and delimiters it must
    ContainerOverrun,   // a header or length inside an item or sequence of defined length runs past its end
};

const char* readStatusName(ReadStatus status);

// One element (or item) header as read.
struct ElementHeader {
    std::uint16_t group = 0;
    std::uint16_t element = 0;
    // As read (one character per byte), inferred from the dictionary for an
    // implicit element at the top level ("SQ2" for a dictionary "SQ"), "SQ"
    // for an implicit undefined length at the top level, or empty.
    std::string vr;
    std::string name;           // dictionary name text; top level with names on only
    bool implicit = false;      // read under implicit VR little endian
    bool swap = false;          // numbers read big-endian
    bool longForm = false;      // reserved field (explicit only) and 4-byte length
    std::size_t lengthWidth = 0;  // 2 or 4; 0 when the length was not reached
    std::uint32_t length = 0;     // the length field as read
    std::size_t offset = 0;       // first byte of the tag
    std::size_t valueOffset = 0;  // first byte after the length field

    bool is(std::uint16_t g, std::uint16_t e) const { return group == g && element == e; }
    bool undefinedLength() const { return lengthWidth == 4 && length == kUndefinedLength; }

    // The bytes of value that follow: the defined length; 0 for a short-form
    // 4-byte length with its top bit set (read as signed: "0 or less");
    // nullopt for an undefined length.
    std::optional<std::uint32_t> valueLength() const;
};

// What a step of a nested walk met.
enum class NodeKind {
    Element,      // a data element inside an item (or inside an undefined-length UN)
    Item,         // (FFFE,E000): an item of a sequence, or a fragment of encapsulated data
    ItemEnd,      // (FFFE,E00D) closing an undefined-length item
    SequenceEnd,  // (FFFE,E0DD) closing an undefined-length value
    End,          // the value the nested walk began with is over
};

struct Node {
    NodeKind kind = NodeKind::End;
    ElementHeader header;     // the element, or the item tag and length (ItemEnd/SequenceEnd: their tag)
    ElementHeader container;  // the element whose value holds this node
    std::size_t depth = 0;    // values open around the node: 1 = directly in the value the walk began with
};

class ElementReader {
public:
    // With `names`, each top-level header carries its dictionary name text.
    ElementReader(std::span<const std::uint8_t> data, const Dictionary& dictionary, bool names = false);

    // --- Where the elements start

    enum class Start {
        None,          // not DICOM by either test
        GroupAtZero,   // group 0008, 0002 or 0010 at byte 0: no preamble, implicit VR little endian
        AfterMagic,    // right after "DICM" at bytes 2..257
    };

    // The start as the viewer finds it: a group at byte 0 first, then "DICM".
    Start findStart();
    // Only the "DICM" test (bytes 2..257).
    Start findMagic();

    // --- Transfer syntax state of the top level

    TransferSyntax syntax() const { return syntax_; }
    void setSyntax(TransferSyntax s) { syntax_ = s; }
    // The byte order the last top-level tag was read in (BigEndianFlag).
    bool swapped() const { return swap_; }
    // True after a top-level header whose VR "OB" switched a file without
    // preamble to explicit VR little endian (reset by the next header).
    bool switchedToExplicit() const { return switchedToExplicit_; }

    // --- The top level

    // Reads the next top-level header: tag (big-endian from the first group
    // above 2 of an explicit big endian file on), VR (implicit: from the
    // dictionary, "SQ" for an undefined length, or an explicit meta element's
    // own), reserved field and length. The cursor stays on the value. On a
    // failure `h` keeps what was read before it (tag, then VR).
    ReadStatus readElement(ElementHeader& h);

    // Whether `n` bytes of value follow the cursor within the data.
    bool hasValue(std::uint64_t n) const { return n <= data_.size() - pos_; }
    // The next `n` bytes (check hasValue first); the cursor moves past them.
    std::span<const std::uint8_t> takeValue(std::size_t n);

    std::size_t position() const { return pos_; }
    // Moves the cursor and abandons any nested walk.
    void seek(std::size_t pos);
    std::span<const std::uint8_t> data() const { return data_; }

    // --- Nested values

    // Begins a nested walk over the value of `h`, which the cursor stands on.
    // The value holds items (a sequence, or fragments of encapsulated data)
    // and ends at its delimiter or after its defined length. An "UN" value
    // holds implicit VR little endian data, whatever the file's syntax.
    // TruncatedValue (nothing begun) when a defined length runs past the data.
    ReadStatus beginValue(const ElementHeader& h);

    // The next node of the nested walk. First settles the node returned
    // before: an undefined-length item or element value is entered (its
    // content follows as nodes), a defined-length one is skipped unless
    // enter() was called. Returns End once the value begun with is over; the
    // cursor then stands right after it. Any other status than Ok ends the
    // walk; errorOffset() tells where.
    ReadStatus nextNode(Node& node);

    // Descends into the defined-length value of the Item or Element just
    // returned: a sequence's items, or an item's elements.
    void enter();

    std::size_t depth() const { return frames_.size(); }
    // Where the failure of the last nested step was found.
    std::size_t errorOffset() const { return errorOffset_; }

    // --- The dictionary

    // The VR the dictionary gives a tag (the last two-character token of its
    // name text), or empty.
    std::string dictionaryVr(std::uint16_t group, std::uint16_t element) const;
    const Dictionary& dictionary() const { return dictionary_; }

private:
    // The element whose value a frame lies in, kept small: a file of deep
    // nesting opens two frames per level.
    struct Container {
        std::uint32_t length = 0;
        std::uint16_t group = 0;
        std::uint16_t element = 0;
        std::array<char, 8> vr{};  // UTF-8, at most two characters of four bytes
        std::uint8_t vrSize = 0;
        std::uint8_t lengthWidth = 0;
        bool implicit = false;
        bool swap = false;
        bool longForm = false;
    };
    struct Frame {
        std::size_t end;    // past the last byte when defined, else npos
        std::size_t limit;  // nothing inside may reach past this
        Container container;
        bool item;  // elements inside (an item) or items inside (a value)
        bool implicit;
        bool swap;
    };

    static Container containerOf(const ElementHeader& h);
    static ElementHeader headerOf(const Container& c);

    std::uint32_t peek(std::size_t offset, std::size_t n, bool swap) const;
    std::uint32_t read(std::size_t n, bool swap);
    void push(bool item, const Container& container, bool implicit, bool swap, std::optional<std::size_t> length);
    ReadStatus fail(ReadStatus status);
    ReadStatus shortOf(std::size_t limit);

    std::span<const std::uint8_t> data_;
    const Dictionary& dictionary_;
    bool names_;
    std::size_t pos_ = 0;
    TransferSyntax syntax_ = TransferSyntax::None;
    bool noPreamble_ = false;
    bool swap_ = false;
    bool switchedToExplicit_ = false;

    std::vector<Frame> frames_;
    // The node returned last, still to be entered or skipped.
    enum class Pending { None, Skip, Enter } pending_ = Pending::None;
    Node last_;
    std::size_t errorOffset_ = 0;
};

// --- Helpers the walks share

// One character per byte, code 0..255, as UTF-8.
std::string latin1ToUtf8(std::string_view bytes);

// VRs whose explicit encoding has a reserved field and a 4-byte length: all
// of the current standard, plus "OR" which older files were read with.
bool isLongFormVr(std::string_view vr);

// The VR an implicit element takes from its dictionary name text: the last
// two-character token standing between two spaces.
std::string vrFromName(std::string_view name);

}  // namespace kelo::dicom
