// The slanted-edge MTF from the raw file to the result, on edge phantoms whose
// presampled MTF, 50 % and 10 % frequencies and tilt are known analytically.

#include "edge_mtf/edge_mtf.h"
#include "chart_mtf/chart_mtf.h"
#include "mtf_psf/lsf_mtf.h"
#include "mtf_psf/pixel_grid.h"
#include "phantom/chart.h"
#include "phantom/dicom_writer.h"
#include "phantom/edge.h"
#include "phantom/raw_writer.h"
#include "phantom/slit.h"
#include "viewer/analysis/analysis_planes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>

namespace kelo::edge_mtf {
namespace {

// The launcher's road: the phantom as a raw file in an image store.
ImageStore storeOf(const phantom::PhantomImage& image) {
    ImageStore store;
    // Only the geometry is set on top of the encoded words. The DICOM test below also sets
    // headerSize.
    store.fileStream = phantom::encodeRaw16(image);
    store.matrixWidth = image.width;
    store.matrixHeight = image.height;
    return store;
}

// Returns the largest absolute gap between the measured MTF and the phantom's analytical MTF over
// points up to upTo. The 1e-9 slack keeps a point that lies exactly on the limit, such as Nyquist,
// despite rounding.
double worstMtfError(const EdgeMtfResult& r, const phantom::EdgeParams& p, double upTo) {
    double worst = 0;
    for (const MtfPoint& m : r.mtf)
        if (m.frequency <= upTo + 1e-9) worst = std::max(worst, std::fabs(m.mtf - phantom::edgeMtf(p, m.frequency)));
    return worst;
}

// An ROI over the middle of the phantom: `across` pixels across the edge,
// `along` along it.
EdgeMtfParams paramsFor(const phantom::EdgeParams& p, int across, int along) {
    EdgeMtfParams e;
    // The ROI is centred on the image. For a horizontal edge the edge runs along x, so the ROI's
    // width is the along length and its height the across length.
    e.roi.centreX = p.width / 2;
    e.roi.centreY = p.height / 2;
    e.roi.width = p.horizontal ? along : across;
    e.roi.height = p.horizontal ? across : along;
    e.pixelSizeMm = p.pitchMm;
    return e;
}

// One noiseless phantom setting: tilt, blur sigma and pixel pitch in mm, edge orientation and
// polarity.
struct NoiselessCase {
    double angleDeg;
    double sigmaMm;
    double pitchMm;
    bool horizontal;
    bool brightFirst;  // bright on the left (top) side
};

void PrintTo(const NoiselessCase& c, std::ostream* os) {
    *os << (c.horizontal ? "horizontal" : "vertical") << " angle " << c.angleDeg << " sigma " << c.sigmaMm
        << " pitch " << c.pitchMm << (c.brightFirst ? " bright first" : "");
}

class NoiselessEdge : public ::testing::TestWithParam<NoiselessCase> {};

// Without noise, the tolerances are tight: 0.005 absolute on every MTF point, 0.5 % relative on
// the 50 % and 10 % crossings, and 0.02 degrees on the angle.
TEST_P(NoiselessEdge, RecoversThePresampledMtfTheCrossingsAndTheAngle) {
    const NoiselessCase& c = GetParam();
    phantom::EdgeParams p;
    p.width = 160;
    p.height = 160;
    p.horizontal = c.horizontal;
    p.angleDeg = c.angleDeg;
    p.sigmaMm = c.sigmaMm;
    p.pitchMm = c.pitchMm;
    // Swapping the two means puts the bright side first while keeping the contrast at 9000. The
    // measurement must then report darkToBright as false.
    p.meanDark = c.brightFirst ? 10000 : 1000;
    p.meanBright = c.brightFirst ? 1000 : 10000;
    const ImageStore store = storeOf(phantom::makeEdge(p));
    const EdgeMtfResult r = measureEdgeMtf(store, {}, paramsFor(p, 96, 140));
    const phantom::EdgeTruth truth = phantom::edgeTruth(p);

    EXPECT_EQ(r.orientation, c.horizontal ? EdgeOrientation::Horizontal : EdgeOrientation::Vertical);
    EXPECT_EQ(r.darkToBright, !c.brightFirst);
    EXPECT_NEAR(r.angleDeg, truth.angleDeg, 0.02);
    double worst = 0, worstF = 0;
    ASSERT_FALSE(r.mtf.empty());
    // The fine MTF list must end exactly at Nyquist.
    EXPECT_NEAR(r.mtf.back().frequency, r.nyquist, 1e-9);
    for (const MtfPoint& m : r.mtf) {
        const double e = std::fabs(m.mtf - phantom::edgeMtf(p, m.frequency));
        if (e > worst) worst = e, worstF = m.frequency;
    }
    for (const MtfPoint& m : r.standard) EXPECT_NEAR(m.mtf, phantom::edgeMtf(p, m.frequency), 0.005) << m.frequency;
    EXPECT_LT(worst, 0.005) << "at " << worstF << " cycles/mm";
    ASSERT_TRUE(r.mtf50.has_value());
    EXPECT_NEAR(*r.mtf50, truth.mtf50, 0.005 * truth.mtf50);
    ASSERT_TRUE(r.mtf10.has_value());
    EXPECT_NEAR(*r.mtf10, truth.mtf10, 0.005 * truth.mtf10);
    // The streamed warnings.front() is only evaluated when the check fails, which is when the list
    // is not empty.
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    // On a clean edge, the robust fit must keep all 140 lines of the ROI.
    EXPECT_EQ(r.linesUsed, 140);
    // The worst error goes into the test's report as a property, so accuracy can be followed
    // across runs.
    RecordProperty("worst_mtf_error", std::to_string(worst));
}

// Builds 4 angles × 2 signs × 2 orientations × 2 pitches × 3 sigmas = 96 cases. flip alternates
// polarity from case to case. Because the innermost loop has three values, consecutive pitch
// groups start on opposite polarities, so each sigma is seen both ways.
std::vector<NoiselessCase> noiselessCases() {
    std::vector<NoiselessCase> cases;
    bool flip = false;
    for (const double angle : {1.5, 2.5, 5.0, 8.0})
        for (const double sign : {1.0, -1.0})
            for (const bool horizontal : {false, true})
                for (const double pitch : {0.1, 0.15})
                    for (const double sigma : {0.05, 0.1, 0.2}) {
                        cases.push_back({sign * angle, sigma, pitch, horizontal, flip});
                        flip = !flip;
                    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Table, NoiselessEdge, ::testing::ValuesIn(noiselessCases()));

// Bin widths from 1/10 to 1/2 pixel: the bin and difference corrections
// follow the width (uncorrected, a half-pixel bin would read 0.06 low at
// Nyquist here).
class BinFraction : public ::testing::TestWithParam<double> {};

// A taller 160 x 240 phantom with 220 lines along the edge is used. At 4 degrees the edge drifts
// about 220 × tan 4° ≈ 15 pixels over the ROI. emptyBins == 0 then shows that every bin, even a
// 0.1-pixel one, received samples.
TEST_P(BinFraction, CorrectionsHoldForEveryBinWidth) {
    phantom::EdgeParams p;
    p.width = 160;
    p.height = 240;
    p.angleDeg = 4;
    p.sigmaMm = 0.08;
    const ImageStore store = storeOf(phantom::makeEdge(p));
    EdgeMtfParams e = paramsFor(p, 96, 220);
    e.binFraction = GetParam();
    const EdgeMtfResult r = measureEdgeMtf(store, {}, e);
    // The result reports the bin width it actually used.
    EXPECT_EQ(r.binFraction, GetParam());
    EXPECT_EQ(r.emptyBins, 0);
    EXPECT_LT(worstMtfError(r, p, r.nyquist), 0.005);
    EXPECT_NEAR(*r.mtf50, phantom::edgeTruth(p).mtf50, 0.005 * phantom::edgeTruth(p).mtf50);
}

INSTANTIATE_TEST_SUITE_P(Widths, BinFraction, ::testing::Values(0.1, 0.2, 0.25, 1.0 / 3, 0.5));

// Noise of a flat-field SNR of 100 on the bright side (SD 100 at 10000) over
// an ROI of 25.6 x 50 mm at 0.1 mm (IEC's edge ROI is of this order), with
// the Hann taper on the tails.
struct NoisyCase {
    // seed makes each case's noise repeatable.
    double angleDeg;
    double sigmaMm;
    double pitchMm;
    bool horizontal;
    std::uint64_t seed;
};

void PrintTo(const NoisyCase& c, std::ostream* os) {
    *os << (c.horizontal ? "horizontal" : "vertical") << " angle " << c.angleDeg << " sigma " << c.sigmaMm
        << " pitch " << c.pitchMm << " seed " << c.seed;
}

class NoisyEdge : public ::testing::TestWithParam<NoisyCase> {};

// With SNR 100 the limits are looser: 0.02 on the MTF and 2 % on the 50 % crossing.
TEST_P(NoisyEdge, MtfWithinTwoHundredthsAndMtf50WithinTwoPercent) {
    const NoisyCase& c = GetParam();
    phantom::EdgeParams p;
    p.angleDeg = c.angleDeg;
    p.sigmaMm = c.sigmaMm;
    p.pitchMm = c.pitchMm;
    p.horizontal = c.horizontal;
    p.meanDark = 1000;
    p.meanBright = 10000;
    p.noise = 100;
    p.seed = c.seed;
    // The image is 540 x 296 around a 500 x 256 ROI, which leaves a 20-pixel margin on each side.
    p.width = c.horizontal ? 540 : 296;
    p.height = c.horizontal ? 296 : 540;
    const ImageStore store = storeOf(phantom::makeEdge(p));
    EdgeMtfParams e = paramsFor(p, 256, 500);
    e.window = EdgeWindow::Hann;
    const EdgeMtfResult r = measureEdgeMtf(store, {}, e);
    // The noise SD estimated from the ROI must come back near the SD of 100 put into the phantom.
    EXPECT_NEAR(r.noiseSd, 100, 5);
    EXPECT_NEAR(r.angleDeg, c.angleDeg, 0.05);
    // The MTF is checked only up to 0.8 of Nyquist: 4 cycles/mm at 0.1 mm pitch, or about 2.7 at
    // 0.15 mm.
    EXPECT_LT(worstMtfError(r, p, 0.8 * r.nyquist), 0.02);
    const double truth50 = phantom::edgeTruth(p).mtf50;
    ASSERT_TRUE(r.mtf50.has_value());
    EXPECT_NEAR(*r.mtf50, truth50, 0.02 * truth50);
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
}

// Six cases with their own seeds cover both tilt signs, both orientations and both pitches.
INSTANTIATE_TEST_SUITE_P(Snr100, NoisyEdge,
                         ::testing::Values(NoisyCase{2.5, 0.1, 0.1, false, 1}, NoisyCase{-5, 0.05, 0.1, false, 2},
                                           NoisyCase{8, 0.2, 0.1, true, 3}, NoisyCase{-1.5, 0.1, 0.15, true, 4},
                                           NoisyCase{5, 0.05, 0.15, false, 5}, NoisyCase{3, 0.15, 0.1, true, 6}));

// Dead and hot pixels on the edge in a few lines and a bright speck of dust
// across it: the robust fit drops those lines and neither the angle nor the
// MTF moves.
TEST(EdgeOutliers, DefectsOnTheEdgeDoNotTiltTheFit) {
    phantom::EdgeParams p;
    p.width = 160;
    p.height = 160;
    p.angleDeg = 3;
    p.sigmaMm = 0.1;
    phantom::PhantomImage image = phantom::makeEdge(p);
    // Gives the column the test takes as the edge at row y: the centre column 79.5 shifted by tan
    // 3° per row from the centre row. Row 20, for example, gives 79.5 − 59.5 × 0.0524 ≈ 76.4,
    // which rounds to 76.
    const auto edgeX = [&](int y) { return (p.width - 1) / 2.0 + (y - (p.height - 1) / 2.0) * std::tan(3 * 3.14159265358979 / 180); };
    int hot = 0;
    for (const int y : {20, 33, 61, 62, 97, 128}) {
        const int x = static_cast<int>(std::lround(edgeX(y)));
        // Of rows 20, 33, 61, 62, 97 and 128, only 33 is divisible by 3. That makes one hot pixel
        // (65535) and five dead ones (0).
        const bool isHot = y % 3 == 0;
        // The defect sits 2 pixels right of the edge on odd rows and 2 pixels left on even rows,
        // so the bad lines scatter to both sides.
        image.pixels[static_cast<std::size_t>(y) * p.width + x + (y % 2 ? 2 : -2)] = isHot ? 65535 : 0;
        hot += isHot;
    }
    for (int y = 110; y < 113; ++y)  // dust: a speck of three pixels across the edge
        for (int dx = -1; dx <= 1; ++dx)
            image.pixels[static_cast<std::size_t>(y) * p.width + static_cast<int>(std::lround(edgeX(y))) + dx] = 12000;
    const ImageStore store = storeOf(image);
    const EdgeMtfResult r = measureEdgeMtf(store, {}, paramsFor(p, 96, 140));
    EXPECT_NEAR(r.angleDeg, 3, 0.02);
    // Six defect rows plus three dust rows allow up to 9 dropped lines. At least one line must be
    // dropped.
    EXPECT_GE(r.linesUsed, 140 - 9);
    EXPECT_LT(r.linesUsed, 140);
    EXPECT_LT(worstMtfError(r, p, r.nyquist), 0.005);
    // 65535 counts as clipped.
    EXPECT_EQ(r.clippedPixels, hot);
}

// Slit, bar chart and edge phantoms of one detector (sigma 0.1 mm, pitch
// 0.1 mm), each measured by its own method from the raw file, agree within
// 0.02 below 0.8 of Nyquist, compared at the chart's group frequencies.
TEST(ThreeMethods, SlitChartAndEdgeAgreeOnOneDetector) {
    constexpr double kSigma = 0.1, kPitch = 0.1;
    // With a 0.1 mm pitch, Nyquist is 5 cycles/mm, so only groups below 4 cycles/mm are compared.
    const double limit = 0.8 * 0.5 / kPitch;

    phantom::EdgeParams ep;
    ep.sigmaMm = kSigma;
    ep.pitchMm = kPitch;
    ep.angleDeg = 3;
    ep.width = 160;
    ep.height = 160;
    const EdgeMtfResult edge = measureEdgeMtf(storeOf(phantom::makeEdge(ep)), {}, paramsFor(ep, 96, 140));

    phantom::SlitParams sp;
    sp.sigmaMm = kSigma;
    sp.pitchMm = kPitch;
    sp.width = 256;
    sp.height = 64;
    const phantom::PhantomImage slitImage = phantom::makeSlit(sp);
    const ImageStore slitStore = storeOf(slitImage);
    // The whole slit image is read into a grid. The row and column of maximum signal found over it
    // are copied into the slit state before CalculateMtfX runs.
    const mtf_psf::PixelGrid grid = mtf_psf::readPixelGrid(slitStore, 0, 0, slitImage.width, slitImage.height, {});
    mtf_psf::MtfPsfState slit;
    const mtf_psf::GridStatistics stats = mtf_psf::gridStatistics(grid, 1, grid.width, 1, grid.height);
    slit.maxSignalX = stats.maxCol;
    slit.maxSignalY = stats.maxRow;
    mtf_psf::CalcInputs in;
    in.lines = 1;
    in.pixelSize = kPitch;
    in.base = 1;
    in.roiSize = grid.width;
    mtf_psf::CalculateMtfX(grid, slit, in);
    // Interpolates the slit MTF linearly at f and normalises it to its zero-frequency value. The
    // bin position is f × transformSize × samplingPitch. If that product were 25.6, then 4
    // cycles/mm would land at 102.4, blending 0.6 of bin 102 with 0.4 of bin 103.
    const auto slitAt = [&](double f) {
        const double pos = f * slit.transformSize * slit.samplingPitch;
        const auto k = static_cast<std::size_t>(pos);
        const double t = pos - static_cast<double>(k);
        return ((1 - t) * slit.mtf[k] + t * slit.mtf[k + 1]) / slit.mtf[0];
    };

    phantom::ChartParams cp;
    cp.sigmaMm = kSigma;
    cp.pitchMm = kPitch;
    cp.angleDeg = 3;
    cp.noise = 0;
    const phantom::PhantomImage chartImage = phantom::makeChart(cp);
    const ImageStore chartStore = storeOf(chartImage);
    AnalysisInputs ain;
    ain.width = chartImage.width;
    ain.height = chartImage.height;
    AnalysisPlanes planes;
    // The chart steps run in this order on one measurement object. After them, chart.mtfTable
    // holds the group frequencies and values read below.
    datamemory(chartStore, ain, planes);
    chart_mtf::ChartMeasurement chart;
    chart.pixelPitchUm = kPitch * 1000;
    chart_mtf::peekdetect(planes, chart);
    chart_mtf::automaticCorners(planes, chart);
    chart_mtf::measureAngle(planes, chart);
    chart_mtf::synthesise(planes, chart, "chart.raw");

    int compared = 0;
    // The loop starts at entry 1, skipping the first table entry. Writing the test as !(f < limit)
    // also skips a NaN frequency. Each chart frequency must appear in the edge's standard list
    // within 1e-9, or the test stops.
    for (std::size_t g = 1; g < chart.mtfTable.size(); ++g) {
        const double f = chart.mtfTable[g].frequency;
        if (!(f < limit)) continue;
        const auto standard = std::find_if(edge.standard.begin(), edge.standard.end(),
                                           [&](const MtfPoint& m) { return std::fabs(m.frequency - f) < 1e-9; });
        ASSERT_NE(standard, edge.standard.end()) << f;
        const double e = standard->mtf, s = slitAt(f), c = chart.mtfTable[g].value;
        EXPECT_NEAR(e, s, 0.02) << "edge vs slit at " << f;
        EXPECT_NEAR(e, c, 0.02) << "edge vs chart at " << f;
        EXPECT_NEAR(s, c, 0.02) << "slit vs chart at " << f;
        ++compared;
    }
    // At least six chart groups must fall below the limit and be compared.
    EXPECT_GE(compared, 6);
}

// The phantom written as DICOM measures as its raw file does: the same
// pixel words after the header.
TEST(EdgeFiles, DicomAndRawGiveTheSameResult) {
    phantom::EdgeParams p;
    p.width = 128;
    p.height = 128;
    p.angleDeg = -4;
    const phantom::PhantomImage image = phantom::makeEdge(p);
    ImageStore dicom;
    dicom.fileStream = phantom::encodeDicom(image, {"KE-LO phantom edge", "edge test"});
    // The header is everything before the pixel words: the file size minus 2 bytes per pixel. For
    // 128 × 128 that is 32768 bytes of pixels.
    dicom.headerSize = static_cast<std::int32_t>(dicom.fileStream.size() - image.pixels.size() * 2);
    dicom.matrixWidth = image.width;
    dicom.matrixHeight = image.height;
    const EdgeMtfParams e = paramsFor(p, 80, 110);
    const EdgeMtfResult a = measureEdgeMtf(dicom, {}, e);
    const EdgeMtfResult b = measureEdgeMtf(storeOf(image), {}, e);
    // Comparing the whole lists under the same label means every reported value must match, not
    // just the angle.
    EXPECT_EQ(edgeMtfList(a, "edge"), edgeMtfList(b, "edge"));
    EXPECT_NEAR(a.angleDeg, -4, 0.02);
}

}  // namespace
}  // namespace kelo::edge_mtf
