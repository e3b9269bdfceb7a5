#pragma once

#include <QString>

class QWidget;

namespace kelo::app {

// Every modal question of the windows goes through this interface, so tests
// can answer them from a script instead of a real dialog.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Modal message box with an OK button.
    virtual void message(const QString& text) = 0;

    // Input box: cancel returns defaultText, as the windows expect.
    virtual QString inputBox(const QString& caption, const QString& prompt, const QString& defaultText) = 0;

    // Input query: false when cancelled; value holds the default on entry and
    // the answer on OK.
    virtual bool inputQuery(const QString& caption, const QString& prompt, QString& value) = 0;

    // File dialogs: an empty string means cancelled.
    virtual QString openFileName(const QString& caption, const QString& filter) = 0;
    virtual QString saveFileName(const QString& caption, const QString& suggestedName, const QString& filter) = 0;
};

// Real modal dialogs parented to a window; with no parent given, to the
// window that is active when the question is asked.
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* parent) : parent_(parent) {}

    void message(const QString& text) override;
    QString inputBox(const QString& caption, const QString& prompt, const QString& defaultText) override;
    bool inputQuery(const QString& caption, const QString& prompt, QString& value) override;
    QString openFileName(const QString& caption, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& suggestedName, const QString& filter) override;

private:
    QWidget* owner() const;

    QWidget* parent_;
};

}  // namespace kelo::app
