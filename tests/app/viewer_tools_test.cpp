// The main window's viewer tools (ROI frame, pan, line profile, "Ave/SD",
// the exports and the header corrections) driven through their controls and
// scripted dialogs on the offscreen platform, on small synthetic images.
#include "app/graph_window.h"
#include "app/main_window.h"
#include "widgets/radio_group_widget.h"
#include "widgets/scripted_dialogs.h"
#include "widgets/image_view_widget.h"
#include "widgets/view_layer_widget.h"
#include "app/window_set.h"
#include "util/file_io.h"
#include "viewer/dicom/anonymize.h"
#include "viewer/export.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <functional>
#include <vector>

using namespace kelo::app;

namespace {

using PixelFn = std::function<int(int x, int y)>;

// A headerless raw file of width x height words holding f(x, y), low byte
// first, after `header` bytes of 0x55.
QString writeRaw(const QTemporaryDir& dir, const QString& name, int width, int height, const PixelFn& f,
                 int header = 0) {
    QByteArray bytes(header + 2LL * width * height, '\x55');
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const qint64 at = header + 2LL * (static_cast<qint64>(y) * width + x);
            const int v = f(x, y);
            bytes[at] = static_cast<char>(v & 0xFF);
            bytes[at + 1] = static_cast<char>((v >> 8) & 0xFF);
        }
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
    return path;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

QString fixture(const char* name) {
    return QStringLiteral(KELO_TEST_DATA_DIR "/dicom/") + QString::fromLatin1(name);
}

QString clipboard() {
    return QGuiApplication::clipboard()->text();
}

// Also records the name each save dialog proposed.
class RecordingDialogs : public ScriptedDialogs {
public:
    QStringList suggested;
    QString saveFileName(const QString& caption, const QString& suggestedName, const QString& filter) override {
        suggested << suggestedName;
        return ScriptedDialogs::saveFileName(caption, suggestedName, filter);
    }
};

// Loads a raw file through "Load" in "16bit(raw)" mode with the matrix size
// answered; the messages of the load are dropped.
void loadRaw(TForm1& f, RecordingDialogs& dialogs, const QString& path, const QString& size) {
    f.RadioGroupMode->setItemIndex(0);
    dialogs.answers = {path, size};
    f.BitBtn2Click();
    dialogs.messages.clear();
    dialogs.prompts.clear();
}

QRgb at(const TForm1& f, int x, int y) {
    return f.ScrollBox1->Image1->canvas().pixel(x, y);
}

// The layer stacking order among the view's children, bottom first.
int stackIndex(const QWidget* w) {
    return w->parentWidget()->children().indexOf(const_cast<QWidget*>(w));
}

QStringList directoryEntries(const QTemporaryDir& dir) {
    return QDir(dir.path()).entryList(QDir::Files);
}

}  // namespace

class ViewerToolsTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void roiFrameFromTheBoxesAndItsDrags();
    void roiSizeMenuWritesBothBoxes();
    void panMovesTheCentreAgainstThePointer();
    void averageAndSdWithPixelTableAndHistogram();
    void lineProfileToClipboardAndGraph();
    void saveBmpWritesTheRenderedBitmap();
    void saveRoiAreaWritesTheWordsUnderTheFrame();
    void headerCorrections();
    void saveAnonymousWritesTheCopy();
    void badBoxTextStopsTheActionAndWritesNothing_data();
    void badBoxTextStopsTheActionAndWritesNothing();

private:
    QTemporaryDir dir_;
};

void ViewerToolsTest::init() {
    QVERIFY(dir_.isValid());
    for (const QString& name : directoryEntries(dir_)) QFile::remove(dir_.filePath(name));
}

void ViewerToolsTest::roiFrameFromTheBoxesAndItsDrags() {
    const QString path = writeRaw(dir_, "flat.raw", 512, 512, [](int, int) { return 100; });
    RecordingDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    loadRaw(f, dialogs, path, QStringLiteral("512 512"));
    const QRgb base = at(f, 256, 256);
    QCOMPARE(qRed(base), qBlue(base));

    // 1:1: a 256 x 256 ROI centred at (256, 256).
    QTest::mouseClick(f.CheckBoxROI, Qt::LeftButton);
    QVERIFY(f.CheckBoxROI->isChecked());
    QCOMPARE(f.ScrollBox1->roiFrame(), (kelo::RoiFrame{128, 128, 383, 383}));
    QVERIFY(!f.EditroiSizeX->isEnabled());
    QVERIFY(!f.EditroiSizeY->isEnabled());
    QVERIFY(stackIndex(f.ScrollBox1->Image1) > stackIndex(f.ScrollBox1->Image2));
    QVERIFY(stackIndex(f.ScrollBox1->Image1) > stackIndex(f.ScrollBox1->Shape1));
    QVERIFY(stackIndex(f.ScrollBox1->Label10) > stackIndex(f.ScrollBox1->Image1));
    // Red frame with a yellow line in the middle, over the image.
    QCOMPARE(at(f, 128, 256), qRgb(255, 255, 0));
    QCOMPARE(at(f, 127, 256), qRgb(255, 0, 0));
    QCOMPARE(at(f, 256, 383), qRgb(255, 255, 0));
    QCOMPARE(at(f, 256, 256), base);
    QVERIFY(dialogs.messages.isEmpty());

    // Top-left corner: a press up-left of the frame, then a drag.
    QTest::mousePress(f.ScrollBox1->Image1, Qt::LeftButton, {}, QPoint(100, 100));
    QVERIFY(f.ScrollBox1->interaction().roiTopLeftHeld);
    QTest::mouseMove(f.ScrollBox1->Image1, QPoint(150, 140));
    QCOMPARE(f.ScrollBox1->roiFrame(), (kelo::RoiFrame{150, 140, 383, 383}));
    QCOMPARE(f.EditroiSizeX->text(), QStringLiteral("234"));
    QCOMPARE(f.EditroiSizeY->text(), QStringLiteral("244"));
    QCOMPARE(f.EditroiPosX->text(), QStringLiteral("266"));  // 234 div 2 + 150 - 1
    QCOMPARE(f.EditroiPosY->text(), QStringLiteral("261"));
    // The dotted frame follows the pointer; the drawn frame stays until
    // the release.
    QCOMPARE(at(f, 150, 200), qRgb(255 - qRed(base), 255 - qRed(base), 255 - qRed(base)));
    QCOMPARE(at(f, 151, 200), base);
    QCOMPARE(at(f, 128, 256), qRgb(255, 255, 0));
    // The release draws the frame anew from the boxes: one pixel up-left.
    QTest::mouseRelease(f.ScrollBox1->Image1, Qt::LeftButton, {}, QPoint(150, 140));
    QVERIFY(!f.ScrollBox1->interaction().roiTopLeftHeld);
    QVERIFY(f.CheckBoxROI->isChecked());
    QCOMPARE(f.ScrollBox1->roiFrame(), (kelo::RoiFrame{149, 139, 382, 382}));
    QCOMPARE(at(f, 149, 200), qRgb(255, 255, 0));
    QCOMPARE(at(f, 128, 256), base);

    // Bottom-right corner.
    QTest::mousePress(f.ScrollBox1->Image1, Qt::LeftButton, {}, QPoint(400, 400));
    QVERIFY(f.ScrollBox1->interaction().roiBottomRightHeld);
    QTest::mouseMove(f.ScrollBox1->Image1, QPoint(300, 250));
    QCOMPARE(f.ScrollBox1->roiFrame(), (kelo::RoiFrame{149, 139, 300, 250}));
    QTest::mouseRelease(f.ScrollBox1->Image1, Qt::LeftButton, {}, QPoint(300, 250));
    QCOMPARE(f.EditroiSizeX->text(), QStringLiteral("152"));
    QCOMPARE(f.EditroiSizeY->text(), QStringLiteral("112"));

    // The whole frame: centred on the pointer, even sizes one short to the
    // right; only the position boxes change.
    const kelo::RoiFrame before = f.ScrollBox1->roiFrame();
    QTest::mousePress(f.ScrollBox1->Image1, Qt::LeftButton, {}, QPoint(200, 200));
    QVERIFY(f.ScrollBox1->interaction().roiFrameMoving);
    QTest::mouseMove(f.ScrollBox1->Image1, QPoint(300, 310));
    QCOMPARE(f.EditroiPosX->text(), QStringLiteral("300"));
    QCOMPARE(f.EditroiPosY->text(), QStringLiteral("310"));
    QCOMPARE(f.EditroiSizeX->text(), QStringLiteral("152"));
    QCOMPARE(f.ScrollBox1->roiFrame(), before);
    QTest::mouseRelease(f.ScrollBox1->Image1, Qt::LeftButton, {}, QPoint(300, 310));
    QCOMPARE(f.ScrollBox1->roiFrame(), (kelo::RoiFrame{224, 254, 375, 365}));

    // A press on the frame line takes nothing.
    QTest::mousePress(f.ScrollBox1->Image1, Qt::LeftButton, {}, QPoint(224, 300));
    QTest::mouseMove(f.ScrollBox1->Image1, QPoint(10, 10));
    QCOMPARE(f.ScrollBox1->roiFrame(), (kelo::RoiFrame{224, 254, 375, 365}));
    QTest::mouseRelease(f.ScrollBox1->Image1, Qt::LeftButton, {}, QPoint(10, 10));

    // Unchecked: the frame goes, the boxes open, the frame keeps its value.
    QTest::mouseClick(f.CheckBoxROI, Qt::LeftButton);
    QVERIFY(!f.CheckBoxROI->isChecked());
    QVERIFY(f.EditroiSizeX->isEnabled());
    QCOMPARE(at(f, 224, 300), base);
    QCOMPARE(f.ScrollBox1->roiFrame(), (kelo::RoiFrame{224, 254, 375, 365}));

    // At 50 % the 256-pixel boxes give a 128-pixel frame about the centre.
    f.RadioButtonZOOM->setChecked(true);
    f.EditMF->setText(QStringLiteral("2"));
    QCOMPARE(f.EditMF2->text(), QStringLiteral("50"));
    f.EditroiPosX->setText(QStringLiteral("256"));
    f.EditroiPosY->setText(QStringLiteral("256"));
    f.EditroiSizeX->setText(QStringLiteral("256"));
    f.EditroiSizeY->setText(QStringLiteral("256"));
    f.CheckBoxROI->setChecked(true);
    QCOMPARE(f.ScrollBox1->roiFrame(), (kelo::RoiFrame{192, 192, 319, 319}));

    // "Line" takes over: "ROI" is unchecked and its frame erased.
    f.CheckBoxLine->setChecked(true);
    QVERIFY(!f.CheckBoxROI->isChecked());
    QVERIFY(f.EditroiSizeX->isEnabled());
    QCOMPARE(f.LabelLine->text(), QStringLiteral("draw*"));
    QVERIFY(stackIndex(f.ScrollBox1->Image2) > stackIndex(f.ScrollBox1->Image1));
    // And "ROI" unchecks "Line".
    f.CheckBoxROI->setChecked(true);
    QVERIFY(!f.CheckBoxLine->isChecked());
    QCOMPARE(f.LabelLine->text(), QString());
}

void ViewerToolsTest::roiSizeMenuWritesBothBoxes() {
    RecordingDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    const QList<QAction*> items = f.PopupMenu1->actions();
    QCOMPARE(items.size(), 7);
    for (QAction* a : items) {
        f.EditroiSizeY->setText(QStringLiteral("7"));
        a->trigger();
        QCOMPARE(f.EditroiSizeX->text(), a->text());
        QCOMPARE(f.EditroiSizeY->text(), a->text());
    }
    QCOMPARE(f.EditroiSizeX->text(), QStringLiteral("2048"));
    QVERIFY(dialogs.messages.isEmpty());

    // Nothing loaded yet: "ROI" still draws its frame from the boxes.
    f.CheckBoxROI->setChecked(true);
    QCOMPARE(f.ScrollBox1->roiFrame(), (kelo::RoiFrame{-768, -768, 1279, 1279}));
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
}

void ViewerToolsTest::panMovesTheCentreAgainstThePointer() {
    const QString path = writeRaw(dir_, "wide.raw", 1200, 1200, [](int x, int) { return x; });
    RecordingDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    loadRaw(f, dialogs, path, QStringLiteral("1200 1200"));
    QCOMPARE(f.EditrawPosX->text(), QStringLiteral("600"));
    f.CheckBoxLine->setChecked(true);
    f.CheckBoxROI->setChecked(true);

    QTest::mouseClick(f.RadioButtonPAN, Qt::LeftButton);
    QVERIFY(f.RadioButtonPAN->isChecked());
    QVERIFY(f.ScrollBox1->Image2->isHidden());
    QVERIFY(!f.ScrollBox1->Image2->isEnabled());
    QVERIFY(!f.CheckBoxROI->isChecked());
    QVERIFY(!f.CheckBoxLine->isChecked());

    // 1:1: two image pixels per mouse step, against the pointer.
    QTest::mousePress(f.ScrollBox1->Image1, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(f.ScrollBox1->Image1, QPoint(110, 95));
    QCOMPARE(f.EditrawPosX->text(), QStringLiteral("598"));
    QCOMPARE(f.EditrawPosY->text(), QStringLiteral("602"));
    QTest::mouseMove(f.ScrollBox1->Image1, QPoint(110, 95));  // no step, no move
    QCOMPARE(f.EditrawPosX->text(), QStringLiteral("598"));
    QTest::mouseRelease(f.ScrollBox1->Image1, Qt::LeftButton, {}, QPoint(110, 95));
    QTest::mouseMove(f.ScrollBox1->Image1, QPoint(200, 200));  // released: no pan
    QCOMPARE(f.EditrawPosX->text(), QStringLiteral("598"));

    // Code 2: Round(2 x step); the redraw keeps the centre where the view
    // still lies inside the image.
    f.EditMF->setText(QStringLiteral("2"));
    QTest::mousePress(f.ScrollBox1->Image1, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(f.ScrollBox1->Image1, QPoint(110, 95));
    QTest::mouseRelease(f.ScrollBox1->Image1, Qt::LeftButton, {}, QPoint(110, 95));
    QCOMPARE(f.EditrawPosX->text(), QStringLiteral("578"));
    QCOMPARE(f.EditrawPosY->text(), QStringLiteral("612"));
    QCOMPARE(f.view().centerX, 578);
    QVERIFY(dialogs.messages.isEmpty());

    // Without "PAN" a left drag on the view does nothing.
    f.RadioButtonZOOM->setChecked(true);
    QTest::mousePress(f.ScrollBox1->Image1, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(f.ScrollBox1->Image1, QPoint(300, 300));
    QTest::mouseRelease(f.ScrollBox1->Image1, Qt::LeftButton, {}, QPoint(300, 300));
    QCOMPARE(f.EditrawPosX->text(), QStringLiteral("578"));
}

void ViewerToolsTest::averageAndSdWithPixelTableAndHistogram() {
    // 64 x 64, shown centred at (32, 32): the 2 x 2 ROI at the view centre
    // covers columns and rows 32..33.
    const QString path = writeRaw(dir_, "quad.raw", 64, 64, [](int x, int y) {
        if (x == 32 && y == 32) return 10;
        if (x == 33 && y == 32) return 20;
        if (x == 32 && y == 33) return 30;
        if (x == 33 && y == 33) return 40;
        return 0;
    });
    RecordingDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    loadRaw(f, dialogs, path, QStringLiteral("64 64"));
    f.EditrawPosX->setText(QStringLiteral("32"));
    f.EditrawPosY->setText(QStringLiteral("32"));
    f.EditMF->setText(QStringLiteral("1"));
    f.EditroiPosX->setText(QStringLiteral("255"));
    f.EditroiPosY->setText(QStringLiteral("255"));
    f.EditroiSizeX->setText(QStringLiteral("2"));
    f.EditroiSizeY->setText(QStringLiteral("2"));

    QVERIFY(f.RadioButtonPixel->isChecked());
    QTest::mouseClick(f.ButtonStat, Qt::LeftButton);
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
    QCOMPARE(f.EditHSBP->text(), QStringLiteral("25"));
    QCOMPARE(f.EditVSBP->text(), QStringLiteral("11.1803398874989"));
    QCOMPARE(clipboard(), QStringLiteral("10\t20\r\n30\t40\r\n"));
    QCOMPARE(f.view().roiLeft, 32);

    f.RadioButtonHist->setChecked(true);
    QTest::mouseClick(f.ButtonStat, Qt::LeftButton);
    QCOMPARE(f.EditHSBP->text(), QStringLiteral("25"));
    QCOMPARE(clipboard(), QStringLiteral("PixelValue\tCount\r\n10\t1\r\n20\t1\r\n30\t1\r\n40\t1\r\n"));
    QCOMPARE(f.graphData().xOffset, 10);
    QCOMPARE(f.graphData().first, 0);
    QCOMPARE(f.graphData().last, 30);
    QCOMPARE(f.graphData().title, std::string("histogram"));

    // The Graph window plots 31 points from x = 10 to 40 when its chart is
    // clicked, four of them at 1.
    QTest::mouseClick(f.Button2, Qt::LeftButton);
    TForm4& graph = set.form4();
    QVERIFY(graph.isVisible());
    graph.Chart1Click();
    const QList<QPointF> points = graph.Series1->points();
    QCOMPARE(points.size(), 31);
    QCOMPARE(points.first(), QPointF(10, 1));
    QCOMPARE(points.at(1), QPointF(11, 0));
    QCOMPARE(points.at(20), QPointF(30, 1));
    QCOMPARE(points.last(), QPointF(40, 1));

    // With "Res.On" and slope 200000 the values 10..40 become 2 000 000 ..
    // 8 000 000,
    // a spread the histogram cannot count. Average and SD are still shown;
    // the clipboard and the graph keep what they held.
    f.EditRSlope->setText(QStringLiteral("200000"));
    f.CheckBoxRes->setChecked(true);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::mouseClick(f.ButtonStat, Qt::LeftButton);
    QCOMPARE(f.EditHSBP->text(), QStringLiteral("5000000"));
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY(dialogs.messages.first().contains(QStringLiteral("histogram")));
    QCOMPARE(clipboard(), QStringLiteral("before"));
    QCOMPARE(f.graphData().last, 30);

    // An ROI reaching outside the image is refused with a message; the
    // boxes keep their last results.
    dialogs.messages.clear();
    f.CheckBoxRes->setChecked(false);
    f.EditroiPosX->setText(QStringLiteral("286"));  // columns 63..64
    QTest::mouseClick(f.ButtonStat, Qt::LeftButton);
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY(dialogs.messages.first().contains(QStringLiteral("outside the image")));
    QCOMPARE(f.EditHSBP->text(), QStringLiteral("5000000"));
}

void ViewerToolsTest::lineProfileToClipboardAndGraph() {
    // Pixel value x + 1000 y; the view centre 256 shows column and row 32.
    const QString path = writeRaw(dir_, "ramp.raw", 64, 64, [](int x, int y) { return x + 1000 * y; });
    RecordingDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    loadRaw(f, dialogs, path, QStringLiteral("64 64"));
    f.EditrawPosX->setText(QStringLiteral("32"));
    f.EditrawPosY->setText(QStringLiteral("32"));
    f.EditMF->setText(QStringLiteral("1"));

    QTest::mouseClick(f.CheckBoxLine, Qt::LeftButton);
    QCOMPARE(f.LabelLine->text(), QStringLiteral("draw*"));
    QVERIFY(!f.ScrollBox1->Image2->isHidden());
    QVERIFY(!f.ScrollBox1->Shape1->isHidden());
    QVERIFY(stackIndex(f.ScrollBox1->Image2) > stackIndex(f.ScrollBox1->Shape1));

    // Draw from (240, 250) down-right to (249, 254): a "-" line over a box
    // 10 x 5 view pixels (both ends included).
    QTest::mousePress(f.ScrollBox1->Image2, Qt::LeftButton, {}, QPoint(240, 250));
    QCOMPARE(f.LabelLine->text(), QStringLiteral("draw1"));
    QTest::mouseMove(f.ScrollBox1->Image2, QPoint(249, 254));
    QCOMPARE(f.ScrollBox1->Shape1->geometry(), QRect(240, 250, 10, 5));
    QCOMPARE(f.ScrollBox1->lineTool().orientation(), kelo::LineOrientation::Minus);
    // The diagonal in red on the layer, nothing elsewhere.
    QCOMPARE(f.ScrollBox1->Image2->canvas().pixelColor(240, 250), QColor(Qt::red));
    QCOMPARE(f.ScrollBox1->Image2->canvas().pixelColor(245, 250).alpha(), 0);
    QTest::mouseRelease(f.ScrollBox1->Image2, Qt::LeftButton, {}, QPoint(249, 254));
    QCOMPARE(f.LabelLine->text(), QStringLiteral("move"));
    QVERIFY(stackIndex(f.ScrollBox1->Shape1) > stackIndex(f.ScrollBox1->Image2));

    // A left click on the box takes the profile without moving it:
    // x0 = 240 - 256 + 32 = 16, y0 = 26, nx = 10, ny = 5; the samples are at
    // row Round(j / 2) of column j.
    QTest::mousePress(f.ScrollBox1->Shape1, Qt::LeftButton, {}, QPoint(5, 2));
    QTest::mouseRelease(f.ScrollBox1->Shape1, Qt::LeftButton, {}, QPoint(5, 2));
    QCOMPARE(f.LabelLine->text(), QStringLiteral("draw2"));
    QVERIFY(stackIndex(f.ScrollBox1->Image2) > stackIndex(f.ScrollBox1->Shape1));
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
    QCOMPARE(clipboard(), QStringLiteral("PixelValue\r\n26016\r\n26017\r\n27018\r\n28019\r\n28020\r\n28021\r\n"
                                         "29022\r\n30023\r\n30024\r\n30025\r\n"));
    QCOMPARE(f.graphData().first, 1);
    QCOMPARE(f.graphData().last, 10);
    QCOMPARE(f.graphData().title, std::string("profile"));

    TForm4& graph = set.form4();
    graph.Chart1Click();
    QCOMPARE(graph.Series1->count(), 10);
    QCOMPARE(graph.Series1->at(0), QPointF(1, 26016));
    QCOMPARE(graph.Series1->at(9), QPointF(10, 30025));

    // "PAN" ends the tool; "Line" starts it again. Draw the same line, then
    // drag the box by (-4, -2) before releasing it (QTest takes (0, 0) for
    // the widget's centre, so the pointer goes to (1, 0)).
    f.RadioButtonPAN->click();
    f.CheckBoxLine->setChecked(true);
    QCOMPARE(f.LabelLine->text(), QStringLiteral("draw*"));
    QTest::mousePress(f.ScrollBox1->Image2, Qt::LeftButton, {}, QPoint(240, 250));
    QTest::mouseMove(f.ScrollBox1->Image2, QPoint(249, 254));
    QTest::mouseRelease(f.ScrollBox1->Image2, Qt::LeftButton, {}, QPoint(249, 254));
    QTest::mousePress(f.ScrollBox1->Shape1, Qt::LeftButton, {}, QPoint(5, 2));
    QTest::mouseMove(f.ScrollBox1->Shape1, QPoint(1, 0));
    QCOMPARE(f.ScrollBox1->Shape1->geometry(), QRect(236, 248, 10, 5));
    QTest::mouseRelease(f.ScrollBox1->Shape1, Qt::LeftButton, {}, QPoint(5, 2));
    QCOMPARE(clipboard(), QStringLiteral("PixelValue\r\n24012\r\n24013\r\n25014\r\n26015\r\n26016\r\n26017\r\n"
                                         "27018\r\n28019\r\n28020\r\n28021\r\n"));

    // Unchecking "Line" ends the tool.
    f.CheckBoxLine->setChecked(false);
    QCOMPARE(f.LabelLine->text(), QString());
    QVERIFY(stackIndex(f.ScrollBox1->Image1) > stackIndex(f.ScrollBox1->Image2));
}

void ViewerToolsTest::saveBmpWritesTheRenderedBitmap() {
    const QString path = writeRaw(dir_, "ramp.raw", 600, 520, [](int x, int y) { return x + y; });
    RecordingDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    loadRaw(f, dialogs, path, QStringLiteral("600 520"));
    QCOMPARE(f.BackGnd1.size(), QSize(512, 512));

    // Cancelled: nothing written, FilePath kept.
    dialogs.answers = {std::nullopt};
    QTest::mouseClick(f.ButtonSaveBMP, Qt::LeftButton);
    QCOMPARE(dialogs.suggested, QStringList{dir_.filePath("ramp_anonymous.BMP")});
    QCOMPARE(directoryEntries(dir_), QStringList{QStringLiteral("ramp.raw")});
    QCOMPARE(f.store().filePath, path.toStdString());

    const QString out = dir_.filePath("view.bmp");
    dialogs.answers = {out};
    QTest::mouseClick(f.ButtonSaveBMP, Qt::LeftButton);
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
    const QByteArray bmp = readAll(out);
    // 54-byte header, 512 rows of 1536 bytes, bottom row first, grey in
    // blue, green and red.
    QCOMPARE(bmp.size(), 54 + 512 * 1536);
    QCOMPARE(bmp.left(2), QByteArray("BM"));
    QCOMPARE(qFromLittleEndian<quint32>(bmp.constData() + 18), 512u);
    QCOMPARE(qFromLittleEndian<quint16>(bmp.constData() + 28), quint16(24));
    for (int y : {0, 200, 511})
        for (int x : {0, 300, 511}) {
            const int grey = qRed(f.BackGnd1.pixel(x, y));
            const int offset = 54 + (511 - y) * 1536 + 3 * x;
            QCOMPARE(static_cast<quint8>(bmp[offset]), static_cast<quint8>(grey));
            QCOMPARE(static_cast<quint8>(bmp[offset + 2]), static_cast<quint8>(grey));
        }
    // The ramp's left and right ends differ: a real picture was written.
    QVERIFY(qRed(f.BackGnd1.pixel(0, 0)) != qRed(f.BackGnd1.pixel(511, 511)));
    QCOMPARE(f.store().filePath, out.toStdString());
    QCOMPARE(f.EditPathFileName->text(), out);
    // The next proposal counts from the new path.
    dialogs.answers = {std::nullopt};
    f.ButtonSaveBMPClick();
    QCOMPARE(dialogs.suggested.last(), dir_.filePath("view_anonymous.BMP"));

    // A folder that cannot be written: a message, FilePath kept, no file.
    dialogs.answers = {dir_.filePath("missing/view.bmp")};
    f.ButtonSaveBMPClick();
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(f.store().filePath, out.toStdString());
    QVERIFY(!QFile::exists(dir_.filePath("missing/view.bmp")));
}

void ViewerToolsTest::saveRoiAreaWritesTheWordsUnderTheFrame() {
    // Pixel value x + 1000 y in a 64 x 64 image after a 10-byte header.
    const QString path = writeRaw(dir_, "ramp.raw", 64, 64, [](int x, int y) { return x + 1000 * y; }, 10);
    RecordingDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    loadRaw(f, dialogs, path, QStringLiteral("64 64"));
    QCOMPARE(f.EditHeader->text(), QStringLiteral("10"));

    // A 4 x 4 frame about the view centre at 100 %: the 64 x 64 image is
    // drawn centred in the view, so the frame covers image columns and rows
    // 31..34, the region the statistics read, not view positions 253..256.
    f.EditroiPosX->setText(QStringLiteral("255"));
    f.EditroiPosY->setText(QStringLiteral("255"));
    f.EditroiSizeX->setText(QStringLiteral("4"));
    f.EditroiSizeY->setText(QStringLiteral("4"));
    f.CheckBoxROI->setChecked(true);
    QCOMPARE(f.ScrollBox1->roiFrame(), (kelo::RoiFrame{253, 253, 256, 256}));
    QCOMPARE(f.EditMF2->text(), QStringLiteral("100"));

    const QString out = dir_.filePath("roi.raw");
    dialogs.answers = {out};
    QTest::mouseClick(f.ButtonSaveROI, Qt::LeftButton);
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
    QCOMPARE(dialogs.suggested, QStringList{QStringLiteral("4 4")});
    QCOMPARE(f.EditHSBP->text(), QStringLiteral("4"));
    QCOMPARE(f.view().roiLeft, 31);
    QCOMPARE(f.view().roiTop, 31);
    QByteArray expected;
    for (int y = 31; y < 35; ++y)
        for (int x = 31; x < 35; ++x) {
            const int v = x + 1000 * y;
            expected.append(static_cast<char>(v & 0xFF));
            expected.append(static_cast<char>(v >> 8));
        }
    QCOMPARE(readAll(out), expected);
    QCOMPARE(f.store().filePath, out.toStdString());

    // "Swap" exchanges the bytes of each word.
    f.CheckBoxSwp->setChecked(true);
    dialogs.answers = {out};
    f.ButtonSave512Click();
    const QByteArray swapped = readAll(out);
    QCOMPARE(swapped.size(), 32);
    QCOMPARE(swapped.at(0), expected.at(1));
    QCOMPARE(swapped.at(1), expected.at(0));
    f.CheckBoxSwp->setChecked(false);

    // A frame reaching past the right edge is refused before the dialog;
    // the existing file stays as it was.
    f.CheckBoxROI->setChecked(false);
    f.EditroiPosX->setText(QStringLiteral("285"));  // columns 61..68
    f.EditroiSizeX->setText(QStringLiteral("8"));
    f.CheckBoxROI->setChecked(true);
    dialogs.suggested.clear();
    dialogs.answers = {out};
    f.ButtonSave512Click();
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY(dialogs.messages.first().contains(QStringLiteral("outside the image")));
    QVERIFY(dialogs.suggested.isEmpty());
    QCOMPARE(readAll(out), swapped);
    QCOMPARE(f.EditHSBP->text(), QStringLiteral("4"));
}

void ViewerToolsTest::headerCorrections() {
    // 64 x 64 words after a 200-byte header: 8392 bytes.
    const QString path = writeRaw(dir_, "h.raw", 64, 64, [](int x, int) { return x; }, 200);
    RecordingDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    loadRaw(f, dialogs, path, QStringLiteral("64 64"));
    QCOMPARE(f.EditFileSize->text(), QStringLiteral("8392"));

    f.EditHeader->setText(QStringLiteral("0"));
    QTest::mouseClick(f.Button6, Qt::LeftButton);  // "Header"
    QCOMPARE(f.EditHeader->text(), QStringLiteral("200"));
    QCOMPARE(f.store().headerSize, 200);  // the redraw took it

    f.EditrawSizeY->setText(QStringLiteral("10"));
    QTest::mouseClick(f.Button5, Qt::LeftButton);  // "modify"
    QCOMPARE(f.EditrawSizeY->text(), QStringLiteral("64"));
    QCOMPARE(f.store().matrixHeight, 64);

    f.EditrawSizeX->setText(QStringLiteral("70"));
    QTest::mouseClick(f.Button4, Qt::LeftButton);  // "Reset"
    QCOMPARE(f.store().baseWidth, 70);
    f.UpDown1->setValue(4999);  // the nudge now counts from 70
    QCOMPARE(f.EditrawSizeX->text(), QStringLiteral("69"));
    QVERIFY(dialogs.messages.isEmpty());

    // "modify" with a width of 0: the toolkit's message, the box unchanged.
    f.EditrawSizeX->setText(QStringLiteral("0"));
    f.Button5Click();
    QCOMPARE(dialogs.messages, QStringList{QStringLiteral("Division by zero")});
    QCOMPARE(f.EditrawSizeY->text(), QStringLiteral("64"));
}

void ViewerToolsTest::saveAnonymousWritesTheCopy() {
    RecordingDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    // A copy of the fixture in the temporary folder, loaded as "DICOM".
    const QString source = dir_.filePath("patient.dcm");
    QVERIFY(QFile::copy(fixture("explicit_le.dcm"), source));
    dialogs.answers = {source, std::nullopt};
    f.BitBtn2Click();
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
    const QByteArray original = readAll(source);
    QVERIFY(original.contains("Test^Kelo"));

    // Cancelled: nothing written.
    dialogs.answers = {std::nullopt};
    QTest::mouseClick(f.ButtonSAVE_DICOMtag, Qt::LeftButton);
    QCOMPARE(dialogs.suggested, QStringList{dir_.filePath("patient_anonymous.dcm")});
    QCOMPARE(directoryEntries(dir_), QStringList{QStringLiteral("patient.dcm")});
    QVERIFY(dialogs.messages.isEmpty());

    const QString out = dir_.filePath("patient_anonymous.dcm");
    dialogs.answers = {out};
    QTest::mouseClick(f.ButtonSAVE_DICOMtag, Qt::LeftButton);
    QCOMPARE(dialogs.messages, QStringList{QStringLiteral("Save OK")});
    const QByteArray copy = readAll(out);
    QCOMPARE(copy.size(), original.size());
    QVERIFY(!copy.contains("Test^Kelo"));
    QVERIFY(copy.contains("111111111"));
    // Only the patient values changed: the pixel data at the end is intact.
    QCOMPARE(copy.right(96), original.right(96));
    QCOMPARE(f.EditPathFileName->text(), out);
    QCOMPARE(f.store().filePath, out.toStdString());
    // The loaded bytes themselves are not touched.
    QVERIFY(QByteArray(reinterpret_cast<const char*>(f.store().fileStream.data()),
                       static_cast<qsizetype>(f.store().fileStream.size())) == original);

    // "16bit(raw)" mode proposes the ".raw" name.
    f.RadioGroupMode->setItemIndex(0);
    dialogs.answers = {std::nullopt};
    f.ButtonSAVE_DICOMtagClick();
    QCOMPARE(dialogs.suggested.last(), dir_.filePath("patient_anonymous_anonymous.raw"));

    // A file the walk cannot read through is refused before the dialog.
    RecordingDialogs d2;
    WindowSet set2(d2);
    TForm1& g = set2.form1();
    d2.answers = {fixture("truncated_value.dcm"), std::nullopt, std::nullopt, std::nullopt};
    g.BitBtn2Click();
    d2.messages.clear();
    d2.answers = {dir_.filePath("refused.dcm")};
    g.ButtonSAVE_DICOMtagClick();
    QCOMPARE(d2.messages.size(), 1);
    QVERIFY2(d2.messages.first().endsWith(QStringLiteral("Nothing was written.")), qPrintable(d2.messages.first()));
    QVERIFY(d2.suggested.isEmpty());
    QVERIFY(!QFile::exists(dir_.filePath("refused.dcm")));
}

// A box text that does not convert stops the action with the toolkit's
// message; nothing is written and the result boxes keep their text.
void ViewerToolsTest::badBoxTextStopsTheActionAndWritesNothing_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("button");
    QTest::newRow("Ave/SD, ROI size") << "EditroiSizeX" << "ButtonStat";
    QTest::newRow("Ave/SD, header") << "EditHeader" << "ButtonStat";
    QTest::newRow("SaveROIarea, ROI position") << "EditroiPosX" << "ButtonSaveROI";
    QTest::newRow("SaveROIarea, percentage") << "EditMF2" << "ButtonSaveROI";
    QTest::newRow("SaveROIarea, centre") << "EditrawPosY" << "ButtonSaveROI";
    QTest::newRow("Header, file size") << "EditFileSize" << "Button6";
    QTest::newRow("modify, header") << "EditHeader" << "Button5";
    QTest::newRow("Reset, width") << "EditrawSizeX" << "Button4";
}

void ViewerToolsTest::badBoxTextStopsTheActionAndWritesNothing() {
    QFETCH(QString, box);
    QFETCH(QString, button);
    const QString path = writeRaw(dir_, "img.raw", 64, 64, [](int x, int) { return x; });
    RecordingDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    loadRaw(f, dialogs, path, QStringLiteral("64 64"));
    f.EditHSBP->setText(QStringLiteral("kept"));
    const int baseWidth = f.store().baseWidth;
    const QString header = f.EditHeader->text();
    const QString height = f.EditrawSizeY->text();

    f.findChild<QLineEdit*>(box)->setText(QStringLiteral("abc"));
    dialogs.answers = {dir_.filePath("out.raw")};
    QTest::mouseClick(f.findChild<QPushButton*>(button), Qt::LeftButton);
    QCOMPARE(dialogs.messages, QStringList{QStringLiteral("'abc' is not a valid integer value")});
    QVERIFY(dialogs.suggested.isEmpty());
    QCOMPARE(directoryEntries(dir_), QStringList{QStringLiteral("img.raw")});
    QCOMPARE(f.EditHSBP->text(), QStringLiteral("kept"));
    QCOMPARE(f.store().baseWidth, baseWidth);
    if (box != QLatin1String("EditHeader")) QCOMPARE(f.EditHeader->text(), header);
    QCOMPARE(f.EditrawSizeY->text(), height);
}

QTEST_MAIN(ViewerToolsTest)
#include "viewer_tools_test.moc"
