#pragma once

#include "viewer/dicom/deidentify.h"

#include <QDialog>

class QCheckBox;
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

}  // namespace kelo::app
