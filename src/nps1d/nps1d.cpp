#include "nps1d/nps1d.h"

#include "dsp/fft.h"
#include "nps1d/lsm.h"
#include "util/error.h"
#include "util/numbers.h"
#include "util/text.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <string>

namespace kelo::nps1d {

namespace {

std::string num(long double x) { return formatFloat(x); }

[[noreturn]] void refuse(const std::string& message) { throw UserError(message); }

}  // namespace

StripGeometry stripGeometry(const Nps1dParams& p) {
    StripGeometry g;
    if (p.direction == Direction::X) {
        g.along = p.roiSizeX;
        g.lines = p.segmentSizeY;
        g.segment = p.segmentSizeX;
        g.segmentShift = p.shiftX;
        g.stripShift = p.shiftY;
        g.extent = p.roiSizeY;
    } else {
        g.along = p.roiSizeY;
        g.lines = p.segmentSizeX;
        g.segment = p.segmentSizeY;
        g.segmentShift = p.shiftY;
        g.stripShift = p.shiftX;
        g.extent = p.roiSizeX;
    }
    return g;
}

std::int64_t plannedSegments(const StripGeometry& g, std::int32_t maxSegments) {
    if (g.lines < 1 || g.segment < 1 || g.segmentShift < 1 || g.stripShift < 1 || maxSegments < 1) return 0;
    if (g.lines > g.extent || g.segment > g.along) return 0;
    const std::int64_t strips = (static_cast<std::int64_t>(g.extent) - g.lines) / g.stripShift + 1;
    const std::int64_t perStrip = (static_cast<std::int64_t>(g.along) - g.segment) / g.segmentShift + 1;
    return std::min<std::int64_t>(strips * perStrip, maxSegments);
}

void checkNps1d(const Nps1dParams& p, const PixelSource& src, double pitchMm) {
    const auto side = [](const char* box, std::int32_t v) {
        if (v < 1 || v > kMaxRegionSide)
            refuse(std::string("ROISize ") + box + " is " + std::to_string(v) + ": the region must be 1 to " +
                   std::to_string(kMaxRegionSide) + " pixels on each side.");
    };
    side("X", p.roiSizeX);
    side("Y", p.roiSizeY);

    const StripGeometry g = stripGeometry(p);
    const bool x = p.direction == Direction::X;
    const char* segBox = x ? "SegmentSize X" : "SegmentSize Y";
    const char* lineBox = x ? "SegmentSize Y" : "SegmentSize X";
    if (!dsp::isFftSize(g.segment))
        refuse(std::string(segBox) + " is " + std::to_string(g.segment) +
               ": the segment length must be a power of two from 1 to 1024.");
    if (g.lines < 1 || g.lines > kMaxRegionSide)
        refuse(std::string(lineBox) + " is " + std::to_string(g.lines) + ": a strip must have 1 to " +
               std::to_string(kMaxRegionSide) + " lines.");
    if (p.shiftX < 1 || p.shiftY < 1)
        refuse("Shift " + std::string(p.shiftX < 1 ? "X direction" : "Y direction") + " is " +
               std::to_string(p.shiftX < 1 ? p.shiftX : p.shiftY) + ": the shifts must be at least 1 pixel.");

    const auto order = [&](const char* name, bool on, std::int32_t v) {
        if (!on) return;
        if (v < 0 || v > kMaxTrendOrder)
            refuse(std::string(name) + " order is " + std::to_string(v) + ": it must be 0 to " +
                   std::to_string(kMaxTrendOrder) + ".");
        if (v >= g.along)
            refuse(std::string(name) + " order " + std::to_string(v) + " needs more than " + std::to_string(v) +
                   " points along the profile; it has " + std::to_string(g.along) + ".");
    };
    order("X trend", p.lineTrend, p.lineTrendOrder);
    order("Y trend", p.profileTrend, p.profileTrendOrder);

    if (src.store == nullptr) refuse("No image is loaded.");
    const ImageStore& s = *src.store;
    const std::int64_t right = static_cast<std::int64_t>(src.left) + p.roiSizeX;
    const std::int64_t bottom = static_cast<std::int64_t>(src.top) + p.roiSizeY;
    const std::string where = "The region of " + std::to_string(p.roiSizeX) + " x " + std::to_string(p.roiSizeY) +
                              " pixels at column " + std::to_string(src.left) + ", row " + std::to_string(src.top);
    if (src.left < 0 || src.top < 0 || right > s.matrixWidth || bottom > s.matrixHeight)
        refuse(where + " reaches outside the image of " + std::to_string(s.matrixWidth) + " x " +
               std::to_string(s.matrixHeight) + " pixels.");
    // Rows lie one after another, so the first and the last word bound all.
    const auto offset = [&](std::int64_t cx, std::int64_t cy) {
        return static_cast<std::int64_t>(src.headerSize) + 2 * (cy * s.matrixWidth + cx);
    };
    const std::int64_t first = offset(src.left, src.top);
    const std::int64_t last = offset(right - 1, bottom - 1);
    if (first < 0 || last + 2 > static_cast<std::int64_t>(s.fileStream.size()))
        refuse(where + " reaches outside the loaded data (header " + std::to_string(src.headerSize) + ", " +
               std::to_string(s.fileStream.size()) + " bytes).");

    if (plannedSegments(g, p.maxSegments) == 0)
        refuse("No segment fits: segments of " + std::to_string(g.segment) + " along a profile of " +
               std::to_string(g.along) + ", strips of " + std::to_string(g.lines) + " lines across " +
               std::to_string(g.extent) + ", Max " + std::to_string(p.maxSegments) + ".");

    if (!(pitchMm > 0) || !std::isfinite(pitchMm))
        refuse("The pixel size is " + num(pitchMm) + " mm: enter a pixel size greater than 0 (Pixel Spacing or FOV).");
}

double logSlopeOf(double characteristicSlope) {
    return static_cast<double>(std::numbers::log10e_v<long double> * characteristicSlope);
}

double modalityFactor(Modality m, double pixelSum, std::int64_t pixelCount, double logSlope, double constantFactor) {
    switch (m) {
        case Modality::Normal:
            return 1.0;
        case Modality::LinearSystem: {
            if (pixelSum == 0) throw UserError("Division by zero");
            const long double q = static_cast<long double>(pixelCount) / pixelSum;
            return static_cast<double>(q * q);
        }
        case Modality::NonLinearSystem: {
            if (logSlope == 0) throw UserError("Division by zero");
            return static_cast<double>(1.0L / (static_cast<long double>(logSlope) * logSlope));
        }
        case Modality::Xconstant:
            return constantFactor;
    }
    return 1.0;
}

Nps1dResult calculateNps1d(const Nps1dParams& p, const PixelSource& src, double pitchMm,
                           const ProfileSink& profileDrawn) {
    checkNps1d(p, src, pitchMm);
    const StripGeometry g = stripGeometry(p);
    const std::size_t r = static_cast<std::size_t>(g.along);
    const std::size_t w = static_cast<std::size_t>(g.lines);
    const std::size_t s = static_cast<std::size_t>(g.segment);

    // The fits depend only on the abscissae 0 .. r-1: set up once.
    std::vector<double> abscissae(r);
    for (std::size_t i = 0; i < r; ++i) abscissae[i] = static_cast<double>(i);
    std::optional<PolynomialFit> lineFit, profileFit;
    if (p.lineTrend) lineFit.emplace(p.lineTrendOrder, abscissae);
    if (p.profileTrend) profileFit.emplace(p.profileTrendOrder, abscissae);

    // The region's values, decoded once: the word with the "Swap" and "Sign"
    // of the image, times the rescale slope plus the intercept in full
    // integer arithmetic, times the amplification.
    const ImageStore& store = *src.store;
    const std::size_t rx = static_cast<std::size_t>(p.roiSizeX);
    const std::size_t ry = static_cast<std::size_t>(p.roiSizeY);
    std::vector<double> region(rx * ry);
    for (std::size_t y = 0; y < ry; ++y) {
        std::int64_t off = static_cast<std::int64_t>(src.headerSize) +
                           2 * ((static_cast<std::int64_t>(src.top) + static_cast<std::int64_t>(y)) * store.matrixWidth +
                                src.left);
        for (std::size_t x = 0; x < rx; ++x, off += 2) {
            const std::int64_t word = *store.wordAt(off, src.decoding);  // inside: checked above
            const std::int64_t v = word * src.rescaleSlope + src.rescaleIntercept;
            region[y * rx + x] = static_cast<double>(static_cast<long double>(v) * p.amplify);
        }
    }
    const auto value = [&](std::size_t i, std::size_t j, std::size_t b) {
        return p.direction == Direction::X ? region[(b + j) * rx + i] : region[i * rx + b + j];
    };

    Nps1dResult out;
    out.length = g.segment;
    out.lines = g.lines;
    out.pitchMm = pitchMm;
    std::vector<double> acc(s, 0.0);
    // StripPixels, line by line: value i of line j at [j * r + i].
    std::vector<double> strip(r * w);
    std::vector<double> profile(r);
    std::vector<double> fit(r);
    dsp::FftBuffer fft;
    const long double scale = static_cast<long double>(pitchMm) * (static_cast<long double>(g.lines) * pitchMm) /
                              static_cast<long double>(s);
    // Strips are drawn at offsets that are multiples of half the extent; an
    // extent of 1 has no half, and its one strip is drawn.
    const std::int32_t drawEvery = g.extent / 2;
    double pixelSum = 0;
    std::int64_t n = 0;

    for (std::int64_t b = 0; b + g.lines - 1 < g.extent && n < p.maxSegments; b += g.stripShift) {
        const std::size_t bb = static_cast<std::size_t>(b);
        for (std::size_t j = 0; j < w; ++j)
            for (std::size_t i = 0; i < r; ++i) {
                const double v = value(i, j, bb);
                strip[j * r + i] = v;
                pixelSum += v;
            }
        out.pixelCount += static_cast<std::int64_t>(r * w);

        if (lineFit) {
            std::fill(profile.begin(), profile.end(), 0.0);
            for (std::size_t j = 0; j < w; ++j) {
                const std::span<const double> line(&strip[j * r], r);
                lineFit->fitted(line, fit);
                for (std::size_t i = 0; i < r; ++i) profile[i] += line[i] - fit[i];
            }
        } else {
            // StripProfile is a double array summed in place, as PixelSum is
            // a double.
            std::fill(profile.begin(), profile.end(), 0.0);
            for (std::size_t j = 0; j < w; ++j)
                for (std::size_t i = 0; i < r; ++i) profile[i] += strip[j * r + i];
            long double mean = 0;
            for (std::size_t i = 0; i < r; ++i) mean += profile[i];
            mean /= static_cast<long double>(r);
            for (std::size_t i = 0; i < r; ++i) profile[i] = static_cast<double>(profile[i] - mean);
        }
        for (std::size_t i = 0; i < r; ++i) profile[i] = static_cast<double>(profile[i] / static_cast<long double>(w));

        if (profileFit) {
            profileFit->fitted(profile, fit);
            for (std::size_t i = 0; i < r; ++i) profile[i] = profile[i] - fit[i];
        }

        if (profileDrawn && (drawEvery == 0 ? b == 0 : b % drawEvery == 0)) profileDrawn(profile);

        for (std::int64_t o = 0; o + g.segment - 1 < g.along && n < p.maxSegments; o += g.segmentShift) {
            fft.size = g.segment;
            for (std::size_t t = 0; t < s; ++t) {
                fft.re[t] = profile[static_cast<std::size_t>(o) + t];
                fft.im[t] = 0.0;
            }
            dsp::FFT(fft);
            for (std::size_t k = 0; k < s; ++k) {
                const long double re = fft.re[k];
                const long double im = fft.im[k];
                acc[k] = static_cast<double>(acc[k] + (re * re + im * im) * scale);
            }
            ++n;
        }
    }

    out.segments = static_cast<std::int32_t>(n);
    out.pixelSum = pixelSum;
    out.logSlope = logSlopeOf(p.characteristicSlope);
    out.factor = modalityFactor(p.modality, out.pixelSum, out.pixelCount, out.logSlope, p.constantFactor);
    out.nps.resize(s);
    for (std::size_t k = 0; k < s; ++k)
        out.nps[k] = static_cast<double>(acc[k] * out.factor / static_cast<long double>(n));
    return out;
}

namespace {

long double frequency(std::int64_t bin, std::int32_t length, double pitch) {
    const long double d = static_cast<long double>(length) * pitch;
    if (d == 0) throw UserError("Division by zero");
    return static_cast<long double>(bin) / d;
}

}  // namespace

std::string resultList(const Nps1dResult& r, const std::string& fileName, double samplingPitchMm) {
    std::string text = "cycles/mm\t" + fileName + kCrLf;
    const std::int32_t half = r.length / 2;
    for (std::int32_t c = 1; c <= half - 1; ++c)
        text += tsvLine({num(frequency(c, r.length, samplingPitchMm)), num(r.nps[static_cast<std::size_t>(c)])});
    return text;
}

std::vector<long double> smoothedBins(const Nps1dResult& r) {
    const std::int32_t half = r.length / 2;
    std::vector<long double> out(static_cast<std::size_t>(std::max(half, 0)));
    const auto mean = [&](std::int32_t from, std::int32_t to) {
        long double s = 0;
        for (std::int32_t k = from; k <= to; ++k) s += r.nps[static_cast<std::size_t>(k)];
        return s / (to - from + 1);
    };
    for (std::int32_t i = 1; i <= half - 1; ++i) {
        long double v;
        // The last two lines stay unsmoothed; for short segments this wins
        // over the rules of lines 1 to 3, so no line reads past bin s/2 + 1.
        if (i >= half - 2)
            v = r.nps[static_cast<std::size_t>(i)];
        else if (i == 1)
            v = 0.7L * r.nps[1] + 0.3L * r.nps[2];
        else if (i == 2)
            v = mean(1, 4);
        else if (i == 3)
            v = mean(1, 6);
        else
            v = mean(i - 3, i + 4);
        out[static_cast<std::size_t>(i)] = v;
    }
    return out;
}

std::string smoothList(const Nps1dResult& r, const std::string& fileName, double samplingPitchMm) {
    std::string text = "cycles/mm             \t" + fileName + kCrLf;
    const std::vector<long double> v = smoothedBins(r);
    for (std::int32_t i = 1; i <= r.length / 2 - 1; ++i)
        text += tsvLine({num(frequency(i, r.length, samplingPitchMm)), num(v[static_cast<std::size_t>(i)])});
    return text;
}

ParameterSet recommendedParameters(std::int32_t roiWidth, std::int32_t roiHeight) {
    return {roiWidth, roiHeight, roiWidth / 2, 32, roiWidth / 8, 8};
}

ParameterSet recommendedParameters(std::int32_t roiWidth, std::int32_t roiHeight, Direction direction) {
    if (direction == Direction::X) return recommendedParameters(roiWidth, roiHeight);
    return {roiWidth, roiHeight, 32, roiHeight / 2, 8, roiHeight / 8};
}

ParameterSet launcherParameters(std::int32_t roiWidth, std::int32_t roiHeight) {
    return {roiWidth, roiHeight, roiWidth / 2, roiHeight / 4, roiWidth / 4, roiHeight / 8};
}

}  // namespace kelo::nps1d
