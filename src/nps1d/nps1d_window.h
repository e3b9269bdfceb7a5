#pragma once

#include <QWidget>

namespace kelo::app {

// The NPS 1D window: strips and segments of the ROI of a flat-field image.
class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
};

}  // namespace kelo::app
