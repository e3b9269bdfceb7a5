/*
 * Builds the two windows of the De-identify command. The first is a modal options dialog whose
 * check boxes and day count options() turns into dicom::DeidentifyOptions. The second is a
 * modeless summary window that shows where the copy was saved, followed by the report text. Each
 * control callers read or set gets an object name through named. The options are meant to be read
 * after exec() returns, and the summary window's text is replaced on each showSummary call.
 */
#include "app/deidentify_dialog.h"

#include "widgets/window_support.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace kelo::app {

namespace {

// A century either way: more than any study needs.
constexpr int kMaxShiftDays = 36525;

// Sets the object name and hands back the same pointer, so a control can be created, named and
// stored in one expression.
template <typename W>
W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

}  // namespace

DeidentifyDialog::DeidentifyDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DeidentifyDialog"));
    setWindowTitle(QStringLiteral("De-identify"));
    setModal(true);

    auto* intro = new QLabel(
        QStringLiteral("Writes a copy without the identifying data of the DICOM basic confidentiality profile.\n"
                       "The pixel data is copied unchanged."),
        this);
    intro->setWordWrap(true);

    CheckBoxShiftDates = named(new QCheckBox(QStringLiteral("Keep dates shifted by"), this), "CheckBoxShiftDates");
    SpinEditShiftDays = named(new QSpinBox(this), "SpinEditShiftDays");
    // Shifts of up to 36525 days back or forward are allowed, starting at 0.
    SpinEditShiftDays->setRange(-kMaxShiftDays, kMaxShiftDays);
    SpinEditShiftDays->setValue(0);
    SpinEditShiftDays->setSuffix(QStringLiteral(" days"));
    // The spin box starts disabled to match the unticked check box; the toggled connection keeps
    // the two in step from then on.
    SpinEditShiftDays->setEnabled(false);
    connect(CheckBoxShiftDates, &QCheckBox::toggled, SpinEditShiftDays, &QSpinBox::setEnabled);
    auto* dates = new QHBoxLayout;
    dates->addWidget(CheckBoxShiftDates);
    dates->addWidget(SpinEditShiftDays);
    dates->addStretch(1);

    CheckBoxKeepDevice = named(
        new QCheckBox(QStringLiteral("Keep device identity (station name, device serial number)"), this),
        "CheckBoxKeepDevice");
    CheckBoxKeepUids = named(new QCheckBox(QStringLiteral("Keep UIDs"), this), "CheckBoxKeepUids");
    CheckBoxCleanDescriptors =
        named(new QCheckBox(QStringLiteral("Clean descriptors"), this), "CheckBoxCleanDescriptors");
    CheckBoxKeepPrivate = named(new QCheckBox(QStringLiteral("Keep private elements"), this), "CheckBoxKeepPrivate");

    auto* buttons = new QDialogButtonBox(this);
    // addButton returns the QPushButton it creates, kept so callers can reach OK and Cancel
    // directly.
    ButtonOK = named(buttons->addButton(QDialogButtonBox::Ok), "ButtonOK");
    ButtonCancel = named(buttons->addButton(QDialogButtonBox::Cancel), "ButtonCancel");
    // exec() returns Accepted only through OK; Cancel and closing the window go to reject.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(dates);
    layout->addWidget(CheckBoxKeepDevice);
    layout->addWidget(CheckBoxKeepUids);
    layout->addWidget(CheckBoxCleanDescriptors);
    layout->addWidget(CheckBoxKeepPrivate);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

dicom::DeidentifyOptions DeidentifyDialog::options() const {
    dicom::DeidentifyOptions o;
    o.shiftDates = CheckBoxShiftDates->isChecked();
    // The day count is used only when the shift box is ticked. A value of 30 left in the disabled
    // spin box with the box unticked still gives dateShiftDays 0.
    o.dateShiftDays = o.shiftDates ? SpinEditShiftDays->value() : 0;
    o.keepDevice = CheckBoxKeepDevice->isChecked();
    o.keepUids = CheckBoxKeepUids->isChecked();
    o.cleanDescriptors = CheckBoxCleanDescriptors->isChecked();
    o.keepPrivate = CheckBoxKeepPrivate->isChecked();
    return o;
}

DeidentifySummary::DeidentifySummary(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DeidentifySummary"));
    setWindowTitle(QStringLiteral("De-identify"));
    // Modeless, so the main window stays usable while the summary is open.
    setModal(false);
    MemoSummary = named(new QPlainTextEdit(this), "MemoSummary");
    MemoSummary->setReadOnly(true);
    // No wrapping keeps each line of the report on one line; long values scroll sideways instead.
    MemoSummary->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Tab characters in the text align to stops 12 digit widths apart.
    MemoSummary->setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char('0')) * 12);
    auto* buttons = new QDialogButtonBox(this);
    ButtonClose = named(buttons->addButton(QDialogButtonBox::Close), "ButtonClose");
    // A Close button has the reject role, so its click arrives as rejected. That signal is
    // connected to close(), which hides the window so it can be shown again.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MemoSummary);
    layout->addWidget(buttons);
    resize(640, 520);
}

void DeidentifySummary::showSummary(const QString& savedPath, const std::string& summary) {
    MemoSummary->setPlainText(QString::fromLatin1(kDeidSaved) + savedPath + QStringLiteral("\n\n") +
                              lfText(summary));
    // Raising and activating bring an already open summary in front of the main window, rather
    // than leaving it hidden behind.
    show();
    raise();
    activateWindow();
}

}  // namespace kelo::app
