/*
 * Shows the rendered image in a fixed kViewSize square made of stacked layers and turns mouse use
 * on them into signals. Image1 carries the picture, with the ROI outline painted into a copy of
 * it. Image2 carries the line, drawn on a transparent canvas, Shape1 the box around that line, and
 * Label10 a red marker that lets clicks through. Presses, moves and releases go to per-layer
 * handlers that drive the ROI drag, the pan and the line tool held here and emit what changed. A
 * right-button drag on Image0, Image1 or Image2 becomes windowDragged steps, and any vertical
 * wheel turn becomes wheelTurned.
 */
#include "widgets/image_view_widget.h"

#include "widgets/form_controls.h"
#include "widgets/view_layer_widget.h"
#include "widgets/window_support.h"
#include "viewer/render.h"

#include <QLabel>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>

namespace kelo::app {

namespace {

// Frame coordinates may lie far outside the view; drawing needs them only up
// to just beyond its edges.
int clampToView(std::int32_t v) {
    // The 16-pixel margin keeps a clipped edge outside the view, so it is not drawn; a frame side
    // at -500 ends up at -16.
    return static_cast<int>(std::clamp<std::int32_t>(v, -16, kViewSize + 16));
}

QRect outlineRect(const RoiFrame& f) {
    // Sides are sorted, so a frame dragged backwards still gives a positive size: left 10 and
    // right 4 give l = 4, r = 10, width 6.
    const int l = clampToView(std::min(f.left, f.right));
    const int r = clampToView(std::max(f.left, f.right));
    const int t = clampToView(std::min(f.top, f.bottom));
    const int b = clampToView(std::max(f.top, f.bottom));
    return QRect(l, t, r - l, b - t);  // an outline drawn through columns l..r and rows t..b
}

// The dotted focus frame: every other pixel of the outline inverted, so it
// shows on any grey.
void invertDottedFrame(QImage& image, const RoiFrame& f) {
    const QRect r = outlineRect(f);
    const auto flip = [&image](int x, int y) {
        // Only pixels with an even x + y sum are inverted: (4,4) flips, (5,4) does not. The XOR
        // inverts the colour bits and leaves alpha alone.
        if (x < 0 || y < 0 || x >= image.width() || y >= image.height() || ((x + y) & 1)) return;
        image.setPixel(x, y, image.pixel(x, y) ^ 0x00FFFFFFu);
    };
    for (int x = r.left(); x <= r.left() + r.width(); ++x) {
        flip(x, r.top());
        // A pixel must be flipped only once, or the second XOR would undo the first. A zero-height
        // frame therefore gets one row, and the side loop below skips the corner rows.
        if (r.height() > 0) flip(x, r.top() + r.height());
    }
    for (int y = r.top() + 1; y < r.top() + r.height(); ++y) {
        flip(r.left(), y);
        if (r.width() > 0) flip(r.left() + r.width(), y);
    }
}

}  // namespace

ImageView::ImageView(Dialogs* dialogs, QWidget* parent) : QScrollArea(parent), dialogs_(dialogs) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("ScrollBox1Area"));
    // The layers, the ROI coordinates and the line all work in this one fixed square, so nothing
    // here scales with the widget.
    area->setFixedSize(kViewSize, kViewSize);
    QPalette areaPalette = area->palette();
    areaPalette.setColor(QPalette::Window, Qt::black);
    area->setPalette(areaPalette);
    area->setAutoFillBackground(true);
    setWidget(area);

    // The layers lie on top of each other.
    const QRect whole(0, 0, kViewSize, kViewSize);
    Image0 = named(new PictureWidget(area), "Image0", whole);
    Image0->setStretch(true);
    Image1 = named(new PictureWidget(area), "Image1", whole);
    Image1->setCenter(true);
    // Stays hidden until showPicture has something to show.
    Image1->hide();
    Image2 = named(new PictureWidget(area), "Image2", whole);
    Image2->setStretch(true);
    Image2->setTransparent(true);
    Shape1 = named(new ShapeWidget(area), "Shape1", {224, 224, 64, 64});
    Shape1->setPen(QPen(QColor(0, 255, 255), 2, Qt::DotLine));
    Label10 = named(new QLabel(QStringLiteral(">"), area), "Label10", {212, 0, 296, 40});
    {
        QFont big = Label10->font();
        big.setPixelSize(28);
        big.setBold(true);
        Label10->setFont(big);
        QPalette red = Label10->palette();
        red.setColor(QPalette::WindowText, Qt::red);
        Label10->setPalette(red);
        Label10->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // Clicks on the marker fall through to the layer beneath it.
        Label10->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    connect(Image1, &ViewLayer::mouseDown, this,
            [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) { Image1MouseDown(b, p); });
    connect(Image1, &ViewLayer::mouseMove, this,
            [this](Qt::MouseButtons b, Qt::KeyboardModifiers, QPoint p) { Image1MouseMove(b, p); });
    connect(Image1, &ViewLayer::mouseUp, this,
            [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) { Image1MouseUp(b, p); });
    connect(Image1, &ViewLayer::doubleClicked, this, &ImageView::doubleClicked);
    // Image0 and Image2 share the line-layer handlers, so right-button window drags also work
    // where no picture is shown.
    for (PictureWidget* layer : {Image0, Image2}) {
        connect(layer, &ViewLayer::mouseDown, this,
                [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) { Image2MouseDown(b, p); });
        connect(layer, &ViewLayer::mouseMove, this,
                [this](Qt::MouseButtons b, Qt::KeyboardModifiers, QPoint p) { Image2MouseMove(b, p); });
        connect(layer, &ViewLayer::mouseUp, this,
                [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) { Image2MouseUp(b, p); });
    }
    connect(Shape1, &ViewLayer::mouseDown, this,
            [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) { Shape1MouseDown(b, p); });
    connect(Shape1, &ViewLayer::mouseMove, this,
            [this](Qt::MouseButtons b, Qt::KeyboardModifiers, QPoint p) { Shape1MouseMove(b, p); });
    connect(Shape1, &ViewLayer::mouseUp, this,
            [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) { Shape1MouseUp(b, p); });

    // The wheel steers the magnification whichever layer is under the
    // pointer; the scroll area would otherwise take the turn.
    for (QWidget* w : {static_cast<QWidget*>(Image0), static_cast<QWidget*>(Image1), static_cast<QWidget*>(Image2),
                       static_cast<QWidget*>(Shape1), area, viewport()})
        w->installEventFilter(this);
}

ImageView::~ImageView() = default;

bool ImageView::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().y();
        // A purely horizontal turn is left to normal handling.
        if (delta == 0) {
            wheel->ignore();
            return false;
        }
        wheel->accept();
        emit wheelTurned(delta);
        // Consumed here, so the scroll area never scrolls the view.
        return true;
    }
    return QScrollArea::eventFilter(watched, event);
}

void ImageView::showPicture(const QImage& picture) {
    // Resets the layer to the whole view before the new picture goes in.
    Image1->setGeometry(0, 0, kViewSize, kViewSize);
    viewPicture_ = picture;
    paintRoiOverlay();
    Image1->show();
}

void ImageView::paintRoiOverlay() {
    if (viewPicture_.isNull()) return;
    // The overlay is always painted on a fresh copy of viewPicture_, so earlier frames and earlier
    // inversions never pile up.
    QImage canvas = viewPicture_;
    if (roiFocus_) invertDottedFrame(canvas, *roiFocus_);
    if (roiShown_) {
        QPainter p(&canvas);
        p.setBrush(Qt::NoBrush);
        // A wide red stroke with a thin yellow one on top keeps the outline visible on both dark
        // and light image areas.
        p.setPen(QPen(Qt::red, 3));
        p.drawRect(outlineRect(*roiShown_));
        p.setPen(QPen(Qt::yellow, 1));
        p.drawRect(outlineRect(*roiShown_));
    }
    Image1->setPicture(canvas);
}

void ImageView::showRoiFrame(const RoiFrame& frame) {
    roiFrame_ = frame;
    roiFocus_ = frame;
    roiShown_ = frame;
    paintRoiOverlay();
}

void ImageView::hideRoiFrame() {
    // roiFrame_ is kept, so the next press in ROI mode grabs the last frame shown.
    roiFocus_.reset();
    roiShown_.reset();
    roiDrag_.release();
    paintRoiOverlay();
}

void ImageView::raisePicture() {
    Image1->raise();
}

ImageView::Interaction ImageView::interaction() const {
    return {roiDrag_.grip() == RoiGrip::TopLeft, roiDrag_.grip() == RoiGrip::BottomRight,
            roiDrag_.grip() == RoiGrip::Frame};
}

void ImageView::Image1MouseDown(Qt::MouseButton button, QPoint pos) {
    if (button == Qt::RightButton) {
        windowDragging_ = true;
        dragLast_ = pos;
        return;
    }
    if (button != Qt::LeftButton) return;
    // ROI mode takes the left button before pan mode does.
    if (roiMode_)
        roiDrag_.press(roiFrame_, pos.x(), pos.y());
    else if (panMode_)
        pan_.press(pos.x(), pos.y());
}

void ImageView::Image1MouseMove(Qt::MouseButtons buttons, QPoint pos) {
    if (windowDragging_) {
        // A release that went elsewhere (to a message box) ends the drag too.
        if (!(buttons & Qt::RightButton)) {
            windowDragging_ = false;
            return;
        }
        // A step is relative to the last position: from (100,50) to (104,47) gives
        // windowDragged(4,-3).
        emit windowDragged(pos.x() - dragLast_.x(), pos.y() - dragLast_.y());
        // A handler of windowDragged may have ended the drag before this point; dragLast_ then
        // stays as it was.
        if (windowDragging_) dragLast_ = pos;  // the step was taken
        return;
    }
    if (!(buttons & Qt::LeftButton)) {
        // The left release went elsewhere: nothing stays held.
        roiDrag_.release();
        pan_.release();
        return;
    }
    if (roiMode_ && roiDrag_.grip() != RoiGrip::None) {
        guarded(dialogs_, [&] {
            const auto update = roiDrag_.move(pos.x(), pos.y());
            if (!update) return;
            if (update->boxes.sizeX) roiFrame_ = update->frame;  // a corner drag takes the frame along
            roiFocus_ = update->frame;
            paintRoiOverlay();
            emit roiChanged(update->boxes);
        });
        return;
    }
    // Pan only reports a step when pan_ has something pending.
    if (const auto step = pan_.step(pos.x(), pos.y())) emit panned(*step);
}

void ImageView::Image1MouseUp(Qt::MouseButton button, QPoint) {
    if (button == Qt::RightButton) {
        windowDragging_ = false;
        return;
    }
    if (button != Qt::LeftButton) return;
    // The pan is released in every mode; the ROI release and its signal come only in ROI mode.
    pan_.release();
    if (!roiMode_) return;
    roiDrag_.release();
    emit roiReleased();
}

void ImageView::paintLineLayer(bool withDiagonal) {
    QImage& canvas = Image2->canvas();
    // The canvas is reallocated only when it has no view size yet; after that it is reused and
    // cleared.
    if (canvas.size() != QSize(kViewSize, kViewSize))
        canvas = QImage(kViewSize, kViewSize, QImage::Format_ARGB32_Premultiplied);
    // The layer's white is its transparent colour.
    canvas.fill(Qt::transparent);
    if (withDiagonal) {
        QPainter p(&canvas);
        p.setPen(QPen(Qt::red, linePenWidth_));
        const ViewLine l = line_.diagonal();
        p.drawLine(l.x0, l.y0, l.x1, l.y1);
    }
    // The canvas is changed directly, so the layer must be told to repaint.
    Image2->update();
}

void ImageView::showLineBox() {
    const LineBox& b = line_.box();
    Shape1->setGeometry(b.left, b.top, b.width, b.height);
    emitLineLabel();
}

void ImageView::emitLineLabel() {
    emit lineLabelChanged(qs(line_.labelText()));
}

bool ImageView::startLine(bool panChecked) {
    // When the line tool refuses to switch on, no layer is touched.
    if (!line_.setChecked(true, panChecked)) return false;
    Image2->show();
    Image2->setEnabled(true);
    Image2->raise();
    emitLineLabel();
    paintLineLayer(false);
    // Image2 sits on top, empty, to take the first press of the new line.
    Shape1->show();
    return true;
}

void ImageView::stopLine(bool panChecked) {
    line_.setChecked(false, panChecked);
    emitLineLabel();
    // The picture goes back on top of the line layer.
    Image1->raise();
}

void ImageView::hideLineLayer() {
    Image1->setEnabled(true);
    Image2->hide();
    Image2->setEnabled(false);
}

void ImageView::Image2MouseDown(Qt::MouseButton button, QPoint pos) {
    if (button == Qt::RightButton) {
        // Right presses on Image0 and Image2 start the window drag as if they came from Image1.
        Image1MouseDown(button, pos);
        return;
    }
    if (button != Qt::LeftButton) return;
    // Read before layerPress, which changes the state.
    const bool started = line_.state() == LineState::DrawStar;
    if (!line_.layerPress(pos.x(), pos.y())) return;
    // A new line is drawn thin; only a box drag thickens it.
    if (started) linePenWidth_ = 1;
    showLineBox();
    // A fresh line shows nothing until the pointer moves; a re-anchored one
    // is drawn from its fixed end at once.
    paintLineLayer(!started);
}

void ImageView::Image2MouseMove(Qt::MouseButtons buttons, QPoint pos) {
    if (windowDragging_) {
        Image1MouseMove(buttons, pos);
        return;
    }
    // Only a left-button move during a pressed line changes it.
    if (!(buttons & Qt::LeftButton) || !line_.pressed()) return;
    if (!line_.layerMove(pos.x(), pos.y())) return;
    showLineBox();
    paintLineLayer(true);
}

void ImageView::Image2MouseUp(Qt::MouseButton button, QPoint pos) {
    if (button == Qt::RightButton) {
        Image1MouseUp(button, pos);
        return;
    }
    if (button != Qt::LeftButton || line_.state() == LineState::Off) return;
    line_.layerRelease();
    emitLineLabel();
    // The box around the finished line goes on top, so the next presses reach Shape1.
    Shape1->raise();
    emit lineDrawn();
}

void ImageView::Shape1MouseDown(Qt::MouseButton button, QPoint) {
    if (button == Qt::LeftButton) line_.boxPress();
}

void ImageView::Shape1MouseMove(Qt::MouseButtons, QPoint pos) {
    if (!line_.boxMove(pos.x(), pos.y(), lineMode_)) return;
    // While the box is being dragged the line is drawn three pixels wide.
    linePenWidth_ = 3;
    showLineBox();
    paintLineLayer(true);
}

void ImageView::Shape1MouseUp(Qt::MouseButton button, QPoint) {
    if (line_.state() == LineState::Off) return;
    const bool profile = line_.boxRelease(button == Qt::LeftButton);
    // The line layer goes back above the box once the box is released.
    Image2->raise();
    paintLineLayer(true);
    emitLineLabel();
    // boxRelease decides whether a profile is taken; only then are the box and its orientation
    // sent out.
    if (profile) emit profileTaken(line_.box(), line_.orientation());
}

}  // namespace kelo::app
