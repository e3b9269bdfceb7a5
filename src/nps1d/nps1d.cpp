#include "nps1d/nps1d.h"

#include "dsp/fft.h"
#include "dsp/parallel.h"
#include "nps1d/lsm.h"
#include "util/error.h"
#include "util/numbers.h"
#include "util/text.h"

#include <algorithm>
#include <cmath>
#include <memory>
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
    if (!s.measurementRefusal.empty()) refuse(s.measurementRefusal);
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

namespace {

// The sum of each line's `along` values (line L: row L of the region for
// the X direction, column L for Y) when the region's values are whole
// numbers of at most `largest` and no run of PixelSum can add magnitudes
// reaching 2^53, so that every partial sum is exact; otherwise empty.
std::vector<double> exactLineSums(const double* region, std::size_t rx, const StripGeometry& g, bool alongRows,
                                  double largest) {
    // PixelSum takes at most this many values.
    const long double strips = static_cast<long double>(g.extent) / std::max(g.stripShift, 1) + 1;
    const long double values = strips * g.lines * static_cast<long double>(g.along);
    if (!(values * largest < 9007199254740992.0L)) return {};

    const auto along = static_cast<std::size_t>(g.along);
    std::vector<double> sums(static_cast<std::size_t>(g.extent), 0.0);
    for (std::size_t line = 0; line < sums.size(); ++line) {
        double s = 0;
        for (std::size_t i = 0; i < along; ++i) s += alongRows ? region[line * rx + i] : region[i * rx + line];
        sums[line] = s;
    }
    return sums;
}

}  // namespace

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
    // Every value is written before it is read: no zeroing first.
    const std::unique_ptr<double[]> regionValues(new double[rx * ry]);
    double* const region = regionValues.get();
    const bool unitAmplify = p.amplify == 1.0;
    std::int64_t largestWhole = 0;  // the largest |value| when unitAmplify
    for (std::size_t y = 0; y < ry; ++y) {
        // Inside the loaded bytes: checked above.
        const std::uint8_t* word = store.fileStream.data() + src.headerSize +
                                   2 * ((static_cast<std::int64_t>(src.top) + static_cast<std::int64_t>(y)) *
                                            store.matrixWidth +
                                        src.left);
        double* const values = region + y * rx;
        for (std::size_t x = 0; x < rx; ++x, word += 2) {
            const std::int64_t v = std::int64_t{decodeWord(word[0], word[1], src.decoding)} * src.rescaleSlope +
                                   src.rescaleIntercept;
            if (unitAmplify) {
                // Times 1 the extended product is v itself, and an integer
                // goes to double with the same one rounding either way.
                values[x] = static_cast<double>(v);
                largestWhole = std::max(largestWhole, v < 0 ? -v : v);
            } else {
                values[x] = static_cast<double>(static_cast<long double>(v) * p.amplify);
            }
        }
    }
    const bool alongRows = p.direction == Direction::X;

    Nps1dResult out;
    out.length = g.segment;
    out.lines = g.lines;
    out.pitchMm = pitchMm;
    const long double scale = static_cast<long double>(pitchMm) * (static_cast<long double>(g.lines) * pitchMm) /
                              static_cast<long double>(s);
    // Strips are drawn at offsets that are multiples of half the extent; an
    // extent of 1 has no half, and its one strip is drawn.
    const std::int32_t drawEvery = g.extent / 2;

    // The strips worked and their segments, in order: a strip is begun while
    // fewer than Max segments are done, and its segments stop at Max.
    struct StripPlan {
        std::int64_t b = 0;
        std::int64_t firstSegment = 0;
        std::int64_t segments = 0;
    };
    std::vector<StripPlan> plan;
    std::int64_t n = 0;
    for (std::int64_t b = 0; b + g.lines - 1 < g.extent && n < p.maxSegments; b += g.stripShift) {
        StripPlan sp{b, n, 0};
        for (std::int64_t o = 0; o + g.segment - 1 < g.along && n < p.maxSegments; o += g.segmentShift) {
            ++sp.segments;
            ++n;
        }
        plan.push_back(sp);
    }

    // PixelSum adds every strip's values one by one in double, a chain of
    // dependent additions that would cost more than all the transforms.
    // When every value is a whole number and no sum of their magnitudes can
    // reach 2^53, each of those additions is exact, so the sum is the same
    // in any order: then it is taken from sums per line, made once.
    const std::vector<double> lineSums =
        unitAmplify ? exactLineSums(region, rx, g, alongRows, static_cast<double>(largestWhole))
                    : std::vector<double>{};
    const auto lineValue = [&](std::size_t line, std::size_t i) {
        return alongRows ? region[line * rx + i] : region[i * rx + line];
    };
    double pixelSum = 0;
    for (const StripPlan& sp : plan) {
        const auto bb = static_cast<std::size_t>(sp.b);
        for (std::size_t j = 0; j < w; ++j) {
            if (!lineSums.empty()) {
                pixelSum += lineSums[bb + j];
            } else {
                for (std::size_t i = 0; i < r; ++i) pixelSum += lineValue(bb + j, i);
            }
        }
        out.pixelCount += static_cast<std::int64_t>(r * w);
    }

    // One strip's profile and its segments' spectra (unscaled transforms,
    // segment by segment into `spectra`). Strips do not depend on each
    // other, so they are worked on the cores; the spectra are then added up
    // frequency by frequency in the segments' order, so every sum has the
    // bits of the one-strip-after-the-other road.
    struct Scratch {
        std::vector<double> strip, profile, fit;
    };
    const auto workStrip = [&](const StripPlan& sp, Scratch& sc, double* spectra, std::vector<double>* drawn) {
        const auto bb = static_cast<std::size_t>(sp.b);
        // StripPixels, line by line: value i of line j at [j * r + i].
        // Along rows a line is a row of the region itself, read in place;
        // along columns it is gathered.
        std::vector<const double*> lines(w);
        for (std::size_t j = 0; j < w; ++j) {
            if (alongRows) {
                lines[j] = region + (bb + j) * rx;
            } else {
                double* line = sc.strip.data() + j * r;
                for (std::size_t i = 0; i < r; ++i) line[i] = region[i * rx + bb + j];
                lines[j] = line;
            }
        }
        std::vector<double>& profile = sc.profile;
        if (lineFit) {
            std::fill(profile.begin(), profile.end(), 0.0);
            for (std::size_t j = 0; j < w; ++j) {
                const std::span<const double> line(lines[j], r);
                lineFit->fitted(line, sc.fit);
                for (std::size_t i = 0; i < r; ++i) profile[i] += line[i] - sc.fit[i];
            }
        } else {
            // StripProfile is a double array summed in place, as PixelSum is
            // a double.
            std::fill(profile.begin(), profile.end(), 0.0);
            for (std::size_t j = 0; j < w; ++j) {
                const double* line = lines[j];
                for (std::size_t i = 0; i < r; ++i) profile[i] += line[i];
            }
            long double mean = 0;
            for (std::size_t i = 0; i < r; ++i) mean += profile[i];
            mean /= static_cast<long double>(r);
            for (std::size_t i = 0; i < r; ++i) profile[i] = static_cast<double>(profile[i] - mean);
        }
        for (std::size_t i = 0; i < r; ++i) profile[i] = static_cast<double>(profile[i] / static_cast<long double>(w));

        if (profileFit) {
            profileFit->fitted(profile, sc.fit);
            for (std::size_t i = 0; i < r; ++i) profile[i] = profile[i] - sc.fit[i];
        }
        if (drawn != nullptr && (drawEvery == 0 ? sp.b == 0 : sp.b % drawEvery == 0)) *drawn = profile;

        for (std::int64_t q = 0; q < sp.segments; ++q) {
            const auto o = static_cast<std::size_t>(q * g.segmentShift);
            double* re = spectra + static_cast<std::size_t>(q) * 2 * s;
            double* im = re + s;
            std::copy(profile.begin() + static_cast<std::ptrdiff_t>(o),
                      profile.begin() + static_cast<std::ptrdiff_t>(o + s), re);
            std::fill(im, im + s, 0.0);
            dsp::fft(re, im, g.segment);
        }
    };

    // Batches of strips bound the spectra kept (at most about 32 MiB).
    const std::int64_t maxBatchSegments =
        std::max<std::int64_t>(1, (std::int64_t{32} << 20) / static_cast<std::int64_t>(2 * s * sizeof(double)));
    std::vector<double> acc(s, 0.0);
    std::vector<double> spectra;
    std::vector<std::vector<double>> drawn(plan.size());
    const unsigned workers = dsp::workerCount();
    for (std::size_t first = 0; first < plan.size();) {
        std::size_t last = first;  // one past the batch's last strip
        std::int64_t segments = 0;
        while (last < plan.size() && (last == first || segments + plan[last].segments <= maxBatchSegments))
            segments += plan[last++].segments;
        spectra.resize(static_cast<std::size_t>(segments) * 2 * s);
        const std::int64_t base = plan[first].firstSegment;

        const auto strips = static_cast<std::int64_t>(last - first);
        dsp::forStrips(strips, dsp::stripCount(strips, 4, workers),
                       [&](unsigned, std::int64_t begin, std::int64_t end) {
                           Scratch sc;
                           sc.strip.resize(alongRows ? 0 : r * w);
                           sc.profile.resize(r);
                           sc.fit.resize(r);
                           for (std::int64_t i = begin; i < end; ++i) {
                               const std::size_t k = first + static_cast<std::size_t>(i);
                               const StripPlan& sp = plan[k];
                               workStrip(sp, sc,
                                         spectra.data() + static_cast<std::size_t>(sp.firstSegment - base) * 2 * s,
                                         profileDrawn ? &drawn[k] : nullptr);
                           }
                       });

        // NpsAcc[k] += |X[k]|^2 * scale, segment after segment, each
        // frequency on its own; frequencies split over the cores.
        const auto freqs = static_cast<std::int64_t>(s);
        dsp::forStrips(freqs, dsp::stripCount(freqs, 64, workers), [&](unsigned, std::int64_t begin, std::int64_t end) {
            for (std::int64_t q = 0; q < segments; ++q) {
                const double* re = spectra.data() + static_cast<std::size_t>(q) * 2 * s;
                const double* im = re + s;
                for (auto k = static_cast<std::size_t>(begin); k < static_cast<std::size_t>(end); ++k) {
                    const long double x = re[k];
                    const long double y = im[k];
                    acc[k] = static_cast<double>(acc[k] + (x * x + y * y) * scale);
                }
            }
        });

        // The drawing is the caller's, on its own thread, strip by strip.
        for (std::size_t k = first; k < last; ++k)
            if (!drawn[k].empty()) {
                profileDrawn(drawn[k]);
                drawn[k] = {};
            }
        first = last;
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
