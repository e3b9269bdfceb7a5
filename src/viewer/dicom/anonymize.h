#pragma once

// "Save_Anonymous": a copy of the loaded file, the same length and byte for
// byte the same, except that the values of the patient group (0010,xxxx) are
// overwritten with the character "1" (31 hexadecimal).
//
// The copy is walked with the parser's element reader, so it sees the very
// elements the tag grid lists. Every length, tag, VR, delimiter, the
// preamble, the meta group and the pixel data stay as they are. Overwritten:
// - the value of every group-0010 element at every nesting level, inside
//   sequences and items of defined and undefined length alike, whatever its
//   VR (long-form text and "UN" values included);
// - everything a group-0010 sequence holds (the values of its items'
//   elements, whatever their group; its fragments), since all of it
//   describes the patient;
// but not a group length (gggg,0000): it counts bytes, names nobody, and
// must keep matching the unchanged lengths.
// A file the walk cannot read to its pixel data (or to the clean end of the
// data) is refused: a copy that might still hold patient data is never made.

#include "viewer/dicom/dictionary.h"
#include "viewer/dicom/element_reader.h"
#include "viewer/image_loader.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::dicom {

enum class AnonymizeOutcome {
    Anonymized,  // walked to the pixel data, or to the clean end of the data
    NotDicom,    // no DICOM start: the copy is the file unchanged (a raw image holds no patient data)
    Deflated,    // refused: a deflated data set hides its values from the walk
    Refused,     // refused: the walk could not read the file; `status` says why
};

const char* anonymizeOutcomeName(AnonymizeOutcome outcome);

struct AnonymizeResult {
    AnonymizeOutcome outcome = AnonymizeOutcome::Refused;
    std::vector<std::uint8_t> bytes;  // the copy; empty when refused
    std::size_t overwrittenBytes = 0;

    // Why and where a Refused walk stopped: the reader's status, the byte
    // offset of the failure, and the top-level element being read.
    ReadStatus status = ReadStatus::Ok;
    std::size_t errorOffset = 0;
    std::uint16_t group = 0;
    std::uint16_t element = 0;

    bool refused() const { return outcome == AnonymizeOutcome::Deflated || outcome == AnonymizeOutcome::Refused; }
};

// The anonymized copy of `file`. Where the walk starts follows the load mode:
// as "DICOM", where the parser starts (a group 0008, 0002 or 0010 at byte 0
// for a file without preamble, else right after "DICM" at bytes 2..257); as
// "16bit(raw)", only after "DICM", since the first pixel word of a raw image
// may well read as group 0008. Never reads outside `file`, never throws.
AnonymizeResult anonymizeDicom(std::span<const std::uint8_t> file, const Dictionary& dictionary, LoadMode mode);

// The message for a refused copy (one line, ending in "Nothing was written.").
std::string refusalMessage(const AnonymizeResult& result);

// The proposed name: the export stem + "_anonymous.raw" in "16bit(raw)"
// mode, + "_anonymous.dcm" in "DICOM" mode.
std::string anonymousDefaultName(std::string_view filePath, LoadMode mode);

inline constexpr const char* kSaveOkMessage = "Save OK";

// Asks for the path to save to, proposing `defaultName`; nullopt = cancelled.
using AskSavePath = std::function<std::optional<std::string>(const std::string& defaultName)>;

// "Save_Anonymous" as the main window runs it: builds the copy, asks for the
// path with the proposed name, and writes the copy there through a
// temporary file in that folder. Returns the chosen path (the new FilePath,
// shown in EditPathFileName, after which the window shows kSaveOkMessage),
// or nullopt when the user cancelled: nothing is written then and FilePath
// stays. A refused copy throws UserError(refusalMessage) before anything is
// asked; a failed write throws UserError and leaves no partial file.
std::optional<std::string> saveAnonymous(std::span<const std::uint8_t> fileStream, std::string_view filePath,
                                         LoadMode mode, const Dictionary& dictionary, const AskSavePath& askSavePath);

}  // namespace kelo::dicom
