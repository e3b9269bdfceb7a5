#pragma once

#include <QWidget>

namespace kelo::app {

// The chart-method MTF window: MTF from the image of a bar-pattern chart.
class TForm9 : public QWidget {
    Q_OBJECT
public:
    explicit TForm9(QWidget* parent = nullptr);
};

}  // namespace kelo::app
