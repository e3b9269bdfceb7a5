#pragma once

#include "widgets/dialogs.h"

#include <QStringList>
#include <deque>
#include <optional>

namespace kelo::app {

// Answers the windows' questions from a queue, for tests. Every question and
// message is recorded; a question with no queued answer is treated as
// cancelled (the input box then returns its default).
class ScriptedDialogs : public Dialogs {
public:
    // std::nullopt answers "cancel".
    std::deque<std::optional<QString>> answers;
    QStringList messages;
    QStringList prompts;

    void message(const QString& text) override { messages << text; }

    QString inputBox(const QString& caption, const QString& prompt, const QString& defaultText) override {
        prompts << caption + "|" + prompt;
        QString a;
        return next(a) ? a : defaultText;
    }

    bool inputQuery(const QString& caption, const QString& prompt, QString& value) override {
        prompts << caption + "|" + prompt;
        QString a;
        if (!next(a)) return false;
        value = a;
        return true;
    }

    QString openFileName(const QString& caption, const QString&) override {
        prompts << caption;
        QString a;
        next(a);
        return a;
    }

    QString saveFileName(const QString& caption, const QString&, const QString&) override {
        prompts << caption;
        QString a;
        next(a);
        return a;
    }

private:
    // The next queued answer into `out`; false when it is "cancel" or none
    // is queued.
    bool next(QString& out) {
        if (answers.empty()) return false;
        const bool given = answers.front().has_value();
        if (given) out = *answers.front();
        answers.pop_front();
        return given;
    }
};

}  // namespace kelo::app
