/*
 * Turns the chart image into a bar-pattern profile and the profile into the MTF table. synthesise
 * projects a band of the analysis plane along the chart angle onto bins of a finer virtual pitch.
 * markGroups marks the bar groups in that profile. The group routines then measure each group's
 * fundamental against the LP005 reference. retry repeats the group analysis on values linearised
 * through a typed slope, interpolate samples the table at a typed step, and mtfList formats the
 * table. synthesise and retry work on a copy of the measurement and store it back only on success,
 * so a UserError leaves the caller's state unchanged.
 */
#include "chart_mtf/chart_mtf.h"

#include "dsp/parallel.h"
#include "util/error.h"
#include "util/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

namespace kelo::chart_mtf {

namespace {

constexpr double kPi = std::numbers::pi;
constexpr const char* kCrLf = "\r\n";
// The profile of the largest image at the smallest pitch stays far below
// this; a typed angle near 90 degrees does not.
constexpr std::int64_t kMaxBins = 500000;

std::string num(long double v) { return formatFloat(v); }

std::string bandLine(const ChartMeasurement& s) {
    return "幅=" + std::to_string(s.bandWidth) + " 高さ=" + std::to_string(s.bandLength) + " (x,y)=(" +
           std::to_string(s.bandX) + " , " + std::to_string(s.bandY) + ")";
}

std::string pitchLine(const ChartMeasurement& s) {
    return " Sampling Pitch" + num(s.pixelPitchUm) + "μ" + "  ANG=" + num(s.chartAngle);
}

// The profile value a group routine reads: linearised through the
// characteristic curve while "ReTRY" runs.
struct Values {
    const ChartMeasurement& s;
    // With linearizeProfile set, a stored value v becomes 10^(v / characteristicSlope); for
    // example v = 2 and slope 1 give 100. Otherwise the stored value is used as it is.
    double operator()(std::int64_t i) const {
        const double v = s.chartProfile[static_cast<std::size_t>(i)];
        return s.linearizeProfile ? std::pow(10.0, v / s.characteristicSlope) : v;
    }
};

// Marks and profile share the indices 0..chartProfileLast; markGroups sizes groupMark to match the
// profile.
double mark(const ChartMeasurement& s, std::int64_t i) { return s.groupMark[static_cast<std::size_t>(i)]; }
void setMark(ChartMeasurement& s, std::int64_t i, double v) { s.groupMark[static_cast<std::size_t>(i)] = v; }
double prof(const ChartMeasurement& s, std::int64_t i) { return s.chartProfile[static_cast<std::size_t>(i)]; }

// Indices of the marks equal to `value`, numbered from 1, walking from index
// `from` to the profile's last index.
std::vector<std::int64_t> marksFrom(const ChartMeasurement& s, double value, std::int64_t from = 1) {
    std::vector<std::int64_t> out;
    for (std::int64_t i = from; i <= s.chartProfileLast; ++i)
        if (mark(s, i) == value) out.push_back(i);
    return out;
}

// Marks 7 in [a, b].
std::vector<std::int64_t> sevens(const ChartMeasurement& s, std::int64_t a, std::int64_t b) {
    std::vector<std::int64_t> out;
    for (std::int64_t i = std::max<std::int64_t>(a, 0); i <= b && i <= s.chartProfileLast; ++i)
        if (mark(s, i) == 7) out.push_back(i);
    return out;
}

// Every mark in [a, b] is overwritten: 5 above the range's mean, 6 otherwise. For example, values
// 1, 3 and 5 have mean 3 and become 6, 6, 5, because 3 is not above the mean. The 2s at a group's
// ends are overwritten too.
void classify(ChartMeasurement& s, std::int64_t a, std::int64_t b) {
    long double sum = 0;
    for (std::int64_t i = a; i <= b; ++i) sum += prof(s, i);
    const long double mean = sum / (b - a + 1);
    for (std::int64_t i = a; i <= b; ++i) setMark(s, i, prof(s, i) > mean ? 5 : 6);
}

// The common end: fundamental amplitude over [w0, w1] holding `cycles`
// periods, then the transfer value corrected for the averaging over one bin.
void commonEnd(ChartMeasurement& s, std::size_t record, std::int64_t w0, std::int64_t w1) {
    const Values val{s};
    const std::int64_t n = w1 - w0 + 1;
    // sn and cs are the sine and cosine sums at groupCycles periods across the n bins. A pure sine
    // of amplitude A gives a root sum of A·n/2, so dividing by n/2 returns A.
    long double sn = 0, cs = 0;
    for (std::int64_t l = 0; l < n; ++l) {
        const long double arg = 2 * kPi * s.groupCycles * static_cast<long double>(l) / n;
        sn += val(w0 + l) * std::sin(arg);
        cs += val(w0 + l) * std::cos(arg);
    }
    s.groupAmplitude = static_cast<double>(std::sqrt(sn * sn + cs * cs) / (n / 2.0L));
    const double f = kTableFrequencies[record];
    const double d = s.virtualPitch / 1000.0;
    // x/sin(x) undoes the loss from averaging over a bin of d mm. For example, f = 10 cycles/mm
    // and d = 0.002 give x ≈ 0.0628 and a factor of about 1.0007.
    const double x = kPi * f * d;
    // No reference, no modulation: 0 rather than a division by zero.
    s.mtfTable[record].value = s.refAmplitude == 0 ? 0 : (s.groupAmplitude / s.refAmplitude) * (x / std::sin(x));
}

// Record 0 is frequency 0 with value 1. The reference is the first bright block, running from the
// first 2 to the last 2, followed by the next dark block of 3s. If either block is missing,
// refAmplitude stays 0 and commonEnd then gives 0 for every group.
void lp005(ChartMeasurement& s, GroupPlot& plot) {
    const Values val{s};
    s.refAmplitude = 0;
    s.mtfTable[0] = {0, 1};
    // A block is bounded by its first mark and the last mark of the same
    // value before the next block's first mark. A block of one bin has one
    // mark only (its start and end fall on the same bin): it is that bin,
    // rather than the stretch up to the next block's mark of the same value.
    const auto bounds = [&](double value, double next, std::int64_t from, std::int64_t& b, std::int64_t& c) {
        b = -1;
        for (std::int64_t i = from; i <= s.chartProfileLast; ++i) {
            if (b < 0 && mark(s, i) == value) b = c = i;
            else if (b >= 0 && mark(s, i) == value) c = i;
            else if (b >= 0 && mark(s, i) == next) break;
        }
        return b >= 0;
    };
    const auto meanOfMiddle = [&](std::int64_t b, std::int64_t c) {
        // A quarter is trimmed from each end of the block. A block of 10 bins, 20..29, gives q = 2
        // and averages bins 22..27; a block of one bin gives q = 0.
        const std::int64_t q = static_cast<std::int64_t>(truncTowardZero((c - b + 1) * 0.5L / 2));
        long double sum = 0;
        for (std::int64_t i = b + q; i <= c - q; ++i) {
            sum += val(i);
            plot.chosen.push_back({static_cast<double>(i), val(i)});
        }
        return sum / (c - q - (b + q) + 1);
    };
    std::int64_t b = 0, c = 0, d = 0, e = 0;
    if (!bounds(2, 3, 1, b, c) || !bounds(3, 2, c + 1, d, e)) return;
    for (const std::int64_t i : {b, c, d, e}) plot.bounds.push_back({static_cast<double>(i), val(i)});
    const long double bright = meanOfMiddle(b, c);
    const long double dark = meanOfMiddle(d, e);
    // A square wave stepping between bright and dark has a fundamental of amplitude (bright −
    // dark)·2/π.
    s.refAmplitude = static_cast<double>((bright - dark) * 2 / kPi);
}

// Bar centres: LP05 .. LP25.
void family1(ChartMeasurement& s, std::size_t record, int s0, int s1, GroupPlot& plot) {
    // The group lies between the third and fourth 2s, since the first two belong to the LP005
    // block. classify overwrites both of these 2s, so the next call finds the following group's
    // pair at the same positions. analyseGroups therefore has to call the routines in table order.
    const Values val{s};
    s.groupAmplitude = 0;
    const auto twos = marksFrom(s, 2);
    if (twos.size() < 4) return;
    const std::int64_t c = twos[2], e = twos[3];
    plot.bounds.push_back({static_cast<double>(c), val(c)});
    plot.bounds.push_back({static_cast<double>(e), val(e)});
    classify(s, c, e);
    std::int64_t run = 0;
    for (std::int64_t i = c; i <= e; ++i) {
        if (mark(s, i) == 5) {
            ++run;
        } else {
            // Marks the middle of a bright run as a bar centre. A run over bins 10..14 ends at i =
            // 15, and 15 − 1 − 5/2 = 12. A run still open at e gets no centre.
            if (run > 0) setMark(s, i - 1 - run / 2, 7);
            run = 0;
        }
    }
    const auto centres = sevens(s, c, e);
    if (static_cast<int>(centres.size()) < s1) return;
    for (int k = s0; k <= s1; ++k) plot.chosen.push_back({static_cast<double>(centres[k - 1]), val(centres[k - 1])});
    // The centres are numbered from 1. For s0 = 3 and s1 = 8, the window runs from the 3rd centre
    // to the 8th and spans 5 cycles.
    s.groupCycles = s1 - s0;
    commonEnd(s, record, centres[s0 - 1], centres[s1 - 1]);
}

// Smoothed peaks: LP30, LP40.
void family2(ChartMeasurement& s, std::size_t record, GroupPlot& plot) {
    const Values val{s};
    s.groupAmplitude = 0;
    const auto twos = marksFrom(s, 2);
    if (twos.size() < 4) return;
    const std::int64_t u = twos[2], v = twos[3];
    plot.bounds.push_back({static_cast<double>(u), val(u)});
    plot.bounds.push_back({static_cast<double>(v), val(v)});
    classify(s, u, v);
    std::int64_t a = 0, b = 0;
    // a and b are the first and last bright bins that lie at least 10 bins inside the group's
    // ends. The group's 2s have already been overwritten by the classify above.
    for (std::int64_t i = u + 10; i <= v; ++i)
        if (mark(s, i) == 5) {
            a = i;
            break;
        }
    for (std::int64_t i = v - 10; i >= u; --i)
        if (mark(s, i) == 5) {
            b = i;
            break;
        }
    if (a == 0 || b == 0 || a > b) return;
    classify(s, a, b);
    // The group is cut into ten equal parts of n bins. In each part, the bin with the highest raw
    // value is marked 7, provided its three-bin mean is a local maximum. Because that mean reads
    // m−2..m+2, the bounds check skips bins closer than two to either end.
    const std::int64_t n = (v - u + 1) / 10;
    const auto mean3 = [&](std::int64_t m) { return (prof(s, m - 1) + prof(s, m) + prof(s, m + 1)) / 3; };
    for (std::int64_t j = 0; j < 10; ++j) {
        double best = 0;
        std::int64_t at = 0;
        for (std::int64_t m = u + n * j; m <= u + n * (j + 1) - 1; ++m) {
            if (m < 2 || m + 2 > s.chartProfileLast) continue;
            if (mean3(m) >= mean3(m - 1) && mean3(m) >= mean3(m + 1) && prof(s, m) > best) {
                best = prof(s, m);
                at = m;
            }
        }
        setMark(s, at, 7);
    }
    const auto peaks = sevens(s, a, b);
    const std::int64_t p = static_cast<std::int64_t>(peaks.size());
    // The window runs from the 2nd peak to the second-to-last one. With 10 peaks, that is peaks
    // 2..9 and 7 cycles.
    s.groupCycles = static_cast<std::int32_t>(p - 3);
    if (p == 0 || s.groupCycles < 2) {
        s.groupAmplitude = 0;
        s.mtfTable[record].value = 0;
        return;
    }
    for (std::int64_t k = 2; k <= p - 1; ++k) plot.chosen.push_back({static_cast<double>(peaks[k - 1]), val(peaks[k - 1])});
    commonEnd(s, record, peaks[1], peaks[p - 2]);
}

// Peaks per tenth: LP50H .. LP100H; the group's marks stay.
void family3(ChartMeasurement& s, std::size_t record, int k0, bool longestRun, GroupPlot& plot) {
    const Values val{s};
    s.groupAmplitude = 0;
    const auto twos = marksFrom(s, 2);
    if (static_cast<int>(twos.size()) < k0 + 1) return;
    // The bounds are the k0-th and (k0+1)-th 2s. Without classify these marks stay, so the k0
    // values 3, 5, 7 and 9 step through consecutive pairs.
    const std::int64_t m0 = twos[k0 - 1], m1 = twos[k0];
    plot.bounds.push_back({static_cast<double>(m0), val(m0)});
    plot.bounds.push_back({static_cast<double>(m1), val(m1)});
    const std::int64_t n = (m1 - m0 + 1) / 10;
    std::array<bool, 10> found{};
    for (std::int64_t j = 0; j < 10; ++j) {
        double best = 0;
        std::int64_t at = 0;
        for (std::int64_t o = m0 + n * j; o <= m0 + n * (j + 1) - 1; ++o) {
            if (o < 1 || o + 1 > s.chartProfileLast) continue;
            // When longestRun is set, only strict local maxima count; otherwise ties with a
            // neighbour count as peaks.
            const bool peak = longestRun ? prof(s, o) > prof(s, o - 1) && prof(s, o) > prof(s, o + 1)
                                         : prof(s, o) >= prof(s, o - 1) && prof(s, o) >= prof(s, o + 1);
            if (peak && prof(s, o) > best) {
                best = prof(s, o);
                at = o;
            }
        }
        setMark(s, at, 7);
        found[static_cast<std::size_t>(j)] = at != 0;
    }
    const auto peaks = sevens(s, m0, m1);
    const std::int64_t p = static_cast<std::int64_t>(peaks.size());
    std::int64_t first = 0, last = 0;  // 1-based numbers of the window's 7s
    if (!longestRun) {
        // The fixed window runs from peak 3 to peak p−2. With 10 peaks, that is peaks 3..8 and 5
        // cycles.
        s.groupCycles = static_cast<std::int32_t>(p - 5);
        first = 3;
        last = p - 2;
    } else {
        // This finds the longest run of consecutive parts that found a peak, as a 1-based start
        // and a length. A run over 0-based parts 2..5 ends at j = 5 with len 4, so its start is 5
        // − 4 + 2 = 3.
        std::int64_t bestLen = 0, bestStart = 0, len = 0;
        for (std::int64_t j = 0; j < 10; ++j) {
            len = found[static_cast<std::size_t>(j)] ? len + 1 : 0;
            if (len > bestLen) {
                bestLen = len;
                bestStart = j - len + 2;  // part numbers 1..10
            }
        }
        // Runs of 3 to 6 lose one peak at each end, and longer runs lose two at each end. For
        // example, length 8 from 1 becomes peaks 3..6 and 3 cycles. Runs of 1 or 2 are kept as
        // they are and then fail the cycles check.
        std::int64_t l = bestLen, t = bestStart;
        if (l > 2 && l < 7) {
            l -= 2;
            t += 1;
        }
        if (l > 6) {
            l -= 4;
            t += 2;
        }
        s.groupCycles = static_cast<std::int32_t>(l - 1);
        first = t;
        last = t + l - 1;
    }
    // A window that names more peaks than the group holds has no amplitude.
    if (p == 0 || s.groupCycles < 2 || first < 1 || last > p) {
        s.groupAmplitude = 0;
        s.mtfTable[record].value = 0;
        return;
    }
    for (std::int64_t k = first; k <= last; ++k) plot.chosen.push_back({static_cast<double>(peaks[k - 1]), val(peaks[k - 1])});
    commonEnd(s, record, peaks[first - 1], peaks[last - 1]);
}

}  // namespace

SynthesisResult synthesise(const AnalysisPlanes& planes, ChartMeasurement& state, const std::string& fileName) {
    // The angle step must have run first, leaving angleValid set and an edge box.
    if (!state.angleValid || state.edgeBox.empty()) throw UserError("No chart angle: run 2 角度   領域認識 first");
    ChartMeasurement s = state;
    s.valueListOff = 1;
    s.linearizeProfile = false;
    const double p = s.pixelPitchUm;
    const double pmm = p / 1000.0;
    const double t = std::tan(s.chartAngleAbs * kPi / 180);
    // The band's half-width in pixels is 17.5 mm / 2 minus the drift tan·50 mm, both converted to
    // pixels. For example, p = 100 μm and t = 0.02 give 87.5 − 10 = 77.5, which rounds to even as
    // 78.
    s.bandMargin = static_cast<std::int32_t>(roundHalfEven(17.5L / (2 * pmm) - std::fabs(t * 50 / pmm)));
    // The virtual pitch is 0.17 of the pixel size, so 100 μm gives 17 μm. Pixel sizes below about
    // 2.94 μm round it to 0.
    s.virtualPitch = static_cast<std::int32_t>(roundHalfEven(0.17L * p));
    if (s.virtualPitch < 1)
        throw UserError("The virtual sampling pitch is 0 μ: the pixel size must be at least 0.003 mm");

    SynthesisResult r;
    r.pitchText = std::to_string(s.virtualPitch) + " μ";
    const std::int32_t c = s.boxAlong / 2;
    std::int32_t xa = 0, xb = 0, ya = 0, yb = 0, m = 0, l = 0;
    const bool tall = s.chartOrientation == 1;
    // When tall is set, the band crosses x around the box's centre and runs along y between the
    // line ends. Otherwise x and y swap roles. m is the band's width and l its length, both
    // without the end rows.
    if (tall) {
        xa = s.boxX0 + c - s.bandMargin;
        xb = s.boxX0 + c + s.bandMargin;
        ya = s.lineStartY;
        yb = s.lineEndY;
        m = xb - xa - 1;
        l = yb - ya - 1;
    } else {
        ya = s.boxY0 + c - s.bandMargin;
        yb = s.boxY0 + c + s.bandMargin;
        xa = s.lineStartX;
        xb = s.lineEndX;
        m = yb - ya - 1;
        l = xb - xa - 1;
    }
    if (m < 1 || l < 1) throw UserError("The synthesis band is empty: the chart angle is too large for the chart");
    const Plane& A = planes.analysisMatrix;
    const std::int32_t lastX = tall ? xa + m - 1 : xa + l - 1, lastY = tall ? ya + l - 1 : ya + m - 1;
    if (!A.contains(xa, ya) || !A.contains(lastX, lastY))
        throw UserError("The synthesis band reaches outside the image: check the chart corners and the angle");
    const long double vp = s.virtualPitch;
    // A pixel at row j and across-offset kk lies at j·p + p·t·kk μm along the chart, and its bin
    // is that position divided by vp, rounded down. For example, p = 100, t = 0.02, j = 3 and kk =
    // 10 give 320 μm, which is bin 18 at vp = 17.
    const long double lastPos = (l - 1) * static_cast<long double>(p) + p * static_cast<long double>(t) * (m - 1);
    const long double lastBin = std::floor(lastPos / vp);
    if (!(lastBin < kMaxBins))
        throw UserError("The synthesised profile would exceed " + std::to_string(kMaxBins) + " bins: check the angle");
    s.chartProfileLast = static_cast<std::int32_t>(lastBin);
    const std::size_t bins = static_cast<std::size_t>(s.chartProfileLast) + 1;
    std::vector<long double> sum(bins, 0);
    std::vector<std::int64_t> count(bins, 0);
    const bool positive = s.chartAngle >= 0;
    const auto binRows = [&](std::int64_t from, std::int64_t to, std::vector<long double>& sums,
                             std::vector<std::int64_t>& counts) {
        for (auto j = static_cast<std::int32_t>(from); j < to; ++j)
            for (std::int32_t k = 0; k < m; ++k) {
                const std::int32_t value = tall ? A.at(xa + k, ya + j) : A.at(xa + j, ya + k);
                // This picks the band edge that gets offset 0, by orientation and by the sign of
                // the angle. Since t comes from the absolute angle, every offset is non-negative.
                const std::int32_t kk = tall ? (positive ? k : m - 1 - k) : (positive ? m - 1 - k : k);
                const long double pos = j * static_cast<long double>(p) + p * static_cast<long double>(t) * kk;
                std::int64_t bin = static_cast<std::int64_t>(std::floor(pos / vp));
                if (bin > s.chartProfileLast) bin = s.chartProfileLast;  // a rounding hair past the end
                sums[static_cast<std::size_t>(bin)] += value;
                ++counts[static_cast<std::size_t>(bin)];
            }
    };
    // The bins' sums are of 32-bit integers, fewer than 2^32 of them: exact
    // in extended precision whatever the order they are added in. So rows
    // can be binned in strips on the cores and the strips' sums added up,
    // with the sums of the one-pass road.
    const std::int64_t pixels = std::int64_t{m} * l;
    // Strips are used only below 2^32 pixels, the bound the exactness argument needs. The row
    // count passed holds about 2^18 pixels and is at least one row.
    const unsigned strips = pixels < (std::int64_t{1} << 32)
                                ? dsp::stripCount(l, std::max<std::int64_t>(1, (std::int64_t{1} << 18) / m),
                                                  dsp::workerCount())
                                : 1u;
    if (strips < 2) {
        binRows(0, l, sum, count);
    } else {
        std::vector<std::vector<long double>> stripSums(strips);
        std::vector<std::vector<std::int64_t>> stripCounts(strips);
        // Each strip bins into its own full-length arrays, so no two workers write the same bin.
        // The strips are then added in strip order.
        dsp::forStrips(l, strips, [&](unsigned strip, std::int64_t from, std::int64_t to) {
            stripSums[strip].assign(bins, 0);
            stripCounts[strip].assign(bins, 0);
            binRows(from, to, stripSums[strip], stripCounts[strip]);
        });
        for (unsigned strip = 0; strip < strips; ++strip)
            for (std::size_t b = 0; b < bins; ++b) {
                sum[b] += stripSums[strip][b];
                count[b] += stripCounts[strip][b];
            }
    }
    // Bins without pixels (an angle near 0 leaves gaps) are filled from this
    // run only: linearly between the nearest filled bins, and with the
    // nearest filled value at the ends.
    std::vector<double> v(bins, 0.0);
    std::int64_t prev = -1;
    s.emptyBins = 0;
    // m and l are at least 1, so some bin gets a pixel and prev is set before the tail fill. A gap
    // is filled linearly: a bin 4 holding 10 and a bin 7 holding 16 give 12 and 14 in between.
    for (std::size_t i = 0; i < bins; ++i) {
        if (count[i] == 0) {
            ++s.emptyBins;
            continue;
        }
        v[i] = static_cast<double>(sum[i] / count[i]);
        if (prev < 0) {
            for (std::size_t g = 0; g < i; ++g) v[g] = v[i];
        } else {
            for (std::size_t g = static_cast<std::size_t>(prev) + 1; g < i; ++g)
                v[g] = v[static_cast<std::size_t>(prev)] +
                       (v[i] - v[static_cast<std::size_t>(prev)]) * static_cast<double>(g - static_cast<std::size_t>(prev)) /
                           static_cast<double>(i - static_cast<std::size_t>(prev));
        }
        prev = static_cast<std::int64_t>(i);
    }
    for (std::size_t g = static_cast<std::size_t>(prev) + 1; g < bins; ++g) v[g] = v[static_cast<std::size_t>(prev)];
    s.chartProfile.assign(bins, 0.0);
    for (std::size_t i = 0; i < bins; ++i) {
        // chartDirection 1 stores the profile reversed.
        const std::size_t at = s.chartDirection == 1 ? bins - 1 - i : i;
        s.chartProfile[at] = v[i];
    }
    for (std::size_t i = 0; i < bins; ++i) r.profile.push_back({static_cast<double>(i), s.chartProfile[i]});

    s.bandWidth = m;
    s.bandLength = l;
    s.bandX = xa;
    s.bandY = ya;
    const double scale = planes.reducedScale;
    // Band corners are scaled to the reduced image and truncated; for example, x = 401 at scale
    // 0.25 gives 100.
    const auto red = [&](std::int32_t x, std::int32_t y) {
        return IPoint{static_cast<std::int32_t>(truncTowardZero(x * static_cast<long double>(scale))),
                      static_cast<std::int32_t>(truncTowardZero(y * static_cast<long double>(scale)))};
    };
    r.band = {red(xa, ya), red(xb, ya), red(xb, yb), red(xa, yb)};

    r.memo = fileName + " virtual Sampling Pitch" + std::to_string(s.virtualPitch) + " μ" + kCrLf;
    r.memo += bandLine(s) + kCrLf;
    r.memo += pitchLine(s) + kCrLf;
    for (std::size_t i = 0; i < bins; ++i) r.memo += num(s.chartProfile[i]) + kCrLf;

    // Groups are analysed on the copy, so a throw here leaves state as it was.
    r.groups = analyseGroups(s);
    state = std::move(s);
    return r;
}

void markGroups(ChartMeasurement& s) {
    const std::int64_t last = s.chartProfileLast;
    s.groupMark.assign(static_cast<std::size_t>(last + 1), 0.0);
    long double total = 0;
    for (std::int64_t i = 0; i <= last; ++i) total += prof(s, i);
    const long double mean = total / (last + 1);
    // Bins above the profile's mean become 1 and the rest 0. Both end bins keep 0 from the assign.
    for (std::int64_t i = 1; i <= last - 1; ++i) setMark(s, i, prof(s, i) > mean ? 1 : 0);

    // At vp = 17, start is 294 bins, about 5 mm of leading dark before the first group counts, and
    // gap is 84 bins, about 1.44 mm. A dark run longer than gap separates two groups.
    const std::int64_t start = truncTowardZero(5000.0L / s.virtualPitch);
    const std::int64_t gap = truncTowardZero(1440.0L / s.virtualPitch);
    int state = 0;
    std::int64_t z = 0, r = 0, h = 0, m = 0;
    for (std::int64_t i = 0; i <= last; ++i) {
        // c() rereads the mark each time. A bin just set to 2 or 3 is therefore neither 0 nor 1,
        // and it does not trigger the later tests in the same pass.
        const auto c = [&] { return mark(s, i); };
        if (r == 0 && c() == 0) ++z;
        if (z > start && c() == 1) {
            ++r;
            if (r == 1) {
                setMark(s, i, 2);
                state = 1;
                ++m;
            }
        }
        if (state == 1 && c() == 0) {
            setMark(s, i - 1, 2);
            setMark(s, i, 3);
            state = 2;
            ++m;
        }
        if (state == 2 && c() == 1) {
            setMark(s, i - 1, 3);
            setMark(s, i, 2);
            state = 3;
            ++m;
        }
        if (state == 3 && c() == 0) ++h;
        if (state == 3 && c() == 1) {
            // Closing a group marks its last bright bin 2 and the dark run's first and last bins
            // 3, then opening the next group marks the first bright bin 2. m counts the marks set.
            if (m <= 22 && h > gap) {
                setMark(s, i - h - 1, 2);
                setMark(s, i - h, 3);
                setMark(s, i - 1, 3);
                setMark(s, i, 2);
                m += 2;
            }
            // h is the dark run since the last bright bin, in the last group
            // too: counting that group's dark bins together would put its end
            // mark inside the group.
            h = 0;
        }
        // Once more than 22 marks are set, the next long dark run closes the last group, and state
        // 4 stops all further marking.
        if (m > 22) {
            if (state == 3 && c() == 0 && h > gap) {
                setMark(s, i - h - 1, 2);
                setMark(s, i - h, 3);
                state = 4;
                ++m;
            }
        }
    }
}

GroupPlot analyseGroups(ChartMeasurement& s) {
    GroupPlot plot;
    if (s.chartProfileLast < 0 || s.virtualPitch < 1) throw UserError("No synthesised profile: press 3.OK first");
    // The linearised values are checked before any marks change. The flag is cleared before the
    // throw.
    if (s.linearizeProfile)
        for (std::int64_t i = 0; i <= s.chartProfileLast; ++i)
            if (!std::isfinite(Values{s}(i))) {
                s.linearizeProfile = false;
                throw UserError("The characteristic slope is too small: 10^(value / slope) overflows");
            }
    markGroups(s);
    // The frequencies are fixed: a group that cannot be analysed shows its
    // frequency with the value 0.
    for (std::size_t k = 0; k < s.mtfTable.size(); ++k) s.mtfTable[k] = {kTableFrequencies[k], 0};
    // The call order follows the table records. family1 and family2 consume their pair of 2s,
    // which family3 relies on when it counts 2s from the start.
    lp005(s, plot);
    family1(s, 1, 2, 4, plot);
    for (std::size_t k = 2; k <= 5; ++k) family1(s, k, 3, 8, plot);
    family2(s, 6, plot);
    family2(s, 7, plot);
    family3(s, 8, 3, false, plot);
    family3(s, 9, 5, false, plot);
    family3(s, 10, 7, false, plot);
    family3(s, 11, 9, true, plot);
    // Cleared so that later readers of the profile see raw values.
    s.linearizeProfile = false;
    return plot;
}

std::string mtfList(const ChartMeasurement& s, const std::string& fileName) {
    std::string out = "  MTF virtual Sampling Pitch" + std::to_string(s.virtualPitch) + " μ" + kCrLf;
    out += bandLine(s) + kCrLf;
    out += pitchLine(s) + kCrLf;
    out += "cycles/mm\t" + fileName + kCrLf;
    for (const MtfRecord& r : s.mtfTable) out += num(r.frequency) + "  " + "\t" + num(r.value) + kCrLf;
    return out;
}

RetryResult retry(const std::string& edit1, ChartMeasurement& state, const std::string& fileName) {
    const double slope = parseFloat(edit1);
    // A zero slope would divide in 10^(value / slope). For example, a value of 2.5 with slope 0.5
    // becomes 10^5.
    if (slope == 0) throw UserError("Division by zero");
    if (state.chartProfileLast < 0) throw UserError("No synthesised profile: press 3.OK first");
    ChartMeasurement s = state;
    s.characteristicSlope = slope;
    RetryResult r;
    const auto lin = [&](std::int64_t i) { return std::pow(10.0, prof(s, i) / slope); };
    // The linearised value list is written only when valueListOff is 0. Both synthesise and this
    // function leave it at 1.
    if (s.valueListOff == 0) {
        r.memo = fileName + " virtual Sampling Pitch" + std::to_string(s.virtualPitch) + " μ" + kCrLf;
        r.memo += bandLine(s) + " Sampling Pitch" + num(s.pixelPitchUm) + "μ" + kCrLf;
        for (std::int64_t i = 0; i <= s.chartProfileLast; ++i) r.memo += num(lin(i)) + kCrLf;
    }
    for (std::int64_t i = 0; i <= s.chartProfileLast; ++i) r.profile.push_back({static_cast<double>(i), lin(i)});
    s.linearizeProfile = true;
    r.groups = analyseGroups(s);
    s.valueListOff = 1;
    state = std::move(s);
    return r;
}

InterpolationResult interpolate(const std::string& edit4, const ChartMeasurement& s, const std::string& fileName) {
    const double step = parseFloat(edit4);
    std::array<double, 12> X{}, Y{}, h{}, d{}, M{};
    for (std::size_t k = 0; k < 12; ++k) {
        X[k] = s.mtfTable[k].frequency;
        Y[k] = s.mtfTable[k].value;
    }
    // The step must be at least a ten-thousandth of the highest frequency, which keeps the number
    // of entries near 10000 or fewer.
    const double minStep = X[11] / 10000;
    if (!(step > 0) || step < minStep)
        throw UserError("補間計算間隔 must be at least " + formatFloat(minStep) + " Cycles/mm");
    for (std::size_t k = 0; k <= 10; ++k) {
        h[k] = X[k + 1] - X[k];
        if (!(h[k] > 0)) throw UserError("The MTF table's frequencies must rise");
        d[k] = (Y[k + 1] - Y[k]) / h[k];
    }
    // M holds the second divided differences at the inner knots and 0 at both ends. It is used as
    // the knot values of the cubic-spline formula below.
    for (std::size_t k = 1; k <= 10; ++k) M[k] = (d[k] - d[k - 1]) / (X[k + 1] - X[k - 1]);

    std::vector<DPoint> e(1);
    std::size_t j = 1;
    double v = 0;
    std::size_t i = 0;
    while (v < X[11]) {
        ++i;
        v = static_cast<double>(i) * step;
        e.push_back({0, 0});
        // The sample that first reaches a knot is replaced by that knot's own point. For example,
        // with step 0.5 and a knot at 1.2, the entry for v = 1.5 becomes (1.2, Y).
        if (v >= X[j]) {
            if (j == 11) break;
            ++j;
            if (v < X[j]) e[i] = {X[j - 1], Y[j - 1]};
        } else {
            const double a = X[j - 1], b = X[j], H = h[j - 1];
            const double sv = M[j - 1] / (6 * H) * (b - v) * (b - v) * (b - v) +
                              M[j] / (6 * H) * (v - a) * (v - a) * (v - a) + (Y[j - 1] / H - H * M[j - 1] / 6) * (b - v) +
                              (Y[j] / H - H * M[j] / 6) * (v - a);
            e[i] = {v, sv};
        }
    }
    // The first entry and the last one written are set to the table's end points.
    e[0] = {X[0], Y[0]};
    e[i] = {X[11], Y[11]};

    InterpolationResult r;
    r.entries = e;
    r.memo = fileName + " virtual Sampling Pitch" + std::to_string(s.virtualPitch) + " μ" + kCrLf;
    r.memo += bandLine(s) + kCrLf;
    r.memo += pitchLine(s) + kCrLf;
    r.memo += "cycle/mm\t  MTF\r\n";
    for (const DPoint& p : e) r.memo += num(p.x) + "  " + "\t" + num(p.y) + kCrLf;
    return r;
}

}  // namespace kelo::chart_mtf
