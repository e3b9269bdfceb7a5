#include "cli/commands.h"
#include "phantom/chart.h"
#include "phantom/dicom_writer.h"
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

const char* const kUsage =
    "usage: kelo phantom slit|flat|chart [-o OUT.dcm|OUT.raw] [options] [--truth [--json]]\n"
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
    "        --noise (20)\n";

std::string lowerExtension(const std::string& path) {
    const auto dot = path.find_last_of('.');
    const auto slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

std::uint64_t seedValue(Args& args) {
    const auto text = args.value("--seed");
    if (!text) return 1;
    // Seeds are non-negative integers of up to 64 bits.
    if (text->empty() || text->size() > 20 ||
        !std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isdigit(c); }))
        throw UsageError{"--seed: '" + *text + "' is not a non-negative integer"};
    try {
        return std::stoull(*text);
    } catch (const std::exception&) {
        throw UsageError{"--seed: '" + *text + "' is out of range"};
    }
}

struct Size {
    int width, height;
};

std::optional<Size> sizeValue(Args& args) {
    const auto v = args.intValues("--size", 2);
    if (!v) return std::nullopt;
    return Size{(*v)[0], (*v)[1]};
}

// The text the DICOM UIDs are derived from: the kind and every parameter,
// so equal parameters give equal files and different ones different UIDs.
std::string uidSource(const std::string& kind, std::initializer_list<double> values) {
    std::string s = "kelo phantom " + kind;
    for (const double v : values) s += ' ' + formatFloat(v);
    return s;
}

}  // namespace

int runPhantom(Args& args, std::ostream& out) {
    if (args.flag("--help")) {
        out << kUsage;
        return 0;
    }
    const std::string kind = args.positional("phantom kind (slit, flat or chart)");
    const auto output = args.value("-o");
    const bool json = args.flag("--json");
    const bool truth = args.flag("--truth") || json;
    const auto size = sizeValue(args);
    const auto pitch = args.doubleValue("--pitch");
    const auto sigma = args.doubleValue("--sigma");
    const auto noise = args.doubleValue("--noise");
    const auto mean = args.doubleValue("--mean");
    const std::uint64_t seed = seedValue(args);

    if (kind != "slit" && kind != "flat" && kind != "chart")
        throw UsageError{"unknown phantom '" + kind + "' (slit, flat or chart)\n" + kUsage};

    std::string format;
    if (output) {
        format = lowerExtension(*output);
        if (format != "dcm" && format != "raw") throw UsageError{"-o: the file name must end in .dcm or .raw"};
    }

    phantom::PhantomImage image;
    phantom::TruthText text;
    std::string description;
    std::string uids;
    if (kind == "slit") {
        phantom::SlitParams p;
        if (size) p.width = size->width, p.height = size->height;
        if (pitch) p.pitchMm = *pitch;
        if (sigma) p.sigmaMm = *sigma;
        if (noise) p.noise = *noise;
        if (mean) p.background = *mean;
        if (const auto v = args.doubleValue("--phase")) p.phase = *v;
        if (const auto v = args.doubleValue("--area")) p.area = *v;
        p.horizontal = args.flag("--horizontal");
        p.seed = seed;
        args.finish();
        if (!output && !truth) throw UsageError{"give -o OUT, --truth or both"};
        image = phantom::makeSlit(p);
        if (truth) text = phantom::slitTruthText(p, image);
        description = "KE-LO phantom slit";
        uids = uidSource(kind, {double(p.width), double(p.height), p.pitchMm, p.sigmaMm, p.phase,
                                double(p.horizontal), p.background, p.area, p.noise, double(p.seed)});
    } else if (kind == "flat") {
        phantom::FlatParams p;
        if (size) p.width = size->width, p.height = size->height;
        if (pitch) p.pitchMm = *pitch;
        if (noise) p.sigma = *noise;
        if (mean) p.mean = *mean;
        p.filter = args.flag("--filter");
        p.trend = args.flag("--trend");
        p.seed = seed;
        if (sigma) throw UsageError{"--sigma does not apply to the flat field (use --noise)"};
        args.finish();
        if (!output && !truth) throw UsageError{"give -o OUT, --truth or both"};
        image = phantom::makeFlat(p);
        if (truth) text = phantom::flatTruthText(p, image);
        description = "KE-LO phantom flat field";
        uids = uidSource(kind, {double(p.width), double(p.height), p.pitchMm, p.mean, p.sigma, double(p.filter),
                                double(p.trend), double(p.seed)});
    } else {
        phantom::ChartParams p;
        if (size) p.width = size->width, p.height = size->height;
        if (pitch) p.pitchMm = *pitch;
        if (sigma) p.sigmaMm = *sigma;
        if (noise) p.noise = *noise;
        if (const auto v = args.doubleValue("--angle")) p.angleDeg = *v;
        if (const auto v = args.doubleValue("--log-slope")) p.logSlope = *v;
        p.openValue = mean ? *mean : (p.logSlope > 0 ? phantom::kDefaultLogOpenValue : phantom::kDefaultLinearOpenValue);
        p.wide = args.flag("--wide");
        p.referenceAtFarEnd = args.flag("--reverse");
        p.seed = seed;
        args.finish();
        if (!output && !truth) throw UsageError{"give -o OUT, --truth or both"};
        phantom::ChartTruth t;
        image = phantom::makeChart(p, &t);
        if (truth) text = phantom::chartTruthText(p, t, image);
        description = "KE-LO phantom bar chart";
        uids = uidSource(kind, {double(image.width), double(image.height), p.pitchMm, p.sigmaMm, p.angleDeg,
                                double(p.wide), double(p.referenceAtFarEnd), p.openValue, p.logSlope, p.noise,
                                double(p.seed)});
    }

    if (output) {
        const auto bytes = format == "raw" ? phantom::encodeRaw16(image)
                                           : phantom::encodeDicom(image, {description, uids});
        writeFileAtomically(*output, bytes);
    }
    if (image.clampedLow + image.clampedHigh > 0)
        std::cerr << "kelo phantom: " << image.clampedLow << " sample(s) clamped to 0 and " << image.clampedHigh
                  << " to 65535\n";
    if (truth) out << (json ? text.json() : text.tsv());
    return 0;
}

}  // namespace kelo::cli
