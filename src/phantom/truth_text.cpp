/*
 * Builds each phantom's truth as a TruthText from its parameters, the truth computed from them and
 * the clamping counts of its image; tsv() and json() then print it. A builder adds fields in print
 * order, calls addClamping after its parameter fields, then appends tables whose columns pair a
 * TSV label with a JSON key. Numbers print through formatFloat in both formats. Strings go out
 * unchanged in TSV and quoted by jsonString in JSON.
 */
#include "phantom/truth_text.h"

#include "util/numbers.h"
#include "util/text.h"

#include <cmath>
#include <initializer_list>

namespace kelo::phantom {

namespace {

// Numbers use formatFloat, so 0.5 prints as 0.5 and 1e20 as 1E20; strings are copied as they are,
// with no quoting.
std::string valueText(const TruthText::Value& v) {
    if (const auto* d = std::get_if<double>(&v)) return formatFloat(*d);
    return std::get<std::string>(v);
}


// The same number text as valueText, written bare so a JSON reader sees numbers; only strings go
// through jsonString.
std::string jsonValue(const TruthText::Value& v) {
    if (const auto* d = std::get_if<double>(&v)) return formatFloat(*d);
    return jsonString(std::get<std::string>(v));
}

// Appends three fields from the image's counts; "clamped" is "yes" when either count is above
// zero, e.g. low 0 and high 3 gives yes.
void addClamping(TruthText& t, const PhantomImage& image) {
    t.fields.push_back({"clamped_low", static_cast<double>(image.clampedLow)});
    t.fields.push_back({"clamped_high", static_cast<double>(image.clampedHigh)});
    t.fields.push_back({"clamped", std::string(image.clampedLow + image.clampedHigh > 0 ? "yes" : "no")});
}

// Wraps each double in a Value, so an all-number row can be written as a plain list of doubles.
std::vector<TruthText::Value> numberRow(std::initializer_list<double> values) {
    std::vector<TruthText::Value> row;
    row.reserve(values.size());
    for (const double v : values) row.emplace_back(v);
    return row;
}

// Gives "none" when filtering is off, otherwise the kernel values separated by single spaces, e.g.
// 0.25 0.5 0.25; an enabled but empty kernel gives an empty string.
std::string kernelText(const FlatParams& p) {
    if (!p.filter) return "none";
    std::string s;
    for (std::size_t i = 0; i < p.kernel.size(); ++i) {
        if (i > 0) s += ' ';
        s += formatFloat(p.kernel[i]);
    }
    return s;
}

}  // namespace

std::string TruthText::tsv() const {
    std::string out;
    for (const auto& f : fields) out += tsvLine({f.key, valueText(f.value)});
    for (const auto& t : tables) {
        out += kCrLf;
        std::vector<std::string> header;
        for (const auto& c : t.columns) header.push_back(c.label);
        out += tsvLine(header);
        for (const auto& row : t.rows) {
            std::vector<std::string> cells;
            // Every cell of the row is printed, even past the number of columns; json() instead
            // stops at the shorter of the two.
            for (const auto& v : row) cells.push_back(valueText(v));
            out += tsvLine(cells);
        }
    }
    return out;
}

// Fields and tables share one member list, and sep puts a comma before every member but the first,
// so there is no trailing comma; with nothing to print the result is just an opening and a closing
// brace line.
std::string TruthText::json() const {
    std::string out = "{";
    bool first = true;
    const auto sep = [&] {
        out += first ? "\n  " : ",\n  ";
        first = false;
    };
    for (const auto& f : fields) {
        sep();
        out += jsonString(f.key) + ": " + jsonValue(f.value);
    }
    for (const auto& t : tables) {
        sep();
        out += jsonString(t.key) + ": [";
        for (std::size_t r = 0; r < t.rows.size(); ++r) {
            // Each row is an object on its own line, indented four spaces; columns and cells pair
            // by index and stop at the shorter list, so missing or extra cells just leave members
            // out.
            out += r ? ",\n    {" : "\n    {";
            for (std::size_t c = 0; c < t.columns.size() && c < t.rows[r].size(); ++c)
                out += (c ? ", " : "") + jsonString(t.columns[c].key) + ": " + jsonValue(t.rows[r][c]);
            out += "}";
        }
        // A table with no rows prints as [] on its key's line; otherwise the bracket closes on its
        // own line at two spaces.
        out += t.rows.empty() ? "]" : "\n  ]";
    }
    out += "\n}\n";
    return out;
}

// slitTruth runs first and checks the parameters, throwing UserError before any field is built;
// centre and MTF values come from it, the rest straight from p.
TruthText slitTruthText(const SlitParams& p, const PhantomImage& image) {
    const SlitTruth truth = slitTruth(p);
    TruthText t;
    t.fields = {
        {"phantom", std::string("slit")},
        {"width", static_cast<double>(p.width)},
        {"height", static_cast<double>(p.height)},
        {"pitch_mm", p.pitchMm},
        {"sigma_mm", p.sigmaMm},
        {"orientation", std::string(p.horizontal ? "horizontal" : "vertical")},
        {"centre_px", truth.centrePx},
        {"background", p.background},
        {"area", p.area},
        {"noise", p.noise},
        {"seed", static_cast<double>(p.seed)},
    };
    addClamping(t, image);
    t.fields.push_back({"mtf50_cycles_per_mm", truth.mtf50});
    t.fields.push_back({"mtf10_cycles_per_mm", truth.mtf10});
    t.fields.push_back({"lsf_fwhm_mm", truth.lsfFwhmMm});
    // The frequencies of a transform over the whole line across the slit.
    const int n = p.horizontal ? p.height : p.width;
    TruthText::Table table{"mtf",
                           {{"cycles/mm", "f"}, {"presampled MTF", "presampled"}, {"sampled MTF", "sampled"}},
                           {}};
    // Rows follow the bins of a DFT over the n pixels across the slit: f = k/(n*pitch) for k up to
    // n/2. With n = 256 and pitch 0.1 mm the step is 0.0390625 cycles/mm and the last row is 5
    // cycles/mm, the Nyquist frequency; an odd n stops just below it.
    for (int k = 0; k <= n / 2; ++k) {
        const double f = k / (n * p.pitchMm);
        table.rows.push_back({f, slitMtf(p, f), slitSampledMtf(p, f)});
    }
    t.tables.push_back(std::move(table));
    return t;
}

// pixel_sd is the square root of flatPixelVariance; the trend coefficients and axis formulas are
// added only when the trend is on, numbered from a1 to match the formula text.
TruthText flatTruthText(const FlatParams& p, const PhantomImage& image) {
    TruthText t;
    t.fields = {
        {"phantom", std::string("flat")},
        {"width", static_cast<double>(p.width)},
        {"height", static_cast<double>(p.height)},
        {"pitch_mm", p.pitchMm},
        {"mean", p.mean},
        {"white_sigma", p.sigma},
        {"filter", kernelText(p)},
        {"pixel_sd", std::sqrt(flatPixelVariance(p))},
        {"trend", std::string(p.trend ? "mean*(a1*u+a2*v+a3*u^2+a4*v^2+a5*u*v)" : "none")},
    };
    if (p.trend) {
        for (std::size_t i = 0; i < p.trendCoefficients.size(); ++i)
            t.fields.push_back({"trend_a" + std::to_string(i + 1), p.trendCoefficients[i]});
        // u maps the column index onto [-1, 1] about the image centre: width 256 prints
        // (x-127.5)/127.5, so x = 0 gives -1 and x = 255 gives 1; v does the same with the height.
        t.fields.push_back({"trend_u", std::string("(x-" + formatFloat((p.width - 1) / 2.0) + ")/" +
                                                   formatFloat((p.width - 1) / 2.0))});
        t.fields.push_back({"trend_v", std::string("(y-" + formatFloat((p.height - 1) / 2.0) + ")/" +
                                                   formatFloat((p.height - 1) / 2.0))});
    }
    t.fields.push_back({"seed", static_cast<double>(p.seed)});
    addClamping(t, image);
    t.fields.push_back({"nps_0_0", flatNps(p, 0, 0)});
    // flatQuantizationNps depends only on p, so the table below adds this same value to every row.
    t.fields.push_back({"quantization_nps", flatQuantizationNps(p)});
    // On the frequency grid of a 256-point transform.
    constexpr int n = 256;
    TruthText::Table table{"nps_axis",
                           {{"cycles/mm", "f"},
                            {"NPS(f,0)", "nps"},
                            {"NPS(f,0)+quantization", "nps_with_quantization"}},
                           {}};
    // A fixed 256-point grid whatever the image size: pitch 0.1 mm gives steps of 0.0390625
    // cycles/mm and a last row at 5 cycles/mm, 129 rows in all.
    for (int k = 0; k <= n / 2; ++k) {
        const double f = k / (n * p.pitchMm);
        const double v = flatNpsAxis(p, f);
        table.rows.push_back({f, v, v + flatQuantizationNps(p)});
    }
    t.tables.push_back(std::move(table));
    return t;
}

// Width and height come from the precomputed truth rather than from p, and data reads log only for
// a positive logSlope.
TruthText chartTruthText(const ChartParams& p, const ChartTruth& truth, const PhantomImage& image) {
    const ChartLayout& l = truth.layout;
    TruthText t;
    t.fields = {
        {"phantom", std::string("chart")},
        {"width", static_cast<double>(truth.width)},
        {"height", static_cast<double>(truth.height)},
        {"pitch_mm", p.pitchMm},
        {"sigma_mm", p.sigmaMm},
        {"angle_deg", truth.angleDeg},
        {"orientation", std::string(truth.tall ? "tall" : "wide")},
        {"reference_end", truth.referenceEnd},
        {"data", std::string(p.logSlope > 0 ? "log" : "linear")},
        {"log_slope", p.logSlope},
        {"noise", p.noise},
        {"seed", static_cast<double>(p.seed)},
    };
    addClamping(t, image);
    t.fields.insert(t.fields.end(), {
        {"open_field_value", truth.openFieldValue},
        {"opening_value", truth.openingValue},
        {"lead_value", truth.leadValue},
        {"frame_value", truth.frameValue},
        {"reduced_scale", truth.reducedScale},
        {"virtual_pitch_um", static_cast<double>(l.virtualPitchUm)},
        {"plate_length_mm", l.length},
        {"plate_width_mm", l.width},
        {"opening_half_length_mm", l.openingHalfLength},
        {"frame_width_mm", l.frameWidth},
        {"reference_start_mm", l.referenceStart},
        {"reference_end_mm", l.referenceEnd},
        {"block_start_mm", l.blockStart},
        {"block_end_mm", l.blockEnd},
    });
    // These names pair by index with truth.cornersImage and truth.cornersReduced, so those arrays
    // must keep this corner order and hold at least four entries.
    static const char* const kCornerNames[4] = {"top-left", "bottom-left", "top-right", "bottom-right"};
    TruthText::Table corners{"corners",
                             {{"corner", "corner"},
                              {"x", "x"},
                              {"y", "y"},
                              {"reduced x", "reduced_x"},
                              {"reduced y", "reduced_y"}},
                             {}};
    for (std::size_t i = 0; i < 4; ++i)
        corners.rows.push_back({std::string(kCornerNames[i]), truth.cornersImage[i].x, truth.cornersImage[i].y,
                                truth.cornersReduced[i].x, truth.cornersReduced[i].y});
    t.tables.push_back(std::move(corners));
    TruthText::Table outline{"outline_corners",
                             {{"nearest to", "corner"}, {"reduced x", "reduced_x"}, {"reduced y", "reduced_y"}},
                             {}};
    // Labels pair by index with truth.outlineCornersReduced, which needs at least four entries.
    static const char* const kSquareNames[4] = {"(0,0)", "(0,512)", "(512,0)", "(512,512)"};
    for (std::size_t i = 0; i < 4; ++i)
        outline.rows.push_back({std::string(kSquareNames[i]), truth.outlineCornersReduced[i].x,
                                truth.outlineCornersReduced[i].y});
    t.tables.push_back(std::move(outline));
    TruthText::Table outlineTable{"outline",
                                  {{"outline vertex", "vertex"},
                                   {"x", "x"},
                                   {"y", "y"},
                                   {"reduced x", "reduced_x"},
                                   {"reduced y", "reduced_y"}},
                                  {}};
    // Vertices are numbered from 1, and their reduced coordinates are worked out here as image
    // coordinates times reducedScale: x = 1000 with scale 0.5 gives 500.
    for (std::size_t k = 0; k < truth.outlineImage.size(); ++k)
        outlineTable.rows.push_back(numberRow({static_cast<double>(k + 1), truth.outlineImage[k].x,
                                               truth.outlineImage[k].y, truth.outlineImage[k].x * truth.reducedScale,
                                               truth.outlineImage[k].y * truth.reducedScale}));
    t.tables.push_back(std::move(outlineTable));
    TruthText::Table groups{"groups",
                            {{"group", "group"},
                             {"cycles/mm", "f"},
                             {"openings", "openings"},
                             {"start mm", "start_mm"},
                             {"end mm", "end_mm"},
                             {"first wider mm", "first_wider_mm"},
                             {"last wider mm", "last_wider_mm"},
                             {"MTF", "mtf"}},
                            {}};
    // Row 0 is the reference opening (zero frequency, MTF 1).
    groups.rows.push_back(numberRow({0, 0, 1, l.referenceStart, l.referenceEnd, 0, 0, 1}));
    // Groups are numbered from 1 after the reference row; truth.mtf is indexed by the same g, so
    // it needs an entry for every layout group.
    for (std::size_t g = 0; g < l.groups.size(); ++g)
        groups.rows.push_back(numberRow({static_cast<double>(g + 1), l.groups[g].frequency,
                                         static_cast<double>(l.groups[g].openings), l.groups[g].start, l.groups[g].end,
                                         l.groups[g].firstWider, l.groups[g].lastWider, truth.mtf[g]}));
    t.tables.push_back(std::move(groups));
    return t;
}

// mtf_direction is the other axis from the edge's orientation: a horizontal edge varies along y,
// so its MTF is vertical.
TruthText edgeTruthText(const EdgeParams& p, const PhantomImage& image) {
    const EdgeTruth truth = edgeTruth(p);
    TruthText t;
    t.fields = {
        {"phantom", std::string("edge")},
        {"width", static_cast<double>(p.width)},
        {"height", static_cast<double>(p.height)},
        {"pitch_mm", p.pitchMm},
        {"sigma_mm", p.sigmaMm},
        {"angle_deg", truth.angleDeg},
        {"orientation", std::string(p.horizontal ? "horizontal" : "vertical")},
        {"mtf_direction", std::string(p.horizontal ? "vertical" : "horizontal")},
        {"edge_position_px", truth.positionPx},
        {"mean_dark", p.meanDark},
        {"mean_bright", p.meanBright},
        {"noise", p.noise},
        {"seed", static_cast<double>(p.seed)},
    };
    addClamping(t, image);
    t.fields.push_back({"mtf50_cycles_per_mm", truth.mtf50});
    t.fields.push_back({"mtf10_cycles_per_mm", truth.mtf10});
    TruthText::Table table{"mtf",
                           {{"cycles/mm", "f"}, {"presampled MTF", "presampled"}, {"untilted MTF", "untilted"}},
                           {}};
    constexpr int kSteps = 100;
    // 101 rows from 0 to 1/pitch: pitch 0.1 mm gives steps of 0.1 cycles/mm up to 10 cycles/mm,
    // twice the Nyquist frequency.
    for (int k = 0; k <= kSteps; ++k) {
        const double f = k / (kSteps * p.pitchMm);
        table.rows.push_back({f, edgeMtf(p, f), edgeUntiltedMtf(p, f)});
    }
    t.tables.push_back(std::move(table));
    return t;
}

}  // namespace kelo::phantom
