/*
 * Prepares pixel data that the display cannot take as stored: it inflates deflated data sets,
 * splits encapsulated pixel data into fragments, and turns the samples of the first frame into
 * 16-bit words behind a header that matches them. preparePixels takes a finished ParseResult and
 * reads the geometry through geometryOf. It decodes through a PixelCodec or samplesToWords, then
 * either patches the native header in place (patchNative) or writes a new explicit VR little
 * endian file (rebuildExplicitLittle). Both rebuilders walk the top-level elements again with
 * walkTopLevel, so the same element reader decides where each value ends. Every refusal goes
 * through failed, which keeps a leading part of the bytes together with a message.
 */
#include "viewer/dicom/pixel_data.h"

#include "util/numbers.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kelo::dicom {

namespace {

// Little-endian reads with no bounds check, so callers must first make sure that 4 or 2 bytes are
// present at p. The cast on the top byte keeps the last shift in unsigned 32 bits.
std::uint32_t le32(std::span<const std::uint8_t> d, std::size_t p) {
    return d[p] | (d[p + 1] << 8) | (d[p + 2] << 16) | (static_cast<std::uint32_t>(d[p + 3]) << 24);
}
std::uint16_t le16(std::span<const std::uint8_t> d, std::size_t p) {
    return static_cast<std::uint16_t>(d[p] | (d[p + 1] << 8));
}

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}
// The low half is written first, so the 32-bit value is little endian as a whole.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// An explicit VR little endian element of the short form.
void putShort(std::vector<std::uint8_t>& out, std::uint16_t g, std::uint16_t e, const char* vr,
              std::string value) {
    // DICOM values have even lengths: a UID is padded with a NUL and any other text with a space,
    // so "1" of IS becomes "1 " with length 2.
    if (value.size() % 2) value.push_back(std::strcmp(vr, "UI") == 0 ? '\0' : ' ');
    put16(out, g);
    put16(out, e);
    out.push_back(static_cast<std::uint8_t>(vr[0]));
    out.push_back(static_cast<std::uint8_t>(vr[1]));
    // The short form has a 16-bit length field, so a value here must stay below 65,536 bytes.
    put16(out, static_cast<std::uint32_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
}
void putUs(std::vector<std::uint8_t>& out, std::uint16_t g, std::uint16_t e, std::uint16_t v) {
    put16(out, g);
    put16(out, e);
    out.push_back('U');
    out.push_back('S');
    put16(out, 2);
    put16(out, v);
}

// Past the value of a top-level element the reader stands on; nullopt when
// it runs past the data.
std::optional<std::size_t> valueEnd(ElementReader& reader, const ElementHeader& h) {
    // An undefined length is walked node by node until the node that closes it (NodeKind::End);
    // the end is where the reader stands after that node.
    if (h.undefinedLength()) {
        ReadStatus status = reader.beginValue(h);
        Node node;
        while (status == ReadStatus::Ok) {
            status = reader.nextNode(node);
            if (node.kind == NodeKind::End) break;
        }
        // Any status other than Ok leaves the end unknown, and the caller then stops the walk.
        if (status != ReadStatus::Ok) return std::nullopt;
        return reader.position();
    }
    const std::uint32_t length = h.longForm ? h.length : *h.valueLength();
    // hasValue checks the length against the bytes left, so the end that is returned lies inside
    // the data.
    if (!reader.hasValue(length)) return std::nullopt;
    return h.valueOffset + length;
}

// Calls `visit(header, end)` for each top-level element before the pixel
// data, then `pixel(header)` for (7FE0,0010). False when the walk broke off.
template <typename Visit, typename Pixel>
bool walkTopLevel(std::span<const std::uint8_t> data, const Dictionary& dictionary, Visit visit, Pixel pixel) {
    ElementReader reader(data, dictionary);
    // If no start of elements is found, the file is not walked at all.
    if (reader.findStart() == ElementReader::Start::None) return false;
    ElementHeader h;
    for (;;) {
        if (reader.readElement(h) != ReadStatus::Ok) return false;
        // The walk stops at the first top-level (7FE0,0010), so elements after the pixel data are
        // never visited.
        if (h.is(0x7FE0, 0x0010)) {
            pixel(h);
            return true;
        }
        const auto end = valueEnd(reader, h);
        if (!end) return false;
        // The transfer syntax UID switches the reader's syntax for the elements that follow.
        // Trailing NUL and space padding is removed first so that the lookup can match; an unknown
        // UID leaves the syntax unchanged.
        if (h.is(0x0002, 0x0010) && !h.undefinedLength()) {
            std::string uid(reinterpret_cast<const char*>(data.data() + h.valueOffset), *end - h.valueOffset);
            while (!uid.empty() && (uid.back() == '\0' || uid.back() == ' ')) uid.pop_back();
            if (const KnownSyntax* s = findTransferSyntax(uid)) reader.setSyntax(s->syntax);
        }
        // visit runs before seek, so it sees the header together with its end. The reader then
        // jumps past the value whatever visit did.
        visit(h, *end);
        reader.seek(*end);
    }
}

// A missing text gives the fallback without a problem. A text that parseInt rejects, or one
// outside 0..65535, also gives the fallback, and only the first such failure is recorded. For
// example, Columns "70000" yields 0 and the message Columns "70000" is not a number.
std::uint16_t numberOr(const std::optional<std::string>& text, std::uint16_t fallback, std::string* problem,
                       const char* name) {
    if (!text) return fallback;
    try {
        const auto v = parseInt(*text);
        if (v < 0 || v > 0xFFFF) throw std::out_of_range(name);
        return static_cast<std::uint16_t>(v);
    } catch (...) {
        if (problem && problem->empty()) *problem = std::string(name) + " \"" + *text + "\" is not a number";
        return fallback;
    }
}

// Strips trailing spaces and NULs and leading spaces; leading NULs stay.
std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    return s;
}

// The explicit VR little endian file of a Decoded image (see preparePixels).
std::optional<std::vector<std::uint8_t>> rebuildExplicitLittle(std::span<const std::uint8_t> data,
                                                               const Dictionary& dictionary,
                                                               const std::vector<std::uint16_t>& words, bool colour,
                                                               std::int64_t& headerSize) {
    // Meta and data set elements are collected apart, because the new group length (0002,0000)
    // must come before the meta elements and depends on their total size.
    std::vector<std::uint8_t> meta;
    std::vector<std::uint8_t> body;
    const auto copy = [&](std::vector<std::uint8_t>& out, const ElementHeader& h, std::size_t end) {
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(h.offset),
                   data.begin() + static_cast<std::ptrdiff_t>(end));
    };
    const bool walked = walkTopLevel(
        data, dictionary,
        [&](const ElementHeader& h, std::size_t end) {
            if (h.group == 0x0002) {
                // The old group length is dropped because it would no longer match the rewritten
                // meta group.
                if (h.is(0x0002, 0x0000)) return;  // written anew below
                if (h.is(0x0002, 0x0010)) putShort(meta, 0x0002, 0x0010, "UI", kExplicitLittleUid);
                else copy(meta, h, end);
                return;
            }
            // The pixel module is made to match the words: 16 bits allocated and one frame, and
            // for colour also one sample per pixel, MONOCHROME2 and no Planar Configuration. Only
            // elements present in the file are replaced; none is added. Bits Stored and High Bit
            // are copied unchanged, like every other element.
            if (h.is(0x0028, 0x0100)) putUs(body, 0x0028, 0x0100, 16);
            else if (h.is(0x0028, 0x0008)) putShort(body, 0x0028, 0x0008, "IS", "1");
            else if (colour && h.is(0x0028, 0x0002)) putUs(body, 0x0028, 0x0002, 1);
            else if (colour && h.is(0x0028, 0x0004)) putShort(body, 0x0028, 0x0004, "CS", "MONOCHROME2");
            else if (colour && h.is(0x0028, 0x0006)) return;
            else copy(body, h, end);
        },
        [](const ElementHeader&) {});
    if (!walked) return std::nullopt;

    // The output is a 128-byte zero preamble and "DICM", then the group length as UL with value
    // length 4, holding the byte count of the meta elements collected above.
    std::vector<std::uint8_t> out(128, 0);
    out.insert(out.end(), {'D', 'I', 'C', 'M'});
    put16(out, 0x0002);
    put16(out, 0x0000);
    out.push_back('U');
    out.push_back('L');
    put16(out, 4);
    put32(out, static_cast<std::uint32_t>(meta.size()));
    out.insert(out.end(), meta.begin(), meta.end());
    out.insert(out.end(), body.begin(), body.end());
    put16(out, 0x7FE0);
    put16(out, 0x0010);
    // OW is followed by its two reserved bytes and a 32-bit length; 512 x 512 words give a length
    // of 524,288.
    out.insert(out.end(), {'O', 'W', 0, 0});
    put32(out, static_cast<std::uint32_t>(words.size() * 2));
    // headerSize is the offset of the first word, i.e. the stream length before the words are
    // appended.
    headerSize = static_cast<std::int64_t>(out.size());
    out.reserve(out.size() + words.size() * 2);
    for (const std::uint16_t w : words) put16(out, w);
    return out;
}

// The bytes before the pixels of a native file, with Bits Allocated 16,
// Samples per Pixel 1 and the pixel data length of `wordCount` words set in
// place (each keeps its size), then the words in the file's byte order.
std::optional<std::vector<std::uint8_t>> patchNative(std::span<const std::uint8_t> data, const Dictionary& dictionary,
                                                     std::size_t pixelOffset, const std::vector<std::uint16_t>& words,
                                                     bool bigEndian) {
    // The bytes up to pixelOffset are copied, and only values of fixed size are overwritten in
    // place, so every offset and length before the pixels stays valid.
    std::vector<std::uint8_t> out(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(pixelOffset));
    // Writes n bytes of v at `at`, low byte first, or high byte first when swap is set. With n =
    // 2, the value 16 gives 10 00, or 00 10 when swapped.
    const auto setValue = [&](std::size_t at, std::uint32_t v, std::size_t n, bool swap) {
        for (std::size_t i = 0; i < n; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * (swap ? n - 1 - i : i)));
    };
    bool pixelSeen = false;
    const bool walked = walkTopLevel(
        data, dictionary,
        [&](const ElementHeader& h, std::size_t end) {
            // Only a value of exactly 2 bytes is patched; any other size is left as it stands.
            if ((h.is(0x0028, 0x0100) || h.is(0x0028, 0x0002)) && end - h.valueOffset == 2)
                setValue(h.valueOffset, h.is(0x0028, 0x0100) ? 16 : 1, 2, h.swap);
        },
        [&](const ElementHeader& h) {
            // Patches only when the pixel value starts where the parse found it and its length
            // field is 4 bytes wide, so valueOffset - 4 is that field. Otherwise pixelSeen stays
            // false and the rebuild is refused.
            if (h.valueOffset != pixelOffset || h.lengthWidth != 4) return;
            pixelSeen = true;
            setValue(h.valueOffset - 4, static_cast<std::uint32_t>(words.size() * 2), 4, h.swap);
            // In explicit VR the VR characters sit at offset + 4 and + 5, so changing the second
            // one to 'W' turns OB into OW, which matches the 16-bit words.
            if (!h.implicit && h.vr == "OB") out[h.offset + 5] = 'W';
        });
    if (!walked || !pixelSeen) return std::nullopt;
    out.reserve(out.size() + words.size() * 2);
    for (const std::uint16_t w : words) {
        // The words are written in the file's own byte order, high byte first for a big endian
        // file.
        if (bigEndian) {
            out.push_back(static_cast<std::uint8_t>(w >> 8));
            out.push_back(static_cast<std::uint8_t>(w));
        } else {
            put16(out, w);
        }
    }
    return out;
}

PreparedPixels failed(std::span<const std::uint8_t> data, std::size_t keep, std::string message) {
    PreparedPixels r;
    r.kind = PreparedPixels::Kind::Failed;
    // keep is clamped so that the copy stays inside data, and headerSize equals the kept length.
    keep = std::min(keep, data.size());
    r.stream.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(keep));
    r.headerSize = static_cast<std::int64_t>(keep);
    r.message = std::move(message);
    return r;
}

std::string frameNote(std::uint32_t frames) {
    return "The file holds " + std::to_string(frames) + " frames; the first frame is shown and measured.";
}

}  // namespace

// Tries raw deflate (windowBits -15) first. It retries with a zlib wrapper (15) only when raw
// decoding failed at once, with no output, on data starting with 0x78; any other result, good or
// bad, ends the loop. Output passes through a 64 KiB buffer and stops before the total would
// exceed limit.
Inflated inflateDataSet(std::span<const std::uint8_t> deflated, std::size_t limit) {
    Inflated r;
    // Raw deflate as the standard says; a zlib wrapper (0x78 ...) as some
    // writers add it is retried once.
    for (const int windowBits : {-15, 15}) {
        r.bytes.clear();
        r.error.clear();
        z_stream zs{};
        if (inflateInit2(&zs, windowBits) != Z_OK) {
            r.error = "zlib cannot start";
            return r;
        }
        zs.next_in = const_cast<Bytef*>(deflated.data());
        // avail_in is a 32-bit count, so input past 4 GiB - 1 bytes is never offered to zlib.
        zs.avail_in = static_cast<uInt>(std::min<std::size_t>(deflated.size(), 0xFFFFFFFFu));
        std::uint8_t chunk[1 << 16];
        int status = Z_OK;
        while (status == Z_OK) {
            zs.next_out = chunk;
            zs.avail_out = sizeof chunk;
            status = inflate(&zs, Z_NO_FLUSH);
            const std::size_t produced = sizeof chunk - zs.avail_out;
            if (r.bytes.size() + produced > limit) {
                r.error = "the inflated data set is larger than this system can hold";
                break;
            }
            r.bytes.insert(r.bytes.end(), chunk, chunk + produced);
            // Z_BUF_ERROR with no input left means zlib wanted more bytes than exist, so the data
            // is truncated. The bytes inflated so far stay in r.bytes.
            if (status == Z_BUF_ERROR && zs.avail_in == 0) {
                r.error = "the deflated data ends before its last block";
                break;
            }
        }
        // Z_STREAM_END is the only clean end; any other exit without a message so far is reported
        // as damage, with zlib's own text when it set one.
        if (r.error.empty() && status != Z_STREAM_END)
            r.error = std::string("the deflated data is damaged") + (zs.msg ? std::string(" (") + zs.msg + ")" : "");
        const bool wrapped = windowBits < 0 && status == Z_DATA_ERROR && r.bytes.empty() && !deflated.empty() &&
                             deflated[0] == 0x78;
        inflateEnd(&zs);
        if (!wrapped) break;
    }
    return r;
}

// Walks the item headers from offset; each is a group, an element and a 32-bit length, all little
// endian. The first item, the basic offset table, is skipped, and each later item becomes a view
// into data. The walk ends cleanly only at the sequence delimiter (FFFE,E0DD). For example, an
// empty offset table, one 1000-byte item and the delimiter give one fragment.
EncapsulatedItems encapsulatedItems(std::span<const std::uint8_t> data, std::size_t offset) {
    EncapsulatedItems r;
    std::size_t p = offset;
    bool first = true;
    while (true) {
        // p > size is tested first so that size - p cannot wrap.
        if (p > data.size() || data.size() - p < 8) {
            r.error = "the pixel data ends without its sequence delimiter";
            return r;
        }
        const std::uint16_t g = le16(data, p);
        const std::uint16_t e = le16(data, p + 2);
        const std::uint32_t length = le32(data, p + 4);
        p += 8;
        if (g == 0xFFFE && e == 0xE0DD) return r;
        if (g != 0xFFFE || e != 0xE000) {
            r.error = "the pixel data holds something other than fragments";
            return r;
        }
        // The length is compared with the bytes left rather than added to p, so a huge length
        // cannot wrap.
        if (length > data.size() - p) {
            r.error = "a fragment of the pixel data is cut short";
            return r;
        }
        if (!first) r.fragments.push_back(data.subspan(p, length));
        first = false;
        p += length;
    }
}

// Missing Rows or Columns is a problem by itself. The other fields default to Bits Allocated 16,
// Bits Stored = Bits Allocated, High Bit = Bits Stored - 1, one sample, unsigned, interleaved and
// one frame. The geometry check runs only when no conversion problem came first.
PixelGeometry geometryOf(const ParseResult& p, std::string* problem) {
    PixelGeometry g;
    if (problem) problem->clear();
    if (!p.widthText || !p.heightText) {
        if (problem) *problem = "the file has no Rows or no Columns";
        return g;
    }
    g.columns = numberOr(p.widthText, 0, problem, "Columns");
    g.rows = numberOr(p.heightText, 0, problem, "Rows");
    g.bitsAllocated = numberOr(p.bitsAllocatedText, 16, problem, "Bits Allocated");
    g.bitsStored = numberOr(p.bitsStoredText, g.bitsAllocated, problem, "Bits Stored");
    g.highBit = numberOr(p.highBitText, static_cast<std::uint16_t>(g.bitsStored ? g.bitsStored - 1 : 0), problem,
                         "High Bit");
    g.samplesPerPixel = numberOr(p.samplesPerPixelText, 1, problem, "Samples per Pixel");
    g.pixelRepresentation = numberOr(p.pixelRepresentationText, 0, problem, "Pixel Representation");
    g.planarConfiguration = numberOr(p.planarConfigurationText, 0, problem, "Planar Configuration");
    if (p.numberOfFramesText) {
        const std::string frames = trimmed(*p.numberOfFramesText);
        // Number of Frames is a padded text; a blank one counts as one frame.
        g.frames = frames.empty() ? 1 : numberOr(frames, 1, problem, "Number of Frames");
    }
    // A blank photometric keeps the default MONOCHROME2.
    if (p.photometric && !trimmed(*p.photometric).empty()) g.photometric = trimmed(*p.photometric);
    if (problem && problem->empty()) *problem = geometryProblem(g);
    return g;
}

PreparedPixels preparePixels(std::span<const std::uint8_t> data, const ParseResult& p, const Dictionary& dictionary,
                             const PixelCodec& codec) {
    PreparedPixels r;
    const bool deflated = p.transferSyntax == TransferSyntax::Deflated;
    const bool encapsulated = p.transferSyntax == TransferSyntax::Compressed;
    const std::string syntaxName =
        (p.transferSyntaxText ? *p.transferSyntaxText : std::string("?")) + " (" + p.transferSyntaxUid + ")";

    if (p.outcome != ParseOutcome::PixelData || !p.pixelOffset) {
        // A deflated file is refused here with all its bytes kept, and the message gives the
        // inflate error when there is one.
        if (deflated) {
            std::string why = p.inflateError.empty() ? "the inflated data set holds no pixel data" : p.inflateError;
            return failed(data, data.size(), "The image of this " + syntaxName + " file cannot be shown: " + why + ".");
        }
        return r;  // as before: the display takes the last bytes of the file
    }
    const auto offset = static_cast<std::size_t>(*p.pixelOffset);

    std::string problem;
    const PixelGeometry g = geometryOf(p, &problem);
    if (!problem.empty()) {
        // A native file with a bad geometry is handed on unchanged, like one without pixel data;
        // only encapsulated and deflated files are refused at this point.
        if (!encapsulated && !deflated) return r;
        return failed(data, offset, "The image of this " + syntaxName + " file cannot be decoded: " + problem + ".");
    }
    r.frames = g.frames;

    DecodedFrame frame;
    if (encapsulated) {
        if (!codec.supports(p.transferSyntaxUid))
            return failed(data, offset,
                          "The image of this file cannot be decoded: " + syntaxName + " is not a syntax of still images "
                          "this system decodes. The tags are listed; no image is shown.");
        const EncapsulatedItems items = encapsulatedItems(data, offset);
        if (!items.error.empty())
            return failed(data, offset,
                          "The image of this " + syntaxName + " file cannot be decoded: " + items.error +
                              ". The tags are listed; no image is shown.");
        frame = codec.decodeFirstFrame(p.transferSyntaxUid, items.fragments, g);
        r.decoder = codec.name();
    } else {
        // Native 8-bit or colour samples are converted, native 16-bit grey words are left as they
        // are, and deflated data are always converted.
        const bool nativeWords = g.bitsAllocated == 16 && g.samplesPerPixel == 1;
        if (!deflated && !nativeWords) {
            r.decoder = g.samplesPerPixel == 3 ? "colour samples to luminance" : "8-bit samples widened";
        } else if (!deflated) {
            if (g.frames > 1) r.message = frameNote(g.frames);
            return r;  // 16-bit grey words in the file: nothing to convert
        } else {
            r.decoder = std::string("zlib ") + zlibVersion();
        }
        const std::size_t frameBytes =
            std::size_t{g.columns} * g.rows * g.samplesPerPixel * (g.bitsAllocated / 8);
        // geometryOf has already bounded frameBytes by kMaxDecodedFrameBytes. A 512 x 512 grey
        // 16-bit frame needs 524,288 bytes after offset.
        if (data.size() - offset < frameBytes)
            return failed(data, offset,
                          "The image of this " + syntaxName + " file cannot be shown: the pixel data holds fewer "
                          "samples than the image needs.");
        std::vector<std::uint8_t> samples(data.begin() + static_cast<std::ptrdiff_t>(offset),
                                          data.begin() + static_cast<std::ptrdiff_t>(offset + frameBytes));
        // samplesToWords reads low byte first, so big endian 16-bit samples are swapped in pairs
        // here; 8-bit samples need no swap.
        if (p.transferSyntax == TransferSyntax::ExplicitBig && g.bitsAllocated == 16)
            for (std::size_t i = 0; i + 1 < samples.size(); i += 2) std::swap(samples[i], samples[i + 1]);
        frame = samplesToWords(samples, g, g.photometric);
    }
    if (!frame.ok())
        return failed(data, offset,
                      "The image of this " + syntaxName + " file cannot be decoded: " + frame.error +
                          ". The tags are listed; no image is shown.");

    // Encapsulated and deflated data get a new explicit little endian file. A native file keeps
    // its own header patched in place, so its headerSize stays the original pixel offset.
    std::optional<std::vector<std::uint8_t>> stream;
    if (encapsulated || deflated)
        stream = rebuildExplicitLittle(data, dictionary, frame.words, frame.colour, r.headerSize);
    else {
        stream = patchNative(data, dictionary, offset, frame.words, p.transferSyntax == TransferSyntax::ExplicitBig);
        r.headerSize = static_cast<std::int64_t>(offset);
    }
    if (!stream)
        return failed(data, offset, "The image of this " + syntaxName + " file cannot be shown: its elements do not "
                                    "walk to the pixel data.");
    r.kind = PreparedPixels::Kind::Decoded;
    r.stream = std::move(*stream);
    r.colour = frame.colour;
    std::vector<std::string> notes;
    if (g.frames > 1) notes.push_back(frameNote(g.frames));
    if (frame.colour)
        notes.push_back("The image is in colour: it is shown as its luminance, and the measurements refuse it.");
    // The notes are joined by single spaces into one message.
    for (const auto& n : notes) r.message += (r.message.empty() ? "" : " ") + n;
    return r;
}

}  // namespace kelo::dicom
