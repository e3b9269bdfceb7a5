#pragma once

// The one road from a measurement window to the main window. A window holds
// a MainPort and reads through it, at the moment an action starts, what the
// main window holds: a snapshot of its boxes, the image store, the view
// state and the dialogs. It writes the main window's boxes back through it
// and asks for the main window's own steps. It never reaches another
// window's controls. The window set fills the port in; a test fills it with
// a struct of boxes and lambdas.

#include "viewer/image_loader.h"

#include <QString>

#include <functional>
#include <optional>
#include <string>

namespace kelo {
class ImageStore;
struct ViewState;
}  // namespace kelo

namespace kelo::app {

class Dialogs;

struct MainPort {
    ImageStore* store = nullptr;
    ViewState* view = nullptr;
    Dialogs* dialogs = nullptr;

    // The main window's boxes as texts (a copy), and writing them back; a
    // box whose text did not change is left alone.
    std::function<ViewerBoxes()> readBoxes;
    std::function<void(ViewerBoxes&)> writeBoxes;

    // TForm1::ReadViewState: refreshes store and view from the boxes;
    // throws UserError when a box does not convert.
    std::function<void()> readViewState;
    // A click on the main window's "Auto" button.
    std::function<void()> autoWindow;
    // Brings the main window to the front.
    std::function<void()> showMain;

    // The pixel pitch a launcher's question settled (and the field of view
    // it worked out, when it did): the window set hands it on to the
    // windows that show it.
    std::function<void(const std::string& pitch, const std::optional<std::string>& fov)> pixelSizeAnswered;

    // Plain text to the clipboard; the system clipboard when unset.
    std::function<void(const QString&)> setClipboard;

    bool ready() const { return store != nullptr && view != nullptr && readBoxes && writeBoxes; }

    // The boxes now; default boxes when the port is not filled in.
    ViewerBoxes boxes() const { return readBoxes ? readBoxes() : ViewerBoxes{}; }
};

}  // namespace kelo::app
