#pragma once

#include <QMainWindow>

namespace kelo::app {

// Main window; its full control inventory is built in main_window.cpp.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
};

}  // namespace kelo::app
