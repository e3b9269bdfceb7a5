/*
 * Helpers a measurement window uses through its MainPort: reading the main window's boxes, editing
 * them as read, change and write back, asking the pixel-size question, and copying the view texts
 * out of a snapshot. Each helper that touches the port also works when the callback or dialogs it
 * needs are not set.
 */
#include "widgets/main_port.h"

#include "widgets/dialogs.h"

namespace kelo::app {

ViewerBoxes mainBoxes(const MainPort& port) {
    return port.readBoxes ? port.readBoxes() : ViewerBoxes{};
}

void editMainBoxes(const MainPort& port, const std::function<void(ViewerBoxes&)>& edit) {
    // The read comes right before the edit, so the write carries what the main window holds now;
    // without writeBoxes the edit is made and dropped.
    ViewerBoxes b = mainBoxes(port);
    edit(b);
    if (port.writeBoxes) port.writeBoxes(b);
}

QString askPixelSize(const MainPort& port, const launch::PixelSizeQuestion& question) {
    const QString proposal = QString::fromStdString(question.defaultText);
    // No dialogs: the proposal is the answer, as if the user accepted it unchanged.
    if (port.dialogs == nullptr) return proposal;
    return port.dialogs->inputBox(QString(), QString::fromStdString(question.prompt), proposal);
}

ViewBoxTexts viewBoxTexts(const ViewerBoxes& b) {
    ViewBoxTexts t;
    t.editMF = b.editMF;
    t.editRawPosX = b.editRawPosX;
    t.editRawPosY = b.editRawPosY;
    t.editRawSizeX = b.editRawSizeX;
    t.editRawSizeY = b.editRawSizeY;
    t.editRoiPosX = b.editRoiPosX;
    t.editRoiPosY = b.editRoiPosY;
    t.editRoiSizeX = b.editRoiSizeX;
    t.editRoiSizeY = b.editRoiSizeY;
    t.editRInterupt = b.editRInterupt;
    t.editRSlope = b.editRSlope;
    return t;
}

}  // namespace kelo::app
