#pragma once

#include <QChartView>
#include <QPoint>
#include <QString>

class QAbstractAxis;

namespace kelo::app {

// A chart view that zooms with a dragged rectangle (right click zooms back
// out) and reports a plain left click, which the windows use as a command.
class ChartView : public QChartView {
    Q_OBJECT
public:
    explicit ChartView(QChart* chart, QWidget* parent = nullptr);

    // refitChart on the chart shown.
    void refit();

signals:
    void clicked();

protected:
    // A chart fitted before its view had its size (a page not yet shown)
    // is fitted again for the room it has.
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint pressPos_;
    bool leftPressed_ = false;
};

// Step of about (hi - lo) / maxTicks rounded to 1, 2 or 5 times a power of
// ten; a span of zero or less gives 1.
double niceStep(double lo, double hi, int maxTicks = 5);

// Fits every axis of `chart` to the points of the visible series attached to
// it: value axes to round limits with round tick values (a series whose
// points are all integers keeps integer ticks), logarithmic axes to whole
// decades with minor ticks between the labels. A chart without axes gets a
// bottom and a left value axis; a series attached to no axis is attached to
// the first of each. An axis with no points to show keeps its range and shows
// no tick labels. Limits pinned with pinAxis stay as pinned.
void refitChart(QChart* chart);

// Whether the axis shows its tick labels (refitChart hides them on an axis
// with nothing to show, keeping the room they take so the title stays
// readable).
bool tickLabelsShown(const QAbstractAxis* axis);

// Keeps the lower and/or upper limit of `axis` through refitChart (a NaN
// leaves that side free).
void pinAxis(QAbstractAxis* axis, double min, double max);

// Titles of the first horizontal and first vertical axis (an empty title
// leaves that axis as it is).
void setAxisTitles(QChart* chart, const QString& bottom, const QString& left);

}  // namespace kelo::app
