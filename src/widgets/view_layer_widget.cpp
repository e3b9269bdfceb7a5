/*
 * Implements the view's layers. ViewLayer turns Qt mouse events into signals carrying button,
 * modifiers and position, with mouse tracking on so moves arrive with no button held, and emits
 * clicked when a left press is released inside the widget. PictureWidget paints its canvas
 * stretched, centred or at the top left, and makes a black or transparent canvas when a bitmap is
 * drawn on an empty one. ShapeWidget paints only a rectangle outline in its pen.
 */
#include "widgets/view_layer_widget.h"

#include <QMouseEvent>
#include <QPainter>

namespace kelo::app {

ViewLayer::ViewLayer(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
}

void ViewLayer::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) leftPressed_ = true;
    emit mouseDown(event->button(), event->modifiers(), event->position().toPoint());
}

void ViewLayer::mouseMoveEvent(QMouseEvent* event) {
    emit mouseMove(event->buttons(), event->modifiers(), event->position().toPoint());
}

void ViewLayer::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    emit mouseUp(event->button(), event->modifiers(), pos);
    // Only a release that follows a left press or double-click press here counts; a release
    // outside the widget clears the press without a click.
    if (event->button() == Qt::LeftButton && leftPressed_) {
        leftPressed_ = false;
        if (rect().contains(pos)) emit clicked();
    }
}

void ViewLayer::mouseDoubleClickEvent(QMouseEvent* event) {
    // The press of a double click arrives here, not in mousePressEvent.
    if (event->button() == Qt::LeftButton) leftPressed_ = true;
    emit doubleClicked();
}

PictureWidget::PictureWidget(QWidget* parent) : ViewLayer(parent) {}

void PictureWidget::setStretch(bool on) {
    stretch_ = on;
    update();
}

void PictureWidget::setCenter(bool on) {
    center_ = on;
    update();
}

void PictureWidget::setTransparent(bool on) {
    transparent_ = on;
    // The attribute lets the layers below show through where the canvas is transparent.
    setAttribute(Qt::WA_TranslucentBackground, on);
    update();
}

void PictureWidget::setPicture(const QImage& picture) {
    canvas_ = picture;
    update();
}

void PictureWidget::drawBitmap(QPoint pos, const QImage& bitmap) {
    if (canvas_.isNull()) {
        // The canvas takes the widget's size at this moment; it has alpha only when the layer is
        // transparent.
        canvas_ = QImage(size(), transparent_ ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        canvas_.fill(transparent_ ? Qt::transparent : Qt::black);
    }
    if (!bitmap.isNull()) {
        QPainter p(&canvas_);
        p.drawImage(pos, bitmap);
    }
    update();
}

void PictureWidget::paintEvent(QPaintEvent*) {
    if (canvas_.isNull()) return;
    QPainter p(this);
    if (stretch_) {
        p.drawImage(rect(), canvas_);
    } else if (center_) {
        // A 512-wide canvas in a 600-wide widget starts at x = 44; a wider canvas gets a negative
        // offset and is cut on both sides.
        p.drawImage((width() - canvas_.width()) / 2, (height() - canvas_.height()) / 2, canvas_);
    } else {
        p.drawImage(0, 0, canvas_);
    }
}

ShapeWidget::ShapeWidget(QWidget* parent) : ViewLayer(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
}

void ShapeWidget::setPen(const QPen& pen) {
    pen_ = pen;
    update();
}

void ShapeWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(pen_);
    p.setBrush(Qt::NoBrush);
    // Keep the whole pen inside the widget.
    const int inset = (pen_.width() + 1) / 2;
    p.drawRect(rect().adjusted(inset, inset, -inset, -inset));
}

}  // namespace kelo::app
