/*
 * Produces an anonymized copy of a DICOM file's bytes by walking its elements with ElementReader
 * and overwriting the values of patient group 0x0010 with the fill byte, never changing a length,
 * so every offset stays valid. run copies the whole file, then walk reads top-level elements and
 * hands sequence and undefined-length values to walkValue, which remembers the depth where patient
 * data began. The walk stops at pixel data (7FE0,0010) and copies the rest unchanged. A read error
 * or a deflated syntax ends the walk; saveAnonymous turns that into a UserError before asking for
 * a path.
 */
#include "viewer/dicom/anonymize.h"

#include "util/error.h"
#include "util/file_io.h"
#include "viewer/export.h"

#include <cstdio>
#include <cstring>

namespace kelo::dicom {

namespace {

constexpr std::uint8_t kFill = 0x31;  // the character "1"
// Value of patientDepth while no patient data is open; the largest size_t, so no real depth equals
// it.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

bool isPatientGroup(std::uint16_t group) { return group == 0x0010; }

// Group lengths are counts of bytes that stay valid because no length
// changes; they are kept even inside patient data.
bool isGroupLength(std::uint16_t element) { return element == 0x0000; }

// Upper-case hex in parentheses, e.g. group 0x10, element 0x20 gives "(0010,0020)"; its 11
// characters and the terminator fit in 16 bytes.
std::string tagText(std::uint16_t group, std::uint16_t element) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "(%04X,%04X)", group, element);
    return buf;
}

class Anonymizer {
public:
    Anonymizer(std::span<const std::uint8_t> file, const Dictionary& dictionary)
        : reader_(file, dictionary), file_(file) {}

    AnonymizeResult run(LoadMode mode) {
        // The copy is taken before the start is checked, so a NotDicom result still carries the
        // unchanged bytes.
        const auto start = mode == LoadMode::Dicom ? reader_.findStart() : reader_.findMagic();
        r_.bytes.assign(file_.begin(), file_.end());
        if (start == ElementReader::Start::None) {
            r_.outcome = AnonymizeOutcome::NotDicom;
            return std::move(r_);
        }
        // walk returns false both from refuse and on a deflated syntax; in either case it has
        // already set the outcome, which is kept here.
        r_.outcome = walk() ? AnonymizeOutcome::Anonymized : r_.outcome;
        // A refused result keeps no partly overwritten bytes and no count, so a caller has nothing
        // to write.
        if (r_.refused()) {
            r_.bytes.clear();
            r_.bytes.shrink_to_fit();
            r_.overwrittenBytes = 0;
        }
        return std::move(r_);
    }

private:
    // Records where and why the walk stopped; returning false lets callers write return
    // refuse(...).
    bool refuse(ReadStatus status, std::size_t offset, const ElementHeader& h) {
        r_.outcome = AnonymizeOutcome::Refused;
        r_.status = status;
        r_.errorOffset = offset;
        r_.group = h.group;
        r_.element = h.element;
        return false;
    }

    void overwrite(std::size_t offset, std::size_t n) {
        std::memset(r_.bytes.data() + offset, kFill, n);
        r_.overwrittenBytes += n;
    }

    // Whether the value of `h` holds data sets in items (a sequence), rather
    // than bytes or fragments. Implicit elements have no VR of their own:
    // the dictionary decides, and an undefined length means a sequence
    // unless the dictionary names the encapsulated pixel data's VRs.
    bool holdsDataSets(const ElementHeader& h) const {
        // An implicit element that already carries some other VR falls through to the explicit
        // checks below.
        if (h.implicit && (h.vr.empty() || h.vr == "SQ" || h.vr == "SQ2")) {
            const std::string vr = reader_.dictionaryVr(h.group, h.element);
            if (vr == "SQ") return true;
            // Example: an implicit element of undefined length whose dictionary VR is OB holds
            // fragments, not items.
            return h.undefinedLength() && vr != "OB" && vr != "OW";
        }
        if (h.vr == "SQ") return true;
        // An "UN" value of undefined length is an implicit VR sequence; one of
        // defined length is a sequence when the dictionary says so.
        if (h.vr == "UN") return h.undefinedLength() || reader_.dictionaryVr(h.group, h.element) == "SQ";
        return false;
    }

    bool walk() {
        ElementHeader h;
        for (;;) {
            const ReadStatus status = reader_.readElement(h);
            if (status == ReadStatus::EndOfData) return true;
            if (status != ReadStatus::Ok) return refuse(status, h.offset, h);
            // The pixel data and whatever follows it are copied as they are.
            if (h.is(0x7FE0, 0x0010)) return true;

            // No value length leaves the value's extent to walkValue's item walk.
            const auto length = h.valueLength();
            const bool patient = isPatientGroup(h.group) && !isGroupLength(h.element);
            if (!length) {
                if (!walkValue(h, patient)) return false;
                continue;
            }
            // Checked before any slice or overwrite, so neither reaches past the data.
            if (!reader_.hasValue(*length)) return refuse(ReadStatus::TruncatedValue, h.offset, h);
            // Only a short-form (0002,0010) with a non-empty value is read, which uid.back()
            // needs; a trailing NUL pad is dropped, so a 20-byte value ending in NUL compares as
            // 19 characters.
            if (!h.longForm && *length > 0 && h.is(0x0002, 0x0010)) {
                // The transfer syntax, recognised as the parser does.
                const auto value = reader_.data().subspan(h.valueOffset, *length);
                std::string_view uid(reinterpret_cast<const char*>(value.data()), value.size());
                if (uid.back() == '\0') uid.remove_suffix(1);
                // An unknown UID leaves the reader's syntax as it was; a deflated one stops the
                // walk.
                if (const KnownSyntax* s = findTransferSyntax(uid)) {
                    if (s->syntax == TransferSyntax::Deflated) {
                        r_.outcome = AnonymizeOutcome::Deflated;
                        return false;
                    }
                    reader_.setSyntax(s->syntax);
                }
            }
            // A sequence of length 0 holds no items and is passed over like any value.
            if (*length > 0 && holdsDataSets(h)) {
                if (!walkValue(h, patient)) return false;
                continue;
            }
            if (patient) overwrite(h.valueOffset, *length);
            reader_.takeValue(*length);
        }
    }

    // The items of `top`'s value, at every depth. Inside a patient value
    // (from `patientDepth` down) every value is overwritten.
    bool walkValue(const ElementHeader& top, bool patient) {
        if (const ReadStatus s = reader_.beginValue(top); s != ReadStatus::Ok) return refuse(s, top.offset, top);
        // 0 when the top element is itself patient data, so every node under it is overwritten.
        std::size_t patientDepth = patient ? 0 : kNone;
        Node node;
        for (;;) {
            const ReadStatus status = reader_.nextNode(node);
            if (status != ReadStatus::Ok) return refuse(status, reader_.errorOffset(), top);
            if (node.kind == NodeKind::End) return true;
            // A node at or above the depth where patient data began lies outside it, which closes
            // the patient region.
            if (patientDepth != kNone && node.depth <= patientDepth) patientDepth = kNone;
            const bool inPatient = patientDepth != kNone;
            const ElementHeader& h = node.header;
            const bool undefined = h.length == kUndefinedLength;

            if (node.kind == NodeKind::Item) {
                if (undefined) continue;  // entered by the reader
                // A defined-length item of a sequence is entered so its elements come as nodes; in
                // any other container the item is a fragment, overwritten as raw bytes inside
                // patient data.
                if (holdsDataSets(node.container)) reader_.enter();
                else if (inPatient) overwrite(h.valueOffset, h.length);  // a fragment
            } else if (node.kind == NodeKind::Element) {
                // A patient group element opens patient data at any depth, even under a
                // non-patient parent.
                const bool patientElement = inPatient || isPatientGroup(h.group);
                if (undefined || holdsDataSets(h)) {
                    // Set only on entry, so a nested patient sequence keeps the outer depth.
                    if (patientElement && !inPatient) patientDepth = node.depth;
                    if (!undefined) reader_.enter();
                } else if (patientElement && !isGroupLength(h.element)) {
                    overwrite(h.valueOffset, h.length);
                }
            }
        }
    }

    ElementReader reader_;
    std::span<const std::uint8_t> file_;
    AnonymizeResult r_;
};

}  // namespace

const char* anonymizeOutcomeName(AnonymizeOutcome outcome) {
    switch (outcome) {
        case AnonymizeOutcome::Anonymized: return "Anonymized";
        case AnonymizeOutcome::NotDicom: return "NotDicom";
        case AnonymizeOutcome::Deflated: return "Deflated";
        case AnonymizeOutcome::Refused: return "Refused";
    }
    return "?";
}

AnonymizeResult anonymizeDicom(std::span<const std::uint8_t> file, const Dictionary& dictionary, LoadMode mode) {
    return Anonymizer(file, dictionary).run(mode);
}

// A deflated outcome has its own text; any other is phrased from status, tag and offset, e.g.
// TruncatedValue for (0010,0010) at 132 reads "...the value of (0010,0010) at byte 132 runs past
// the end of the data. Nothing was written."
std::string refusalMessage(const AnonymizeResult& r) {
    const std::string head = "The file cannot be anonymized: ";
    const std::string tail = ". Nothing was written.";
    if (r.outcome == AnonymizeOutcome::Deflated)
        return head + "its data set is deflated (compressed), so its values cannot be reached" + tail;
    const std::string tag = tagText(r.group, r.element);
    const std::string at = " at byte " + std::to_string(r.errorOffset);
    std::string what;
    switch (r.status) {
        case ReadStatus::TruncatedTag: what = "the data ends inside a tag" + at; break;
        case ReadStatus::TruncatedVr: what = "the data ends inside the VR of " + tag + at; break;
        case ReadStatus::TruncatedLength: what = "the data ends inside the length of " + tag + at; break;
        case ReadStatus::TruncatedValue: what = "the value of " + tag + at + " runs past the end of the data"; break;
        case ReadStatus::TruncatedSequence: what = "the data ends inside the value of " + tag + at; break;
        case ReadStatus::MalformedSequence:
            what = "the value of " + tag + " holds something other than items" + at;
            break;
        case ReadStatus::ContainerOverrun:
            what = "a length inside the value of " + tag + " runs past the end of its item or sequence" + at;
            break;
        case ReadStatus::Ok:
        case ReadStatus::EndOfData: what = "the walk stopped" + at; break;
    }
    return head + what + tail;
}

std::string anonymousDefaultName(std::string_view filePath, LoadMode mode) {
    // Raw mode gets "_anonymous.raw", every other mode "_anonymous.dcm".
    return exportFileStem(filePath) + (mode == LoadMode::Raw ? "_anonymous.raw" : "_anonymous.dcm");
}

std::optional<std::string> saveAnonymous(std::span<const std::uint8_t> fileStream, std::string_view filePath,
                                         LoadMode mode, const Dictionary& dictionary, const AskSavePath& askSavePath) {
    // Anonymizing runs before the dialog, so a refused file throws without asking; a cancelled
    // dialog returns nullopt and writes nothing.
    const AnonymizeResult r = anonymizeDicom(fileStream, dictionary, mode);
    if (r.refused()) throw UserError(refusalMessage(r));
    auto path = askSavePath(anonymousDefaultName(filePath, mode));
    if (!path) return std::nullopt;
    writeFileAtomically(*path, r.bytes);
    return path;
}

}  // namespace kelo::dicom
