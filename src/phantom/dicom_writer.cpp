/*
 * Serializes a PhantomImage into the bytes of a DICOM file. encodeDicom checks the image and
 * options, derives the SOP instance, study and series UIDs from options.uidSource through
 * derivedUid, then appends the preamble, the file meta group and the data set to one growing
 * vector. Every element except the pixel data goes through putElement, which writes tag, VR,
 * length and an even-length value in little-endian order; putText and putUS only turn their values
 * into bytes for it. Because the UIDs come from hashing text, identical inputs give identical
 * UIDs. Elements are appended in ascending tag order, which a DICOM data set requires, so a new
 * element must go in at its place.
 */
#include "phantom/dicom_writer.h"

#include "phantom/random.h"
#include "util/error.h"
#include "util/numbers.h"

#include <cstdio>
#include <string>

namespace kelo::phantom {

namespace {

// kExplicitLittle names the transfer syntax in the meta group. kSecondaryCapture is the SOP class
// and is written in both the meta group and the data set, which must agree.
constexpr const char* kExplicitLittle = "1.2.840.10008.1.2.1";
constexpr const char* kSecondaryCapture = "1.2.840.10008.5.1.4.1.1.7";
constexpr const char* kImplementationVersion = "KELO_PHANTOM";

// Appends the low 16 bits of v, low byte first; any higher bits are dropped.
void putU16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Low half first, so 0x00010002 becomes the bytes 02 00 01 00.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    putU16(out, v & 0xFFFF);
    putU16(out, v >> 16);
}

// VRs with a reserved field and a 4-byte length in explicit VR encoding
// (only the ones this writer uses).
bool longForm(std::string_view vr) { return vr == "OB" || vr == "OW"; }

// One element; the value is padded to even length (UI and binary with NUL,
// text with a space).
void putElement(std::vector<std::uint8_t>& out, std::uint16_t group, std::uint16_t element, std::string_view vr,
                std::vector<std::uint8_t> value) {
    // value is a copy, so padding it never changes the caller's data. An odd length gets one pad
    // byte: "ABC" as LO becomes "ABC " with length 4.
    if (value.size() % 2 != 0) value.push_back(vr == "UI" || vr == "OB" || vr == "OW" ? 0x00 : 0x20);
    putU16(out, group);
    putU16(out, element);
    out.push_back(static_cast<std::uint8_t>(vr[0]));
    out.push_back(static_cast<std::uint8_t>(vr[1]));
    // OB and OW take two zero reserved bytes and a 32-bit length. Every other VR used here takes a
    // 16-bit length right after the VR.
    if (longForm(vr)) {
        putU16(out, 0);
        putU32(out, static_cast<std::uint32_t>(value.size()));
    } else {
        putU16(out, static_cast<std::uint32_t>(value.size()));
    }
    out.insert(out.end(), value.begin(), value.end());
}

void putText(std::vector<std::uint8_t>& out, std::uint16_t group, std::uint16_t element, std::string_view vr,
             std::string_view text) {
    putElement(out, group, element, vr, std::vector<std::uint8_t>(text.begin(), text.end()));
}

void putUS(std::vector<std::uint8_t>& out, std::uint16_t group, std::uint16_t element, std::uint16_t v) {
    std::vector<std::uint8_t> value;
    putU16(value, v);
    putElement(out, group, element, "US", value);
}

// A decimal string of at most 16 characters for the pitch.
std::string decimalString(double v) {
    std::string s = formatFloat(v);
    for (int digits = 14; s.size() > 16 && digits > 0; --digits) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.*G", digits, v);
        s = buf;
    }
    return s;
}

std::uint64_t fnv1a(std::string_view text) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (const char c : text) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 0x100000001B3ULL;
    }
    return h;
}

}  // namespace

std::string derivedUid(std::string_view source, int which) {
    // The hash of source is mixed with a multiple of which + 1, so which 0, 1 and 2 seed
    // differently from one source; the + 1 keeps the multiplier nonzero for which 0.
    SplitMix64 mix(fnv1a(source) ^ (0x5851F42D4C957F2DULL * static_cast<std::uint64_t>(which + 1)));
    std::uint64_t hi = mix.next();
    std::uint64_t lo = mix.next();
    // UUID version 4 (random) and variant 10.
    hi = (hi & ~0xF000ULL) | 0x4000ULL;
    lo = (lo & ~(0x3ULL << 62)) | (0x2ULL << 62);
    // Bit 14 of hi is always set, so n is at least 2^78 and prints as 24 to 39 digits. The UID
    // therefore never starts its last part with zero and stays within 44 characters.
    unsigned __int128 n = (static_cast<unsigned __int128>(hi) << 64) | lo;
    std::string digits;
    do {
        // Digits come out least significant first, so each is inserted at the front.
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(n % 10)));
        n /= 10;
    } while (n != 0);
    return "2.25." + digits;
}

std::vector<std::uint8_t> encodeDicom(const PhantomImage& image, const DicomWriteOptions& options) {
    // Rows and Columns are 16-bit US values, hence the 65535 limit. The pixel count must equal
    // width x height, or the pixel data length would not match them.
    if (image.width < 1 || image.height < 1 || image.width > 65535 || image.height > 65535 ||
        image.pixels.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
        throw UserError("The image cannot be written as DICOM: " + std::to_string(image.width) + " x " +
                        std::to_string(image.height));
    // LO values, which the description becomes, hold at most 64 characters.
    if (options.seriesDescription.size() > 64) throw UserError("Series description longer than 64 characters");
    const std::string sopInstance = derivedUid(options.uidSource, 0);
    const std::string study = derivedUid(options.uidSource, 1);
    const std::string series = derivedUid(options.uidSource, 2);
    // This UID depends only on fixed text, so it is the same in every file.
    const std::string implementation = derivedUid("KE-LO phantom writer", 0);
    const std::string pitch = decimalString(image.pitchMm);
    const std::string spacing = pitch + "\\" + pitch;  // row spacing \ column spacing

    // 128-byte preamble of zeros, then the prefix.
    std::vector<std::uint8_t> out(132, 0x00);
    out[128] = 'D';
    out[129] = 'I';
    out[130] = 'C';
    out[131] = 'M';

    // The meta elements are collected first because the group length element that precedes them
    // must hold their total byte count, not counting itself.
    std::vector<std::uint8_t> meta;
    putElement(meta, 0x0002, 0x0001, "OB", {0x00, 0x01});
    putText(meta, 0x0002, 0x0002, "UI", kSecondaryCapture);
    putText(meta, 0x0002, 0x0003, "UI", sopInstance);
    putText(meta, 0x0002, 0x0010, "UI", kExplicitLittle);
    putText(meta, 0x0002, 0x0012, "UI", implementation);
    putText(meta, 0x0002, 0x0013, "SH", kImplementationVersion);
    std::vector<std::uint8_t> length;
    putU32(length, static_cast<std::uint32_t>(meta.size()));
    // UL takes the short form: 4 tag bytes, 2 VR bytes, 2 length bytes and 4 value bytes, 12 in
    // all.
    putElement(out, 0x0002, 0x0000, "UL", length);
    out.insert(out.end(), meta.begin(), meta.end());

    putText(out, 0x0008, 0x0008, "CS", "DERIVED\\SECONDARY");
    putText(out, 0x0008, 0x0016, "UI", kSecondaryCapture);
    putText(out, 0x0008, 0x0018, "UI", sopInstance);
    // Empty text gives a zero-length element: no padding, length 0.
    putText(out, 0x0008, 0x0020, "DA", "");
    putText(out, 0x0008, 0x0030, "TM", "");
    putText(out, 0x0008, 0x0050, "SH", "");
    putText(out, 0x0008, 0x0060, "CS", "OT");
    putText(out, 0x0008, 0x0064, "CS", "SYN");
    putText(out, 0x0008, 0x0070, "LO", "KE-LO");
    putText(out, 0x0008, 0x0090, "PN", "");
    putText(out, 0x0008, 0x103E, "LO", options.seriesDescription);
    putText(out, 0x0010, 0x0010, "PN", "PHANTOM");
    putText(out, 0x0010, 0x0020, "LO", "PHANTOM");
    putText(out, 0x0010, 0x0030, "DA", "");
    putText(out, 0x0010, 0x0040, "CS", "");
    // The same "pitch\pitch" pair fills both spacing elements; a 16-character pitch makes it 33
    // characters.
    putText(out, 0x0018, 0x1164, "DS", spacing);
    putText(out, 0x0020, 0x000D, "UI", study);
    putText(out, 0x0020, 0x000E, "UI", series);
    putText(out, 0x0020, 0x0010, "SH", "");
    putText(out, 0x0020, 0x0011, "IS", "1");
    putText(out, 0x0020, 0x0013, "IS", "1");
    putText(out, 0x0020, 0x0020, "CS", "");
    putUS(out, 0x0028, 0x0002, 1);
    putText(out, 0x0028, 0x0004, "CS", "MONOCHROME2");
    putUS(out, 0x0028, 0x0010, static_cast<std::uint16_t>(image.height));
    putUS(out, 0x0028, 0x0011, static_cast<std::uint16_t>(image.width));
    putText(out, 0x0028, 0x0030, "DS", spacing);
    // Allocated and stored bits 16, high bit 15 and representation 0 (unsigned) describe the
    // uint16 samples; they must change together with the type of PhantomImage::pixels.
    putUS(out, 0x0028, 0x0100, 16);
    putUS(out, 0x0028, 0x0101, 16);
    putUS(out, 0x0028, 0x0102, 15);
    putUS(out, 0x0028, 0x0103, 0);

    // The product is taken in 64 bits so it cannot wrap. Two bytes per sample keeps the length
    // even, so no padding is needed, and 0xFFFFFFFE is the largest even value the 32-bit length
    // holds.
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(image.pixels.size()) * 2;
    if (pixelBytes > 0xFFFFFFFEULL) throw UserError("The image is too large for one DICOM pixel data element");
    // The header is written by hand, so the samples go straight into out instead of through a
    // copied value vector. Its bytes match the OW long form that putElement writes.
    putU16(out, 0x7FE0);
    putU16(out, 0x0010);
    out.push_back('O');
    out.push_back('W');
    putU16(out, 0);
    putU32(out, static_cast<std::uint32_t>(pixelBytes));
    for (const std::uint16_t v : image.pixels) {
        // Low byte first, as the little-endian transfer syntax requires.
        out.push_back(static_cast<std::uint8_t>(v & 0xFF));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

}  // namespace kelo::phantom
