#include "nps1d/nps1d_window.h"

namespace kelo::app {

TForm3::TForm3(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("1D_NPS"));
}

}  // namespace kelo::app
