#include "drc/drc_window.h"

namespace kelo::app {

TForm12::TForm12(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form12"));
    setWindowTitle(QStringLiteral("Dynamic Range Compression"));
}

}  // namespace kelo::app
