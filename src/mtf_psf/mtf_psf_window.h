#pragma once

#include <QWidget>

namespace kelo::app {

// The MTF (PSF) window: slit MTF from the ROI's pixel grid.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
};

}  // namespace kelo::app
