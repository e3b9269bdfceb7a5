#include "widgets/chart_view_widget.h"

#include <QApplication>
#include <QMouseEvent>

namespace kelo::app {

ChartView::ChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
    setRubberBand(QChartView::RectangleRubberBand);
    setRenderHint(QPainter::Antialiasing);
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

}  // namespace kelo::app
