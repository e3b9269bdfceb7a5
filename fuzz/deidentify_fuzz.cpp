// libFuzzer entry point for the de-identifier. Also linked into the corpus
// replay program, so every normal test run de-identifies the corpus.
//
// Input layout: one byte of option flags (bit 0 shift dates, 1 keep device,
// 2 keep UIDs, 3 clean descriptors, 4 keep private), two bytes of date
// shift in days (little endian, signed), then the file bytes.
#include "fuzz_input.h"
#include "util/error.h"
#include "viewer/dicom/deidentify.h"
#include "viewer/dicom/parser.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

namespace {

using namespace kelo::dicom;
using kelo::fuzz::check;

const std::uint8_t kSecret[] = {'f', 'u', 'z', 'z', '-', 's', 'e', 'c', 'r', 'e', 't'};

bool contains(const std::vector<std::uint8_t>& hay, std::string_view needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Dictionary dictionary;
    kelo::fuzz::Input in(data, size);
    const std::uint8_t flags = in.byte();
    const auto days = static_cast<std::int16_t>(in.byte() | in.byte() << 8);
    DeidentifyOptions o;
    o.shiftDates = flags & 1;
    o.dateShiftDays = days;
    o.keepDevice = flags & 2;
    o.keepUids = flags & 4;
    o.cleanDescriptors = flags & 8;
    o.keepPrivate = flags & 16;
    const std::vector<std::uint8_t> file = in.rest();

    DeidentifyResult r;
    try {
        r = deidentifyDicom(file, dictionary, o, kSecret);
    } catch (const kelo::UserError& e) {
        const std::string m = e.what();
        check(m.find("Nothing was written.") != std::string::npos);
        return 0;
    }
    // The result is recorded as de-identified and is itself a file the
    // de-identifier and the parser walk completely.
    check(contains(r.bytes, "113100"));
    check(!formatDeidSummary(r).empty());
    try {
        const DeidentifyResult again = deidentifyDicom(r.bytes, dictionary, o, kSecret);
        check(contains(again.bytes, "113100"));
    } catch (const kelo::UserError&) {
        check(false);
    }
    const ParseResult parsed = parseDicom(r.bytes, dictionary);
    check(parsed.outcome != ParseOutcome::NotDicom);
    return 0;
}
