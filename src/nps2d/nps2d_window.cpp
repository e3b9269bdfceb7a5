#include "nps2d/nps2d_window.h"

namespace kelo::app {

TForm10::TForm10(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form10"));
    setWindowTitle(QStringLiteral("NPS 2D 20150212"));
}

}  // namespace kelo::app
