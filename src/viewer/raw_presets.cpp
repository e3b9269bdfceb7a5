/*
 * Maps a raw file's byte size to a proposed pixel matrix, a message and a pixel pitch, using a
 * fixed table of known detector file sizes and, failing that, a square power-of-two guess. Every
 * lookup goes through findRawPreset, and each accessor reads one column of the row it returns, so
 * a row can supply a message without a size or the reverse. rawSizeProposal fills the "Matrix
 * Size" prompt and parseSizeAnswer reads the reply. rawHeaderOffset then takes whatever precedes
 * the matrix as the header, and negativeHeaderMessage explains a size that needs more bytes than
 * the file has.
 */
#include "viewer/raw_presets.h"

#include "util/error.h"
#include "util/numbers.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace kelo {

namespace {

// Known detector file sizes. Every message ends with one space; the two
// mammography PCM and 24x18 labels hold a full-width space after the size.
constexpr RawPreset kPresets[] = {
    {3260400, 1140, 1430, "DR seminar MTF sample data Konica CR 6F 0.175mm ", "0.175",
     "DR seminar MTF sample data Konica CR 6F 0.175mm ", "0.175"},
    {3684400, 1220, 1510, "Konica CR 6F 0.175mm ", "0.175", "Konica CR 6F 0.175mm ", "0.175"},
    {4762368, 1404, 1696, "Konica FPD 10×12 0.175mm ", "0.175", "Konica FPD 10×12 0.175mm ", "0.175"},
    {4762624, 1404, 1696, "Konica FPD(ColectionData) 10×12 0.175mm ", "0.175",
     "Konica FPD(ColectionData) 10×12 0.175mm ", "0.175"},
    {4924920, 1430, 1722, "DR seminar NPS sample data Konica CR 6F 0.175mm ", "0.175",
     "DR seminar NPS sample data Konica CR 6F 0.175mm ", "0.175"},
    {5442040, 1510, 1802, "Konica CR 4F 0.175mm ", "0.175", "Konica CR 4F 0.175mm ", "0.175"},
    {5875200, 1536, 1920, "FujiFPD CalneoU/MT/MB 4F 0.15mm ", "0.15", "FujiFPD CalneoU/MT/MB 4F 0.15mm ", "0.15"},
    {6195200, 1760, 1760, "FCR 大角 0.2mm ", "0.2", "FCR 大角 0.2mm ", "0.2"},
    {6228352, 1576, 1976, "FCR ﾏﾝﾓｾﾝﾁｻｲｽﾞ 0.15mm ", "0.15", "FCR ﾏﾝﾓｾﾝﾁｻｲｽﾞ 0.15mm ", "0.15"},
    {6713400, 1670, 2010, "FCR 4F 0.15mm ", "0.15", "FCR 4F 0.15mm ", "0.15"},
    {6905360, 1652, 2090, nullptr, nullptr, "Konica CR 大4つ 0.175mm ", nullptr},
    {7532800, 1760, 2140, "FCR 半切 0.2mm ", "0.2", "FCR 半切 0.2mm ", "0.2"},
    {8389800, 2370, 1770, "FCR ﾏﾝﾓｲﾝﾁｻｲｽﾞ 0.1mm ", "0.1", "FCR ﾏﾝﾓｲﾝﾁｻｲｽﾞ 0.1mm ", "0.1"},
    {8736200, 2090, 2090, "Konica CR 大角 0.175mm ", "0.175", "Konica CR 大角 0.175mm ", "0.175"},
    {9159200, 2140, 2140, "FCR 17×17 0.2mm ", "0.2", "FCR 17×17 0.2mm ", "0.2"},
    {9690840, 1994, 2430, "Konica FPD 17×14 0.175mm ", "0.175", "Konica FPD 17×14 0.0875mm ", "0.175"},
    {9691096, 0, 0, "Konica FPD(ColectionData) 17×14 0.175mm ", "0.175", "Konica FPD(ColectionData) 17×14 0.0875mm ",
     "0.175"},
    {10040000, 2510, 2000, "FCR 6F 0.1mm ", "0.1", "FCR 6F 0.1mm ", "0.1"},
    {10558680, 2090, 2526, "Konica CR 半切 0.175mm ", "0.175", "Konica CR 半切 0.175mm ", "0.175"},
    {11790368, 2428, 2428, "Konica FPD 17×17 0.175mm ", "0.175", "Konica FPD 17×17 0.0875mm ", "0.175"},
    {11790624, 2428, 2428, "Konica FPD(ColectionData) 17×17 0.175mm ", "0.175",
     "Konica FPD(ColectionData) 17×17 0.0875mm ", "0.175"},
    {12761352, 2526, 2526, "Konica CR 17×17 0.175mm ", "0.175", "Konica CR 17×17 0.175mm ", "0.175"},
    {13876800, 0, 0, "Konica CR 6F 0.0875mm ", "0.0875", nullptr, "0.0875"},
    {14013792, 2364, 2964, "FCR ﾏﾝﾓｾﾝﾁｻｲｽﾞ 0.1mm ", "0.1", "FCR ﾏﾝﾓｾﾝﾁｻｲｽﾞ 0.1mm ", "0.1"},
    {14737600, 2440, 3020, nullptr, nullptr, "Konica CR 6F 0.0875mm ", nullptr},
    {15105150, 2505, 3015, "FCR 4F 0.1mm ", "0.1", "FCR 4F 0.1mm ", "0.1"},
    {15859712, 2816, 2816, "FujiFPD CalneoC 17*17 0.15mm ", "0.15", "FujiFPD CalneoC 17*17 0.15mm ", "0.15"},
    {16588800, 2880, 2880, "FujiFPD CalneoU/MT/MB 17*17 0.15mm ", "0.15", "FujiFPD CalneoU/MT/MB 17*17 0.15mm ",
     "0.15"},
    {20721120, 0, 0, "Konica CR 4F 0.0875mm ", "0.0875", nullptr, "0.0875"},
    {21768160, 3020, 3604, nullptr, nullptr, "Konica CR 4F 0.0875mm ", nullptr},
    {24780800, 3520, 3520, "FCR 大角 0.1mm ", "0.1", "FCR 大角 0.1mm ", "0.1"},
    {26436800, 0, 0, "Konica CR 大4つ 0.0875mm ", "0.0875", nullptr, nullptr},
    {27621440, 3304, 4180, nullptr, nullptr, "Konica CR 大4つ 0.0875mm ", "0.0875"},
    {30131200, 3520, 4280, "FCR 半切 0.1mm ", "0.1", "FCR 半切 0.1mm ", "0.1"},
    {33559200, 3540, 4710, "FCR ﾏﾝﾓｲﾝﾁｻｲｽﾞ 0.05mm ", "0.05", "FCR ﾏﾝﾓｲﾝﾁｻｲｽﾞ 0.05mm ", "0.05"},
    {33620000, 0, 0, "Konica CR 大角 0.0875mm ", "0.0875", nullptr, nullptr},
    {34944800, 4180, 4180, nullptr, nullptr, "Konica CR 大角 0.0875mm ", "0.0875"},
    {36636800, 4280, 4280, "FCR 17×17 0.1mm ", "0.1", "FCR 17×17 0.1mm ", "0.1"},
    {40770400, 0, 0, "Konica CR 半切 0.0875mm ", "0.0875", nullptr, nullptr},
    {42234720, 4180, 5052, nullptr, nullptr, "Konica CR 半切 0.0875mm ", "0.0875"},
    {49441568, 0, 0, "Konica CR 17×17 0.0875mm ", "0.0875", nullptr, nullptr},
    {50017920, 5736, 4360, "Konica CR 24×18　ﾏﾝﾓｾﾝﾁｻｲｽﾞ 0.04375mm ", "0.04375",
     "Konica CR 24×18　ﾏﾝﾓｾﾝﾁｻｲｽﾞ 0.04375mm ", "0.04375"},
    {51045408, 5052, 5052, nullptr, nullptr, "Konica CR 17×17 0.0875mm ", "0.0875"},
    {56055168, 4728, 5928, "FCR ﾏﾝﾓｾﾝﾁｻｲｽﾞ 0.05mm ", "0.05", "FCR ﾏﾝﾓｾﾝﾁｻｲｽﾞ 0.05mm ", "0.05"},
    {168938880, 8360, 10104, "Konica CR 17×14　ﾏﾝﾓPCM 0.04375mm ", "0.04375", "Konica CR 17×14　ﾏﾝﾓPCM 0.04375mm ",
     "0.04375"},
};

// A null table entry means "no entry" and becomes nullopt; any non-null text is copied into a
// string unchanged, trailing space included.
std::optional<std::string> text(const char* s) {
    if (!s) return std::nullopt;
    return std::string(s);
}

}  // namespace

const char* const kLargeDropFileMessage =
    "5000×5000マトリクス以上には対応しておりません。ImageJ等でCropしてください";

const RawPreset* findRawPreset(std::uint64_t fileSize) {
    // Table sizes are 32-bit, so only the low 32 bits take part: sizes that differ by a multiple
    // of 2^32 find the same row.
    const auto key = static_cast<std::uint32_t>(fileSize);
    // Linear scan; the sizes in kPresets are strictly ascending, so no two rows share a size and
    // at most one row can match.
    const auto it = std::find_if(std::begin(kPresets), std::end(kPresets),
                                 [key](const RawPreset& p) { return p.fileSize == key; });
    return it == std::end(kPresets) ? nullptr : &*it;
}

std::optional<MatrixSize> presetSize(std::uint64_t fileSize) {
    const RawPreset* p = findRawPreset(fileSize);
    // Rows such as 9691096 carry messages but a zero width, so they give no size and the caller
    // falls back to rawSizeGuess.
    if (!p || p->width == 0) return std::nullopt;
    return MatrixSize{p->width, p->height};
}

std::optional<std::string> presetMessage(std::uint64_t fileSize, LoadRoad road) {
    const RawPreset* p = findRawPreset(fileSize);
    if (!p) return std::nullopt;
    // The road picks the column: for 6905360 the load message is null, so Load gives nullopt while
    // Drop gives its text.
    return text(road == LoadRoad::Load ? p->loadMessage : p->dropMessage);
}

std::optional<std::string> presetPitch(std::uint64_t fileSize, LoadRoad road) {
    const RawPreset* p = findRawPreset(fileSize);
    if (!p) return std::nullopt;
    return text(road == LoadRoad::Load ? p->loadPitch : p->dropPitch);
}

MatrixSize rawSizeGuess(std::uint64_t fileSize, std::int32_t bytesPerPixel) {
    // Rounds half to even. For example, 8,388,608 bytes at 2 bytes per pixel gives 4,194,304 words
    // and s = 2048.
    const std::int64_t s =
        roundHalfEven(std::sqrt(static_cast<long double>(fileSize) / static_cast<long double>(bytesPerPixel)));
    // Sizes beyond any real file would take the side past 32 bits; the
    // largest power of two a matrix side can hold is the last step.
    std::int64_t guess = 64;
    while (s >= guess && guess <= (std::int64_t{1} << 30)) guess *= 2;
    // The loop stops at the first power of two above s, so half of it is the largest power not
    // above s. For s = 2048, guess runs 64, 128, ..., 4096 and the side is 2048. For s = 50 the
    // loop never runs and the side is 32. The 2^30 cap keeps the side within 32 bits.
    const auto side = static_cast<std::int32_t>(guess / 2);
    return {side, side};
}

std::string rawSizeProposal(std::uint64_t fileSize, std::int32_t bytesPerPixel) {
    // A missing preset and a zero-width preset both fall back to the guess.
    const MatrixSize size = presetSize(fileSize).value_or(rawSizeGuess(fileSize, bytesPerPixel));
    return std::to_string(size.width) + " " + std::to_string(size.height);
}

MatrixSize parseSizeAnswer(const std::string& answer, std::uint64_t fileSize, std::int32_t bytesPerPixel) {
    const auto space = answer.find(' ');
    if (space != std::string::npos) {
        // The pair form takes both numbers as typed; only the single form is cut to the rows the
        // file holds.
        return {parseInt(answer.substr(0, space)), parseInt(answer.substr(space + 1))};
    }
    const std::int32_t side = parseInt(answer);
    const std::int64_t words = static_cast<std::int64_t>(fileSize / static_cast<std::uint64_t>(bytesPerPixel));
    // Integer division drops a partial last row. For example, 6,000,000 bytes at 2 bytes per pixel
    // is 3,000,000 words, and with side 2048 that makes 1464 whole rows.
    const std::int64_t rowsInFile = divChecked(words, std::int64_t{side});
    MatrixSize size{side, side};
    // The height shrinks only when the file holds fewer full rows than the side, so in the example
    // above "2048" becomes 2048 x 1464.
    if (size.height > rowsInFile) size.height = static_cast<std::int32_t>(rowsInFile);
    return size;
}

std::int64_t rawHeaderOffset(std::uint64_t fileSize, MatrixSize size, std::int32_t bytesPerPixel) {
    // In 128 bits: an answered size of -2147483648 squared needs 2^63 bytes.
    // The result fits 64 bits for any real file; only sizes no file has are
    // clamped.
    const __int128 header = static_cast<__int128>(fileSize) -
                            static_cast<__int128>(size.width) * size.height * bytesPerPixel;
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    // Worked example: 8,389,800 bytes with 2370 x 1770 at 2 bytes per pixel needs 4,194,900 × 2 =
    // 8,389,800 bytes, so the header is 0. Products outside 64 bits are pinned to the int64 limits
    // rather than wrapping.
    return static_cast<std::int64_t>(std::clamp<__int128>(header, lo, hi));
}

// The header is negated so the message gives a positive shortfall: a header of -200 reads "needs
// 200 bytes more".
std::string negativeHeaderMessage(std::int64_t header) {
    return "The matrix size needs " + std::to_string(-header) +
           " bytes more than the file holds; the missing pixels are shown with the last value read. "
           "Correct the size or the header offset.";
}

}  // namespace kelo
