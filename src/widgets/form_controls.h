#pragma once

// Small builders for controls placed at fixed positions, shared by the
// windows: each control gets its objectName, so tests find it by name.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QString>

namespace kelo::app {

template <typename W>
W* named(W* w, const char* name, QRect geometry) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(geometry);
    return w;
}

inline QLineEdit* edit(QWidget* parent, const char* name, QRect geometry, const QString& text = QString()) {
    auto* e = named(new QLineEdit(text, parent), name, geometry);
    e->setCursorPosition(0);
    return e;
}

inline QPushButton* button(QWidget* parent, const char* name, QRect geometry, const QString& caption) {
    return named(new QPushButton(caption, parent), name, geometry);
}

inline QCheckBox* check(QWidget* parent, const char* name, QRect geometry, const QString& caption) {
    return named(new QCheckBox(caption, parent), name, geometry);
}

inline QRadioButton* radio(QWidget* parent, const char* name, QRect geometry, const QString& caption) {
    return named(new QRadioButton(caption, parent), name, geometry);
}

// A caption beside or above a box; only labels that code changes get a name.
inline QLabel* caption(QWidget* parent, QRect geometry, const QString& text, const char* name = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(geometry);
    if (name) l->setObjectName(QString::fromLatin1(name));
    return l;
}

}  // namespace kelo::app
