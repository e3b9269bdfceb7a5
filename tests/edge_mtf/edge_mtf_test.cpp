// The edge MTF's refusals, warnings, robust line fit and result lists.

#include "edge_mtf/edge_mtf.h"
#include "phantom/edge.h"
#include "phantom/flat.h"
#include "phantom/raw_writer.h"
#include "util/error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace kelo::edge_mtf {
namespace {

// Plain GoogleTest (no gmock): substring and prefix checks with the text
// shown on failure.
::testing::AssertionResult Contains(const std::string& text, const std::string& part) {
    // Returns the failure with both strings quoted, so the message shows what was actually
    // produced.
    if (text.find(part) != std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "'" << text << "' does not contain '" << part << "'";
}

::testing::AssertionResult StartsWith(const std::string& text, const std::string& prefix) {
    // rfind with position 0 can only match at the start, so this is a prefix test.
    if (text.rfind(prefix, 0) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "'" << text << "' does not start with '" << prefix << "'";
}

ImageStore storeOf(const phantom::PhantomImage& image) {
    ImageStore store;
    store.fileStream = phantom::encodeRaw16(image);
    store.matrixWidth = image.width;
    store.matrixHeight = image.height;
    return store;
}

// The default is a 3-degree vertical edge in a 128 x 128 image, with the phantom's other defaults.
phantom::PhantomImage edgeImage(double angleDeg = 3, int size = 128, bool horizontal = false) {
    phantom::EdgeParams p;
    p.horizontal = horizontal;
    p.width = size;
    p.height = size;
    p.angleDeg = angleDeg;
    return phantom::makeEdge(p);
}

EdgeMtfParams roi(int cx, int cy, int w, int h, double pitch = 0.1) {
    EdgeMtfParams e;
    e.roi = {cx, cy, w, h};
    e.pixelSizeMm = pitch;
    return e;
}

// Two steps in one image: the edge phantom's step added again `shift`
// pixels to the right (same polarity), or taken away there (a bright band).
phantom::PhantomImage twoSteps(int shift, bool band) {
    phantom::EdgeParams p;
    p.width = 160;
    p.height = 128;
    p.meanDark = 1000;
    p.meanBright = 5000;
    const phantom::PhantomImage e = phantom::makeEdge(p);
    phantom::PhantomImage out = e;
    for (int y = 0; y < e.height; ++y)
        for (int x = 0; x < e.width; ++x) {
            // e.at(xs, y) − 1000 is the first step's rise moved shift columns right. Columns left
            // of shift reuse column 0. A band subtracts the rise, so the far right returns to 5000
            // − 4000 = 1000. A staircase adds it, reaching 5000 + 4000 = 9000.
            const int xs = std::max(0, x - shift);
            const int step = e.at(xs, y) - 1000;
            const int v = e.at(x, y) + (band ? -step : step);
            out.pixels[static_cast<std::size_t>(y) * e.width + x] = static_cast<std::uint16_t>(v);
        }
    return out;
}

// image is a factory, so each phantom is built when its case runs rather than when the suite is
// instantiated.
struct BadCase {
    const char* desc;
    std::function<phantom::PhantomImage()> image;
    EdgeMtfParams params;
    const char* message;  // the start of the UserError's text
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.desc; }

class BadInput : public ::testing::TestWithParam<BadCase> {};

// Only a UserError whose text starts with the case's message passes. A normal return fails through
// FAIL(), and any other exception type escapes and fails the test.
TEST_P(BadInput, RefusedWithAClearMessage) {
    const BadCase& c = GetParam();
    const ImageStore store = storeOf(c.image());
    try {
        measureEdgeMtf(store, {}, c.params);
        FAIL() << "accepted";
    } catch (const UserError& e) {
        EXPECT_TRUE(StartsWith(e.what(), c.message));
    }
}

// sigma 0 gives a perfectly uniform field. A non-zero sigma gives noise with no edge.
phantom::PhantomImage flatImage(double sigma) {
    phantom::FlatParams f;
    f.width = 128;
    f.height = 128;
    f.sigma = sigma;
    return phantom::makeFlat(f);
}

// roi takes the centre, then the width and height. In "ROI beside the edge", columns of about 80
// to 119 only see the bright side of the 3-degree edge near column 64. In "ROI partly outside",
// rows of about 100 to 139 run past row 127.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    ::testing::Values(
        BadCase{"uniform", [] { return flatImage(0); }, roi(64, 64, 64, 64), "The ROI is uniform"},
        BadCase{"noise only", [] { return flatImage(10); }, roi(64, 64, 64, 64), "No edge found in the ROI"},
        BadCase{"ROI beside the edge", [] { return edgeImage(); }, roi(100, 64, 40, 100), "The ROI is uniform"},
        BadCase{"bright band: two opposite edges", [] { return twoSteps(30, true); }, roi(95, 64, 100, 100),
                "The ROI holds more than one edge"},
        BadCase{"staircase: two rising edges", [] { return twoSteps(24, false); }, roi(92, 64, 100, 100),
                "The ROI holds more than one edge"},
        BadCase{"edge leaving by the left border", [] { return edgeImage(); }, roi(80, 64, 32, 100),
                "The edge runs along the ROI's border"},
        BadCase{"edge 3 pixels from the left border", [] { return edgeImage(); }, roi(74, 64, 32, 100),
                "The edge runs along the ROI's border"},
        BadCase{"horizontal edge along the top border", [] { return edgeImage(3, 128, true); }, roi(64, 78, 100, 32),
                "The edge runs along the ROI's border"},
        BadCase{"ROI outside the image", [] { return edgeImage(); }, roi(300, 64, 40, 40), "The ROI (columns"},
        BadCase{"ROI partly outside", [] { return edgeImage(); }, roi(64, 120, 40, 40), "The ROI (columns"},
        BadCase{"ROI too small", [] { return edgeImage(); }, roi(64, 64, 40, 8), "The ROI must be at least 16 x 16"},
        BadCase{"zero pixel size", [] { return edgeImage(); }, roi(64, 64, 64, 64, 0), "The pixel size must be"},
        BadCase{"negative pixel size", [] { return edgeImage(); }, roi(64, 64, 64, 64, -0.1), "The pixel size must be"},
        BadCase{"NaN pixel size", [] { return edgeImage(); }, roi(64, 64, 64, 64, std::nan("")),
                "The pixel size must be"},
        BadCase{"bin too fine",
                [] { return edgeImage(); },
                [] {
                    // 0.01 is below the 0.05 minimum named in the message. The immediately invoked
                    // lambda lets the adjusted params be written as one expression inside the
                    // case.
                    EdgeMtfParams e = roi(64, 64, 64, 64);
                    e.binFraction = 0.01;
                    return e;
                }(),
                "The bin width must be between 0.05 and 0.5"}),
    [](const ::testing::TestParamInfo<BadCase>& i) {
        // Test parameter names may only hold letters, digits and underscores, so every other
        // character becomes '_'. For example, "ROI too small" becomes "ROI_too_small". The cast to
        // unsigned char keeps isalnum defined for negative chars.
        std::string n = i.param.desc;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

// A second, smaller step far beyond the ESF's band (130 pixels from the
// edge) is still seen: the profile outside the band must stay level.
TEST(BadInput, SecondStepBeyondTheEsfBand) {
    // The 300-wide ROI centred on column 160 reaches from about column 10 to 310. That takes in
    // the extra 2000 counts from column 290 on, far from the main 4000-count edge.
    phantom::EdgeParams p;
    p.width = 320;
    p.height = 128;
    p.meanDark = 1000;
    p.meanBright = 5000;
    phantom::PhantomImage image = phantom::makeEdge(p);
    for (int y = 0; y < image.height; ++y)
        for (int x = 290; x < image.width; ++x) image.pixels[static_cast<std::size_t>(y) * image.width + x] += 2000;
    const ImageStore store = storeOf(image);
    try {
        measureEdgeMtf(store, {}, roi(160, 64, 300, 100));
        FAIL() << "accepted";
    } catch (const UserError& e) {
        EXPECT_TRUE(StartsWith(e.what(), "The ROI holds more than one edge"));
    }
    // Without the second step the same ROI is measured.
    EXPECT_NO_THROW(measureEdgeMtf(storeOf(phantom::makeEdge(p)), {}, roi(160, 64, 300, 100)));
}

// An image the loader marked as not measurable (colour shown as its
// luminance) is refused with the loader's message.
TEST(BadInput, ImageTheLoaderRefusesForMeasurement) {
    ImageStore store = storeOf(edgeImage());
    // A non-empty refusal is thrown as it stands. The check compares the whole text, not a prefix.
    store.measurementRefusal = "Colour image: not measured";
    try {
        measureEdgeMtf(store, {}, roi(64, 64, 64, 64));
        FAIL() << "accepted";
    } catch (const UserError& e) {
        EXPECT_STREQ(e.what(), "Colour image: not measured");
    }
}

TEST(BadInput, FileShorterThanItsGeometry) {
    ImageStore store = storeOf(edgeImage());
    // Halving the stream leaves only the top 64 rows. The ROI at rows of about 80 to 119 lies in
    // the part that was cut.
    store.fileStream.resize(store.fileStream.size() / 2);
    EXPECT_THROW(measureEdgeMtf(store, {}, roi(64, 100, 64, 40)), UserError);
}

// Warnings leave the result standing.
TEST(EdgeWarnings, AngleShortRoiContrastAndClipping) {
    // The warnings are joined with '|', so an empty string means none. Each call also checks that
    // an MTF was still produced despite the warnings.
    const auto warningsOf = [](const phantom::EdgeParams& p, const EdgeMtfParams& e) {
        const EdgeMtfResult r = measureEdgeMtf(storeOf(phantom::makeEdge(p)), {}, e);
        EXPECT_FALSE(r.mtf.empty());
        std::string all;
        for (const auto& w : r.warnings) all += w + "|";
        return all;
    };
    phantom::EdgeParams p;
    p.width = 128;
    p.height = 128;
    p.angleDeg = 3;
    // 3 degrees over 120 lines is the warning-free baseline.
    EXPECT_EQ(warningsOf(p, roi(64, 64, 80, 120)), "");

    p.angleDeg = 12;
    EXPECT_TRUE(Contains(warningsOf(p, roi(64, 64, 96, 120)), "The edge angle 12"));
    p.angleDeg = -0.5;
    // At −0.5 degrees the magnitude is below 1 degree. The edge also drifts only about one pixel
    // over 120 lines, so both warnings are expected.
    const std::string small = warningsOf(p, roi(64, 64, 80, 120));
    EXPECT_TRUE(Contains(small, "is outside 1 to 10 degrees"));
    EXPECT_TRUE(Contains(small, "The ROI is too short for the angle"));

    p.angleDeg = 2;  // 20 lines: the edge crosses 0.66 pixels
    EXPECT_TRUE(Contains(warningsOf(p, roi(64, 64, 80, 20)), "The ROI is too short for the angle: the edge crosses 0.6"));

    p.angleDeg = 3;
    p.noise = 600;  // contrast 9000: 15 times the noise
    p.sigmaMm = 0.2;
    EXPECT_TRUE(Contains(warningsOf(p, roi(64, 64, 80, 120)), "is low against the noise"));

    p.noise = 0;
    p.meanBright = 70000;  // clamped at 65535
    const phantom::PhantomImage clipped = phantom::makeEdge(p);
    // The check confirms the phantom really clamped before the clipping warning is expected.
    ASSERT_GT(clipped.clampedHigh, 0);
    EXPECT_TRUE(Contains(warningsOf(p, roi(64, 64, 80, 120)), "pixels are clipped at the detector maximum (65535)"));

    // A 12-bit detector: its maximum is the clip level.
    p.meanBright = 4095;
    EdgeMtfParams twelveBit = roi(64, 64, 80, 120);
    // The detector maximum is set to 4095, and meanBright reaches it, so the bright side counts as
    // clipped at that level.
    twelveBit.clipLevel = 4095;
    EXPECT_TRUE(Contains(warningsOf(p, twelveBit), "at the detector maximum (4095)"));
}

// Signed words decode as signed: an edge below zero measures like one above.
TEST(EdgeDecoding, SignedWordsAndTheirClipLevel) {
    phantom::EdgeParams p;
    p.width = 128;
    p.height = 128;
    p.meanDark = 100;
    p.meanBright = 5000;
    phantom::PhantomImage image = phantom::makeEdge(p);
    const EdgeMtfResult plain = measureEdgeMtf(storeOf(image), {}, roi(64, 64, 80, 120));
    // Each word is shifted down by 3000 and stored as int16 bits. Dark 100 becomes −2900, stored
    // as 62636. With the second decode flag set, the words must read as signed, and the clip level
    // becomes 32767, the int16 maximum.
    for (auto& v : image.pixels) v = static_cast<std::uint16_t>(static_cast<std::int16_t>(v - 3000));
    const EdgeMtfResult shifted = measureEdgeMtf(storeOf(image), {false, true}, roi(64, 64, 80, 120));
    EXPECT_EQ(shifted.clipLevel, 32767);
    // A constant offset must leave the angle exactly unchanged and the normalised MTF the same
    // within 1e-9.
    EXPECT_DOUBLE_EQ(shifted.angleDeg, plain.angleDeg);
    ASSERT_EQ(shifted.mtf.size(), plain.mtf.size());
    for (std::size_t i = 0; i < plain.mtf.size(); ++i) EXPECT_NEAR(shifted.mtf[i].mtf, plain.mtf[i].mtf, 1e-9);
}

TEST(LineFit, OutliersGetNoWeightAndDoNotTilt) {
    std::vector<double> pos;
    std::vector<std::uint8_t> valid;
    // The true line is 40 + 0.05 l, so row 50 lies at 42.5.
    for (int l = 0; l < 100; ++l) {
        pos.push_back(40.0 + 0.05 * l + 0.01 * std::sin(l));  // small, even scatter
        valid.push_back(1);
    }
    // A fifth of the lines far off to one side, all at the top: a
    // least-squares line would tilt toward them.
    for (int l = 0; l < 20; ++l) pos[static_cast<std::size_t>(l) * 2] += 6 + l % 3;
    valid[99] = 0;
    pos[99] = 1e9;  // not valid: ignored
    const LineFit fit = fitLineRobust(pos, valid, 0.01);
    EXPECT_NEAR(fit.slope, 0.05, 1e-3);
    EXPECT_NEAR(fit.at(50), 42.5, 0.02);
    for (int l = 0; l < 20; ++l) EXPECT_FALSE(fit.inlier[static_cast<std::size_t>(l) * 2]);
    EXPECT_TRUE(fit.inlier[1]);
    EXPECT_FALSE(fit.inlier[99]);

    std::vector<std::uint8_t> two(100, 0);
    // With only two valid lines, the fit refuses with a UserError.
    two[3] = two[7] = 1;
    EXPECT_THROW(fitLineRobust(pos, two, 0.01), UserError);
}

TEST(Attenuation, BinAveragingTimesCentralDifference) {
    // sinc(f w) sinc(2 f w): 1 at 0; at f = 1 / (4 w) sinc(1/4) sinc(1/2).
    EXPECT_EQ(processingAttenuation(0, 0.025), 1.0);
    // With w = 0.025, f is 10. The expected value is 0.9003 × 0.6366 ≈ 0.573.
    const double f = 1 / (4 * 0.025);
    const double pi = 3.14159265358979323846;
    EXPECT_NEAR(processingAttenuation(f, 0.025), (std::sin(pi / 4) / (pi / 4)) * (std::sin(pi / 2) / (pi / 2)), 1e-15);
}

// The values are exact in binary (70.25, 0.9375, 0.125), so their text is predictable. mtf10 is
// left empty to exercise "none" and null, and the warning's quotes exercise escaping.
EdgeMtfResult handMadeResult() {
    EdgeMtfResult r;
    r.orientation = EdgeOrientation::Horizontal;
    r.angleDeg = -2.5;
    r.edgeX = 64;
    r.edgeY = 70.25;
    r.darkToBright = false;
    r.linesTotal = 120;
    r.linesUsed = 118;
    r.contrast = 9000;
    r.noiseSd = 12.5;
    r.clippedPixels = 0;
    r.pixelSizeMm = 0.1;
    r.binFraction = 0.25;
    r.window = EdgeWindow::Hann;
    r.nyquist = 5;
    r.mtf = {{0, 1}, {2.5, 0.5}, {5, 0.125}};
    r.standard = {{0, 1}, {0.5, 0.9375}};
    r.mtf50 = 2.5;
    r.warnings = {"The edge angle is \"odd\""};
    return r;
}

// The expected text uses CRLF lines throughout. It holds the key/value header, a blank line, the
// standard table, a blank line, then the full MTF. A horizontal edge is reported with a vertical
// MTF direction, darkToBright false prints "bright to dark", and the warning's quotes pass through
// unescaped.
TEST(EdgeLists, TsvListByteForByte) {
    const std::string expected =
        "Edge MTF\tedge.dcm\r\n"
        "edge\thorizontal\r\n"
        "MTF direction\tvertical\r\n"
        "pixel size mm\t0.1\r\n"
        "angle deg\t-2.5\r\n"
        "edge x px\t64\r\n"
        "edge y px\t70.25\r\n"
        "polarity\tbright to dark\r\n"
        "lines used\t118\r\n"
        "lines\t120\r\n"
        "contrast\t9000\r\n"
        "noise SD\t12.5\r\n"
        "clipped pixels\t0\r\n"
        "bin px\t0.25\r\n"
        "empty bins\t0\r\n"
        "window\thann\r\n"
        "Nyquist cycles/mm\t5\r\n"
        "50%MTF cycles/mm\t2.5\r\n"
        "10%MTF cycles/mm\tnone\r\n"
        "warning\tThe edge angle is \"odd\"\r\n"
        "\r\n"
        "cycles/mm\tMTF\r\n"
        "0\t1\r\n"
        "0.5\t0.9375\r\n"
        "\r\n"
        "cycles/mm\tMTF\r\n"
        "0\t1\r\n"
        "2.5\t0.5\r\n"
        "5\t0.125\r\n";
    EXPECT_EQ(edgeMtfList(handMadeResult(), "edge.dcm"), expected);
}

TEST(EdgeLists, JsonCarriesTheSameValuesAndWarnings) {
    // In JSON the warning's quotes are escaped and the missing 10 % crossing becomes null. The
    // text must open with '{' and end with "}\n".
    const std::string json = edgeMtfJson(handMadeResult(), "edge.dcm");
    EXPECT_TRUE(Contains(json, "\"file\": \"edge.dcm\""));
    EXPECT_TRUE(Contains(json, "\"angle_deg\": -2.5"));
    EXPECT_TRUE(Contains(json, "\"mtf50_cycles_per_mm\": 2.5"));
    EXPECT_TRUE(Contains(json, "\"mtf10_cycles_per_mm\": null"));
    EXPECT_TRUE(Contains(json, "\"window\": \"hann\""));
    EXPECT_TRUE(Contains(json, "\"warnings\": [\"The edge angle is \\\"odd\\\"\"]"));
    EXPECT_TRUE(Contains(json, "{\"f\": 5, \"mtf\": 0.125}"));
    EXPECT_EQ(json.front(), '{');
    EXPECT_EQ(json.substr(json.size() - 2), "}\n");
}

}  // namespace
}  // namespace kelo::edge_mtf
