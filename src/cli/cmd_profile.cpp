/*
 * Reads pixel values along a straight line. measureProfile first copies the header size and matrix
 * size from the file's box texts into the pixel store, then samples the store between the two end
 * points with the byte swap, signedness, rescale switch, intercept and slope taken from the same
 * boxes; printProfile prints only the resulting text. ProfileCommand turns that text back into
 * numbers for the JSON results and a chart indexed by sample.
 */
#include "cli/file_command.h"
#include "cli/tool_commands.h"
#include "util/error.h"
#include "util/numbers.h"
#include "viewer/line_profile.h"

namespace kelo::cli {

// Takes the file by non-const reference because it overwrites three store fields; anything reading
// file.store afterwards sees the box values, not the loaded ones.
Profile measureProfile(LoadedFile& file, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    // The boxes the window reads when it takes a profile.
    file.store.headerSize = parseInt(file.boxes.editHeader);
    file.store.matrixWidth = parseInt(file.boxes.editRawSizeX);
    file.store.matrixHeight = parseInt(file.boxes.editRawSizeY);
    ProfileOptions options;
    // The second decoding member is true only when signFlag is exactly 1.
    options.decoding = {file.boxes.swap, file.store.signFlag == 1};
    options.resOn = file.boxes.resOn;
    options.intercept = parseInt(file.boxes.editRInterupt);
    options.slope = parseFloat(file.boxes.editRSlope);
    return sampleProfile(file.store, profileBoxBetween(x0, y0, x1, y1), options);
}

void printProfile(LoadedFile& file, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                  std::ostream& out) {
    out << measureProfile(file, x0, y0, x1, y1).text;
}

namespace {

// kelo profile FILE... --from X0 Y0 --to X1 Y1 [file options]
class ProfileCommand : public FileCommand {
public:
    std::string name() const override { return "profile"; }
    std::string summary() const override { return "Pixel values along a line, as the \"Line\" tool copies them"; }

protected:
    bool plots() const override { return true; }
    void declareOptions(CLI::App& app) override {
        app.add_option("--from", from_, "The line's start: column and row, image pixels")
            ->required()->expected(2)->allow_extra_args(false)->check(intText())->type_name("X0 Y0");
        app.add_option("--to", to_, "The line's end: column and row, image pixels")
            ->required()->expected(2)->allow_extra_args(false)->check(intText())->type_name("X1 Y1");
    }
    void measure(const std::string& path, FileReport& r) const override {
        LoadedFile file = load(path, r);
        const std::int32_t x0 = intArgument("--from", from_[0]), y0 = intArgument("--from", from_[1]);
        const std::int32_t x1 = intArgument("--to", to_[0]), y1 = intArgument("--to", to_[1]);
        r.parameters = {{"from", {x0, y0}}, {"to", {x1, y1}}};
        const Profile p = measureProfile(file, x0, y0, x1, y1);
        r.out = p.text;
        // The list's values in its order (from the lower-left end).
        std::vector<double> values;
        const Json table = tableJson(p.text);
        // Row 0 of the parsed table is not read, and any row that is empty or whose first cell is
        // not a number is skipped, so values holds only the list's numbers.
        for (std::size_t i = 1; i < table.size(); ++i)
            if (!table[i].empty() && table[i][0].is_number()) values.push_back(table[i][0].get<double>());
        std::vector<double> index(values.size());
        // The chart's x axis is the sample's position, 0, 1, 2 and so on, not a distance in pixels
        // or mm.
        for (std::size_t i = 0; i < index.size(); ++i) index[i] = double(i);
        r.results["values"] = numbers(values);
        r.summary["samples"] = values.size();
        r.chart = Chart{"Line profile", "sample", "pixel value", false, {{"PixelValue", index, values}}, {}, {}, {}, {}};
    }

private:
    std::vector<std::string> from_, to_;
};

}  // namespace

std::unique_ptr<Command> makeProfileCommand() { return std::make_unique<ProfileCommand>(); }

}  // namespace kelo::cli
