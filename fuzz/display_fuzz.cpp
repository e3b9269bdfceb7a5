// libFuzzer entry point for the display: the auto window and a redraw over
// whatever the boxes hold (header, matrix size, centre, magnification,
// window, rescale; any text), then the flips and the clearing tool on the
// same geometry. Also linked into the corpus replay program.
//
// Input: one flag byte (bit 0 "Swap", bit 1 "Sign", bit 2 "Res.On", bit 3
// "Invert", bit 4 flip left/right, bit 5 flip up/down, bit 6 clear, bit 7
// keep the typed window instead of the auto window), eleven
// box texts as lines (EditHeader, EditFileSize, EditLLVL, EditULVL2,
// EditrawSizeX, EditrawSizeY, EditrawPosX, EditrawPosY, EditMF,
// EditRInterupt, EditRSlope), the clearing tool's frame and origin as 32-bit
// integers, then the file bytes.
//
// The geometry is left unbounded on purpose (sizes, headers and centres far
// beyond the bytes are what this target is for): no step allocates by it.
// The bitmap is at most 512 x 512, the auto window's per-line sums exist
// only up to 512 x 512, and every pixel read or write is bounded by the
// bytes, so the work per input is bounded by the view and the input length.
#include "fuzz_input.h"
#include "util/error.h"
#include "util/numbers.h"
#include "viewer/render.h"
#include "viewer/window_level.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelo;
    fuzz::Input in(data, size);
    const std::uint8_t flags = in.byte();
    DisplayInputs d;
    d.editHeader = in.line();
    d.editFileSize = in.line();
    d.editLLVL = in.line();
    d.editULVL2 = in.line();
    d.editRawSizeX = in.line();
    d.editRawSizeY = in.line();
    d.editRawPosX = in.line();
    d.editRawPosY = in.line();
    d.editMF = in.line();
    d.editRInterupt = in.line();
    d.editRSlope = in.line();
    d.decoding = PixelDecoding{(flags & 1) != 0, (flags & 2) != 0};
    d.resOn = (flags & 4) != 0;
    d.invert = (flags & 8) != 0;
    ClearLowInputs clear;
    clear.magnificationCode = in.int32();
    clear.frameLeft = in.int32();
    clear.frameTop = in.int32();
    clear.frameRight = in.int32();
    clear.frameBottom = in.int32();
    clear.intercept = in.int32();
    clear.originX = in.int32();
    clear.originY = in.int32();
    clear.swap = d.decoding.swap;

    ImageStore store;
    store.fileStream = in.rest();
    const std::size_t fileSize = store.fileStream.size();
    ViewState view;

    // The matrix size and the header as a load leaves them in the store
    // (a text that does not convert leaves 0, as before any load); the auto
    // window reads them there, and the redraw then shows its window.
    const auto storeInt = [](const std::string& text, std::int32_t& to) {
        try {
            to = parseInt(text);
        } catch (const UserError&) {
        }
    };
    storeInt(d.editRawSizeX, store.matrixWidth);
    storeInt(d.editRawSizeY, store.matrixHeight);
    storeInt(d.editHeader, store.headerSize);
    auto redraw = [&] {
        DisplayWrites writes;
        try {
            const Rendering r = redrawImage(store, view, d, writes);
            fuzz::check(r.width >= 0 && r.width <= kViewSize && r.height >= 0 && r.height <= kViewSize);
            fuzz::check(r.grey.size() == static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height));
            fuzz::check(composeView(r).size() == static_cast<std::size_t>(kViewSize) * kViewSize);
        } catch (const UserError&) {
        }
        if (writes.editHeader) d.editHeader = *writes.editHeader;
        if (writes.editLLVL) d.editLLVL = *writes.editLLVL;
        if (writes.editRawPosX) d.editRawPosX = *writes.editRawPosX;
        if (writes.editRawPosY) d.editRawPosY = *writes.editRawPosY;
    };
    if (!(flags & 128)) {
        try {
            AutoWindowInputs a;
            a.editHeader = d.editHeader;
            a.editRInterupt = d.editRInterupt;
            a.editRSlope = d.editRSlope;
            a.decoding = d.decoding;
            a.resOn = d.resOn;
            const AutoWindowResult w = autoWindow(store, a);
            fuzz::check(w.pixels >= 0 && w.pixels <= static_cast<std::int64_t>(fileSize / 2));
            fuzz::check(w.counted >= 0 && w.counted <= w.pixels);
            d.editLLVL = w.editLLVL;
            d.editULVL2 = w.editULVL2;
        } catch (const UserError&) {
        }
    }
    redraw();

    if (flags & 16) flipLeftRight(store);
    if (flags & 32) flipUpDown(store);
    if (flags & 64) {
        const std::int64_t cleared = clearLowPixels(store, clear);
        fuzz::check(cleared >= 0 && cleared <= static_cast<std::int64_t>(fileSize / 2));
    }
    fuzz::check(store.fileStream.size() == fileSize);  // edits never resize the bytes
    if (flags & 0x70) redraw();
    return 0;
}
