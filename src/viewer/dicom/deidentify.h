#pragma once

// De-identification by the Basic Application Level Confidentiality Profile
// of DICOM (PS3.15 Annex E), next to "Save_Anonymous" and independent of it.
//
// The file is rewritten, not patched: every element at every nesting depth
// gets the profile's action (removed, emptied, given a dummy value, its UIDs
// replaced, its dates shifted, or kept), so lengths change. The output keeps
// the input's transfer syntax and byte order; sequences and items are
// written with undefined length and their delimiters, whatever they had;
// group lengths are dropped except the file meta group's, which is
// recomputed. The pixel data and the elements the profile keeps are copied
// byte for byte. A file the walk cannot read to its end is refused
// (UserError) and nothing is produced.
//
// How the compound actions of the table resolve, what "clean" means and the
// dummy values are documented in tools/deidentify/README.md.

#include "viewer/dicom/dictionary.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::dicom {

// --- The profile's table (generated from tools/deidentify/profile.tsv)

// The option columns of the table, in its order.
enum class ProfileOption {
    SafePrivate,
    Uids,
    Device,
    Institution,
    Patient,
    FullDates,
    ModifiedDates,
    Descriptors,
    Structured,
    Graphics,
};
inline constexpr std::size_t kProfileOptionCount = 10;

struct ProfileRow {
    std::uint32_t tag;   // group << 16 | element; repeating digits 0
    std::uint32_t mask;  // 0 over repeating digits ("50xx,xxxx")
    const char* vr;      // "LO", "OB/OW": used where an implicit file does not say
    const char* basic;   // "X", "Z", "X/Z/D", "X/Z/U*" ...
    const char* options[kProfileOptionCount];  // "" where the column is empty
    const char* name;
};

std::span<const ProfileRow> profileTable();

// The row for a tag, or null (the attribute is not in the table).
const ProfileRow* findProfileRow(std::uint16_t group, std::uint16_t element);

// Every tag PS3.6 gives the VR SQ, ascending (tools/deidentify/sequences.tsv):
// an implicit VR file does not say which values hold items.
std::span<const std::uint32_t> standardSequenceTags();
bool isStandardSequence(std::uint16_t group, std::uint16_t element);

// --- Options

struct DeidentifyOptions {
    // Retain Longitudinal Temporal Information with Modified Dates: dates
    // move by this many days instead of being removed (times are kept).
    bool shiftDates = false;
    int dateShiftDays = 0;
    bool keepDevice = false;   // Retain Device Identity (station name, serial numbers ...)
    bool keepUids = false;     // Retain UIDs
    bool cleanDescriptors = false;  // Clean Descriptors: keep free text that names nobody
    bool keepPrivate = false;  // keep every private element (not only "safe" ones)
};

// What the de-identifier did with one element.
enum class DeidAction {
    Removed,   // X
    Emptied,   // Z (a sequence: no items left)
    Dummy,     // D
    UidReplaced,  // U
    DateShifted,  // C by the modified-dates option
    Cleaned,      // C by clean descriptors: kept, nothing identifying found
    CleanedEmptied,  // C by clean descriptors: emptied, it held an identifying value
    Kept,         // K by an option, or a listed sequence whose items were de-identified
    Added,        // written by the de-identifier (0012,0062..0064), (0028,0303)
};

const char* deidActionName(DeidAction action);

struct DeidSummaryLine {
    std::uint32_t tag = 0;
    std::size_t depth = 0;  // 0 = top level
    DeidAction action = DeidAction::Kept;
    std::string name;       // the table's name, "Private element" or the added element's
};

struct DeidentifyResult {
    std::vector<std::uint8_t> bytes;
    std::vector<DeidSummaryLine> lines;  // every element the profile acted on, in file order
    std::size_t keptElements = 0;        // elements the profile does not list, copied unchanged
    std::vector<std::string> warnings;   // e.g. burned-in annotation
};

inline constexpr const char* kBurnedInWarning =
    "Burned In Annotation (0028,0301) is not \"NO\": text burned into the pixels is not removed.";

// The summary as text lines (CR LF): one line per acted-on element
// ("(0010,0010)\tPatient's Name\tEmptied", nested ones indented by "> "),
// the count of unlisted elements kept, then the warnings.
std::string formatDeidSummary(const DeidentifyResult& result);

// De-identifies one file held in memory. `secret` keys the UID mapping.
// Throws UserError for a file that is not DICOM, deflated, or cannot be
// walked completely; never reads outside `file`.
DeidentifyResult deidentifyDicom(std::span<const std::uint8_t> file, const Dictionary& dictionary,
                                 const DeidentifyOptions& options, std::span<const std::uint8_t> secret);

// --- UIDs

// The replacement for `uid` (trailing NUL and spaces ignored): "2.25." and
// the decimal value of a version-8 UUID made of HMAC-SHA-256(secret, uid).
// The same UID and secret always give the same result; without the secret
// it cannot be traced back.
std::string replacementUid(std::string_view uid, std::span<const std::uint8_t> secret);

// HMAC-SHA-256 (RFC 2104) of `message` under `key`.
std::array<std::uint8_t, 32> hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

// --- The per-installation secret

inline constexpr std::size_t kSecretSize = 32;

// The secret stored at `path`; when there is no file there, a new random
// secret is created there first, readable by the owner only (0600), and
// never replaced afterwards. The caller chooses the path (beside the user's
// settings). The secret is never logged; messages name the path only.
// Throws UserError when the file cannot be read or made, or is shorter than
// kSecretSize.
std::vector<std::uint8_t> loadOrCreateSecret(const std::filesystem::path& path);

// --- Many files

struct DeidFileOutcome {
    std::string input;
    std::string output;     // the file written; empty when nothing was written
    bool ok = false;
    std::string message;    // the UserError text when not ok
    DeidentifyResult result;  // bytes released once written; lines and warnings stay
};

// De-identifies each input into `outDir` under its own file name (a second
// input of the same name gets "_2", "_3" ... before its extension), with
// the same secret, so one UID maps to one new UID across the whole batch.
// Each output is written atomically; a file that fails is reported and the
// others go on. An output that would replace its own input is refused.
// Throws UserError only when `outDir` is not a folder that exists.
std::vector<DeidFileOutcome> deidentifyFiles(const std::vector<std::string>& inputs, const std::string& outDir,
                                             const Dictionary& dictionary, const DeidentifyOptions& options,
                                             std::span<const std::uint8_t> secret);

}  // namespace kelo::dicom
