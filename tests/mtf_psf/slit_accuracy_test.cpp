// The slit MTF measured on phantoms whose presampled MTF, 50 % and 10 %
// frequencies and LSF FWHM are known analytically.

#include "mtf_psf/lsf_mtf.h"
#include "mtf_psf/pixel_grid.h"
#include "phantom/raw_writer.h"
#include "phantom/slit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kelo::mtf_psf {
namespace {

struct AccuracyCase {
    const char* desc;
    double sigmaMm;      // Gaussian part of the LSF
    double phase;        // slit centre offset from a pixel centre, pixels
    double noise;        // SD of the added noise per pixel
    std::int32_t lines;  // summed lines L
    bool upSampling;
    double mtfTolerance;  // absolute, up to 0.8 of Nyquist
    double fwhmTolerance = 0.05;  // relative
};

void PrintTo(const AccuracyCase& c, std::ostream* os) { *os << c.desc; }

class SlitAccuracy : public ::testing::TestWithParam<AccuracyCase> {};

// A vertical slit (profile along x) of 256 x 64 pixels at 0.1 mm. A
// Gaussian of sigma 0.1 mm gives an LSF of about 2.5 pixels FWHM, 0.15 mm
// about 3.6 pixels.
phantom::SlitParams slitParams(const AccuracyCase& c) {
    phantom::SlitParams p;
    p.width = 256;
    p.height = 64;
    p.pitchMm = 0.1;
    p.sigmaMm = c.sigmaMm;
    p.phase = c.phase;
    p.background = 100;
    p.area = 10000;
    p.noise = c.noise;
    p.seed = 7;
    return p;
}

// The launcher's road: the phantom written as a raw file, the whole image
// taken as the ROI.
PixelGrid gridOf(const phantom::PhantomImage& image) {
    ImageStore store;
    store.fileStream = phantom::encodeRaw16(image);
    store.matrixWidth = image.width;
    store.matrixHeight = image.height;
    return readPixelGrid(store, 0, 0, image.width, image.height, {});
}

TEST_P(SlitAccuracy, MtfFrequenciesAndFwhmAgreeWithTheAnalyticTruth) {
    const AccuracyCase& c = GetParam();
    const phantom::SlitParams params = slitParams(c);
    const PixelGrid grid = gridOf(phantom::makeSlit(params));
    const phantom::SlitTruth truth = phantom::slitTruth(params);

    MtfPsfState state;
    const GridStatistics stats = gridStatistics(grid, 1, grid.width, 1, grid.height);
    state.maxSignalX = stats.maxCol;
    state.maxSignalY = stats.maxRow;
    CalcInputs in;
    in.lines = c.lines;
    in.pixelSize = params.pitchMm;
    in.base = 1;
    in.roiSize = grid.width;
    in.upSampling = c.upSampling;
    const CalcResult r = CalculateMtfX(grid, state, in);

    const std::int32_t n = state.transformSize;
    const double nyquist = 1.0 / (2 * params.pitchMm);
    double worst = 0, worstF = 0;
    for (std::int32_t k = 0; k < n / 2; ++k) {
        const double f = k / (n * state.samplingPitch);
        if (f > 0.8 * nyquist) break;
        const double err = std::fabs(state.mtf[k] / state.mtf[0] - phantom::slitMtf(params, f));
        if (err > worst) {
            worst = err;
            worstF = f;
        }
    }
    EXPECT_LE(worst, c.mtfTolerance) << "at " << worstF << " cycles/mm";

    const std::int32_t drawn = c.upSampling ? state.upCount : grid.width;
    const Plot plot = mtfPlot(state, drawn, state.samplingPitch);
    EXPECT_NEAR(plot.f50, truth.mtf50, 0.02 * truth.mtf50);
    EXPECT_NEAR(plot.f10, truth.mtf10, 0.02 * truth.mtf10);
    ASSERT_TRUE(r.fwhmMm.has_value());
    EXPECT_NEAR(*r.fwhmMm, truth.lsfFwhmMm, c.fwhmTolerance * truth.lsfFwhmMm);

    RecordProperty("worst_mtf_error", std::to_string(worst));
    RecordProperty("f50_rel_error", std::to_string(plot.f50 / truth.mtf50 - 1));
    RecordProperty("f10_rel_error", std::to_string(plot.f10 / truth.mtf10 - 1));
    RecordProperty("fwhm_rel_error", std::to_string(*r.fwhmMm / truth.lsfFwhmMm - 1));
    std::printf("[ %s ] worst MTF error %.4f at %.2f c/mm; f50 %+.2f %%, f10 %+.2f %%, FWHM %+.2f %% (%s mm)\n", c.desc,
                worst, worstF, 100 * (plot.f50 / truth.mtf50 - 1), 100 * (plot.f10 / truth.mtf10 - 1),
                100 * (*r.fwhmMm / truth.lsfFwhmMm - 1), r.fwhmText->c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Phantom, SlitAccuracy,
    ::testing::Values(AccuracyCase{"sigma 0.15, noiseless, slit on a pixel centre", 0.15, 0.0, 0, 1, false, 0.01},
                      AccuracyCase{"sigma 0.15, noiseless, a quarter pixel off", 0.15, 0.25, 0, 1, false, 0.01},
                      // Without up-sampling the FWHM is read from the samples: with the
                      // slit half a pixel off, the two highest samples lie half a pixel
                      // from the true maximum and fall 5 % short of it, so half maximum
                      // is taken lower and the width reads 6 % wide (8 % at sigma 0.1).
                      AccuracyCase{"sigma 0.15, noiseless, between two pixels", 0.15, 0.5, 0, 1, false, 0.01, 0.07},
                      AccuracyCase{"sigma 0.1, noiseless, a quarter pixel off", 0.1, 0.25, 0, 1, false, 0.01},
                      AccuracyCase{"sigma 0.15, noise 20, 9 lines", 0.15, 0.25, 20, 9, false, 0.03},
                      AccuracyCase{"sigma 0.15, noise 20, 4 lines", 0.15, 0.4, 20, 4, false, 0.03},
                      AccuracyCase{"up-sampled, sigma 0.1, noiseless, on a pixel centre", 0.1, 0.0, 0, 1, true, 0.01},
                      AccuracyCase{"up-sampled, sigma 0.1, noiseless, between two pixels", 0.1, 0.5, 0, 1, true, 0.01},
                      AccuracyCase{"up-sampled, sigma 0.15, noiseless, a quarter pixel off", 0.15, 0.25, 0, 1, true, 0.01},
                      AccuracyCase{"up-sampled, sigma 0.1, noise 20, 9 lines", 0.1, 0.25, 20, 9, true, 0.03},
                      AccuracyCase{"up-sampled, sigma 0.15, noise 20, 4 lines", 0.15, 0.4, 20, 4, true, 0.03}));

}  // namespace
}  // namespace kelo::mtf_psf
