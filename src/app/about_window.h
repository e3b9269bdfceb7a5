#pragma once

#include <QDialog>

namespace kelo::app {

// The version and credits boxes: small modal dialogs that change no state.
// Created once at start and shown with exec() by whoever opens them.
class AboutBox : public QDialog {
    Q_OBJECT
protected:
    AboutBox(const QString& objectName, const QString& caption, const QString& heading,
             const QString& text);
};

// About box, opened from the main window's tool bar picture.
class TForm5 : public AboutBox {
    Q_OBJECT
public:
    TForm5();
};

// Credits box; created with the others, no window opens it.
class TForm8 : public AboutBox {
    Q_OBJECT
public:
    TForm8();
};

// Credits box of the chart-method window, opened from its title.
class TForm11 : public AboutBox {
    Q_OBJECT
public:
    TForm11();
};

using AboutWindow = TForm5;
using CreditsWindow = TForm8;
using ChartCreditsWindow = TForm11;

}  // namespace kelo::app
