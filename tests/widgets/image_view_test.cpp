// The image view on its own, without a main window: what each gesture
// reports, and that it reads nothing but its modes.
#include "widgets/image_view_widget.h"
#include "widgets/scripted_dialogs.h"
#include "widgets/view_layer_widget.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kelo::app;

Q_DECLARE_METATYPE(kelo::RoiBoxValues)
Q_DECLARE_METATYPE(kelo::PanGesture::Step)
Q_DECLARE_METATYPE(kelo::LineBox)
Q_DECLARE_METATYPE(kelo::LineOrientation)

class ImageViewTest : public QObject {
    Q_OBJECT
private slots:
    void roiDragReportsTheBoxesAndTheRelease();
    void panAndWindowDragReportSteps();
    void lineToolReportsItsLabelAndTheProfileBox();
};

void ImageViewTest::roiDragReportsTheBoxesAndTheRelease() {
    ScriptedDialogs dialogs;
    ImageView view(&dialogs);
    QImage grey(512, 512, QImage::Format_RGB32);
    grey.fill(QColor(100, 100, 100));
    view.showPicture(grey);
    QSignalSpy changed(&view, &ImageView::roiChanged);
    QSignalSpy released(&view, &ImageView::roiReleased);

    // Without "ROI" a left drag takes nothing and reports nothing.
    view.Image1MouseDown(Qt::LeftButton, {100, 100});
    view.Image1MouseMove(Qt::LeftButton, {150, 140});
    view.Image1MouseUp(Qt::LeftButton, {150, 140});
    QCOMPARE(changed.count(), 0);
    QCOMPARE(released.count(), 0);

    view.setRoiMode(true);
    view.showRoiFrame({128, 128, 383, 383});
    QCOMPARE(view.Image1->canvas().pixel(128, 256), qRgb(255, 255, 0));
    view.Image1MouseDown(Qt::LeftButton, {100, 100});
    QVERIFY(view.interaction().roiTopLeftHeld);
    view.Image1MouseMove(Qt::LeftButton, {150, 140});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed[0][0].value<kelo::RoiBoxValues>(), (kelo::RoiBoxValues{266, 261, 234, 244}));
    QCOMPARE(view.roiFrame(), (kelo::RoiFrame{150, 140, 383, 383}));
    view.Image1MouseUp(Qt::LeftButton, {150, 140});
    QCOMPARE(released.count(), 1);
    QVERIFY(!view.interaction().roiTopLeftHeld);

    // Hidden: the picture is clean again and the frame keeps its value.
    view.hideRoiFrame();
    QCOMPARE(view.Image1->canvas().pixel(128, 256), qRgb(100, 100, 100));
    QCOMPARE(view.roiFrame(), (kelo::RoiFrame{150, 140, 383, 383}));

    // A frame whose size does not fit in 32 bits is reported, not written.
    view.showRoiFrame({-2147483647, 0, 10, 10});
    view.Image1MouseDown(Qt::LeftButton, {20, 20});  // down-right: the bottom-right corner
    QVERIFY(view.interaction().roiBottomRightHeld);
    view.Image1MouseMove(Qt::LeftButton, {700, 20});
    QCOMPARE(dialogs.messages, QStringList{QStringLiteral("Integer overflow")});
    QCOMPARE(changed.count(), 1);
}

void ImageViewTest::panAndWindowDragReportSteps() {
    ImageView view(nullptr);
    QSignalSpy panned(&view, &ImageView::panned);
    QSignalSpy dragged(&view, &ImageView::windowDragged);

    view.setPanMode(true);
    view.Image1MouseDown(Qt::LeftButton, {100, 100});
    view.Image1MouseMove(Qt::LeftButton, {110, 95});
    view.Image1MouseMove(Qt::LeftButton, {111, 95});
    QCOMPARE(panned.count(), 2);
    QCOMPARE(panned[0][0].value<kelo::PanGesture::Step>(), (kelo::PanGesture::Step{10, -5}));
    QCOMPARE(panned[1][0].value<kelo::PanGesture::Step>(), (kelo::PanGesture::Step{1, 0}));
    // A failed step ends the pan: no more reports until the next press.
    view.releasePan();
    view.Image1MouseMove(Qt::LeftButton, {130, 95});
    QCOMPARE(panned.count(), 2);

    // The right drag counts from the last step the window took.
    bool refuse = false;
    connect(&view, &ImageView::windowDragged, &view, [&] {
        if (refuse) view.endWindowDrag();
    });
    view.Image2MouseDown(Qt::RightButton, {10, 10});  // on the line layer too
    view.Image2MouseMove(Qt::RightButton, {13, 14});
    view.Image1MouseMove(Qt::RightButton, {15, 14});
    QCOMPARE(dragged.count(), 2);
    QCOMPARE(dragged[1][0].toInt(), 2);
    QCOMPARE(dragged[1][1].toInt(), 0);
    refuse = true;
    view.Image1MouseMove(Qt::RightButton, {20, 14});
    view.Image1MouseMove(Qt::RightButton, {25, 14});
    QCOMPARE(dragged.count(), 3);  // ended by the refusal
}

void ImageViewTest::lineToolReportsItsLabelAndTheProfileBox() {
    ImageView view(nullptr);
    QSignalSpy labels(&view, &ImageView::lineLabelChanged);
    QSignalSpy drawn(&view, &ImageView::lineDrawn);
    QSignalSpy profiles(&view, &ImageView::profileTaken);

    view.setLineMode(true);
    QVERIFY(view.startLine(false));
    QCOMPARE(labels.last()[0].toString(), QStringLiteral("draw*"));
    QVERIFY(!view.Shape1->isHidden());
    view.Image2MouseDown(Qt::LeftButton, {240, 250});
    view.Image2MouseMove(Qt::LeftButton, {249, 254});
    view.Image2MouseUp(Qt::LeftButton, {249, 254});
    QCOMPARE(drawn.count(), 1);
    QCOMPARE(labels.last()[0].toString(), QStringLiteral("move"));
    QCOMPARE(view.Shape1->geometry(), QRect(240, 250, 10, 5));

    // A right release of the box takes no profile; a left one does.
    view.Shape1MouseDown(Qt::RightButton, {5, 2});
    view.Shape1MouseUp(Qt::RightButton, {5, 2});
    QCOMPARE(profiles.count(), 0);
    view.Shape1MouseDown(Qt::LeftButton, {5, 2});
    view.Shape1MouseUp(Qt::LeftButton, {5, 2});
    QCOMPARE(profiles.count(), 1);
    QCOMPARE(profiles[0][0].value<kelo::LineBox>(), (kelo::LineBox{240, 250, 10, 5}));
    QCOMPARE(profiles[0][1].value<kelo::LineOrientation>(), kelo::LineOrientation::Minus);

    view.stopLine(false);
    QCOMPARE(labels.last()[0].toString(), QString());
}

QTEST_MAIN(ImageViewTest)
#include "image_view_test.moc"
