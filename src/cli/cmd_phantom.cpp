/*
 * Builds one of four synthetic test images (slit, flat field, edge or bar chart), writes it as
 * DICOM or as headerless 16-bit raw, and prints its analytic truth. declare registers every option
 * as text and must run before run, because run reads the stored CLI::App to see which options were
 * given. run first refuses options that do not belong to the chosen kind, then converts only the
 * given texts onto that kind's parameter struct, so the struct's own defaults stay for the rest.
 * The same parameters build the image, the truth text and the text the DICOM UIDs come from; clamp
 * counts go to stderr and the truth to stdout.
 */
#include "cli/command.h"
#include "phantom/chart.h"
#include "phantom/dicom_writer.h"
#include "phantom/edge.h"
#include "phantom/flat.h"
#include "phantom/raw_writer.h"
#include "phantom/slit.h"
#include "phantom/truth_text.h"
#include "util/error.h"
#include "util/file_io.h"
#include "util/numbers.h"

#include <algorithm>
#include <initializer_list>
#include <cctype>
#include <iostream>
#include <limits>
#include <optional>
#include <string>

namespace kelo::cli {

namespace {

// The first line is the usage summary; declare puts only the lines after it into the help footer.
const char* const kUsage =
    "usage: kelo phantom slit|flat|chart|edge [-o OUT.dcm|OUT.raw] [options] [--truth [--json]]\n"
    "  Writes a known-truth phantom (DICOM explicit VR little endian, or headerless\n"
    "  16-bit little-endian raw) and prints its analytic truth (--truth: TSV with\n"
    "  CR LF; --json: JSON). -o, --truth or both must be given.\n"
    "common: --pitch MM (0.1)  --seed N (1)  --noise S  --mean M  --size W H\n"
    "slit:   --size 256 256  --sigma MM (0.1)  --phase PX (0.25: centre at size/2 + PX)\n"
    "        --horizontal  --mean = background (100)  --area A (10000, sum of one line\n"
    "        above background)  --noise (0)\n"
    "flat:   --size 512 512  --mean (1000)  --noise = white-noise SD before filter (10)\n"
    "        --filter (separable 0.25 0.5 0.25)  --trend (quadratic, a few % of mean)\n"
    "chart:  --size (sized to the chart)  --sigma MM (0.05)  --angle DEG (3)\n"
    "        --wide  --reverse (reference end at bottom/right)  --mean = open-field\n"
    "        value (12000 linear, 3000 log)  --log-slope S (0 = linear data)\n"
    "        --noise (20)\n"
    "edge:   --size 256 256  --sigma MM (0.1)  --angle DEG (3, counter-clockwise)\n"
    "        --horizontal  --mean-dark D (1000, left/top side)  --mean-bright B\n"
    "        (10000, right/bottom side; either may be the larger)  --noise (0)\n";

// Gives the text after the last dot, lowercased, or an empty string when there is no dot or the
// last dot lies in a directory name: "OUT.DCM" gives "dcm", "a.b/out" gives "" because the dot
// comes before the slash, and "out." gives "" as nothing follows the dot.
std::string lowerExtension(const std::string& path) {
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    // Converting through unsigned char keeps std::tolower defined for bytes above 127.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Seeds are non-negative integers of up to 64 bits.
std::string seedError(const std::string& text) {
    // Digits only, so signs and leading spaces, which std::stoull would accept or skip, are
    // refused; twenty digits is the length of the largest 64-bit value, so longer text cannot fit.
    if (text.empty() || text.size() > 20 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return "'" + text + "' is not a non-negative integer";
    // Twenty digits can still exceed 18446744073709551615, e.g. 99999999999999999999, and
    // std::stoull then throws std::out_of_range; an empty return tells CLI11 the text is valid.
    try {
        std::stoull(text);
    } catch (const std::exception&) {
        return "'" + text + "' is out of range";
    }
    return {};
}

struct Size {
    int width, height;
};

// The text the DICOM UIDs are derived from: the kind and every parameter,
// so equal parameters give equal files and different ones different UIDs.
std::string uidSource(const std::string& kind, std::initializer_list<double> values) {
    // Each value goes through formatFloat in the order the caller passes, so that order must stay
    // fixed for equal parameters to give equal text; flags and integers arrive already converted
    // to double.
    std::string s = "kelo phantom " + kind;
    for (const double v : values) s += ' ' + formatFloat(v);
    return s;
}


// The members every JSON object of kelo starts with, put after the truth's
// first member ("phantom") so the truth reads as before.
std::string withHeader(const std::string& json) {
    // Splits just after the first comma-newline, the end of the first member's line, and inserts
    // three two-space-indented members there; text with no comma-newline comes back unchanged.
    const auto firstLineEnd = json.find(",\n");
    if (firstLineEnd == std::string::npos) return json;
    // KELO_VERSION_TEXT must expand to a string literal, since it is joined to the neighbouring
    // literals by adjacent-literal concatenation.
    return json.substr(0, firstLineEnd + 2) + "  \"program\": \"kelo\",\n  \"version\": \"" KELO_VERSION_TEXT
           "\",\n  \"command\": \"phantom\",\n" + json.substr(firstLineEnd + 2);
}

class PhantomCommand : public Command {
public:
    std::string name() const override { return "phantom"; }
    std::string summary() const override { return "Write a known-truth phantom (slit, flat field, bar chart, edge) and print its truth"; }

    // Keeps the app pointer because checkKindOptions later asks it how often each option was
    // given.
    void declare(CLI::App& app) override {
        app_ = &app;
        app.footer(std::string(kUsage).substr(std::string(kUsage).find('\n') + 1));
        // The kind is a required positional argument limited to the four names, so run's final
        // else branch is reached only for chart.
        app.add_option("kind", kind_, "The phantom: slit, flat, chart or edge")->required()->check(oneOf({"slit", "flat", "chart", "edge"}));
        // Only the extension is checked here, case-insensitively, so OUT.DCM is accepted; the file
        // itself is written at the end of run.
        app.add_option("-o", output_, "The image: OUT.dcm (DICOM explicit VR little endian) or OUT.raw (16-bit little endian)")
            ->check(CLI::Validator(
                [](std::string& p) -> std::string {
                    const std::string e = lowerExtension(p);
                    return e == "dcm" || e == "raw" ? "" : "the file name must end in .dcm or .raw";
                },
                "", "OUT"))
            ->type_name("OUT.dcm|OUT.raw");
        app.add_flag("--truth", truth_, "Print the analytic truth as TSV (CR LF)");
        // --json alone is enough: run treats it as implying --truth.
        app.add_flag("--json", json_, "Print the analytic truth as JSON (implies --truth)");
        // Two integer texts, converted in run only when the option is given.
        app.add_option("--size", size_, "Image width and height, pixels (slit 256 256, flat 512 512, chart: sized to the chart, edge 256 256)")
            ->expected(2)->allow_extra_args(false)->check(intText())->type_name("W H");
        app.add_option("--pitch", pitch_, "Pixel pitch, mm (default: 0.1)")->check(floatText())->type_name("MM");
        app.add_option("--seed", seed_, "Noise seed, a non-negative integer (default: 1)")
            ->check(CLI::Validator([](std::string& t) { return seedError(t); }, "", "N"));
        app.add_option("--noise", noise_, "Noise SD (slit 0; flat: white noise before the filter, 10; chart 20; edge 0)")->check(floatText())->type_name("NUMBER");
        app.add_option("--mean", mean_, "Mean level (slit: background 100; flat 1000; chart: open field 12000 linear, 3000 log)")
            ->check(floatText())->type_name("NUMBER");
        app.add_option("--sigma", sigma_, "Blur sigma, mm (slit 0.1, chart 0.05, edge 0.1; not for flat)")->check(floatText())->type_name("MM");
        app.add_option("--phase", phase_, "slit: centre at size/2 + PX, pixels (default: 0.25)")->check(floatText())->type_name("PX");
        app.add_option("--area", area_, "slit: sum of one line above background (default: 10000)")->check(floatText())->type_name("NUMBER");
        app.add_flag("--horizontal", horizontal_, "slit, edge: a horizontal slit or edge");
        app.add_flag("--filter", filter_, "flat: separable 0.25 0.5 0.25 filter");
        app.add_flag("--trend", trend_, "flat: quadratic trend of a few % of the mean");
        app.add_option("--angle", angle_, "chart: rotation; edge: tilt, counter-clockwise, at most 45; degrees (default: 3)")
            ->check(floatText())->type_name("DEG");
        app.add_option("--mean-dark", meanDark_, "edge: the left (vertical) or top (horizontal) side's value (default: 1000)")
            ->check(floatText())->type_name("D");
        app.add_option("--mean-bright", meanBright_, "edge: the other side's value (default: 10000)")
            ->check(floatText())->type_name("B");
        app.add_option("--log-slope", logSlope_, "chart: log slope S (default: 0, linear data)")->check(floatText())->type_name("NUMBER");
        app.add_flag("--wide", wide_, "chart: the wide chart");
        app.add_flag("--reverse", reverse_, "chart: reference end at bottom/right");
    }

    int run(const Io& io) override;

private:
    // Options that belong to one or two kinds only.
    void checkKindOptions() const {
        struct Only {
            const char* option;
            std::vector<std::string> kinds;
        };
        static const Only only[] = {{"--phase", {"slit"}},   {"--area", {"slit"}},       {"--horizontal", {"slit", "edge"}},
                                    {"--filter", {"flat"}},  {"--trend", {"flat"}},      {"--angle", {"chart", "edge"}},
                                    {"--log-slope", {"chart"}}, {"--wide", {"chart"}},   {"--reverse", {"chart"}},
                                    {"--mean", {"slit", "flat", "chart"}}, {"--mean-dark", {"edge"}},
                                    {"--mean-bright", {"edge"}}};
        if (kind_ == "flat" && app_->count("--sigma") > 0)
            throw UsageError{"--sigma does not apply to the flat field (use --noise)"};
        for (const Only& o : only)
            if (app_->count(o.option) > 0 && std::find(o.kinds.begin(), o.kinds.end(), kind_) == o.kinds.end())
                throw UsageError{std::string(o.option) + " does not apply to the " + kind_ + " phantom"};
    }
    // An empty text means the option was not given, as every option member starts empty; otherwise
    // floatArgument converts it, given the flag name.
    static std::optional<double> opt(const std::string& flag, const std::string& text) {
        if (text.empty()) return std::nullopt;
        return floatArgument(flag, text);
    }

    // Null until declare runs; checkKindOptions dereferences it.
    CLI::App* app_ = nullptr;
    std::string kind_, output_, pitch_, seed_, noise_, mean_, sigma_, phase_, area_, angle_, logSlope_, meanDark_, meanBright_;
    std::vector<std::string> size_;
    bool truth_ = false, json_ = false, horizontal_ = false, filter_ = false, trend_ = false, wide_ = false,
         reverse_ = false;
};

int PhantomCommand::run(const Io& io) {
    // The kind checks come before any conversion or writing, so a misplaced option stops the run
    // with no file written.
    checkKindOptions();
    const bool truth = truth_ || json_;
    // Without -o and without a truth flag nothing would be produced.
    if (output_.empty() && !truth) throw UsageError{"give -o OUT, --truth or both"};
    // Empty when no -o is given; otherwise "dcm" or "raw", as the -o check accepts no other
    // extension.
    const std::string format = output_.empty() ? std::string() : lowerExtension(output_);
    // Empty unless --size was given, so each kind's parameter struct keeps its own default size.
    std::optional<Size> size;
    if (!size_.empty()) size = Size{intArgument("--size", size_[0]), intArgument("--size", size_[1])};
    const auto pitch = opt("--pitch", pitch_);
    const auto sigma = opt("--sigma", sigma_);
    const auto noise = opt("--noise", noise_);
    const auto mean = opt("--mean", mean_);
    // seedError has already checked the text at parse time, so std::stoull receives at most twenty
    // digits within range; no --seed means 1.
    const std::uint64_t seed = seed_.empty() ? 1 : std::stoull(seed_);
    const std::string& kind = kind_;

    phantom::PhantomImage image;
    phantom::TruthText text;
    std::string description;
    std::string uids;
    if (kind == "slit") {
        phantom::SlitParams p;
        // The comma operator sets both fields under the one if.
        if (size) p.width = size->width, p.height = size->height;
        if (pitch) p.pitchMm = *pitch;
        if (sigma) p.sigmaMm = *sigma;
        if (noise) p.noise = *noise;
        // For the slit, --mean sets the background level.
        if (mean) p.background = *mean;
        // Kind-only options are read only in their own branch; checkKindOptions has already
        // refused them for the other kinds.
        if (const auto v = opt("--phase", phase_)) p.phase = *v;
        if (const auto v = opt("--area", area_)) p.area = *v;
        p.horizontal = horizontal_;
        p.seed = seed;
        image = phantom::makeSlit(p);
        if (truth) text = phantom::slitTruthText(p, image);
        description = "KE-LO phantom slit";
        uids = uidSource(kind, {double(p.width), double(p.height), p.pitchMm, p.sigmaMm, p.phase,
                                double(p.horizontal), p.background, p.area, p.noise, double(p.seed)});
    } else if (kind == "flat") {
        phantom::FlatParams p;
        if (size) p.width = size->width, p.height = size->height;
        if (pitch) p.pitchMm = *pitch;
        // --noise sets the flat field's sigma, the white-noise SD before the filter.
        if (noise) p.sigma = *noise;
        if (mean) p.mean = *mean;
        p.filter = filter_;
        p.trend = trend_;
        p.seed = seed;
        image = phantom::makeFlat(p);
        if (truth) text = phantom::flatTruthText(p, image);
        description = "KE-LO phantom flat field";
        uids = uidSource(kind, {double(p.width), double(p.height), p.pitchMm, p.mean, p.sigma, double(p.filter),
                                double(p.trend), double(p.seed)});
    } else if (kind == "edge") {
        phantom::EdgeParams p;
        if (size) p.width = size->width, p.height = size->height;
        if (pitch) p.pitchMm = *pitch;
        if (sigma) p.sigmaMm = *sigma;
        if (noise) p.noise = *noise;
        if (const auto v = opt("--angle", angle_)) p.angleDeg = *v;
        if (const auto v = opt("--mean-dark", meanDark_)) p.meanDark = *v;
        if (const auto v = opt("--mean-bright", meanBright_)) p.meanBright = *v;
        p.horizontal = horizontal_;
        p.seed = seed;
        image = phantom::makeEdge(p);
        if (truth) text = phantom::edgeTruthText(p, image);
        description = "KE-LO phantom edge";
        uids = uidSource(kind, {double(p.width), double(p.height), p.pitchMm, p.sigmaMm, p.angleDeg, p.noise,
                                p.meanDark, p.meanBright, double(p.horizontal), double(p.seed)});
    } else {
        phantom::ChartParams p;
        if (size) p.width = size->width, p.height = size->height;
        if (pitch) p.pitchMm = *pitch;
        if (sigma) p.sigmaMm = *sigma;
        if (noise) p.noise = *noise;
        if (const auto v = opt("--angle", angle_)) p.angleDeg = *v;
        if (const auto v = opt("--log-slope", logSlope_)) p.logSlope = *v;
        // The log slope is read first because, with no --mean, it chooses the default: a slope
        // above 0 takes kDefaultLogOpenValue, 0 or less kDefaultLinearOpenValue; e.g. --log-slope
        // 0.5 alone gives the log value.
        p.openValue = mean ? *mean : (p.logSlope > 0 ? phantom::kDefaultLogOpenValue : phantom::kDefaultLinearOpenValue);
        p.wide = wide_;
        p.referenceAtFarEnd = reverse_;
        p.seed = seed;
        phantom::ChartTruth t;
        // makeChart fills t, which the chart's truth text needs alongside the parameters.
        image = phantom::makeChart(p, &t);
        if (truth) text = phantom::chartTruthText(p, t, image);
        description = "KE-LO phantom bar chart";
        // Width and height are taken from the made image, not from p, so a chart sized by
        // makeChart without --size still puts its real size into the UID text.
        uids = uidSource(kind, {double(image.width), double(image.height), p.pitchMm, p.sigmaMm, p.angleDeg,
                                double(p.wide), double(p.referenceAtFarEnd), p.openValue, p.logSlope, p.noise,
                                double(p.seed)});
    }

    if (!output_.empty()) {
        // Any format but "raw" means DICOM, which the -o check narrows to "dcm"; the description
        // and UID text are used only in the DICOM file.
        const auto bytes = format == "raw" ? phantom::encodeRaw16(image)
                                           : phantom::encodeDicom(image, {description, uids});
        writeFileAtomically(output_, bytes);
    }
    // Samples pushed outside 0..65535 were clamped when the image was made; the counts go to
    // stderr so stdout carries only the truth.
    if (image.clampedLow + image.clampedHigh > 0)
        io.err << "kelo phantom: " << image.clampedLow << " sample(s) clamped to 0 and " << image.clampedHigh
               << " to 65535\n";
    // --json selects JSON, with the header members added, even when --truth is also given;
    // otherwise the TSV is printed.
    if (truth) io.out << (json_ ? withHeader(text.json()) : text.tsv());
    return 0;
}

}  // namespace

std::unique_ptr<Command> makePhantomCommand() { return std::make_unique<PhantomCommand>(); }

}  // namespace kelo::cli
