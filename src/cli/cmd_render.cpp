/*
 * Renders the viewer image of one file, kViewSize pixels square, and saves it as 8-bit grey PNG or
 * through saveBmp24 as BMP. measure fills the window, magnification, centre and invert boxes the
 * way typed values would, then renderView draws the view from those boxes and the result goes to
 * the -o name, whose extension alone picks the format. The format is checked at parse time and
 * again before the input is loaded, and only one input file is taken.
 */
#include "cli/file_command.h"
#include "util/error.h"
#include "util/file_io.h"
#include "util/numbers.h"
#include "viewer/export.h"
#include "viewer/render.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cctype>
#include <iostream>
#include <span>
#include <string>

namespace kelo::cli {

namespace {

enum class Format { Png, Bmp };

// Case-insensitive, and the name must be longer than its extension: "VIEW.PNG" gives Png, while
// ".png" alone and "view.jpg" throw UsageError.
Format formatOf(const std::string& path) {
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto endsWith = [&lower](const char* ext) {
        const std::string e(ext);
        return lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
    };
    if (endsWith(".png")) return Format::Png;
    if (endsWith(".bmp")) return Format::Bmp;
    throw UsageError{"-o takes a file name ending in .png or .bmp, not '" + path + "'"};
}

// grey must hold kViewSize * kViewSize bytes, row after row; each row goes into its own scanline
// because QImage rows can be padded. The PNG is encoded in memory first, so a failed encode throws
// before any file is written.
void writePng(const std::string& path, std::span<const std::uint8_t> grey) {
    QImage image(kViewSize, kViewSize, QImage::Format_Grayscale8);
    for (int y = 0; y < kViewSize; ++y)
        std::copy_n(grey.data() + static_cast<std::size_t>(y) * kViewSize, kViewSize, image.scanLine(y));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) throw UserError("Cannot encode the view as PNG");
    writeFileAtomically(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                        static_cast<std::size_t>(bytes.size())));
}

// The 512 x 512 view as the window shows it after "Load": auto window unless
// both --ww and --wl are given, then the typed boxes and one redraw.
class RenderCommand : public FileCommand {
public:
    std::string name() const override { return "render"; }
    std::string summary() const override { return "Write the 512 x 512 view the window shows after \"Load\" as PNG or BMP"; }

protected:
    bool manyFiles() const override { return false; }
    void declareOptions(CLI::App& app) override {
        app.add_option("-o", out_, "The picture: a name ending in .png or .bmp")
            ->required()
            ->check(CLI::Validator(
                [](std::string& p) -> std::string {
                    // Reuses formatOf and turns its exception into the message CLI11 shows; an
                    // empty string accepts the name.
                    try {
                        formatOf(p);
                        return {};
                    } catch (const UsageError&) {
                        return "takes a file name ending in .png or .bmp, not '" + p + "'";
                    }
                },
                "", "OUT"))
            ->type_name("OUT.png|OUT.bmp");
        app.add_option("--ww", ww_, "Window width, pixel values (default: the auto window)")->check(floatText())->type_name("NUMBER");
        app.add_option("--wl", wl_, "Window level, pixel values (default: the auto window)")->check(floatText())->type_name("NUMBER");
        app.add_option("--mag", mag_, "Magnification code as typed in the \"MF\" box (default: 1, 1:1)")->check(intText())->type_name("INT");
        app.add_option("--center", center_, "View centre: image column and row (default: the image centre)")
            ->expected(2)->allow_extra_args(false)
            ->check(intText())->type_name("INT")
            ->type_name("X Y");
        app.add_flag("--invert", invert_, "\"Invert\" checked: dark and light swapped");
    }

    void measure(const std::string& path, FileReport& r) const override {
        // A bad output name fails here, before the input is loaded.
        const Format format = formatOf(out_);
        LoadedFile f = load(path, r);
        // The auto window runs whenever either value is missing, and a given value then replaces
        // its box: --ww 400 alone keeps the auto level with a width of 400.
        if (ww_.empty() || wl_.empty()) autoWindowFor(f);
        if (!ww_.empty()) f.boxes.editLLVL = ww_;
        if (!wl_.empty()) f.boxes.editULVL2 = wl_;
        // Passing the text through intArgument stores it in plain integer form, e.g. 007 becomes
        // 7.
        if (!mag_.empty()) f.boxes.editMF = std::to_string(intArgument("--mag", mag_));
        if (!center_.empty()) {
            f.boxes.editRawPosX = std::to_string(intArgument("--center", center_[0]));
            f.boxes.editRawPosY = std::to_string(intArgument("--center", center_[1]));
        }
        f.boxes.invert = invert_;

        const std::vector<std::uint8_t> view = renderView(f);
        if (format == Format::Png) writePng(out_, view);
        else saveBmp24(out_, view, kViewSize, kViewSize);
        // The reported values are read back from the boxes after all overrides, not from the
        // option texts.
        r.parameters = {{"output", out_},         {"window_width", f.boxes.editLLVL}, {"window_level", f.boxes.editULVL2},
                        {"mag", f.boxes.editMF},  {"center_x", f.boxes.editRawPosX},  {"center_y", f.boxes.editRawPosY},
                        {"invert", invert_}};
        r.results = {{"width", kViewSize}, {"height", kViewSize}};
    }

private:
    std::string out_, ww_, wl_, mag_;
    std::vector<std::string> center_;
    bool invert_ = false;
};

}  // namespace

std::unique_ptr<Command> makeRenderCommand() { return std::make_unique<RenderCommand>(); }

}  // namespace kelo::cli
