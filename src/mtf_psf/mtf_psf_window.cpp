#include "mtf_psf/mtf_psf_window.h"

namespace kelo::app {

TForm2::TForm2(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("MTF (PSF)"));
}

}  // namespace kelo::app
