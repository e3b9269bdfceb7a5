#pragma once

#include <QWidget>

namespace kelo::app {

// The dynamic range compression window: unsharp-mask compression written as a new file.
class TForm12 : public QWidget {
    Q_OBJECT
public:
    explicit TForm12(QWidget* parent = nullptr);
};

}  // namespace kelo::app
