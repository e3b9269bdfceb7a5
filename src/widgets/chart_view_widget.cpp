#include "widgets/chart_view_widget.h"

#include <QAbstractAxis>
#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QChart>
#include <QLogValueAxis>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QValueAxis>
#include <QXYSeries>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelo::app {

namespace {

// What refitChart keeps on the axes and charts between calls.
const char* const kPinMin = "keloPinMin";
const char* const kPinMax = "keloPinMax";
const char* const kLabelColour = "keloLabelColour";  // the labels' colour while shown
const char* const kFitted = "keloFitted";            // the chart was fitted once
const char* const kIntegral = "keloIntegral";        // the data are whole numbers
const char* const kFollows = "keloTicksFollow";      // ticks follow range changes
const char* const kMaxTicks = "keloMaxTicks";        // tick intervals that fit

// Hidden labels are drawn transparent rather than switched off: switched off,
// they give up their room and the axis title is cut to "...".
void showTickLabels(QAbstractAxis* axis, bool shown) {
    QBrush brush = axis->labelsBrush();
    if (!axis->property(kLabelColour).isValid()) {
        if (!shown && brush.color().alpha() == 0) return;
        axis->setProperty(kLabelColour, brush.color());
    }
    const QColor colour = axis->property(kLabelColour).value<QColor>();
    brush.setStyle(Qt::SolidPattern);
    brush.setColor(shown ? colour : QColor(Qt::transparent));
    axis->setLabelsBrush(brush);
}

double pinned(const QAbstractAxis* axis, const char* name) {
    const QVariant v = axis->property(name);
    return v.isValid() ? v.toDouble() : std::numeric_limits<double>::quiet_NaN();
}

struct Extent {
    double lo = std::numeric_limits<double>::infinity();
    double hi = -std::numeric_limits<double>::infinity();
    bool integral = true;
    bool empty() const { return !(lo <= hi); }
};

// What the visible series attached to `axis` put on it; a logarithmic axis
// can show positive values only.
Extent extentOn(QChart* chart, QAbstractAxis* axis, bool logarithmic) {
    Extent e;
    const bool horizontal = axis->orientation() == Qt::Horizontal;
    for (QAbstractSeries* s : chart->series()) {
        auto* xy = qobject_cast<QXYSeries*>(s);
        if (!xy || !xy->isVisible() || !xy->attachedAxes().contains(axis)) continue;
        for (const QPointF& p : xy->points()) {
            const double v = horizontal ? p.x() : p.y();
            if (!std::isfinite(v) || (logarithmic && v <= 0)) continue;
            e.lo = std::min(e.lo, v);
            e.hi = std::max(e.hi, v);
            if (v != std::floor(v)) e.integral = false;
        }
    }
    return e;
}

// As many tick intervals as labels fit along the axis on a chart of that
// size (a small chart's labels would otherwise be cut to "..."); 5 while the
// chart has no size yet.
int tickCountFor(const QChart* chart, Qt::Orientation o) {
    const QSizeF size = chart->size();
    const double length = o == Qt::Horizontal ? size.width() : size.height();
    if (!(length > 0)) return 5;
    return std::clamp(static_cast<int>(length / (o == Qt::Horizontal ? 90 : 45)), 2, 6);
}

// Round ticks for the axis's present range: 1, 2 or 5 times a power of ten,
// whole numbers for integral data, with as many decimals as the step needs.
void roundTicks(QValueAxis* axis) {
    const QVariant count = axis->property(kMaxTicks);
    double step = niceStep(axis->min(), axis->max(), count.isValid() ? count.toInt() : 5);
    if (axis->property(kIntegral).toBool() && step < 1) step = 1;
    const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(step);
    axis->setLabelFormat(QStringLiteral("%.") + QString::number(decimals) + QStringLiteral("f"));
}

void fitValueAxis(QChart* chart, QValueAxis* axis, Extent e) {
    axis->setProperty(kMaxTicks, tickCountFor(chart, axis->orientation()));
    const double pinLo = pinned(axis, kPinMin), pinHi = pinned(axis, kPinMax);
    if (!std::isnan(pinLo)) e.lo = std::min(e.lo, pinLo);
    if (!std::isnan(pinHi)) e.hi = std::max(e.hi, pinHi);
    if (!(e.lo < e.hi)) {
        // One value: a span around it, so the points are not drawn on the frame.
        const double half = e.lo != 0 ? std::abs(e.lo) / 2 : 1;
        e.lo -= half;
        e.hi += half;
    }
    double step = niceStep(e.lo, e.hi, axis->property(kMaxTicks).toInt());
    if (e.integral && step < 1) step = 1;
    double lo = std::floor(e.lo / step) * step;
    double hi = std::ceil(e.hi / step) * step;
    if (!std::isnan(pinLo)) lo = pinLo;
    if (!std::isnan(pinHi)) hi = pinHi;
    if (!(lo < hi)) hi = lo + step;
    axis->setProperty(kIntegral, e.integral);
    // A zoom changes the range: the ticks follow, so that zooming out does
    // not crowd the axis with the fitted step.
    if (!axis->property(kFollows).toBool()) {
        axis->setProperty(kFollows, true);
        QObject::connect(axis, &QValueAxis::rangeChanged, axis, [axis] { roundTicks(axis); });
    }
    axis->setRange(lo, hi);
    roundTicks(axis);
}

void fitLogAxis(QLogValueAxis* axis, const Extent& e) {
    const double base = axis->base() > 1 ? axis->base() : 10;
    const double lo = std::pow(base, std::floor(std::log(e.lo) / std::log(base) + 1e-9));
    double hi = std::pow(base, std::ceil(std::log(e.hi) / std::log(base) - 1e-9));
    if (!(lo < hi)) hi = lo * base;
    // Labels stand at the powers of the base only; the minor ticks between
    // them (2..9 for base 10) let a value be read within a decade.
    axis->setMinorTickCount(base == 10 ? 8 : 4);
    axis->setMinorGridLineVisible(true);
    // Just outside the whole decades: the axis labels the powers of the
    // base strictly inside its range, and rounding would drop the end ones.
    axis->setRange(lo * (1 - 1e-9), hi * (1 + 1e-9));
}

void attachLoose(QChart* chart) {
    auto firstAxis = [chart](Qt::Orientation o) -> QAbstractAxis* {
        const auto axes = chart->axes(o);
        return axes.isEmpty() ? nullptr : axes.front();
    };
    if (chart->axes().isEmpty()) {
        chart->addAxis(new QValueAxis, Qt::AlignBottom);
        chart->addAxis(new QValueAxis, Qt::AlignLeft);
    }
    QAbstractAxis* bottom = firstAxis(Qt::Horizontal);
    QAbstractAxis* left = firstAxis(Qt::Vertical);
    for (QAbstractSeries* s : chart->series()) {
        bool hasH = false, hasV = false;
        for (QAbstractAxis* a : s->attachedAxes()) {
            hasH = hasH || a->orientation() == Qt::Horizontal;
            hasV = hasV || a->orientation() == Qt::Vertical;
        }
        if (!hasH && bottom) s->attachAxis(bottom);
        if (!hasV && left) s->attachAxis(left);
    }
}

}  // namespace

ChartView::ChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
    setRubberBand(QChartView::RectangleRubberBand);
    setRenderHint(QPainter::Antialiasing);
}

void ChartView::refit() { refitChart(chart()); }

void ChartView::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    if (chart() && chart()->property(kFitted).toBool()) refitChart(chart());
}

void ChartView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        leftPressed_ = true;
        pressPos_ = event->position().toPoint();
    }
    QChartView::mousePressEvent(event);
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
    QChartView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !leftPressed_) return;
    leftPressed_ = false;
    // A drag is a zoom, not a click.
    if ((event->position().toPoint() - pressPos_).manhattanLength() < QApplication::startDragDistance())
        emit clicked();
}

double niceStep(double lo, double hi, int maxTicks) {
    const double span = hi - lo;
    if (!(span > 0) || !std::isfinite(span) || maxTicks < 1) return 1;
    const double raw = span / maxTicks;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * power >= raw * (1 - 1e-9)) return m * power;
    return 10 * power;
}

void refitChart(QChart* chart) {
    if (!chart) return;
    chart->setProperty(kFitted, true);
    attachLoose(chart);
    for (QAbstractAxis* axis : chart->axes()) {
        auto* log = qobject_cast<QLogValueAxis*>(axis);
        auto* value = qobject_cast<QValueAxis*>(axis);
        if (!log && !value) continue;
        const Extent e = extentOn(chart, axis, log != nullptr);
        // An axis with nothing on it keeps its range but says nothing.
        showTickLabels(axis, !e.empty());
        if (e.empty()) continue;
        if (log) fitLogAxis(log, e);
        else fitValueAxis(chart, value, e);
    }
}

bool tickLabelsShown(const QAbstractAxis* axis) {
    return axis->labelsVisible() && axis->labelsBrush().color().alpha() != 0 &&
           axis->labelsBrush().style() != Qt::NoBrush;
}

void pinAxis(QAbstractAxis* axis, double min, double max) {
    if (!axis) return;
    axis->setProperty(kPinMin, std::isnan(min) ? QVariant() : QVariant(min));
    axis->setProperty(kPinMax, std::isnan(max) ? QVariant() : QVariant(max));
}

void setAxisTitles(QChart* chart, const QString& bottom, const QString& left) {
    const auto h = chart->axes(Qt::Horizontal);
    const auto v = chart->axes(Qt::Vertical);
    if (!bottom.isEmpty() && !h.isEmpty()) h.front()->setTitleText(bottom);
    if (!left.isEmpty() && !v.isEmpty()) v.front()->setTitleText(left);
}

}  // namespace kelo::app
