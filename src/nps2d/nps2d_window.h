#pragma once

#include <QWidget>

namespace kelo::app {

// The NPS 2D window: 256 x 256 segments with polynomial surface detrending.
class TForm10 : public QWidget {
    Q_OBJECT
public:
    explicit TForm10(QWidget* parent = nullptr);
};

}  // namespace kelo::app
