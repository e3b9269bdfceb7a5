#pragma once

// Checks the windows' tests share on a chart's axes after a step.

#include "widgets/chart_view_widget.h"

#include <QAbstractAxis>
#include <QChart>
#include <QLogValueAxis>
#include <QString>
#include <QValueAxis>
#include <QXYSeries>

#include <cmath>

namespace kelo::test {

inline bool axisRange(const QAbstractAxis* a, double& lo, double& hi) {
    if (auto* v = qobject_cast<const QValueAxis*>(a)) {
        lo = v->min();
        hi = v->max();
        return true;
    }
    if (auto* l = qobject_cast<const QLogValueAxis*>(a)) {
        lo = l->min();
        hi = l->max();
        return true;
    }
    return false;
}

// What is wrong with the chart's axes for the data it shows: a plotted point
// outside an axis range (logarithmic axes cannot show values <= 0, which are
// left out), a visible series without both axes, or tick labels hidden on an
// axis that has points. Empty when nothing is.
inline QString axisFaults(const QChart* chart) {
    for (QAbstractSeries* s : chart->series()) {
        auto* xy = qobject_cast<QXYSeries*>(s);
        if (!xy || !xy->isVisible() || xy->count() == 0) continue;
        const auto axes = xy->attachedAxes();
        int attached = 0;
        for (const QAbstractAxis* a : axes) {
            double lo = 0, hi = 0;
            if (!axisRange(a, lo, hi)) continue;
            ++attached;
            const bool log = qobject_cast<const QLogValueAxis*>(a) != nullptr;
            if (!app::tickLabelsShown(a))
                return QStringLiteral("%1: labels hidden on %2").arg(chart->title(), xy->objectName());
            for (const QPointF& p : xy->points()) {
                const double v = a->orientation() == Qt::Horizontal ? p.x() : p.y();
                if (!std::isfinite(v) || (log && v <= 0)) continue;
                const double tol = 1e-9 * std::max(1.0, std::abs(v));
                if (v < lo - tol || v > hi + tol)
                    return QStringLiteral("%1: %2 point (%3, %4) outside %5..%6")
                        .arg(chart->title(), xy->objectName())
                        .arg(p.x())
                        .arg(p.y())
                        .arg(lo)
                        .arg(hi);
            }
        }
        if (attached < 2) return QStringLiteral("%1: %2 lacks an axis").arg(chart->title(), xy->objectName());
    }
    return {};
}

// The first horizontal or vertical axis's title.
inline QString axisTitle(const QChart* chart, Qt::Orientation o) {
    const auto axes = chart->axes(o);
    return axes.isEmpty() ? QString() : axes.front()->titleText();
}

}  // namespace kelo::test
