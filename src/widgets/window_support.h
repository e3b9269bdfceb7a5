#pragma once

// What every window needs around its controls: the one way a handler stops
// on a UserError, text conversions between the boxes and the core, the CR LF
// lists shown in memos, grey buffers as pictures, and the busy cursor.

#include "util/error.h"
#include "widgets/dialogs.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <utility>

class QLineEdit;
class QPlainTextEdit;

namespace kelo::app {

// Runs `action`; a UserError it throws ends the action (what it did so far
// stays) and its message goes to `report`. Returns false when the action
// stopped that way. `guarded` reports through the dialogs' message box
// (nowhere when null).
template <typename Report, typename Action>
bool guardedWith(Report&& report, Action&& action) {
    try {
        action();
        return true;
    } catch (const UserError& e) {
        report(QString::fromStdString(e.what()));
        return false;
    }
}

template <typename Action>
bool guarded(Dialogs* dialogs, Action&& action) {
    return guardedWith(
        [dialogs](const QString& message) {
            if (dialogs) dialogs->message(message);
        },
        std::forward<Action>(action));
}

QString qs(const std::string& s);
std::string ss(const QString& s);
// A box's text; an absent box reads as empty.
std::string str(const QLineEdit* e);
// formatFloat's text of v.
QString num(long double v);

// Lists keep CR LF line ends; a text widget keeps LF. These convert between
// the two, so a memo shows a list and gives back the very bytes.
QString lfText(const std::string& crlf);
std::string crlfText(const QString& lf);
void setMemoText(QPlainTextEdit* memo, const std::string& crlf);
std::string memoText(const QPlainTextEdit* memo);

// A width x height buffer of grey bytes, row by row, as an RGB32 picture.
// The buffer must hold at least width * height bytes.
QImage greyImage(std::span<const std::uint8_t> grey, int width, int height);

// The wait cursor for the length of a heavy step.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

}  // namespace kelo::app
