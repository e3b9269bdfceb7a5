#pragma once

#include "viewer/graph_data.h"

#include <QWidget>

class QChart;
class QLineSeries;
class QValueAxis;

namespace kelo::app {

class ChartView;

// The Graph window: plots the last line profile or ROI histogram when the
// user clicks its chart. It reads the main window's graph data and never
// changes it.
class TForm4 : public QWidget {
    Q_OBJECT
public:
    explicit TForm4(const GraphData& graph, QWidget* parent = nullptr);

    ChartView* Chart1 = nullptr;
    QLineSeries* Series1 = nullptr;

    // Click on the chart: replot Series1 from the graph data and take its
    // title.
    void Chart1Click();

private:
    const GraphData& graph_;
    QChart* chart_ = nullptr;
    QValueAxis* axisX_ = nullptr;
    QValueAxis* axisY_ = nullptr;
};

using GraphWindow = TForm4;

}  // namespace kelo::app
