#pragma once

#include "viewer/dicom/deidentify.h"

#include <QDialog>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace kelo::app {

// What "De-identify" says when it writes nothing, and the head of its summary.
inline constexpr const char* kDeidNothingLoaded = "No file is loaded: load a DICOM file before \"De-identify\".";
inline constexpr const char* kDeidWouldReplaceInput =
    "The de-identified copy would replace the loaded file itself; nothing was written. Choose another name.";
inline constexpr const char* kDeidSaved = "De-identified copy saved: ";

// The options of "De-identify": a small modal dialog the main window opens
// on each click. OK accepts, "Cancel" (or closing it) rejects; the main
// window then reads options(). The controls are public and named so tests
// can set them.
class DeidentifyDialog : public QDialog {
    Q_OBJECT
public:
    explicit DeidentifyDialog(QWidget* parent = nullptr);

    dicom::DeidentifyOptions options() const;

    QCheckBox* CheckBoxShiftDates = nullptr;    // "Keep dates shifted by"
    QSpinBox* SpinEditShiftDays = nullptr;      // days, enabled with the check box
    QCheckBox* CheckBoxKeepDevice = nullptr;
    QCheckBox* CheckBoxKeepUids = nullptr;
    QCheckBox* CheckBoxCleanDescriptors = nullptr;
    QCheckBox* CheckBoxKeepPrivate = nullptr;
    QPushButton* ButtonOK = nullptr;
    QPushButton* ButtonCancel = nullptr;
};

// What "De-identify" did, element by element: a list of hundreds of lines
// for a full header, so it is shown in a scrolling memo (selectable, to be
// copied out) rather than a message box, which would grow past the screen.
// Not modal; the main window keeps one and shows it again for each copy.
class DeidentifySummary : public QDialog {
    Q_OBJECT
public:
    explicit DeidentifySummary(QWidget* parent = nullptr);

    // Shows the saved path, the list (CR LF lines) and raises the window.
    void showSummary(const QString& savedPath, const std::string& summary);

    QPlainTextEdit* MemoSummary = nullptr;
    QPushButton* ButtonClose = nullptr;
};

}  // namespace kelo::app
