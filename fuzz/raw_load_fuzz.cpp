// libFuzzer entry point for raw loading: a file taken through the "Load" or
// the drop road, the "Matrix Size" question answered with a fuzzed text (or
// cancelled, taking the size proposal), then the auto window and a redraw as
// after every load. Also linked into the corpus replay program.
//
// Input: one flag byte (bit 0 drop road, bit 1 DICOM mode, bit 2 answer the
// size question, bit 3 answer the pitch question), the size answer and the
// pitch answer as lines, a 64-bit file size for the size proposal alone, then
// the file bytes.
//
// Memory stays bounded without a cap on the answered size: no reader
// allocates by the matrix the user names (the auto window's histogram only
// runs up to 512 x 512, the redraw samples at most 512 x 512 pixels), and a
// pixel outside the bytes is never read. The proposal is checked for file
// sizes of any magnitude without bytes behind them.
#include "fuzz_input.h"
#include "util/error.h"
#include "viewer/image_loader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelo;
    static const dicom::Dictionary dictionary;
    fuzz::Input in(data, size);
    const std::uint8_t flags = in.byte();
    const std::string sizeAnswer = in.line();
    const std::string pitchAnswer = in.line();
    std::uint64_t proposalSize = static_cast<std::uint32_t>(in.int32());
    proposalSize |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(in.int32())) << 32;
    std::vector<std::uint8_t> bytes = in.rest();

    // The proposal over any file size: a preset, or a power-of-two square of
    // at least 32.
    const MatrixSize guess = rawSizeGuess(proposalSize, 2);
    fuzz::check(guess.width == guess.height && guess.width >= 32 && (guess.width & (guess.width - 1)) == 0);
    const std::string proposal = rawSizeProposal(proposalSize, 2);
    try {
        const MatrixSize answered = parseSizeAnswer(sizeAnswer, proposalSize, 2);
        (void)rawHeaderOffset(proposalSize, answered, 2);
    } catch (const UserError&) {
    }
    const MatrixSize proposed = parseSizeAnswer(proposal, proposalSize, 2);  // the proposal always converts
    (void)negativeHeaderMessage(rawHeaderOffset(proposalSize, proposed, 2));

    const LoadRoad road = (flags & 1) ? LoadRoad::Drop : LoadRoad::Load;
    const LoadMode mode = (flags & 2) ? LoadMode::Dicom : LoadMode::Raw;
    ViewerBoxes boxes;
    ImageStore store;
    ViewState view;
    LoadRoadRun run(road, mode, "/fuzz/input.raw", std::move(bytes), dictionary);
    try {
        while (const auto q = run.next(boxes, store, view)) {
            if (!q->input) continue;
            if (q->id == LoadQuestionId::MatrixSize && (flags & 4)) run.answer(sizeAnswer);
            if (q->id != LoadQuestionId::MatrixSize && (flags & 8)) run.answer(pitchAnswer);
        }
        if (road == LoadRoad::Drop) finishDropRoad(boxes, store);
    } catch (const UserError&) {
        fuzz::check(!run.next(boxes, store, view));  // a failed run hands out nothing more
    }

    // The display takes over whatever the road left in the boxes.
    try {
        applyAutoWindow(autoWindow(store, autoWindowInputs(boxes, store)), boxes);
    } catch (const UserError&) {
    }
    try {
        DisplayWrites writes;
        const Rendering r = redrawImage(store, view, displayInputs(boxes, store), writes);
        fuzz::check(r.width >= 0 && r.width <= kViewSize && r.height >= 0 && r.height <= kViewSize);
        fuzz::check(r.grey.size() == static_cast<std::size_t>(r.width) * static_cast<std::size_t>(r.height));
        fuzz::check(composeView(r).size() == static_cast<std::size_t>(kViewSize) * kViewSize);
    } catch (const UserError&) {
    }
    return 0;
}
