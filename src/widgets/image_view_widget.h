#pragma once

#include "viewer/line_profile.h"
#include "viewer/roi_geometry.h"

#include <QImage>
#include <QPoint>
#include <QScrollArea>

#include <optional>

class QLabel;

namespace kelo::app {

class Dialogs;
class PictureWidget;
class ShapeWidget;

// The main window's 512 x 512 image view: its layers and everything the
// mouse does on them (the ROI frame and its drags, the pan, the right-button
// window drag, the line tool). It owns no image and reads no box: it tells
// what happened through its signals, and the window that holds it answers
// by writing its boxes, redrawing, and calling back (showPicture,
// showRoiFrame, ...). The modes come from the window's check boxes
// (setRoiMode, setPanMode, setLineMode), connected to their toggled signals
// ahead of the window's own handlers.
class ImageView : public QScrollArea {
    Q_OBJECT
public:
    // Failures of the view's own arithmetic (a frame that does not fit in
    // 32 bits) are reported through `dialogs` (nowhere when null).
    explicit ImageView(Dialogs* dialogs, QWidget* parent = nullptr);
    ~ImageView() override;

    // The layers, bottom to top: the start-up picture, the rendered view
    // with the ROI frame over it, the line layer (white is transparent), the
    // line's box, and the caption the loads write.
    PictureWidget* Image0 = nullptr;
    PictureWidget* Image1 = nullptr;
    PictureWidget* Image2 = nullptr;
    ShapeWidget* Shape1 = nullptr;
    QLabel* Label10 = nullptr;

    // "ROI", "PAN" and "Line" as checked.
    void setRoiMode(bool on) { roiMode_ = on; }
    void setPanMode(bool on) { panMode_ = on; }
    void setLineMode(bool on) { lineMode_ = on; }

    // The rendered view (512 x 512, RGB) on Image1, shown, with the ROI
    // frame over it.
    void showPicture(const QImage& picture);
    // "ROI" checked: the frame as drawn from the boxes; it is shown and
    // becomes what the next press takes hold of.
    void showRoiFrame(const RoiFrame& frame);
    // "ROI" unchecked: the frame leaves the picture and nothing stays held;
    // roiFrame() keeps its value.
    void hideRoiFrame();
    // Puts the rendered view above the line layer.
    void raisePicture();

    // "Line" checked: starts the tool unless LineTool says no; then shows
    // the line layer and the box. Returns true when it started.
    bool startLine(bool panChecked);
    // "Line" unchecked: ends the tool; the rendered view goes back on top.
    void stopLine(bool panChecked);
    // "PAN" checked: the line layer goes; the rendered view takes the mouse.
    void hideLineLayer();

    // A failed step ends the gesture (one message per gesture, not one per
    // mouse move).
    void endWindowDrag() { windowDragging_ = false; }
    void releasePan() { pan_.release(); }
    // A load moved the boxes: a frame held by a press that never saw its
    // release is let go.
    void releaseRoiDrag() { roiDrag_.release(); }

    // The ROI frame as last set by "ROI" or a corner drag.
    const RoiFrame& roiFrame() const { return roiFrame_; }
    const LineTool& lineTool() const { return line_; }
    // What the last left press on the frame took hold of, until released.
    struct Interaction {
        bool roiTopLeftHeld = false;
        bool roiBottomRightHeld = false;
        bool roiFrameMoving = false;
    };
    Interaction interaction() const;

    // The layers' mouse handlers. Image0 shares Image2's; the right-button
    // window drag works on Image2 too, as it covers Image1 while shown.
    void Image1MouseDown(Qt::MouseButton button, QPoint pos);
    void Image1MouseMove(Qt::MouseButtons buttons, QPoint pos);
    void Image1MouseUp(Qt::MouseButton button, QPoint pos);
    void Image2MouseDown(Qt::MouseButton button, QPoint pos);
    void Image2MouseMove(Qt::MouseButtons buttons, QPoint pos);
    void Image2MouseUp(Qt::MouseButton button, QPoint pos);
    void Shape1MouseDown(Qt::MouseButton button, QPoint pos);
    void Shape1MouseMove(Qt::MouseButtons buttons, QPoint pos);  // pos relative to the box
    void Shape1MouseUp(Qt::MouseButton button, QPoint pos);

signals:
    // A drag of a corner or of the whole frame: the ROI boxes to write.
    void roiChanged(const kelo::RoiBoxValues& boxes);
    // The left button let go of the frame; the window draws it anew from
    // its boxes.
    void roiReleased();
    // A left drag with "PAN" (and not "ROI"): the pointer's step.
    void panned(const kelo::PanGesture::Step& step);
    // A right drag: the pointer's step since the last step taken (the
    // window calls endWindowDrag when it cannot take one).
    void windowDragged(int dx, int dy);
    // The line tool's state as LabelLine shows it.
    void lineLabelChanged(const QString& text);
    // A line was drawn (its button let go on the layer).
    void lineDrawn();
    // The box was let go with the left button: take the profile along it.
    void profileTaken(const kelo::LineBox& box, kelo::LineOrientation orientation);
    // A wheel turn over any layer.
    void wheelTurned(int delta);
    void doubleClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void paintRoiOverlay();
    // Image2's canvas: cleared, with the line's diagonal when there is one.
    void paintLineLayer(bool withDiagonal);
    void showLineBox();
    void emitLineLabel();

    Dialogs* dialogs_;
    bool roiMode_ = false;
    bool panMode_ = false;
    bool lineMode_ = false;

    // The rendered view as painted, before the ROI frame goes over it.
    QImage viewPicture_;
    RoiFrame roiFrame_;
    // Where the red and yellow frame was drawn, while "ROI" shows it.
    std::optional<RoiFrame> roiShown_;
    // The dotted frame that follows a drag (the working copy).
    std::optional<RoiFrame> roiFocus_;
    RoiDrag roiDrag_;
    PanGesture pan_;
    LineTool line_;
    int linePenWidth_ = 1;  // Image2's pen: 1 while drawing, 3 once the box moved
    bool windowDragging_ = false;  // right button held on the view
    QPoint dragLast_;
};

}  // namespace kelo::app
