#include "app/main_window.h"

namespace kelo::app {

TForm1::TForm1(QWidget* parent) : QMainWindow(parent) {
    setObjectName("Form1");
    setWindowTitle(QStringLiteral("DICOM Viewer KE-LO plus Ver3.701"));
    resize(865, 742);
}

}  // namespace kelo::app
