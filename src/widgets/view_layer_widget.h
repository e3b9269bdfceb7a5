#pragma once

#include <QImage>
#include <QPen>
#include <QWidget>

namespace kelo::app {

// One layer of an image view: reports the mouse the way the windows' handlers
// take it (down, move, up with the view position; click; double click).
// Mouse moves are reported with no button held too.
class ViewLayer : public QWidget {
    Q_OBJECT
public:
    explicit ViewLayer(QWidget* parent = nullptr);

signals:
    void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    void mouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint pos);
    void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint pos);
    // Left button pressed and released over the layer.
    void clicked();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool leftPressed_ = false;
};

// A picture with a canvas of its own: the windows draw into canvas() and
// call update(). Stretched pictures fill the widget; centred ones keep their
// size in the middle; otherwise the picture sits at the top left. A
// transparent picture shows what lies below wherever its canvas is
// transparent (its canvas then carries an alpha channel).
class PictureWidget : public ViewLayer {
    Q_OBJECT
public:
    explicit PictureWidget(QWidget* parent = nullptr);

    void setStretch(bool on);
    void setCenter(bool on);
    void setTransparent(bool on);
    bool stretch() const { return stretch_; }
    bool center() const { return center_; }
    bool transparent() const { return transparent_; }

    QImage& canvas() { return canvas_; }
    const QImage& canvas() const { return canvas_; }
    void setPicture(const QImage& picture);

    // Draws bitmap at pos onto the canvas, giving the picture a canvas of
    // the widget's size first when it has none (clear for a transparent
    // picture, black otherwise).
    void drawBitmap(QPoint pos, const QImage& bitmap);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage canvas_;
    bool stretch_ = false;
    bool center_ = false;
    bool transparent_ = false;
};

// A rectangle outline over the view (the ROI frame and the line box).
class ShapeWidget : public ViewLayer {
    Q_OBJECT
public:
    explicit ShapeWidget(QWidget* parent = nullptr);

    void setPen(const QPen& pen);
    const QPen& pen() const { return pen_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPen pen_;
};

}  // namespace kelo::app
