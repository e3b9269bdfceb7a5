#pragma once

// One calculation of the MTF (PSF) window: L summed lines of the pixel grid
// through the brightest pixel make the profile across the slit; it is
// optionally up-sampled, its background removed and its FWHM measured; a
// direct Fourier transform gives the MTF. Then the values that show how the
// MTF changes with L, the chart points, and the text lists the user copies
// out.

#include "mtf_psf/pixel_grid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelo::mtf_psf {

// "Direction": "Pnt_X" takes the profile along the grid rows (the L lines
// are rows), "Pnt_Y " along the columns.
enum class Direction { X, Y };

// The up-down of "Line#" keeps L within these.
inline constexpr std::int32_t kMinLines = 1;
inline constexpr std::int32_t kMaxLines = 100;

// The background by the end samples needs this many at each end.
inline constexpr std::int32_t kEndSamples = 32;

// A "ROI size" may zero-pad the profile up to this many samples (or up to
// the profile's own length when that is longer); the transform's cost grows
// with its square.
inline constexpr std::int32_t kMaxRoiSize = 8192;

// One entry of the "change at MTF" table, per number of summed lines L.
struct ChangeEntry {
    double lines = 0;
    double maxFreq = 0;  // cycles/mm of the largest MTF value, four decimals
    double maxMtf = 0;   // that value over Mtf[0]
    double mtf02 = 0;    // MTF at the last bin at or below 0.2 cycles/mm

    friend bool operator==(const ChangeEntry&, const ChangeEntry&) = default;
};

// Entries 0..kMaxLines; entry L belongs to L summed lines (entry 0 is never
// written).
using ChangeTable = std::array<ChangeEntry, kMaxLines + 1>;

// The window's measurement state. Arrays are sized by each calculation to
// the data it holds.
struct MtfPsfState {
    double samplingPitch = 0.0;  // mm; the up-sampled pitch after an up-sampled calculation
    std::int32_t maxSignalX = 1;  // grid column of the brightest pixel (1-based)
    std::int32_t maxSignalY = 1;  // grid row of the brightest pixel (1-based)

    std::vector<double> psfProfile;  // the summed lines
    std::vector<double> lsf;         // after up-sampling and background removal
    std::vector<double> dftInput;    // the samples transformed and listed
    std::vector<double> dftRe;
    std::vector<double> dftIm;
    std::vector<double> mtf;  // |DFT|, not normalised

    ChangeTable changeTable{};

    std::int32_t sampleCount = 0;    // M
    std::int32_t transformSize = 0;  // N
    std::int32_t listCount = 0;
    std::int32_t upCount = 0;
    double upPitch = 0.0;
};

// The boxes a calculation reads, converted by the window.
struct CalcInputs {
    std::int32_t lines = 1;   // "Line#" (L), kMinLines..kMaxLines
    double pixelSize = 0.0;   // "PixelSize" (Editdx), mm, > 0
    std::int32_t base = 1;    // "Base": below 1 the end samples, else the valley count
    std::int32_t roiSize = 0; // "ROI size": read only with "Base" >= 1 and no up-sampling
    bool upSampling = false;  // "UP Sampling"
};

// The values recorded for the current L (also the change lines).
struct ChangeValues {
    double maxFreq = 0;
    double maxMtf = 0;
    double mtf02 = 0;
};

struct CalcResult {
    // The FWHM box's new text; nothing with "Base" below 1, which leaves the
    // box as it was. Empty when the LSF has no positive peak to measure.
    std::optional<std::string> fwhmText;
    std::optional<double> fwhmMm;
    ChangeValues change;
};

// The calculation over `grid` around state.maxSignalX/Y. X writes
// state.changeTable[L]; Y writes no entry.
//
// Refused with UserError (state keeps what was done before the refusal):
// L outside 1..100; a pixel size that is not above 0; summed lines that
// leave the grid's data rows (columns for Y); up-sampling of a profile whose
// length is not a power of two from 2 to 2048; the end-sample background on
// a profile shorter than 32 samples; a "ROI size" below 1 or above the
// limit; and an MTF that is 0 at zero frequency, which cannot be normalised.
CalcResult CalculateMtfX(const PixelGrid& grid, MtfPsfState& state, const CalcInputs& in);
CalcResult CalculateMtfY(const PixelGrid& grid, MtfPsfState& state, const CalcInputs& in);
CalcResult calculateMtf(const PixelGrid& grid, MtfPsfState& state, const CalcInputs& in, Direction direction);

// The rows (columns for Y) the L lines cover: h = L div 2 before the line
// through the maximum, L - h from it on.
struct LineSpan {
    std::int32_t first = 0;
    std::int32_t last = 0;
};
LineSpan summedLines(std::int32_t maxPosition, std::int32_t lines);

// Background removal with "Base" n >= 1 over lsf[0..m-1]: from three samples
// beside the first maximum, down to the valley, then n times up to the next
// local maximum (A) and down to the next valley (B); the background point is
// (A + B) div 2 on each side. Outside [g, m] the LSF is set to zero (index m
// of the profile length included, so lsf grows to at least m + 1 entries);
// inside, the mean of the two background points is subtracted. Every walk
// stops at the ends of the profile.
struct BackgroundPoints {
    std::int32_t peak = 0;
    std::int32_t left = 0;   // g
    std::int32_t right = 0;  // m
    double base = 0.0;
};
BackgroundPoints removeBackground(std::vector<double>& lsf, std::int32_t m, std::int32_t valleys);

// Full width at half maximum of lsf, in samples, from the linear crossings
// of half the first greatest value nearest the peak on each side. The search
// starts three samples from the peak when that sample is still above half
// (for a broad LSF this skips noise near the top) and at the neighbour of
// the peak otherwise, so a narrow LSF is not extrapolated. A side that never
// falls to half maximum ends at its first or last sample. Nothing when the
// greatest value is not above zero.
std::optional<double> fwhmSamples(std::span<const double> lsf);

// The direct transform: re[k] = sum over a of x[a] cos(2 pi k a / n),
// im[k] = sum x[a] sin(2 pi k a / n), k = 0..n-1, mag[k] = |(re, im)|.
// Table form: the angle of term (k, a) is looked up at (k a mod n), and the
// bins above n/2 mirror those below (the input is real). Sums are
// accumulated in extended precision.
struct Spectrum {
    std::vector<double> re, im, mag;
};
Spectrum DirectTransform(std::span<const double> x, std::int32_t n);

// The same sums with each angle ((k 2 pi) / n) a evaluated term by term;
// the reference the table form is checked against.
Spectrum directTransformPerTerm(std::span<const double> x, std::int32_t n);

// Change values over bins 0..N div 2 - 1 of state.mtf (UserError when
// Mtf[0] is 0).
ChangeValues changeValues(const MtfPsfState& state);

// Memo line editing as the text lists are written: line i of `memo` (lines
// end with CR LF; a text ending with CR LF has an empty last line) has its
// text replaced by `text`; nothing happens when the memo has no line i.
void writeMemoLine(std::string& memo, std::int32_t index, std::string_view text);

// The change line for L written into its memo (Memo2 for X, MemoMTF for Y):
// L = 1 empties the memo and writes the header line with the first line;
// another L replaces line L when the memo has it.
void writeChangeLine(std::string& memo, Direction direction, std::int32_t lines, const ChangeValues& values);

// Chart points of the "LSF" or "MTF" page. m is the sample count the
// drawing takes from the boxes (UpCount, or "ROI size"), bounded by the
// transform's length; pitch is the pitch it takes (UpPitch, or "PixelSize").
struct Plot {
    std::vector<double> x;
    std::vector<double> y;
    double f50 = 0;  // first fall through 0.5, cycles/mm; 0 when none
    double f10 = 0;  // likewise 0.1
};
Plot lsfPlot(const MtfPsfState& state, std::int32_t m, double pitch);
// m div 2 points of the MTF normalised at zero frequency (UserError when
// Mtf[0] is 0); the crossings also look at point m div 2.
Plot mtfPlot(const MtfPsfState& state, std::int32_t m, double pitch);

// "LSF data list": "mm" and the file name, then position (four decimals)
// and value of each transformed sample, at state.samplingPitch.
std::string lsfDataList(const MtfPsfState& state, std::string_view fileName);

// "MTF data list": the header with the texts of "Line#", "50%MTF" and
// "10%MTF", then frequency and normalised MTF (four decimals each) of bins
// 0..N div 2 - 1 (UserError when Mtf[0] is 0).
std::string mtfDataList(const MtfPsfState& state, std::string_view fileName, std::string_view linesText,
                        std::string_view mtf50Text, std::string_view mtf10Text);

// The FWHM box's text for a width in mm: fixed point, two decimals.
std::string fwhmText(double mm);

}  // namespace kelo::mtf_psf
