/*
 * Builds the program's about and credits boxes: AboutBox lays out a fixed-size modal dialog with a
 * drawn icon, a large heading, wrapped body text and one OK button, and each subclass only passes
 * its object name, caption, heading and text to it. All body texts fill their %1 with the same
 * version string.
 */
#include "app/about_window.h"

#include "app/artwork.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kelo::app {

namespace {

// Built once from the macro KELO_VERSION_TEXT, which must expand to a string literal for
// QStringLiteral to accept it.
const QString kVersion = QStringLiteral(KELO_VERSION_TEXT);

}  // namespace

AboutBox::AboutBox(const QString& objectName, const QString& caption, const QString& heading,
                   const QString& text) {
    // Object names are set on the box and on its OK button so that each can be looked up by name
    // with findChild.
    setObjectName(objectName);
    setWindowTitle(caption);
    setModal(true);

    auto* icon = new QLabel(this);
    // The icon is painted by aboutIcon at 40 by 40 pixels, not loaded from a file; Qt::AlignTop
    // keeps it at the top of the row when the text grows taller.
    icon->setPixmap(QPixmap::fromImage(aboutIcon(QSize(40, 40))));
    icon->setAlignment(Qt::AlignTop);

    auto* title = new QLabel(heading, this);
    QFont f = title->font();
    // 1.6 times the label's own size, so a 9 pt default font gives a 14.4 pt heading.
    f.setPointSizeF(f.pointSizeF() * 1.6);
    f.setBold(true);
    f.setItalic(true);
    title->setFont(f);

    auto* body = new QLabel(text, this);
    body->setWordWrap(true);
    // With word wrap on, the minimum width keeps the text from folding into a narrow, tall column
    // under the fixed-size layout.
    body->setMinimumWidth(300);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->setObjectName(QStringLiteral("ButtonOK"));
    // Only accepted is connected because the box has just OK; Escape or closing the window rejects
    // through QDialog itself.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* column = new QVBoxLayout;
    column->addWidget(title);
    column->addWidget(body);
    auto* row = new QHBoxLayout;
    row->addWidget(icon);
    // Stretch factor 1 gives any spare width in the row to the text column rather than to the
    // icon.
    row->addLayout(column, 1);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(row);
    outer->addWidget(buttons);
    // The dialog takes the layout's size hint and cannot be resized by the user.
    outer->setSizeConstraint(QLayout::SetFixedSize);
}

TForm5::TForm5()
    : AboutBox(QStringLiteral("Form5"), QStringLiteral("About KE-LO"), QStringLiteral("KE-LO"),
               QStringLiteral("DICOM Viewer KE-LO plus, version %1\n\n"
                              "Viewer and image-quality workstation for digital radiography: "
                              "MTF by the slit and bar-chart methods, NPS in 1D and 2D, "
                              "and dynamic range compression.")
                   .arg(kVersion)) {}

TForm8::TForm8()
    : AboutBox(QStringLiteral("Form8"), QStringLiteral("KE-LO credits"), QStringLiteral("KE-LO"),
               QStringLiteral("Version %1\n\n"
                              "Measures the physical image quality of X-ray detectors from "
                              "images of a slit, a bar chart and a flat field.\n"
                              "Built with Qt and Qt Charts.")
                   .arg(kVersion)) {}

TForm11::TForm11()
    : AboutBox(QStringLiteral("Form11"), QStringLiteral("KE-LO Plus"), QStringLiteral("KE-LO Plus"),
               QStringLiteral("Version %1\n\n"
                              "MTF by the bar-chart method for DR and CR systems: chart "
                              "recognition, profile synthesis at a virtual sampling pitch "
                              "and CR linearisation.")
                   .arg(kVersion)) {}

}  // namespace kelo::app
