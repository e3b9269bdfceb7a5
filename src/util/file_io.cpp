/*
 * Reads whole files into memory and writes them through a temporary file renamed over the target,
 * turning each failure shown here into a UserError naming the path.
 */
#include "util/file_io.h"

#include "util/error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace kelo {

namespace {

std::string reason() { return std::strerror(errno); }

}  // namespace

std::vector<std::uint8_t> readFileBytes(const std::string& path) {
    std::error_code ec;
    // Checked first so a directory gets its own message; ec keeps a failed status query from
    // throwing, and such a path falls through to the open.
    if (std::filesystem::is_directory(path, ec))
        throw UserError("Cannot open file \"" + path + "\". Is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw UserError("Cannot open file \"" + path + "\". " + reason());
    // The size comes from seeking to the end; a tellg of -1 means the stream failed and becomes a
    // read error.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) throw UserError("Cannot read file \"" + path + "\"");
    in.seekg(0, std::ios::beg);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size))
        throw UserError("Cannot read file \"" + path + "\"");
    return bytes;
}

void writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // The hidden temporary name sits next to the target with a random suffix, e.g.
    // .image.raw.tmp123456 for image.raw, so the rename stays within one folder.
    std::random_device rd;
    std::string tempName = ".";  // built by appending: GCC 12 warns falsely on "." + string
    tempName += target.filename().string();
    tempName += ".tmp";
    tempName += std::to_string(rd());
    const fs::path temp = folder / tempName;
    {
        // The stream closes at the end of this block, before the rename below.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) throw UserError("Cannot create file \"" + path + "\". " + reason());
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(temp, ec);
            throw UserError("Cannot write file \"" + path + "\". " + reason());
        }
    }
    std::error_code ec;
    // rename replaces an existing target; on failure the temporary file is removed and the message
    // comes from ec rather than errno.
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw UserError("Cannot write file \"" + path + "\". " + ec.message());
    }
}

}  // namespace kelo
