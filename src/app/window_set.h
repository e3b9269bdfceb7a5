#pragma once

#include "widgets/main_port.h"
#include "widgets/measured_mtf.h"

#include <QList>
#include <QString>

#include <memory>

class QWidget;

namespace kelo::app {

class Dialogs;
class TForm1;
class TForm2;
class TForm3;
class TForm4;
class TForm5;
class TForm8;
class TForm9;
class TForm10;
class TForm11;
class TForm12;
class TForm13;

inline const QString kApplicationTitle = QStringLiteral("KE-LOv3.701XE");

// Every window of the program, created once at start in a fixed order and
// kept for the whole run. Only the main window is shown; the others stay
// hidden until a button opens them. Closing the main window ends the
// program: the other windows close with it and none of them keeps the
// application running.
class WindowSet {
public:
    // The windows ask their questions through real dialogs.
    WindowSet();
    // The windows ask their questions through `dialogs`, which must outlive
    // the set (tests pass a scripted one).
    explicit WindowSet(Dialogs& dialogs);
    ~WindowSet();

    WindowSet(const WindowSet&) = delete;
    WindowSet& operator=(const WindowSet&) = delete;

    // Shows the main window.
    void show();

    // The windows in the order they were created.
    const QList<QWidget*>& windows() const { return order_; }

    Dialogs& dialogs() { return *dialogs_; }
    TForm1& form1() { return *form1_; }
    TForm2& form2() { return *form2_; }
    TForm3& form3() { return *form3_; }
    TForm4& form4() { return *form4_; }
    TForm5& form5() { return *form5_; }
    TForm8& form8() { return *form8_; }
    TForm9& form9() { return *form9_; }
    TForm11& form11() { return *form11_; }
    TForm10& form10() { return *form10_; }
    TForm12& form12() { return *form12_; }
    TForm13& form13() { return *form13_; }

    // The main window as the measurement windows reach it.
    MainPort mainPort();

private:
    void create();
    void closeOthers();

    std::unique_ptr<Dialogs> ownDialogs_;
    Dialogs* dialogs_ = nullptr;
    // Declared in creation order, so the main window, whose state the others
    // hold by reference, is destroyed last.
    std::unique_ptr<TForm1> form1_;
    std::unique_ptr<TForm2> form2_;
    std::unique_ptr<TForm3> form3_;
    std::unique_ptr<TForm4> form4_;
    std::unique_ptr<TForm5> form5_;
    std::unique_ptr<TForm8> form8_;
    std::unique_ptr<TForm9> form9_;
    std::unique_ptr<TForm11> form11_;
    std::unique_ptr<TForm10> form10_;
    std::unique_ptr<TForm12> form12_;
    std::unique_ptr<TForm13> form13_;
    // The slit and bar-chart windows' latest MTFs, for the edge window.
    MeasuredMtfs measuredMtfs_;
    QList<QWidget*> order_;
};

}  // namespace kelo::app
