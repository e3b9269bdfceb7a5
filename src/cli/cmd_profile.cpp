#include "cli/commands.h"
#include "cli/tool_commands.h"
#include "util/error.h"
#include "util/numbers.h"
#include "viewer/line_profile.h"

#include <utility>

namespace kelo::cli {

void printProfile(const InputImage& image, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                  std::ostream& out) {
    ProfileOptions options;
    options.decoding = image.decoding;
    options.resOn = image.resOn;
    options.slope = image.store.rescaleSlope;
    options.intercept = image.store.rescaleIntercept;
    out << sampleProfile(image.store, profileBoxBetween(x0, y0, x1, y1), options).text;
}

namespace {

std::pair<std::int32_t, std::int32_t> point(Args& args, const std::string& name) {
    const auto v = args.values(name, 2);
    if (!v) throw UsageError{"missing " + name + " X Y"};
    try {
        return {parseInt((*v)[0]), parseInt((*v)[1])};
    } catch (const UserError& e) {
        throw UsageError{name + ": " + e.what()};
    }
}

}  // namespace

// kelo profile FILE --from X0 Y0 --to X1 Y1
int runProfile(Args& args, std::ostream& out) {
    const std::string path = args.positional("file");
    const auto [x0, y0] = point(args, "--from");
    const auto [x1, y1] = point(args, "--to");
    InputImage image = loadInputImage(path, args);
    args.finish();
    printProfile(image, x0, y0, x1, y1, out);
    return 0;
}

}  // namespace kelo::cli
