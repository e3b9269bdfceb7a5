#pragma once

// The one road from a measurement window to the main window. A window holds
// a MainPort, never the main window or another window: it reads the main
// window's boxes as a typed snapshot, works on the shared image store and
// view state, and asks the main window for the few things only it can do.
// WindowSet fills the port in; a window test fills it with plain lambdas
// over a ViewerBoxes of its own.

#include "launch/launch_rules.h"
#include "viewer/image_loader.h"
#include "viewer/image_store.h"
#include "viewer/view_state.h"

#include <QString>

#include <functional>
#include <optional>

namespace kelo::app {

class Dialogs;

struct MainPort {
    ImageStore* store = nullptr;
    ViewState* view = nullptr;
    Dialogs* dialogs = nullptr;

    // The main window's boxes as they are now, and writing a snapshot back
    // (only the texts that differ change).
    std::function<ViewerBoxes()> readBoxes;
    std::function<void(ViewerBoxes&)> writeBoxes;
    // Refreshes store and view from the boxes; throws UserError when a box
    // does not convert.
    std::function<void()> readViewState;
    // A click on the main window's auto window/level button.
    std::function<void()> autoWindow;
    // Brings the main window to the front.
    std::function<void()> showMain;
    // Plain text to the clipboard.
    std::function<void(const QString&)> setClipboard;
    // A launcher took a pixel size the user typed (and, when the main
    // window's FOV box was empty, the field of view it worked out). The
    // window set passes it on to the windows that show the pitch.
    std::function<void(const QString& pitch, const std::optional<QString>& fov)> pixelSizeAnswered;
};

// The boxes now, or the start-up boxes while the port is not connected.
ViewerBoxes mainBoxes(const MainPort& port);

// Reads the boxes, lets `edit` change the snapshot and writes it back, so
// that what the main window changed in between is not overwritten.
void editMainBoxes(const MainPort& port, const std::function<void(ViewerBoxes&)>& edit);

// Asks the pixel-size question (empty caption) through the port's dialogs;
// without dialogs the answer is the default.
QString askPixelSize(const MainPort& port, const launch::PixelSizeQuestion& question);

// The texts readViewState converts, from a snapshot.
ViewBoxTexts viewBoxTexts(const ViewerBoxes& boxes);

}  // namespace kelo::app
