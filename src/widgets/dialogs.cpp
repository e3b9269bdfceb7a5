/*
 * Puts Qt's standard modal dialogs behind the Dialogs interface. Each one is parented to owner():
 * the window given at construction or, failing that, whichever window is active at the moment of
 * asking.
 */
#include "widgets/dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace kelo::app {

// Resolved on every call, so a null parent_ follows whichever window is active when the question
// comes.
QWidget* QtDialogs::owner() const {
    return parent_ ? parent_ : QApplication::activeWindow();
}

void QtDialogs::message(const QString& text) {
    QMessageBox::information(owner(), QApplication::applicationName(), text, QMessageBox::Ok);
}

QString QtDialogs::inputBox(const QString& caption, const QString& prompt, const QString& defaultText) {
    bool ok = false;
    const QString answer = QInputDialog::getText(owner(), caption, prompt, QLineEdit::Normal, defaultText, &ok);
    // When the user cancels, the typed text is dropped and the caller gets defaultText back
    // unchanged.
    return ok ? answer : defaultText;
}

bool QtDialogs::inputQuery(const QString& caption, const QString& prompt, QString& value) {
    bool ok = false;
    const QString answer = QInputDialog::getText(owner(), caption, prompt, QLineEdit::Normal, value, &ok);
    // value is written only on OK, so after a cancel it still holds the default it had on entry.
    if (ok) value = answer;
    return ok;
}

QString QtDialogs::openFileName(const QString& caption, const QString& filter) {
    return QFileDialog::getOpenFileName(owner(), caption, QString(), filter);
}

QString QtDialogs::saveFileName(const QString& caption, const QString& suggestedName, const QString& filter) {
    return QFileDialog::getSaveFileName(owner(), caption, suggestedName, filter);
}

}  // namespace kelo::app
