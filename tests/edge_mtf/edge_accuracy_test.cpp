// The slanted-edge MTF from the raw file to the result, on edge phantoms whose
// presampled MTF, 50 % and 10 % frequencies and tilt are known analytically.

#include "edge_mtf/edge_mtf.h"
#include "phantom/edge.h"
#include "phantom/raw_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace kelo::edge_mtf {
namespace {

// The launcher's road: the phantom as a raw file in an image store.
ImageStore storeOf(const phantom::PhantomImage& image) {
    ImageStore store;
    store.fileStream = phantom::encodeRaw16(image);
    store.matrixWidth = image.width;
    store.matrixHeight = image.height;
    return store;
}

// An ROI over the middle of the phantom: `across` pixels across the edge,
// `along` along it.
EdgeMtfParams paramsFor(const phantom::EdgeParams& p, int across, int along) {
    EdgeMtfParams e;
    e.roi.centreX = p.width / 2;
    e.roi.centreY = p.height / 2;
    e.roi.width = p.horizontal ? along : across;
    e.roi.height = p.horizontal ? across : along;
    e.pixelSizeMm = p.pitchMm;
    return e;
}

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

TEST_P(NoiselessEdge, RecoversThePresampledMtfTheCrossingsAndTheAngle) {
    const NoiselessCase& c = GetParam();
    phantom::EdgeParams p;
    p.width = 160;
    p.height = 160;
    p.horizontal = c.horizontal;
    p.angleDeg = c.angleDeg;
    p.sigmaMm = c.sigmaMm;
    p.pitchMm = c.pitchMm;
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
    EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
    std::printf("worst %.5f at %.3f  mtf50 %.5f/%.5f mtf10 %.5f/%.5f angle %.5f used %d\n", worst, worstF, *r.mtf50, truth.mtf50, *r.mtf10, truth.mtf10, r.angleDeg, r.linesUsed);
}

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

}  // namespace
}  // namespace kelo::edge_mtf
