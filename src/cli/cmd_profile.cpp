#include "cli/commands.h"
#include "cli/tool_commands.h"
#include "util/error.h"
#include "util/numbers.h"
#include "viewer/line_profile.h"

#include <utility>

namespace kelo::cli {

void printProfile(LoadedFile& file, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                  std::ostream& out) {
    // The boxes the window reads when it takes a profile.
    file.store.headerSize = parseInt(file.boxes.editHeader);
    file.store.matrixWidth = parseInt(file.boxes.editRawSizeX);
    file.store.matrixHeight = parseInt(file.boxes.editRawSizeY);
    ProfileOptions options;
    options.decoding = {file.boxes.swap, file.store.signFlag == 1};
    options.resOn = file.boxes.resOn;
    options.intercept = parseInt(file.boxes.editRInterupt);
    options.slope = parseFloat(file.boxes.editRSlope);
    out << sampleProfile(file.store, profileBoxBetween(x0, y0, x1, y1), options).text;
}

namespace {

std::pair<std::int32_t, std::int32_t> point(Args& args, const std::string& name) {
    const auto v = args.intValues(name, 2);
    if (!v) throw UsageError{"missing " + name + " X Y"};
    return {(*v)[0], (*v)[1]};
}

}  // namespace

// kelo profile FILE --from X0 Y0 --to X1 Y1 [file options]
int runProfile(Args& args, std::ostream& out) {
    const std::string path = args.positional("file");
    const auto [x0, y0] = point(args, "--from");
    const auto [x1, y1] = point(args, "--to");
    LoadedFile file = loadToolFile("profile", path, args);
    printProfile(file, x0, y0, x1, y1, out);
    return 0;
}

}  // namespace kelo::cli
