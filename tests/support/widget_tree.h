#pragma once

// A window's widget tree as text, one control a line, for golden dumps:
// indented by depth, then class, object name, geometry and the caption or
// default text. Qt's own inner widgets (names starting "qt_", such as a tab
// widget's page stack) and unnamed containers are not listed themselves;
// what they hold is listed one level up.
// Geometry is the designed one: a window is dumped before it is first shown,
// so controls placed by a layout show the toolkit's unplaced default.

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QWidget>

#include <string>

namespace kelo::app::testing {

inline QString captionOf(const QWidget* w) {
    if (w->isWindow()) return w->windowTitle();
    if (const auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (const auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (const auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
    if (const auto* m = qobject_cast<const QPlainTextEdit*>(w)) return m->toPlainText();
    if (const auto* s = qobject_cast<const QSpinBox*>(w))
        return QStringLiteral("%1 [%2..%3]").arg(s->value()).arg(s->minimum()).arg(s->maximum());
    if (const auto* t = qobject_cast<const QTabWidget*>(w)) {
        QStringList tabs;
        for (int i = 0; i < t->count(); ++i) tabs << t->tabText(i);
        return tabs.join(QLatin1Char('|'));
    }
    return {};
}

inline void dumpWidget(const QWidget* w, int depth, std::string& out) {
    const QString name = w->objectName();
    const QString caption = captionOf(w);
    const bool own = !name.startsWith(QLatin1String("qt_"));
    const bool listed = own && (!name.isEmpty() || !caption.isEmpty() || w->isWindow());
    if (listed) {
        const QRect g = w->geometry();
        QString line = QString(depth * 2, QLatin1Char(' '));
        line += QStringLiteral("%1 \"%2\" %3,%4 %5x%6")
                    .arg(QString::fromLatin1(w->metaObject()->className()), name)
                    .arg(g.x())
                    .arg(g.y())
                    .arg(g.width())
                    .arg(g.height());
        if (w->isHidden() && !w->isWindow()) line += QStringLiteral(" hidden");
        if (!caption.isEmpty()) {
            QString shown = caption;
            shown.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
            line += QStringLiteral(" = \"") + shown + QLatin1Char('"');
        }
        out += line.toStdString();
        out += '\n';
    }
    for (const QObject* child : w->children())
        if (const auto* cw = qobject_cast<const QWidget*>(child); cw && !cw->isWindow())
            dumpWidget(cw, listed ? depth + 1 : depth, out);
}

inline std::string widgetTree(const QWidget& window) {
    std::string out;
    dumpWidget(&window, 0, out);
    return out;
}

}  // namespace kelo::app::testing
