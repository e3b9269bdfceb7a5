#pragma once

// The main window as a measurement window sees it, for window tests: its
// boxes as one snapshot, the store, the view state and scripted dialogs,
// with a record of what the window asked of it.

#include "widgets/main_port.h"
#include "widgets/scripted_dialogs.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace kelo::app::testing {

struct FakeMain {
    ViewerBoxes boxes;
    ImageStore store;
    ViewState view;
    ScriptedDialogs dialogs;

    int autoWindowRuns = 0;
    int showMainRuns = 0;
    QStringList clipboard;  // each text in turn
    // Each pixel size a launcher passed on, with its field of view.
    std::vector<std::pair<QString, std::optional<QString>>> pixelSizes;
    // Runs at each auto window (the main window's would change the boxes).
    std::function<void(ViewerBoxes&)> onAutoWindow;

    MainPort port() {
        MainPort p;
        p.store = &store;
        p.view = &view;
        p.dialogs = &dialogs;
        p.readBoxes = [this] { return boxes; };
        p.writeBoxes = [this](ViewerBoxes& b) { boxes = b; };
        p.readViewState = [this] { readViewState(viewBoxTexts(boxes), store, view); };
        p.autoWindow = [this] {
            ++autoWindowRuns;
            if (onAutoWindow) onAutoWindow(boxes);
        };
        p.showMain = [this] { ++showMainRuns; };
        p.setClipboard = [this](const QString& text) { clipboard << text; };
        p.pixelSizeAnswered = [this](const QString& pitch, const std::optional<QString>& fov) {
            pixelSizes.emplace_back(pitch, fov);
        };
        return p;
    }

    // The last pixel size passed on ("" when none was).
    QString lastPitch() const { return pixelSizes.empty() ? QString() : pixelSizes.back().first; }
};

}  // namespace kelo::app::testing
