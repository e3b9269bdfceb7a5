#include "app/graph_window.h"

#include "widgets/chart_view_widget.h"

#include <QChart>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

namespace kelo::app {

TForm4::TForm4(const GraphData& graph, QWidget* parent) : QWidget(parent), graph_(graph) {
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Graph"));
    resize(461, 281);

    chart_ = new QChart;
    chart_->setObjectName(QStringLiteral("Chart1Chart"));
    chart_->setTitle(QStringLiteral("Graph"));
    QFont titleFont = chart_->titleFont();
    titleFont.setBold(true);
    titleFont.setItalic(true);
    chart_->setTitleFont(titleFont);
    chart_->setTitleBrush(QBrush(Qt::red));
    chart_->legend()->hide();
    chart_->setAnimationOptions(QChart::GridAxisAnimations);  // animated zoom

    Series1 = new QLineSeries;
    Series1->setObjectName(QStringLiteral("Series1"));
    Series1->setPen(QPen(Qt::red, 1));
    Series1->setPointsVisible(true);
    // Small red rectangles as point markers.
    QImage marker(3, 3, QImage::Format_ARGB32_Premultiplied);
    marker.fill(Qt::red);
    Series1->setLightMarker(marker);
    Series1->setMarkerSize(3);
    chart_->addSeries(Series1);

    axisX_ = new QValueAxis;
    axisX_->setLinePen(QPen(Qt::blue, 1));
    axisY_ = new QValueAxis;
    axisY_->setLinePen(QPen(QColor(0, 255, 0), 1));  // lime
    chart_->addAxis(axisX_, Qt::AlignBottom);
    chart_->addAxis(axisY_, Qt::AlignLeft);
    Series1->attachAxis(axisX_);
    Series1->attachAxis(axisY_);

    refitChart(chart_);  // no labels until there is something to show
    Chart1 = new ChartView(chart_, this);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Chart1);

    connect(Chart1, &ChartView::clicked, this, &TForm4::Chart1Click);
}

void TForm4::Chart1Click() {
    const std::vector<GraphPoint> points = graphPoints(graph_);
    QList<QPointF> list;
    list.reserve(static_cast<qsizetype>(points.size()));
    for (const GraphPoint& p : points) list.append(QPointF(p.x, p.y));
    // replace() clears and adds in one step, one repaint for any size.
    Series1->replace(list);

    refitChart(chart_);
    // The two things the window shows: a line profile or an ROI histogram.
    if (graph_.title == "histogram") {
        axisX_->setTitleText(QStringLiteral("pixel value"));
        axisY_->setTitleText(QStringLiteral("count"));
    } else if (graph_.title == "profile") {
        axisX_->setTitleText(QStringLiteral("pixel along the line"));
        axisY_->setTitleText(QStringLiteral("pixel value"));
    }
    // Chart titles take rich text; the title is shown as typed.
    chart_->setTitle(QString::fromStdString(graph_.title).toHtmlEscaped());
}

}  // namespace kelo::app
