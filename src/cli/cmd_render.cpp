#include "cli/commands.h"
#include "cli/file_options.h"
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

std::string checkedNumber(const std::string& flag, const std::string& value) {
    floatArgument(flag, value);
    return value;
}

std::string checkedInt(const std::string& flag, const std::string& value) {
    return std::to_string(intArgument(flag, value));
}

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

}  // namespace

// The 512 x 512 view as the window shows it after "Load": auto window unless
// both --ww and --wl are given, then the typed boxes and one redraw.
int runRender(Args& args, std::ostream&) {
    const std::string path = args.positional("file");
    const auto output = args.value("-o");
    if (!output) throw UsageError{"missing -o OUT.png|OUT.bmp"};
    const Format format = formatOf(*output);
    const FileOptions options = readFileOptions(args);
    const auto ww = args.value("--ww");
    const auto wl = args.value("--wl");
    const auto mag = args.value("--mag");
    const auto center = args.values("--center", 2);
    const bool invert = args.flag("--invert");
    args.finish();
    const std::string width = ww ? checkedNumber("--ww", *ww) : std::string();
    const std::string level = wl ? checkedNumber("--wl", *wl) : std::string();
    const std::string code = mag ? checkedInt("--mag", *mag) : std::string();
    const std::string centerX = center ? checkedInt("--center", (*center)[0]) : std::string();
    const std::string centerY = center ? checkedInt("--center", (*center)[1]) : std::string();

    LoadedFile f = loadFile(path, options);
    for (const std::string& m : f.messages) std::cerr << "kelo render: " << m << '\n';
    if (!ww || !wl) autoWindowFor(f);
    if (ww) f.boxes.editLLVL = width;
    if (wl) f.boxes.editULVL2 = level;
    if (mag) f.boxes.editMF = code;
    if (center) {
        f.boxes.editRawPosX = centerX;
        f.boxes.editRawPosY = centerY;
    }
    f.boxes.invert = invert;

    const std::vector<std::uint8_t> view = renderView(f);
    if (format == Format::Png) writePng(*output, view);
    else saveBmp24(*output, view, kViewSize, kViewSize);
    return 0;
}

}  // namespace kelo::cli
