#pragma once

#include <QChartView>
#include <QPoint>

namespace kelo::app {

// A chart view that zooms with a dragged rectangle (right click zooms back
// out) and reports a plain left click, which the windows use as a command.
class ChartView : public QChartView {
    Q_OBJECT
public:
    explicit ChartView(QChart* chart, QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPoint pressPos_;
    bool leftPressed_ = false;
};

}  // namespace kelo::app
