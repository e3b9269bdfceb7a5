/*
 * Turns a pixel grid into an MTF. calculateMtf sums L lines through the brightest pixel into a
 * profile, optionally up-samples it, and removes its background either from the end samples or by
 * removeBackground's valley walk. It then measures the FWHM with fwhmSamples and transforms the
 * samples with DirectTransform. The results stay in MtfPsfState, and changeValues, the chart
 * points and the text lists later read them from there; transformSize, listCount, samplingPitch,
 * dftInput and mtf are the fields they share. writeMemoLine and writeChangeLine edit CR LF text
 * memos that hold one change line per L.
 */
#include "mtf_psf/lsf_mtf.h"

#include "mtf_psf/up_sampling.h"
#include "util/error.h"
#include "util/numbers.h"
#include "util/text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace kelo::mtf_psf {

namespace {

// Raised wherever a normalised value would have to divide by mtf[0].
constexpr const char* kZeroMtfMessage =
    "The MTF is 0 at zero frequency (the LSF sums to zero), so it cannot be normalised.";

std::size_t sz(std::int64_t i) { return static_cast<std::size_t>(i); }

// round(x * 10000) / 10000 as the lists write it.
std::string fourDecimals(long double x) { return formatFloat(static_cast<long double>(roundHalfEven(x * 10000)) / 10000); }

// Cycles/mm of bin k of an n-point transform at `pitch` mm.
long double binFrequency(std::int64_t k, std::int32_t n, double pitch) {
    // The frequency is k / (n pitch); for example, bin 10 of a 256-point transform at 0.1 mm is 10
    // / 25.6 = 0.390625 cycles/mm.
    return static_cast<long double>(k) / (static_cast<long double>(n) * pitch);
}

// An empty mtf or a zero DC bin would make each normalised value a division by zero, so both are
// refused before any value is formed.
void requireNormalisable(const MtfPsfState& state) {
    if (state.mtf.empty() || state.mtf[0] == 0) throw UserError(kZeroMtfMessage);
}

}  // namespace

// h lines go before the maximum and L - h from it on, so an odd L puts the extra line after:
// maximum 50 with L = 4 gives 48..51, and with L = 5 gives 48..52.
LineSpan summedLines(std::int32_t maxPosition, std::int32_t lines) {
    const std::int32_t h = lines / 2;
    const std::int32_t u = lines - h;
    return {maxPosition - h, maxPosition + u - 1};
}

// Requires 1 <= m <= lsf.size(). The growth to m + 1 entries is needed because the last zeroing
// loop writes index m.
BackgroundPoints removeBackground(std::vector<double>& lsf, std::int32_t m, std::int32_t valleys) {
    if (m < 1 || sz(m) > lsf.size()) throw UserError("The LSF holds no samples.");
    if (lsf.size() < sz(m) + 1) lsf.resize(sz(m) + 1, 0.0);
    const auto at = [&lsf](std::int32_t i) { return lsf[sz(i)]; };

    BackgroundPoints bp;
    // The strict comparison keeps the first of equal maxima as the peak.
    for (std::int32_t i = 1; i < m; ++i)
        if (at(i) > at(bp.peak)) bp.peak = i;

    // Left: down to the first valley, then n times up to the next local
    // maximum (A) and down to the next valley (B).
    std::int32_t i = std::max(bp.peak - 3, 0);
    while (i > 0 && at(i - 1) < at(i)) --i;
    // A and B start at this first valley, so a walk stuck at sample 0 makes the background point
    // the valley itself.
    std::int32_t a = i, b = i;
    for (std::int32_t v = 0; v < valleys; ++v) {
        const std::int32_t start = i;
        while (i > 0 && at(i - 1) > at(i)) --i;
        // A is the local maximum reached by climbing leftward while the left neighbour is higher.
        a = i;
        while (i > 0 && at(i - 1) < at(i)) --i;
        b = i;
        if (i == start) break;  // every further round finds the same points
    }
    // Integer midpoint: on the left B lies below A, so A = 10 and B = 5 give 7.
    bp.left = (a + b) / 2;

    // Right, mirrored; the climb stops one sample before the last, as the
    // walk always has.
    std::int32_t j = std::min(bp.peak + 3, m - 1);
    while (j < m - 1 && at(j + 1) < at(j)) ++j;
    a = j;
    b = j;
    for (std::int32_t v = 0; v < valleys; ++v) {
        const std::int32_t start = j;
        while (j < m - 2 && at(j + 1) > at(j)) ++j;
        a = j;
        while (j < m - 1 && at(j + 1) < at(j)) ++j;
        b = j;
        if (j == start) break;
    }
    // Both right-side points stay at or below m - 1, so the subtraction loop below stays inside
    // the profile.
    bp.right = (a + b) / 2;

    // The baseline is the mean of the two samples at the background points, taken in long double.
    // For example, 12 and 8 give 10, after which the left point's sample becomes 2 and the right
    // one's becomes -2.
    const long double base = (static_cast<long double>(at(bp.left)) + at(bp.right)) / 2;
    bp.base = static_cast<double>(base);
    for (std::int32_t k = 0; k < bp.left; ++k) lsf[sz(k)] = 0;
    for (std::int32_t k = bp.left; k <= bp.right; ++k) lsf[sz(k)] = static_cast<double>(lsf[sz(k)] - base);
    // Zeroing runs to index m inclusive, the entry that the resize at the top guarantees exists.
    for (std::int32_t k = bp.right + 1; k <= m; ++k) lsf[sz(k)] = 0;
    return bp;
}

std::optional<double> fwhmSamples(std::span<const double> lsf) {
    const auto m = static_cast<std::int64_t>(lsf.size());
    if (m == 0) return std::nullopt;
    // p is the first of equal greatest samples.
    std::int64_t p = 0;
    for (std::int64_t i = 1; i < m; ++i)
        if (lsf[sz(i)] > lsf[sz(p)]) p = i;
    const long double top = lsf[sz(p)];
    // The negated test also refuses a NaN top, not only a zero or negative peak.
    if (!(top > 0)) return std::nullopt;
    const long double half = top / 2;
    const auto at = [&lsf](std::int64_t i) { return static_cast<long double>(lsf[sz(i)]); };

    // When the peak is sample 0, the start is -1, so the loop is skipped and the left edge is
    // taken as 0.
    std::int64_t i = (p >= 3 && at(p - 3) > half) ? p - 3 : p - 1;
    while (i >= 0 && at(i) > half) --i;
    // i ends at the first sample at or below half, so the crossing lies between i and i + 1; with
    // at(i) = 2, at(i + 1) = 6 and half = 4, it is i + 0.5.
    const long double xl = i < 0 ? 0.0L : i + (half - at(i)) / (at(i + 1) - at(i));

    std::int64_t j = (p + 3 <= m - 1 && at(p + 3) > half) ? p + 3 : p + 1;
    while (j <= m - 1 && at(j) > half) ++j;
    // Mirrored: with at(j - 1) = 6, at(j) = 2 and half = 4, the crossing is j - 0.5.
    const long double xr =
        j > m - 1 ? static_cast<long double>(m - 1) : (j - 1) + (half - at(j - 1)) / (at(j) - at(j - 1));
    // The width is still in samples; calculateMtf multiplies it by the sampling pitch.
    return static_cast<double>(xr - xl);
}

// Requires n >= 1. n need not equal x.size(), because the sums run over every sample of x with the
// angles taken modulo n.
Spectrum DirectTransform(std::span<const double> x, std::int32_t n) {
    if (n < 1) throw UserError("The transform needs at least one sample.");
    const std::size_t nn = sz(n);
    // cos and sin of 2 pi m / n, built for m <= n/2 and mirrored, so that
    // the table is exactly symmetric and the mirrored bins below are exact.
    std::vector<long double> c(nn), s(nn);
    const long double twoPi = 2 * std::numbers::pi_v<long double>;
    // Only entries 0..n/2 are evaluated and the rest mirror them; for n = 8, entries 1, 2 and 3
    // fill 7, 6 and 5, while 0 and 4 have no mirror.
    for (std::size_t m = 0; m <= nn / 2; ++m) {
        const long double angle = twoPi * static_cast<long double>(m) / static_cast<long double>(n);
        c[m] = std::cos(angle);
        s[m] = std::sin(angle);
        if (m != 0 && m != nn - m) {
            c[nn - m] = c[m];
            s[nn - m] = -s[m];
        }
    }
    // (n even: sin(pi) is not exactly 0 in any precision; the table keeps
    // what the function gives, like the term-by-term form.)

    Spectrum out;
    out.re.assign(nn, 0.0);
    out.im.assign(nn, 0.0);
    out.mag.assign(nn, 0.0);
    const std::size_t m = x.size();
    for (std::size_t k = 0; k <= nn / 2; ++k) {
        long double sr = 0, si = 0;
        std::size_t idx = 0;  // (k * a) mod n
        for (std::size_t a = 0; a < m; ++a) {
            const long double v = x[a];
            sr += v * c[idx];
            si += v * s[idx];
            // Adding k and wrapping once keeps idx below n, since k <= n/2; for n = 8 and k = 3 it
            // runs 0, 3, 6, 1, 4, 7, 2, 5.
            idx += k;
            if (idx >= nn) idx -= nn;
        }
        // Each sum is rounded to double once, after the whole extended-precision accumulation.
        out.re[k] = static_cast<double>(sr);
        out.im[k] = static_cast<double>(si);
    }
    // Real input: bin n - k is the conjugate of bin k.
    for (std::size_t k = nn / 2 + 1; k < nn; ++k) {
        // For n = 8, bins 5, 6 and 7 copy bins 3, 2 and 1 with the imaginary part negated.
        out.re[k] = out.re[nn - k];
        out.im[k] = -out.im[nn - k];
    }
    for (std::size_t k = 0; k < nn; ++k) {
        const long double r = out.re[k], i = out.im[k];
        // Magnitudes come from the stored doubles, exactly as in the per-term form, so the two
        // forms can be compared bin for bin.
        out.mag[k] = static_cast<double>(std::sqrt(r * r + i * i));
    }
    return out;
}

// Each bin, including those above n/2, is summed directly with its own cos and sin per term, with
// no table and no mirroring.
Spectrum directTransformPerTerm(std::span<const double> x, std::int32_t n) {
    if (n < 1) throw UserError("The transform needs at least one sample.");
    const std::size_t nn = sz(n);
    const long double twoPi = 2 * std::numbers::pi_v<long double>;
    Spectrum out;
    out.re.assign(nn, 0.0);
    out.im.assign(nn, 0.0);
    out.mag.assign(nn, 0.0);
    for (std::size_t k = 0; k < nn; ++k) {
        const long double step = (static_cast<long double>(k) * twoPi) / static_cast<long double>(n);
        long double sr = 0, si = 0;
        for (std::size_t a = 0; a < x.size(); ++a) {
            const long double theta = step * static_cast<long double>(a);
            sr += x[a] * std::cos(theta);
            si += x[a] * std::sin(theta);
        }
        out.re[k] = static_cast<double>(sr);
        out.im[k] = static_cast<double>(si);
        const long double r = out.re[k], i = out.im[k];
        out.mag[k] = static_cast<double>(std::sqrt(r * r + i * i));
    }
    return out;
}

// Bin 0 is nonzero once the check passes, so with n >= 2 the scan picks at least bin 0; with n = 1
// nothing is scanned and maxFreq and maxMtf stay 0.
ChangeValues changeValues(const MtfPsfState& state) {
    requireNormalisable(state);
    const std::int32_t n = state.transformSize;
    const double pitch = state.samplingPitch;
    long double maximum = 0;
    long double frequency = 0;
    for (std::int32_t k = 0; k < n / 2; ++k) {
        if (state.mtf[sz(k)] > maximum) {
            maximum = state.mtf[sz(k)];
            // The frequency is rounded half-even to four decimals before it is stored.
            frequency = static_cast<long double>(roundHalfEven(binFrequency(k, n, pitch) * 10000)) / 10000;
        }
    }
    // The last bin at or below 0.2 cycles/mm. Beyond the transform (a pitch
    // of 5 mm or more) the transform repeats every n bins, so the bin taken
    // is the same frequency folded back into it.
    const std::int64_t k02 = truncTowardZero(0.2L / (1.0L / (static_cast<long double>(n) * pitch))) % n;
    const long double mtf0 = state.mtf[0];
    ChangeValues v;
    v.maxFreq = static_cast<double>(frequency);
    // Both ratios are taken over the DC bin, so maxMtf is at least 1 whenever bin 0 was scanned.
    v.maxMtf = static_cast<double>(maximum / mtf0);
    v.mtf02 = static_cast<double>(state.mtf[sz(k02)] / mtf0);
    return v;
}

// Checks run in the order L, pixel size, empty grid. A refusal after samplingPitch is written
// leaves whatever was already stored.
CalcResult calculateMtf(const PixelGrid& grid, MtfPsfState& state, const CalcInputs& in, Direction direction) {
    if (in.lines < kMinLines || in.lines > kMaxLines)
        throw UserError("Line# must be " + std::to_string(kMinLines) + " to " + std::to_string(kMaxLines) +
                        "; it is " + std::to_string(in.lines) + ".");
    if (!(in.pixelSize > 0) || !std::isfinite(in.pixelSize))
        throw UserError("The pixel size must be above 0 mm; it is " + formatFloat(in.pixelSize) + ".");
    if (grid.empty()) throw UserError("The grid holds no pixel values.");
    state.samplingPitch = in.pixelSize;

    // The profile: L lines summed (not averaged) through the maximum.
    const bool x = direction == Direction::X;
    // For X the profile runs along the width and the L lines are rows around maxSignalY; for Y the
    // roles swap.
    const std::int32_t along = x ? grid.width : grid.height;
    const std::int32_t across = x ? grid.height : grid.width;
    const std::int32_t maxPos = x ? state.maxSignalY : state.maxSignalX;
    const LineSpan span = summedLines(maxPos, in.lines);
    // The span is 1-based and must fit 1..across; for example, a maximum in row 2 with L = 6
    // starts at row -1 and is refused.
    if (span.first < 1 || span.last > across) {
        const std::string what = x ? "rows" : "columns";
        throw UserError("Line# " + std::to_string(in.lines) + " sums " + what + " " + std::to_string(span.first) +
                        " to " + std::to_string(span.last) + " around the maximum in " + what.substr(0, what.size() - 1) +
                        " " + std::to_string(maxPos) + ", but the grid has " + what + " 1 to " +
                        std::to_string(across) + " only.");
    }
    state.psfProfile.assign(sz(along), 0.0);
    // Grid positions are 1-based, so sample i - 1 of the profile holds position i.
    for (std::int32_t i = 1; i <= along; ++i) {
        double sum = 0;  // whole numbers: exact in any order
        for (std::int32_t q = span.first; q <= span.last; ++q) sum += x ? grid.at(i, q) : grid.at(q, i);
        state.psfProfile[sz(i - 1)] = sum;
    }

    std::int32_t m = along;
    state.sampleCount = m;
    // lsf starts as a copy, so psfProfile keeps the raw sums.
    state.lsf = state.psfProfile;

    // Up-sampling replaces the sample count and the pitch, and also records them in upCount and
    // upPitch, which the Base branch below reads.
    if (in.upSampling) {
        UpSampled up = UpSampleLsf(std::span<const double>(state.lsf.data(), sz(m)), in.pixelSize);
        state.lsf = std::move(up.lsf);
        m = up.count;
        state.sampleCount = m;
        state.samplingPitch = up.pitch;
        state.upCount = up.count;
        state.upPitch = up.pitch;
    }

    CalcResult result;
    // A Base below 1 leaves fwhmText unset, so the FWHM box keeps its text, and all m samples are
    // transformed.
    if (in.base < 1) {
        // Background: the mean of the first and the last 32 samples.
        if (m < kEndSamples)
            throw UserError("Base " + std::to_string(in.base) + " takes the background from the first and the last " +
                            std::to_string(kEndSamples) + " samples; the profile has only " + std::to_string(m) + ".");
        long double sum = 0;
        // Sample j is paired with sample m - 1 - j; when m is under 64 the two ends overlap and
        // those samples count twice.
        for (std::int32_t j = 0; j < kEndSamples; ++j) sum += static_cast<long double>(state.lsf[sz(j)]) + state.lsf[sz(m - 1 - j)];
        const long double b = sum / (2 * kEndSamples);
        for (std::int32_t i = 0; i < m; ++i) state.lsf[sz(i)] = static_cast<double>(state.lsf[sz(i)] - b);
    } else {
        // removeBackground leaves at least m + 1 entries, so a ROI one past the profile reads the
        // zero it wrote.
        removeBackground(state.lsf, m, in.base);
        // With up-sampling the ROI box is ignored and the up-sampled count, equal to m here, is
        // used instead.
        const std::int32_t newM = in.upSampling ? state.upCount : in.roiSize;
        // A profile longer than 8192 samples raises the limit to its own length; for example, m =
        // 10000 allows ROI sizes up to 10000.
        const std::int32_t limit = std::max(kMaxRoiSize, m);
        if (newM < 1 || newM > limit)
            throw UserError("ROI size must be 1 to " + std::to_string(limit) + "; it is " + std::to_string(newM) + ".");
        state.samplingPitch = in.upSampling ? state.upPitch : in.pixelSize;
        // A ROI size beyond the profile transforms zeros past its end.
        if (state.lsf.size() < sz(newM)) state.lsf.resize(sz(newM), 0.0);
        // A ROI shorter than the profile transforms only its first newM samples.
        m = newM;
        state.sampleCount = m;
        // The FWHM is measured over the same newM samples that the transform takes, then converted
        // to mm with the pitch just set.
        const auto width = fwhmSamples(std::span<const double>(state.lsf.data(), sz(m)));
        if (width) {
            result.fwhmMm = static_cast<double>(static_cast<long double>(*width) * state.samplingPitch);
            result.fwhmText = fwhmText(*result.fwhmMm);
        } else {
            // An empty text, unlike an unset one, replaces the box's text with nothing.
            result.fwhmText = std::string();
        }
    }

    // The transform length equals the sample count, so after this listCount, transformSize and
    // dftInput agree.
    state.dftInput.assign(state.lsf.begin(), state.lsf.begin() + m);
    state.listCount = m;
    state.transformSize = m;
    Spectrum spectrum = DirectTransform(state.dftInput, m);
    state.dftRe = std::move(spectrum.re);
    state.dftIm = std::move(spectrum.im);
    state.mtf = std::move(spectrum.mag);

    // changeValues may still refuse a zero DC bin; when it does, the transform is already stored.
    result.change = changeValues(state);
    // Only X records into the table; L was checked to lie in 1..100, within the table's 101
    // entries.
    if (x) {
        state.changeTable[sz(in.lines)] = {static_cast<double>(in.lines), result.change.maxFreq, result.change.maxMtf,
                                           result.change.mtf02};
    }
    return result;
}

CalcResult CalculateMtfX(const PixelGrid& grid, MtfPsfState& state, const CalcInputs& in) {
    return calculateMtf(grid, state, in, Direction::X);
}

CalcResult CalculateMtfY(const PixelGrid& grid, MtfPsfState& state, const CalcInputs& in) {
    return calculateMtf(grid, state, in, Direction::Y);
}

// Lines are counted by CR LF. For "a\r\nb", index 1 replaces b and index 2 leaves the memo
// unchanged; a memo ending in CR LF has an empty last line, which the text fills.
void writeMemoLine(std::string& memo, std::int32_t index, std::string_view text) {
    if (index < 0) return;
    std::size_t start = 0;
    for (std::int32_t i = 0; i < index; ++i) {
        const std::size_t br = memo.find("\r\n", start);
        if (br == std::string::npos) return;  // the memo has no line `index`
        start = br + 2;
    }
    std::size_t end = memo.find("\r\n", start);
    if (end == std::string::npos) end = memo.size();
    // Only the line's text is replaced; its CR LF, if it has one, stays.
    memo.replace(start, end - start, text);
}

void writeChangeLine(std::string& memo, Direction direction, std::int32_t lines, const ChangeValues& v) {
    const std::string six(6, ' ');
    const std::string sixteen(16, ' ');
    std::string line = std::to_string(lines) + "\t";
    // X pads with 6 and 16 spaces to line up under its wider header; Y uses shorter padding.
    if (direction == Direction::X)
        line += six + formatFloat(v.maxFreq) + "\t" + sixteen + formatFloat(v.maxMtf) + "\t" + sixteen + formatFloat(v.mtf02);
    else
        line += formatFloat(v.maxFreq) + "\t" + six + formatFloat(v.maxMtf) + "\t" + formatFloat(v.mtf02);
    line += kCrLf;
    if (lines == 1) {
        const char* header = direction == Direction::X
                                 ? "No\tMax cycles/mm \tMax MTF            \t0.2cycles/mm MTF\r\n"
                                 : "No\tMax c/mm \tMax MTF            \t0.2c/mm MTF\r\n";
        memo.clear();
        writeMemoLine(memo, 0, header + line);
    } else {
        // Line L exists only if L - 1 was the last one written or L was written before; otherwise
        // nothing is written.
        writeMemoLine(memo, lines, line);
    }
}

Plot lsfPlot(const MtfPsfState& state, std::int32_t m, double pitch) {
    Plot p;
    // The count is clamped to listCount, so the drawing never reads past dftInput; positions use
    // the caller's pitch.
    const std::int32_t count = std::clamp(m, 0, state.listCount);
    p.x.resize(sz(count));
    p.y.resize(sz(count));
    for (std::int32_t i = 0; i < count; ++i) {
        p.x[sz(i)] = static_cast<double>(static_cast<long double>(i) * pitch);
        p.y[sz(i)] = state.dftInput[sz(i)];
    }
    return p;
}

Plot mtfPlot(const MtfPsfState& state, std::int32_t m, double pitch) {
    Plot p;
    const std::int32_t n = state.transformSize;
    // Clamped to the transform length; m = 0 returns an empty plot without the DC check.
    const std::int32_t filled = std::clamp(m, 0, n);
    if (filled == 0) return p;
    requireNormalisable(state);
    std::vector<double> xs(sz(filled)), ys(sz(filled));
    const long double mtf0 = state.mtf[0];
    for (std::int32_t i = 0; i < filled; ++i) {
        // Frequencies use the transform length n even when fewer points are filled.
        xs[sz(i)] = static_cast<double>(binFrequency(i, n, pitch));
        ys[sz(i)] = static_cast<double>(state.mtf[sz(i)] / mtf0);
    }
    const std::int32_t count = filled / 2;
    // First fall through each level; the last point compared is point
    // `count`, one past the points drawn.
    const auto crossing = [&](double level) -> double {
        for (std::int32_t i = 0; i < count; ++i) {
            const long double y0 = ys[sz(i)], y1 = ys[sz(i + 1)];
            // The value must be strictly above and then at or below the level, so only a falling
            // crossing counts; 0.6 at 1.0 and 0.4 at 1.2 give 1.1 for level 0.5.
            if (y0 > level && level >= y1) {
                const long double x0 = xs[sz(i)], x1 = xs[sz(i + 1)];
                return static_cast<double>(x0 + (level - y0) * (x1 - x0) / (y1 - y0));
            }
        }
        return 0.0;
    };
    p.f50 = crossing(0.5);
    p.f10 = crossing(0.1);
    xs.resize(sz(count));
    ys.resize(sz(count));
    p.x = std::move(xs);
    p.y = std::move(ys);
    return p;
}

std::string lsfDataList(const MtfPsfState& state, std::string_view fileName) {
    std::string out = "mm\t" + std::string(fileName) + kCrLf;
    // Positions use state.samplingPitch, the pitch stored by the last calculation, not a pitch the
    // caller passes.
    for (std::int32_t i = 0; i < state.listCount; ++i) {
        out += fourDecimals(static_cast<long double>(i) * state.samplingPitch);
        out += '\t';
        out += formatFloat(state.dftInput[sz(i)]);
        out += kCrLf;
    }
    return out;
}

std::string mtfDataList(const MtfPsfState& state, std::string_view fileName, std::string_view linesText,
                        std::string_view mtf50Text, std::string_view mtf10Text) {
    std::string out = "c/mm\t" + std::string(fileName) + "  Line数=" + std::string(linesText) + "  50%MTF=" +
                      std::string(mtf50Text) + "  10%MTF=" + std::string(mtf10Text) + kCrLf;
    const std::int32_t n = state.transformSize;
    // The DC check runs only when at least one bin will be listed; with n = 0 no bin is listed.
    if (n / 2 > 0) requireNormalisable(state);
    const long double mtf0 = n > 0 ? state.mtf[0] : 1.0L;
    for (std::int32_t k = 0; k < n / 2; ++k) {
        out += fourDecimals(binFrequency(k, n, state.samplingPitch));
        out += '\t';
        out += fourDecimals(state.mtf[sz(k)] / mtf0);
        out += kCrLf;
    }
    return out;
}

std::string fwhmText(double mm) {
    char buf[64];
    // Fixed notation with two decimals, so 1.234 gives "1.23" and no exponent is written.
    const auto r = std::to_chars(buf, buf + sizeof buf, mm, std::chars_format::fixed, 2);
    return std::string(buf, r.ptr);
}

}  // namespace kelo::mtf_psf
