#include "nps2d/nps2d.h"

#include "dsp/parallel.h"
#include "util/error.h"
#include "util/numbers.h"
#include "util/text.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace kelo::nps2d {

namespace {

std::size_t cell(int x, int y) {
    return static_cast<std::size_t>(y) * kSegmentSide + static_cast<std::size_t>(x);
}

std::int32_t displayValue(double v) {
    // Trunc for the segment view; a fit that blew up (orders 5 and 6 are
    // ill-conditioned) must not stop the display.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

double npsFactor(const Nps2dParams& p, double segmentMean) {
    switch (p.modality) {
        case Modality::Normal: return 1.0;
        case Modality::LinearSystem: return divChecked(1.0, segmentMean * segmentMean);
        case Modality::NonLinearSystem: {
            const long double slopeTerm = static_cast<long double>(p.characteristicSlope) * std::log10(std::exp(1.0L));
            return divChecked(1.0, static_cast<double>(slopeTerm * slopeTerm));
        }
        case Modality::Xconstant: return p.constantFactor;
    }
    return 1.0;
}

}  // namespace

SpectralConstants spectralConstants(double pitchMm) {
    if (!(pitchMm > 0) || !std::isfinite(pitchMm))
        throw UserError("The pixel size must be greater than 0 (mm); it is " + formatFloat(pitchMm) + ".");
    SpectralConstants k;
    const long double p = pitchMm;
    k.pitch = pitchMm;
    k.fpitch = static_cast<double>(1.0L / (p * 256.0L));
    k.half = static_cast<double>(0.01L / p);
    k.twoFint = static_cast<double>(0.02L / p);
    return k;
}

double pitchFromFov(double fovMm, std::int32_t regionSide) {
    if (regionSide <= 0) throw UserError("Division by zero");
    const double p = static_cast<double>(static_cast<long double>(fovMm) / regionSide);
    if (!(p > 0) || !std::isfinite(p))
        throw UserError("The FOV must be greater than 0 (mm); it is " + formatFloat(fovMm) + ".");
    return p;
}

BandTables bandTables(const SpectralConstants& k) {
    BandTables t;
    for (int i = 0; i < kBandLength; ++i)
        for (int j = 0; j < kBandWidth; ++j) {
            const int across = std::abs(j - 7);
            double f = 0;
            if (i != 0 && across != 0) {
                const long double fi = static_cast<long double>(i) * k.fpitch;
                const long double fk = static_cast<long double>(across) * k.fpitch;
                f = static_cast<double>(std::sqrt(fi * fi + fk * fk));
            }
            t.frequency[static_cast<std::size_t>(i * kBandWidth + j)] = f;
        }
    for (int b = 1; b <= kBins; ++b) {
        const long double lo = b * static_cast<long double>(k.twoFint) - k.half;
        const long double hi = b * static_cast<long double>(k.twoFint) + k.half;
        for (std::size_t c = 0; c < t.frequency.size(); ++c)
            if (lo < t.frequency[c] && t.frequency[c] < hi) t.bin[c] = b;
    }
    return t;
}

void segmentPowerSpectrum(const Segment& detrended, dsp::FftBuffer& fft, std::vector<double>& power) {
    // The rows' spectra, SpectrumRow[u][v] at [v][u], transformed in place;
    // then every column at once (each column gets the bits a transform of
    // its own would give it). Kept per thread: a segment's planes are
    // 1 MiB, and a fresh allocation of that size costs its page faults on
    // every segment.
    thread_local std::vector<double> specRe, specIm;  // SpectrumRowRe, SpectrumRowIm, then Spectrum
    specRe.assign(detrended.values.begin(), detrended.values.end());
    specIm.assign(kSegmentCells, 0.0);
    for (int v = 0; v < kSegmentSide; ++v)
        dsp::fft(&specRe[cell(0, v)], &specIm[cell(0, v)], kSegmentSide);
    dsp::fftColumns(specRe.data(), specIm.data(), kSegmentSide, kSegmentSide, kSegmentSide);

    power.resize(kSegmentCells);
    for (std::size_t c = 0; c < kSegmentCells; ++c) power[c] = specRe[c] * specRe[c] + specIm[c] * specIm[c];

    // The transform buffer ends as the column-by-column road left it: the
    // last column's transform.
    fft.size = kSegmentSide;
    for (int v = 0; v < kSegmentSide; ++v) {
        fft.re[static_cast<std::size_t>(v)] = specRe[cell(kSegmentSide - 1, v)];
        fft.im[static_cast<std::size_t>(v)] = specIm[cell(kSegmentSide - 1, v)];
    }
}

std::int32_t segmentWindowLevel(const Segment& detrended) {
    long double s = 0;
    for (int x = 0; x < kSegmentSide; ++x) s += detrended.at(x, 128);
    return displayValue(static_cast<double>(s / kSegmentSide));
}

namespace {

// One segment, from the region's values to its scaled band sums: the fields
// of `s` that belong to a segment (its planes, mean, fit, spectrum and
// segmentNps) and the hook between the detrend and the spectrum. The
// counters and the running table are the caller's.
void detrendSegment(const Plane& region, const SurfaceFit& fit, std::int32_t offsetX, std::int32_t offsetY,
                    Nps2dState& s) {
    // The region's values are 32-bit integers: 65536 of them sum to less
    // than 2^47, exactly, in any order and any type that holds that.
    std::int64_t sum = 0;
    for (int y = 0; y < kSegmentSide; ++y) {
        const std::int32_t* row = region.row(offsetY + y).data() + offsetX;
        double* data = s.segmentData.values.data() + static_cast<std::size_t>(y) * kSegmentSide;
        for (int x = 0; x < kSegmentSide; ++x) {
            data[x] = row[x];
            sum += row[x];
        }
    }
    s.segmentMean = static_cast<double>(static_cast<long double>(sum) / static_cast<long double>(kSegmentCells));

    s.fit = fit.trend(s.segmentData, s.segmentTrend);
    for (std::size_t c = 0; c < kSegmentCells; ++c) {
        s.segmentDetrended.values[c] = s.segmentData.values[c] - s.segmentTrend.values[c];
        s.segmentDisplay[c] = displayValue(s.segmentDetrended.values[c]);
    }
}

void segmentSpectrum(const Nps2dParams& params, const BandTables& bands, Nps2dState& s) {
    segmentPowerSpectrum(s.segmentDetrended, s.fft, s.spectrumPower);

    std::array<long double, kBins + 1> sumH{}, sumV{}, count{};
    for (int j = 0; j < kBandWidth; ++j) {
        const int vH = (j - 7 + kSegmentSide) % kSegmentSide;  // BandH: u = i, v = j - 7
        const int uV = (7 - j + kSegmentSide) % kSegmentSide;  // BandV: u = 7 - j, v = i
        for (int i = 0; i < kBandLength; ++i) {
            const auto b = static_cast<std::size_t>(bands.binAt(i, j));
            sumH[b] += s.spectrumPower[cell(i, vH)];
            sumV[b] += s.spectrumPower[cell(uV, i)];
            count[b] += 1;
        }
    }
    const long double factor = npsFactor(params, s.segmentMean);
    const long double p = params.pitch;
    s.segmentNps = {};
    for (int b = 1; b <= kReportedBins; ++b) {
        const auto bi = static_cast<std::size_t>(b);
        const long double scale = factor * p * p / (count[bi] * 256.0L * 256.0L);
        NpsRow& row = s.segmentNps[bi];
        row.freq = static_cast<double>(b * static_cast<long double>(s.constants.twoFint));
        row.npsH = static_cast<double>(static_cast<double>(sumH[bi]) * scale);
        row.npsV = static_cast<double>(static_cast<double>(sumV[bi]) * scale);
    }
}

void addToTable(const std::array<NpsRow, kBins + 1>& segmentNps, Nps2dState& s) {
    for (int b = 1; b <= kReportedBins; ++b) {
        const auto bi = static_cast<std::size_t>(b);
        s.npsTable[bi].freq = segmentNps[bi].freq;
        s.npsTable[bi].npsH += segmentNps[bi].npsH;
        s.npsTable[bi].npsV += segmentNps[bi].npsV;
    }
}

// Moves the counters on to segment (sx, sy), 1-based.
void enterSegment(Nps2dState& s, int sx, int sy) {
    ++s.segCounter;
    ++s.areaCount;
    s.segSx = sx;
    s.segSy = sy;
    s.segOffsetX = (sx - 1) * kSegmentStep;
    s.segOffsetY = (sy - 1) * kSegmentStep;
}

// The segments in order on one thread, the hook called at each stage.
void runInOrder(const Plane& region, const Nps2dParams& params, const SurfaceFit& fit, const BandTables& bands,
                Nps2dState& s, const SegmentHook& hook) {
    for (int sy = 1; sy <= s.segCountY; ++sy)
        for (int sx = 1; sx <= s.segCountX; ++sx) {
            enterSegment(s, sx, sy);
            detrendSegment(region, fit, s.segOffsetX, s.segOffsetY, s);
            if (hook) hook(SegmentStage::Detrended, s);
            segmentSpectrum(params, bands, s);
            addToTable(s.segmentNps, s);
            if (hook) hook(SegmentStage::Done, s);
        }
}

// Without a hook nobody looks at the segments on the way: all but the last
// are worked in strips on the cores, each strip with planes of its own, and
// their band sums are added to the table in the segments' order, so the
// table has the bits of the ordered road. The last segment is worked on the
// state itself, which then holds its planes as the ordered road leaves them.
// Returns false, having changed nothing, when the cores bring nothing.
bool runOnCores(const Plane& region, const Nps2dParams& params, const SurfaceFit& fit, const BandTables& bands,
                Nps2dState& s) {
    const int segments = s.segCountX * s.segCountY;
    const unsigned strips = dsp::stripCount(segments - 1, 2, dsp::workerCount());
    if (strips < 2) return false;
    std::vector<std::array<NpsRow, kBins + 1>> rows(static_cast<std::size_t>(segments - 1));
    dsp::forStrips(segments - 1, strips, [&](unsigned, std::int64_t begin, std::int64_t end) {
        const auto work = std::make_unique<Nps2dState>();
        work->constants = s.constants;
        for (std::int64_t i = begin; i < end; ++i) {
            const auto sx = static_cast<std::int32_t>(i % s.segCountX);
            const auto sy = static_cast<std::int32_t>(i / s.segCountX);
            detrendSegment(region, fit, sx * kSegmentStep, sy * kSegmentStep, *work);
            segmentSpectrum(params, bands, *work);
            rows[static_cast<std::size_t>(i)] = work->segmentNps;
        }
    });
    for (int i = 0; i < segments - 1; ++i) {
        enterSegment(s, i % s.segCountX + 1, i / s.segCountX + 1);
        addToTable(rows[static_cast<std::size_t>(i)], s);
    }
    enterSegment(s, s.segCountX, s.segCountY);
    detrendSegment(region, fit, s.segOffsetX, s.segOffsetY, s);
    segmentSpectrum(params, bands, s);
    addToTable(s.segmentNps, s);
    return true;
}

}  // namespace

void calculateNps2d(const Plane& region, const Nps2dParams& params, Nps2dState& s, const SegmentHook& hook) {
    checkOrder(params.order);
    s.constants = spectralConstants(params.pitch);
    const BandTables bands = bandTables(s.constants);
    if (params.modality == Modality::NonLinearSystem) npsFactor(params, 0.0);  // a slope of 0 stops before any work

    s.areaCount = 0;
    s.npsTable = {};
    const SurfaceFit fit(params.order);

    s.segCounter = 0;
    s.segCountX = s.segCountY = params.smallRegion ? 1 : 5;
    if (params.testRun) s.segCountX = s.segCountY = 1;
    const std::int32_t needX = (s.segCountX - 1) * kSegmentStep + kSegmentSide;
    const std::int32_t needY = (s.segCountY - 1) * kSegmentStep + kSegmentSide;
    if (region.width() < needX || region.height() < needY)
        throw UserError("The NPS region holds " + std::to_string(region.width()) + " x " +
                        std::to_string(region.height()) + " pixels; the segments need " + std::to_string(needX) +
                        " x " + std::to_string(needY) + ".");

    bool done = false;
    if (!hook) {
        try {
            done = runOnCores(region, params, fit, bands, s);
        } catch (const UserError&) {
            // A segment refused (a mean of 0 with "LinearSystem"): the
            // ordered road stops at the first such segment and leaves the
            // state as it stood there, so it is run again to do exactly that.
            s.areaCount = 0;
            s.segCounter = 0;
            s.npsTable = {};
        }
    }
    if (!done) runInOrder(region, params, fit, bands, s, hook);

    for (int b = 1; b <= kReportedBins; ++b) {
        s.npsTable[static_cast<std::size_t>(b)].npsH /= s.areaCount;
        s.npsTable[static_cast<std::size_t>(b)].npsV /= s.areaCount;
    }
}

std::string reportText(const Nps2dState& s, const ReportInputs& in) {
    const std::int64_t k = in.smallRegion ? 1 : 3;
    std::string t;
    auto line = [&t](const std::string& text) { t += text + "\r\n"; };
    line(in.fileName + "Sampling Pitch" + formatFloat(s.constants.pitch) + "mm" + "Data point" +
         std::to_string(k * k * 65536));
    line("幅=" + std::to_string(s.segCountY * 128 + 128) + " 高さ=" + std::to_string(s.segCountX * 128 + 128) +
         " (x,y)=(" + std::to_string(in.centreX - 384) + " , " + std::to_string(in.centreY - 384) + ")");
    line("2fint = " + formatFloat(s.constants.twoFint) + "(cycles/mm)" + " fpitch = " +
         formatFloat(s.constants.fpitch) + "(cycles/mm)");
    line(" cycles/mm\t Horizontal  NPS(mm2)\t Vertical NPS(mm2)");
    for (int b = 1; b <= kReportedBins; ++b) {
        const NpsRow& r = s.npsTable[static_cast<std::size_t>(b)];
        line(formatFloat(r.freq) + "\t" + formatFloat(r.npsH) + "\t" + formatFloat(r.npsV));
    }
    return t;
}

std::string segmentText(const Segment& plane) {
    std::string t;
    t.reserve(kSegmentCells * 8);
    for (int y = 0; y < kSegmentSide; ++y) {
        for (int x = 0; x < kSegmentSide; ++x) {
            if (x > 0) t += '\t';
            t += formatFloat(plane.at(x, y));
        }
        t += "\r\n";
    }
    return t;
}

std::uint8_t viewGrey(std::int32_t value, std::int32_t width, std::int32_t level) {
    const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(value) & 0xFFFFu));
    const std::int64_t w = width < 1 ? 1 : width;
    const long double g = static_cast<long double>((std::int64_t{v} - level) * 256) / w + 127;
    if (g >= 255) return 255;
    if (g <= 0) return 0;
    return static_cast<std::uint8_t>(static_cast<std::int64_t>(g));
}

std::vector<std::uint8_t> renderRegionView(const AnalysisPlanes& planes, std::int32_t width, std::int32_t level) {
    constexpr int side = 512;
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(side) * side, 0);
    if (planes.reducedImage.empty()) return grey;
    const int maxX = std::min<int>(planes.reducedMaxX, std::min(side, planes.reducedImage.width()) - 1);
    const int maxY = std::min<int>(planes.reducedMaxY, std::min(side, planes.reducedImage.height()) - 1);
    for (int y = 0; y <= maxY; ++y)
        for (int x = 0; x <= maxX; ++x)
            grey[static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x)] =
                viewGrey(planes.reducedImage.at(x, y), width, level);
    return grey;
}

std::vector<std::uint8_t> renderSegmentView(const Nps2dState& state, std::int32_t width, std::int32_t level) {
    std::vector<std::uint8_t> grey(kSegmentCells, 0);
    for (std::size_t c = 0; c < kSegmentCells; ++c) grey[c] = viewGrey(state.segmentDisplay[c], width, level);
    return grey;
}

namespace {

std::int32_t truncView(long double v) {
    return static_cast<std::int32_t>(truncTowardZero(v));
}

}  // namespace

Outline regionOutline(const AnalysisPlanes& planes, std::int32_t imageWidth, std::int32_t imageHeight) {
    const std::int64_t cx = imageWidth / 2 - planes.npsCenterOffsetX;
    const std::int64_t cy = imageHeight / 2 - planes.npsCenterOffsetY;
    const std::int64_t h = planes.npsSmallRegion == 1 ? 128 : 384;
    const long double s = planes.reducedScale;
    return {truncView((cx - h) * s), truncView((cy - h) * s), truncView((cx + h) * s), truncView((cy + h) * s)};
}

Outline segmentOutline(const AnalysisPlanes& planes, std::int32_t imageWidth, std::int32_t imageHeight,
                       std::int32_t segOffsetX, std::int32_t segOffsetY) {
    const Outline r = regionOutline(planes, imageWidth, imageHeight);
    const long double s = planes.reducedScale;
    Outline o;
    o.left = r.left + truncView(segOffsetX * s);
    o.top = r.top + truncView(segOffsetY * s);
    o.right = truncView(s * 256 + o.left);
    o.bottom = truncView(s * 256 + o.top);
    return o;
}

}  // namespace kelo::nps2d
