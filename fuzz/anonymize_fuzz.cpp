// libFuzzer entry point for the anonymizing walk. Also linked into the
// corpus replay program, so every normal test run anonymizes the corpus.
#include "viewer/dicom/anonymize.h"
#include "viewer/dicom/parser.h"

#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

using namespace kelo::dicom;

void check(bool ok) {
    if (!ok) std::abort();
}

void checkMode(std::span<const std::uint8_t> bytes, const Dictionary& dictionary, kelo::LoadMode mode) {
    const AnonymizeResult r = anonymizeDicom(bytes, dictionary, mode);
    if (r.refused()) {
        check(r.bytes.empty() && r.overwrittenBytes == 0);
        check(!refusalMessage(r).empty());
        check(r.outcome == AnonymizeOutcome::Deflated || r.status != ReadStatus::Ok);
        check(r.errorOffset <= bytes.size());
        return;
    }
    // Same length; a byte either kept or set to "1".
    check(r.bytes.size() == bytes.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (r.bytes[i] == bytes[i]) continue;
        check(r.bytes[i] == '1');
        ++changed;
    }
    check(changed <= r.overwrittenBytes);
    if (r.outcome == AnonymizeOutcome::NotDicom) check(r.overwrittenBytes == 0);

    // Only values change: the copy walks the same way, to the same copy, and
    // the parser lists the same elements in it.
    const AnonymizeResult again = anonymizeDicom(r.bytes, dictionary, mode);
    check(again.outcome == r.outcome && again.bytes == r.bytes);
    if (mode == kelo::LoadMode::Dicom) {
        const ParseResult before = parseDicom(bytes, dictionary);
        const ParseResult after = parseDicom(r.bytes, dictionary);
        check(before.outcome == after.outcome && before.pixelOffset == after.pixelOffset);
        check(before.rows.size() == after.rows.size());
        for (std::size_t i = 0; i < before.rows.size(); ++i)
            for (std::size_t c : {0, 1, 2, 3, 4})
                check(before.rows[i][c] == after.rows[i][c]);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Dictionary dictionary;
    const std::span<const std::uint8_t> bytes(data, size);
    checkMode(bytes, dictionary, kelo::LoadMode::Dicom);
    checkMode(bytes, dictionary, kelo::LoadMode::Raw);
    return 0;
}
