#pragma once

#include <QImage>
#include <QSize>

namespace kelo::app {

// The picture shown in the view before the first image is loaded: the
// program's name, what it measures, and how to open an image.
QImage startupPicture(QSize size);

// The tool bar's small picture that opens the about box.
QImage aboutIcon(QSize size);

}  // namespace kelo::app
