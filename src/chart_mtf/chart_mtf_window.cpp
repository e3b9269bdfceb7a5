#include "chart_mtf/chart_mtf_window.h"

namespace kelo::app {

TForm9::TForm9(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form9"));
    setWindowTitle(QStringLiteral("KE-LO Plus ver212 20140731"));
}

}  // namespace kelo::app
