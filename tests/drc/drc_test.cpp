/*
 * Tests the pixel rule, its whole-image and preview drivers, the histogram and grey preview, and
 * the rebuilding of a processed file. compressPixel serves as the reference: Compressor rows,
 * compressFull over strips on several threads, and the preview state are all checked against it
 * pixel by pixel, with the box-blurred image as the mask. File tests decode a store with dataDR,
 * compress it, write the words back with processedFile and decode them again. They check that
 * header and trailing bytes survive and that results are clamped rather than wrapped. The
 * preview-state tests call takeLaunch and takeOriginal first, then blurPreview, compressPreview
 * and showOriginal.
 */
#include "cli/file_options.h"
#include "drc/drc.h"
#include "util/error.h"
#include "util/file_io.h"
#include "util/numbers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <thread>
#include <string>

#include <unistd.h>

namespace kelo::drc {
namespace {

namespace fs = std::filesystem;

// ---------------------------------------------------------------- the rule

struct RuleRow {
    const char* desc;
    Levels levels;
    // v is the pixel and m its mask value; expected is what the rule must return for them.
    std::int32_t v, m;
    bool sign;
    std::int32_t expected;
};

// From the rows: above the upper level the pixel becomes v - Trunc(((m - U) div 10) * factorU),
// below the lower level v - Trunc(((m - L) div 10) * factorL), and between them it is kept. For
// example U 3000, v 3500, m 3400 gives 400 div 10 = 40, then 40 * 7 = 280, then 3220. A result
// past the word range is clamped to its end.
TEST(DrcRule, Cases) {
    const RuleRow rows[] = {
        {"upper 3000 factor 7, pixel 3500 mask 3400: 40 * 7 off", {3000, 0, 7, 0}, 3500, 3400, false, 3220},
        {"above upper, mask below it: the pixel is raised", {3000, 0, 7, 0}, 3500, 2900, false, 3570},
        {"lower 500 factor 7, pixel 200 mask 300: 20 * 7 on", {3000, 500, 7, 7}, 200, 300, false, 340},
        {"between the levels: unchanged whatever the mask", {3000, 500, 7, 7}, 1000, 9000, false, 1000},
        {"on the upper level: not above it", {3000, 500, 7, 7}, 3000, 9000, false, 3000},
        {"div truncates toward zero: -5 div 10 = 0", {3000, 0, 7, 0}, 3500, 2995, false, 3500},
        {"19 div 10 = 1", {3000, 0, 7, 0}, 3500, 3019, false, 3493},
        {"Trunc(3 * 2.5) = 7", {3000, 0, 2.5, 0}, 3500, 3030, false, 3493},
        {"Trunc(-3 * 2.5) = -7", {3000, 0, 2.5, 0}, 3500, 2970, false, 3507},
        {"10 * 0.7 in extended precision is just below 7", {3000, 500, 7, 0.7}, 200, 400, false, 206},
        {"levels and factors never set: unchanged", {}, 3500, 100, false, 3500},
        {"bright pixel pushed past 65535 is clamped, not wrapped", {65100, 65000, 10, 10}, 60000, 0, false, 65535},
        {"dark pixel pushed below 0 is clamped", {100, 0, 10, 10}, 200, 65535, false, 0},
        {"signed: clamped at 32767", {32000, 30000, 10, 10}, 20000, -30000, true, 32767},
        {"signed: clamped at -32768", {-30000, -32768, 10, 10}, -20000, 32767, true, -32768},
        {"a huge factor clamps instead of failing", {3000, 0, 1e300, 0}, 3500, 3400, false, 0},
        {"a huge factor below the lower level", {3000, 500, 0, 1e300}, 200, 300, true, 32767},
    };
    // wordRange(sign) gives the clamp bounds; the rows clamp at 0 and 65535 unsigned and at -32768
    // and 32767 signed.
    for (const RuleRow& r : rows)
        EXPECT_EQ(compressPixel(r.v, r.m, r.levels, wordRange(r.sign)), r.expected) << r.desc;
}

// The looked-up amounts give the rule itself: masks inside the table, masks
// outside a narrow table, and no table for a span too wide.
TEST(DrcRule, CompressorRowsFollowTheRule) {
    // tableLow and tableHigh are the mask span handed to the Compressor; spread is the width of
    // the random values. With spread 70000, the narrow second span leaves most masks outside it,
    // and the third span is 400 million wide.
    struct Config {
        std::int32_t tableLow, tableHigh, spread;
    };
    std::mt19937 rng(99);
    for (const Config c : {Config{-35000, 35000, 70000}, Config{-100, 100, 70000},
                           Config{-200000000, 200000000, 400000000}}) {
        std::uniform_int_distribution<std::int32_t> value(-c.spread / 2, c.spread / 2);
        // Factors from -3 to 12 include negative and fractional ones, so both signs of the product
        // and its truncation are exercised.
        std::uniform_real_distribution<double> factor(-3, 12);
        for (int trial = 0; trial < 20; ++trial) {
            Levels l;
            l.upper = value(rng);
            l.lower = value(rng);
            l.factorU = factor(rng);
            l.factorL = factor(rng);
            std::vector<std::int32_t> v(500), m(500), out(500);
            for (std::size_t i = 0; i < v.size(); ++i) {
                v[i] = value(rng);
                m[i] = value(rng);
            }
            // The two ends of the span and one past each end force masks onto both edges of the
            // span and just outside it in every trial.
            m[0] = c.tableLow;
            m[1] = c.tableHigh;
            m[2] = c.tableLow - 1;
            m[3] = c.tableHigh + 1;
            // Odd trials use the signed word range and even trials the unsigned one.
            const bool sign = trial % 2 == 1;
            // A temporary Compressor fills out from v and m in one call; every entry must equal
            // compressPixel on the same pair.
            Compressor(l, wordRange(sign), c.tableLow, c.tableHigh).row(v, m, out);
            for (std::size_t i = 0; i < v.size(); ++i)
                ASSERT_EQ(out[i], compressPixel(v[i], m[i], l, wordRange(sign))) << c.tableLow << " " << i;
        }
    }
}

Plane randomImage(std::int32_t w, std::int32_t h, std::mt19937& rng, std::int32_t lo, std::int32_t hi) {
    std::uniform_int_distribution<std::int32_t> value(lo, hi);
    Plane p(w, h);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) p.at(x, y) = value(rng);
    return p;
}

TEST(DrcFull, StripsOnTheCoresGiveTheSingleThreadResult) {
    // Tall enough to be split over the cores (strips of at least 256 rows
    // and 8 mask radii): every pixel must be the one the single road gives,
    // the rows at the strips' seams included; progress still counts up to
    // the last row on the calling thread.
    std::mt19937 rng(12);
    // Each radius runs over its own fresh 301 x 1500 random image; radius 0 makes the mask the
    // image itself.
    for (const std::int32_t radius : {0, 3, 30}) {
        const Plane image = randomImage(301, 1500, rng, 0, 65535);
        const Levels levels{40000, 20000, 7, 3.5};
        // Progress must arrive on the calling thread, with a strictly growing count of rows done
        // and 1500 as the total each time.
        const std::thread::id caller = std::this_thread::get_id();
        std::int32_t rowsSeen = 0;
        const Plane result = compressFull(image, radius, levels, wordRange(false),
                                          [&](std::int32_t done, std::int32_t rows) {
                                              EXPECT_EQ(std::this_thread::get_id(), caller);
                                              EXPECT_EQ(rows, 1500);
                                              EXPECT_GT(done, rowsSeen);
                                              rowsSeen = done;
                                          });
        // The last report must cover every row.
        EXPECT_EQ(rowsSeen, 1500);

        // The single-threaded reference: BoxBlurRows hands out the mask one row at a time from row
        // 0, and each row goes through a Compressor over the unsigned span 0..65535.
        BoxBlurRows blur(image, 300, 1499, radius);
        const Compressor compressor(levels, wordRange(false), 0, 65535);
        std::vector<std::int32_t> mask(301), row(301);
        // Mismatches are counted, so a wrong seam shows as one failed check carrying the number of
        // bad pixels.
        std::int32_t mismatched = 0;
        for (std::int32_t y = 0; y < 1500; ++y) {
            blur.next(mask);
            compressor.row(image.row(y), mask, row);
            for (std::int32_t x = 0; x < 301; ++x) mismatched += row[static_cast<std::size_t>(x)] != result.at(x, y);
        }
        EXPECT_EQ(mismatched, 0) << "radius " << radius;
    }
}

TEST(DrcFull, IsTheRuleOverTheMask) {
    std::mt19937 rng(5);
    const Plane image = randomImage(37, 23, rng, 0, 65535);
    const Levels levels{40000, 20000, 7, 3.5};
    std::int32_t rowsSeen = 0;
    const Plane result = compressFull(image, 6, levels, wordRange(false),
                                      [&](std::int32_t done, std::int32_t rows) {
                                          EXPECT_EQ(rows, 23);
                                          EXPECT_GT(done, rowsSeen);
                                          rowsSeen = done;
                                      });
    EXPECT_EQ(rowsSeen, 23);
    // The reference mask is the whole-image box blur over the extent 37 x 23, with the same radius
    // 6.
    Plane mask(37, 23);
    boxBlur(image, 36, 22, 6, mask);
    int changed = 0;
    for (std::int32_t y = 0; y < 23; ++y)
        for (std::int32_t x = 0; x < 37; ++x) {
            ASSERT_EQ(result.at(x, y), compressPixel(image.at(x, y), mask.at(x, y), levels, wordRange(false)));
            changed += result.at(x, y) != image.at(x, y);
        }
    // More than 100 changed pixels shows the levels act on this image, so the equality above is
    // not trivial.
    EXPECT_GT(changed, 100);

    // Images are not limited to 7001 columns or rows.
    const Plane wide = randomImage(7100, 4, rng, 0, 65535);
    Plane wideMask(7100, 4);
    boxBlur(wide, 7099, 3, 2, wideMask);
    const Plane wideResult = compressFull(wide, 2, levels, wordRange(false));
    // Columns on both sides of 7000, and the last one, are checked in the bottom row.
    for (const std::int32_t x : {0, 7000, 7001, 7099})
        EXPECT_EQ(wideResult.at(x, 3), compressPixel(wide.at(x, 3), wideMask.at(x, 3), levels, wordRange(false)));

    // Levels and factors never set leave the image as it is.
    EXPECT_EQ(compressFull(image, 6, Levels{}, wordRange(false)), image);
    // With lastY 22 the largest radius is 21, so 22 reaches past the mirror and compressFull
    // refuses it.
    EXPECT_THROW(compressFull(image, 22, levels, wordRange(false)), UserError);
}

// ----------------------------------------------------------- histogram

TEST(DrcHistogram, BinsOfTenFromBinThousandOrLower) {
    // Only the extent lastX 5, lastY 0 is read, so the value set in row 1 is never counted.
    Plane p(513, 513);
    const std::int32_t values[] = {-9, -1, 0, 9, 10, 25};
    for (std::int32_t i = 0; i < 6; ++i) p.at(i, 0) = values[i];
    p.at(0, 1) = 99999;  // outside the extent
    // Values go into bins by division by ten truncating toward zero: -9, -1, 0 and 9 all land in
    // bin 0, 10 in bin 1 and 25 in bin 2; xOf gives a bin's left edge, 10 times its bin number.
    Histogram h = histogram(p, 5, 0);
    EXPECT_EQ(h.minBin, 0);
    EXPECT_EQ(h.maxBin, 2);
    EXPECT_EQ(h.counts, (std::vector<std::int32_t>{4, 1, 1}));  // -9..9 all in bin 0
    EXPECT_EQ(h.xOf(0), 0);
    EXPECT_EQ(h.xOf(2), 20);

    // Data far above 10000 still draws from 10000.
    Plane q(3, 2);
    const std::int32_t bright[] = {20000, 20001, 20019, 20050, 20050, 20049};
    for (std::int32_t i = 0; i < 6; ++i) q.at(i % 3, i / 3) = bright[i];
    // The first bin is never above 1000: the lowest value here sits in bin 2000, yet minBin is
    // 1000, so 1006 bins run up to 2005 and xOf(0) is 10000.
    h = histogram(q, 2, 1);
    EXPECT_EQ(h.minBin, 1000);
    EXPECT_EQ(h.maxBin, 2005);
    ASSERT_EQ(h.counts.size(), 1006u);
    EXPECT_EQ(h.xOf(0), 10000);
    EXPECT_EQ(h.counts[1000], 2);  // 20000, 20001
    EXPECT_EQ(h.counts[1001], 1);  // 20019
    EXPECT_EQ(h.counts[1004], 1);  // 20049
    EXPECT_EQ(h.counts[1005], 2);
    EXPECT_EQ(h.counts[0], 0);

    // Negative bins; the widest 16-bit spread fits; a wider one is refused.
    Plane n(2, 1);
    n.at(0, 0) = -32768;
    n.at(1, 0) = 65535;
    // -32768 truncates to bin -3276 and 65535 to bin 6553, giving 6553 + 3276 + 1 = 9830 bins.
    h = histogram(n, 1, 0);
    EXPECT_EQ(h.minBin, -3276);
    EXPECT_EQ(h.xOf(0), -32760);
    EXPECT_EQ(h.counts.size(), 9830u);
    n.at(0, 0) = -2000000000;
    n.at(1, 0) = 2000000000;
    // A spread of about 4 billion would need too many bins and is refused as a UserError.
    EXPECT_THROW(histogram(n, 1, 0), UserError);
}

// -------------------------------------------------------------- preview

TEST(DrcPreview, GreyLevels) {
    struct Row {
        std::int32_t v, ww, wl;
        bool invert;
        int grey;
    };
    // The window is 600 wide around level 900; values beyond it clamp to 0 or 255, and inverting
    // gives 255 minus the plain grey, so 127 becomes 128 and 1 becomes 254.
    const Row rows[] = {
        {900, 600, 900, false, 127},  {1200, 600, 900, false, 255}, {1199, 600, 900, false, 254},
        {602, 600, 900, false, 0},    {605, 600, 900, false, 1},    {-50000, 600, 900, false, 0},
        {70000, 2, 900, false, 255},  {900, 600, 900, true, 128},   {1200, 600, 900, true, 0},
        {605, 600, 900, true, 254},
    };
    for (const Row& r : rows)
        EXPECT_EQ(previewGrey(r.v, r.ww, r.wl, r.invert), r.grey) << r.v << " " << r.ww << " " << r.wl;
    // A zero window width is refused.
    EXPECT_THROW(previewGrey(1, 0, 0, false), UserError);
    Plane p(4, 3);
    p.at(1, 2) = 1200;
    // Only the extent lastX 1, lastY 2 is turned into greys, 2 x 3 of them in row order; pixel (1,
    // 2) at 1200 is the last one and the only white.
    const auto greys = previewGreys(p, 1, 2, 600, 900, false);
    EXPECT_EQ(greys, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 255}));
}

// ---------------------------------------------------------------- files

ImageStore rawStore(std::int32_t w, std::int32_t h, std::int32_t header, std::int32_t trailing, std::mt19937& rng) {
    ImageStore s;
    s.headerSize = header;
    s.matrixWidth = w;
    s.matrixHeight = h;
    std::uniform_int_distribution<int> byte(0, 255);
    // The file is header bytes, then 2 bytes per pixel, then trailing bytes, all random, so the
    // header and the trailing bytes can have any length and parity.
    s.fileStream.resize(static_cast<std::size_t>(header + 2 * w * h + trailing));
    for (auto& b : s.fileStream) b = static_cast<std::uint8_t>(byte(rng));
    return s;
}

struct Processed {
    Plane result;
    std::vector<std::uint8_t> bytes;
};

// Follows the whole road once: decode the planes, describe the source file, compress the analysis
// matrix with the sign's word range, and rebuild the file bytes from the result.
Processed process(const ImageStore& store, const AnalysisInputs& in, std::int32_t radius, const Levels& levels) {
    AnalysisPlanes planes;
    dataDR(store, in, planes);
    const SourceFile f = sourceFile(store, in, "in");
    Processed p;
    p.result = compressFull(planes.analysisMatrix, radius, levels, wordRange(in.sign));
    p.bytes = processedFile(f, p.result);
    return p;
}

// The header and the trailing bytes come back byte for byte whatever their
// parity; the words hold the result in the decode's byte order.
TEST(DrcFile, RawHeaderAndTrailingBytesKept) {
    std::mt19937 rng(11);
    for (const std::int32_t header : {0, 7, 8, 513})
        for (const std::int32_t trailing : {0, 1, 3, 4})
            for (const bool bigEndian : {false, true})
                for (const bool sign : {false, true}) {
                    SCOPED_TRACE(::testing::Message() << "header " << header << " trailing " << trailing << " be "
                                                      << bigEndian << " sign " << sign);
                    const ImageStore store = rawStore(21, 13, header, trailing, rng);
                    const AnalysisInputs in{header, 21, 13, bigEndian, sign};

                    // Unprocessed, the copy is the file.
                    EXPECT_EQ(process(store, in, 3, Levels{}).bytes, store.fileStream);

                    const Processed p = process(store, in, 3, Levels{10000, 5000, 7, 7});
                    // Processing never changes the file's length.
                    ASSERT_EQ(p.bytes.size(), store.fileStream.size());
                    EXPECT_TRUE(std::equal(store.fileStream.begin(), store.fileStream.begin() + header,
                                           p.bytes.begin()));
                    EXPECT_TRUE(std::equal(store.fileStream.end() - trailing, store.fileStream.end(),
                                           p.bytes.end() - trailing));
                    int changed = 0;
                    for (std::int32_t y = 0; y < 13; ++y)
                        for (std::int32_t x = 0; x < 21; ++x) {
                            // Word (x, y) starts at header + 2 * (y * 21 + x); decodeWord reads it
                            // back with the same byte order and sign as the decode.
                            const std::size_t at = static_cast<std::size_t>(header + 2 * (y * 21 + x));
                            const std::int32_t v = decodeWord(p.bytes[at], p.bytes[at + 1], {bigEndian, sign});
                            ASSERT_EQ(v, p.result.at(x, y));
                            // A pixel counts as changed when either of its two bytes differs from
                            // the original file.
                            changed += p.bytes[at] != store.fileStream[at] || p.bytes[at + 1] != store.fileStream[at + 1];
                        }
                    // With levels set, at least one word must change, so the byte checks above
                    // compare real rewrites.
                    EXPECT_GT(changed, 0);
                }
}

// An isolated bright pixel above the upper level in a dark neighbourhood
// is raised ((m - U) div 10 is negative), past the top of the word range;
// an isolated dark pixel in a bright one is lowered past the bottom. The
// file holds the clamped words, not wrapped ones (a wrapped bright pixel
// would turn dark).
TEST(DrcFile, ClampedWordsAtBothEnds) {
    struct Row {
        bool sign;
        std::int32_t background, pixel;
        Levels levels;
        std::int32_t expected;
    };
    const Row rows[] = {
        {false, 100, 65000, {30000, 0, 7, 7}, 65535},
        {false, 60000, 100, {65535, 30000, 7, 7}, 0},
        {true, -32000, 32000, {0, -32768, 7, 7}, 32767},
        {true, 32000, -32000, {32767, 0, 7, 7}, -32768},
    };
    for (const Row& r : rows) {
        ImageStore s;
        // A 9 x 9 image in little-endian words; word 40 is the centre (4, 4) and the only one set
        // apart from the background.
        for (int i = 0; i < 81; ++i) {
            const auto word = static_cast<std::uint16_t>(i == 40 ? r.pixel : r.background);
            s.fileStream.push_back(static_cast<std::uint8_t>(word & 0xFF));
            s.fileStream.push_back(static_cast<std::uint8_t>(word >> 8));
        }
        // Header 0 and radius 4, the largest a 9 x 9 image takes, so the centre's mask averages
        // the whole image.
        const Processed p = process(s, {0, 9, 9, false, r.sign}, 4, r.levels);
        EXPECT_EQ(p.result.at(4, 4), r.expected) << r.pixel;
        // The centre word starts at byte 2 * 40 = 80.
        EXPECT_EQ(decodeWord(p.bytes[80], p.bytes[81], {false, r.sign}), r.expected) << r.pixel;
    }
}

TEST(DrcFile, TooShortAFileIsRefused) {
    ImageStore s;
    s.fileStream.assign(100, 0);
    // Header 10 plus 2 * 6 * 8 = 96 bytes of words needs 106 bytes, more than the 100 present;
    // with header 4 it needs exactly 100, which is accepted.
    EXPECT_THROW(sourceFile(s, {10, 6, 8, false, false}, "x"), UserError);
    EXPECT_NO_THROW(sourceFile(s, {4, 6, 8, false, false}, "x"));
}

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("kelo_drc_" + std::to_string(::getpid()));
    TempDir() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

const std::string kData = std::string(KELO_TEST_DATA_DIR) + "/drc/";

// The same reading of the loader's boxes and flags as the command uses: integers parsed from the
// boxes, big endian when the flag is positive, signed only when it is 1.
AnalysisInputs inputsOf(const cli::LoadedFile& f) {
    return {parseInt(f.boxes.editHeader), parseInt(f.boxes.editRawSizeX), parseInt(f.boxes.editRawSizeY),
            f.store.bigEndianFlag > 0, f.store.signFlag == 1};
}

// DICOM files with odd and even headers and trailing bytes, little and big
// endian: processed, written, loaded again by the viewer's own road, and
// decoded again, they give the core's result and the original's other bytes.
TEST(DrcFile, DicomRoundTrip) {
    TempDir dir;
    struct Row {
        const char* name;
        std::int32_t header;
    };
    for (const Row& row : {Row{"even_header.dcm", 508}, Row{"odd_header.dcm", 519}, Row{"big_endian.dcm", 508}}) {
        SCOPED_TRACE(row.name);
        const cli::LoadedFile loaded = cli::loadFile(kData + row.name, {});
        const AnalysisInputs in = inputsOf(loaded);
        ASSERT_EQ(in.headerSize, row.header);
        const std::vector<std::uint8_t>& original = loaded.store.fileStream;
        // Each file holds a 12 x 10 matrix, so its words take 240 bytes and every byte after them
        // is trailing.
        const std::size_t trailing = original.size() - static_cast<std::size_t>(row.header) - 2 * 12 * 10;
        ASSERT_EQ(trailing, 20u);

        const Processed p = process(loaded.store, in, 2, Levels{62000, 100, 7, 7});
        const std::string out = (dir.path / (std::string("p_") + row.name)).string();
        // The written copy is loaded again below with the loader's default options.
        writeFileAtomically(out, p.bytes);

        // Loading the copy must find the same header size and byte order, or the words would
        // decode at the wrong place.
        const cli::LoadedFile again = cli::loadFile(out, {});
        const AnalysisInputs inAgain = inputsOf(again);
        EXPECT_EQ(inAgain.headerSize, in.headerSize);
        EXPECT_EQ(inAgain.bigEndian, in.bigEndian);
        AnalysisPlanes planes;
        dataDR(again.store, inAgain, planes);
        // The decoded copy equals the result exactly, since the file holds the clamped words.
        EXPECT_EQ(planes.analysisMatrix, p.result);

        const auto& written = again.store.fileStream;
        ASSERT_EQ(written.size(), original.size());
        EXPECT_TRUE(std::equal(original.begin(), original.begin() + row.header, written.begin()));
        EXPECT_TRUE(std::equal(original.end() - static_cast<std::ptrdiff_t>(trailing), original.end(),
                               written.end() - static_cast<std::ptrdiff_t>(trailing)));
        EXPECT_NE(written, original);
        // The corners meet both ends of the range: 65535 among masks below
        // the upper level is raised, 0 among masks above the lower level is
        // lowered; both are held at the ends.
        EXPECT_EQ(p.result.at(0, 0), 65535);
        EXPECT_EQ(p.result.at(11, 9), 0);
        AnalysisPlanes before;
        dataDR(loaded.store, in, before);
        int changed = 0;
        for (std::int32_t y = 0; y < 10; ++y)
            for (std::int32_t x = 0; x < 12; ++x) changed += p.result.at(x, y) != before.analysisMatrix.at(x, y);
        // More than 30 of the 120 pixels changed, so the file really carries new words.
        EXPECT_GT(changed, 30);
    }
}

// ------------------------------------------------------- the preview state

ImageStore gradientStore(std::int32_t w, std::int32_t h) {
    ImageStore s;
    s.matrixWidth = w;
    s.matrixHeight = h;
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x) {
            // A ramp of 3 per column and 5 per row, plus 2000 on alternating blocks of 17 columns
            // by 13 rows, stored as unsigned little-endian words.
            const auto v = static_cast<std::uint16_t>(1000 + 3 * x + 5 * y + ((x / 17 + y / 13) % 2) * 2000);
            s.fileStream.push_back(static_cast<std::uint8_t>(v & 0xFF));
            s.fileStream.push_back(static_cast<std::uint8_t>(v >> 8));
        }
    return s;
}

DrcState launchState(const ImageStore& store, std::int32_t w, std::int32_t h) {
    // Header 0, little endian, unsigned; after takeOriginal the preview equals the original, as
    // the next test checks.
    const AnalysisInputs in{0, w, h, false, false};
    AnalysisPlanes planes;
    dataDR(store, in, planes);
    DrcState s;
    takeLaunch(s, std::move(planes), sourceFile(store, in, "g"));
    takeOriginal(s);
    return s;
}

TEST(DrcState, PreviewBlurCompressAndOriginal) {
    const ImageStore store = gradientStore(1024, 600);  // scale 0.5
    DrcState s = launchState(store, 1024, 600);
    // The 1024 x 600 image at scale 0.5 fills an extent of 512 x 300 in the reduced plane.
    EXPECT_EQ(s.lastX, 511);
    EXPECT_EQ(s.lastY, 299);
    EXPECT_EQ(s.original, s.preview);
    EXPECT_EQ(s.minValue, 1000);
    EXPECT_GT(s.maxValue, 3000);

    blurPreview(s, 30);
    EXPECT_EQ(s.maskRadius, 30);
    // The reduced radius is the mask radius scaled: 30 * 0.5 = 15.
    EXPECT_EQ(s.reducedRadius, 15);
    // The reference is a full reduced-plane-sized plane blurred only over the extent, the rest
    // left at its initial value.
    Plane expected(kReducedPlaneSize, kReducedPlaneSize);
    boxBlur(s.original, 511, 299, 15, expected);
    EXPECT_EQ(s.blurred, expected);
    EXPECT_EQ(s.preview.at(100, 100), expected.at(100, 100));

    s.levels.upper = 3000;
    s.levels.lower = 1500;
    // compressPreview stores both factors in the levels and compresses the original against the
    // blurred plane, pixel by pixel.
    compressPreview(s, 7, 2);
    EXPECT_EQ(s.levels.factorU, 7);
    EXPECT_EQ(s.levels.factorL, 2);
    int changed = 0;
    for (std::int32_t y = 0; y <= 299; ++y)
        for (std::int32_t x = 0; x <= 511; ++x) {
            ASSERT_EQ(s.preview.at(x, y),
                      compressPixel(s.original.at(x, y), s.blurred.at(x, y), s.levels, wordRange(false)));
            changed += s.preview.at(x, y) != s.original.at(x, y);
        }
    EXPECT_GT(changed, 1000);
    // Outside the extent the preview stays 0.
    EXPECT_EQ(s.preview.at(512, 0), 0);  // outside the extent

    // showOriginal puts the whole original back into the preview.
    showOriginal(s);
    EXPECT_EQ(s.preview, s.original);
}

TEST(DrcState, PreviewRadiusLimits) {
    // A 2048 square: radius 30 blurs the preview with 7.
    DrcState big = launchState(gradientStore(2048, 2048), 2048, 2048);
    blurPreview(big, 30);
    // At scale 0.25, Trunc(30 * 0.25) = Trunc(7.5) = 7.
    EXPECT_EQ(big.reducedRadius, 7);
    // The full image takes up to 2046, but the preview's 511 columns take
    // the reduced radius only up to 510: Trunc(2043 * 0.25) = 510.
    try {
        blurPreview(big, 2044);
        ADD_FAILURE() << "not refused";
    } catch (const UserError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The mask radius 2044 reaches past the edge of the image, where the mask mirrors it: at most "
                  "2043 here.");
    }
    // A refused radius leaves the state as it was.
    EXPECT_EQ(big.maskRadius, 30);  // nothing changed
    EXPECT_NO_THROW(blurPreview(big, 2043));

    // A small image is enlarged in the preview; its own size is the limit.
    DrcState small = launchState(gradientStore(20, 20), 20, 20);
    EXPECT_NO_THROW(blurPreview(small, 18));
    // 20 x 20 gives lastX and lastY 19, so at most 18 fits; 19 is refused, as is any negative
    // radius.
    EXPECT_THROW(blurPreview(small, 19), UserError);
    EXPECT_THROW(blurPreview(small, -1), UserError);
}

}  // namespace
}  // namespace kelo::drc
