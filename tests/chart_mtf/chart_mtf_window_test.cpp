/*
 * Drives the chart-MTF window TForm9 the way a user would and checks what it shows. Each test
 * launches the window against MainSide, a fake main window that holds a generated bar-chart
 * phantom and scripted dialog answers. Controls are found by object name and clicked in the
 * window's order: launch, Button2 for the chart area, Button4 for the angle, Button5, Button6 for
 * the MTF list, then Button8 for interpolation. The fake dialogs record prompts and messages, so
 * an empty message list after a step means the window refused nothing.
 */
#include "widgets/radio_group_widget.h"
#include "widgets/scripted_dialogs.h"
#include "chart_mtf/chart_mtf.h"
#include "chart_mtf/chart_mtf_window.h"
#include "fake_main_port.h"
#include "phantom/chart.h"
#include "phantom/raw_writer.h"
#include "viewer/image_store.h"
#include "../chart_checks.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScatterSeries>
#include <QScrollBar>
#include <QValueAxis>
#include <QtTest>

#include <array>
#include <cmath>

using namespace kelo;
using namespace kelo::app;

namespace {

// The main window's side of the launch: its boxes and a bar-chart phantom at
// 0.175 mm tilted by 3 degrees.
struct MainSide : testing::FakeMain {
    // Pixel spacing and FOV start empty, and the launch test later finds both filled in from the
    // answered prompt. The phantom is stored as 16-bit raw words, and the store dimensions and
    // raw-size boxes all carry the same width and height.
    MainSide() {
        boxes.editPixelSpacing.clear();
        boxes.editFOV.clear();
        // 30000 is above the WW scroll bar's maximum of 20000, which is why the launch test
        // expects chartWW() to start at 20000.
        boxes.editLLVL = "30000";
        boxes.editULVL2 = "3500";
        boxes.editFileName = "chart.raw";
        boxes.editPathFileName = "/data/chart.raw";
        phantom::ChartParams p;
        p.pitchMm = 0.175;
        p.angleDeg = 3;
        const phantom::PhantomImage image = phantom::makeChart(p);
        store.fileStream = phantom::encodeRaw16(image);
        store.matrixWidth = image.width;
        store.matrixHeight = image.height;
        store.pixelSpacingText = "0.175";
        boxes.editRawSizeX = std::to_string(image.width);
        boxes.editRawSizeY = std::to_string(image.height);
    }
};

// Looks a child up by object name and stops the whole run with qFatal if it is missing, so a
// renamed control fails at once instead of being dereferenced as null.
template <typename T>
T* find(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    if (!c) qFatal("missing control %s", name);
    return c;
}

}  // namespace

// Each slot builds its own TForm9, and every slot except the first also builds its own MainSide,
// so no state carries over between tests.
class ChartMtfWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Runs before any launch and checks the constructor's defaults: the Edit1 tooltip, the WW
    // range 2 to 20000 with value 2473, RadioGroup6 on item 1, and Panel1 hidden.
    void controlsHaveTheirCaptionsAndDefaults() {
        TForm9 w;
        QCOMPARE(w.windowTitle(), QStringLiteral("KE-LO Plus ver212 20140731"));
        QCOMPARE(find<QPushButton>(w, "Button2")->text(), QStringLiteral("1. チャート領域認識"));
        QCOMPARE(find<QPushButton>(w, "Button4")->text(), QStringLiteral("2 角度   領域認識"));
        QCOMPARE(find<QPushButton>(w, "Button5")->text(), QStringLiteral("3.OK"));
        QCOMPARE(find<QPushButton>(w, "Button8")->text(), QStringLiteral("補間処理"));
        QCOMPARE(find<QPushButton>(w, "Button10")->text(), QStringLiteral("Set "));
        QCOMPARE(find<QLineEdit>(w, "Edit1")->text(), QStringLiteral("1024"));
        QVERIFY(find<QLineEdit>(w, "Edit1")->toolTip().startsWith(QStringLiteral("非線形システム（CR等）")));
        QCOMPARE(find<QLineEdit>(w, "Edit4")->text(), QStringLiteral("0.01"));
        QCOMPARE(find<QLineEdit>(w, "Edit3")->text(), QStringLiteral("Angle"));
        auto* ww = find<QScrollBar>(w, "ScrollBarWW2");
        QCOMPARE(ww->minimum(), 2);
        QCOMPARE(ww->maximum(), 20000);
        QCOMPARE(ww->value(), 2473);
        QCOMPARE(find<RadioGroup>(w, "RadioGroup6")->itemIndex(), 1);
        QVERIFY(!find<QFrame>(w, "Panel1")->isVisible());
    }

    void aMeasurementFromLaunchToTheInterpolatedList() {
        MainSide main;
        TForm9 w;
        // The answer has to be queued before launch, because the launch takes it from the
        // pixel-size prompt.
        main.dialogs.answers.push_back(QStringLiteral("0.175"));
        w.launch(main.port());
        QVERIFY2(main.dialogs.messages.isEmpty(), qPrintable(main.dialogs.messages.join('|')));
        QCOMPARE(main.dialogs.prompts.front(), QStringLiteral("|Pixelsize(mm)?"));
        QCOMPARE(main.boxes.editPixelSpacing, "0.175");
        // The MTF (PSF) window is told the pitch, then the field of view.
        QCOMPARE(main.lastPitch(), QStringLiteral("0.175"));
        QVERIFY(!main.boxes.editFOV.empty());
        // The FOV the MTF window is sent last must equal the text left in the main window's FOV
        // box.
        QCOMPARE(main.pixelSizes.back().second, QString::fromStdString(main.boxes.editFOV));
        QCOMPARE(find<QLabel>(w, "Label1filenameF6")->text(), QStringLiteral("/data/chart.raw"));
        // A main-window width of 30000 starts the display at 20000.
        QCOMPARE(w.chartWW(), 20000);
        QCOMPARE(find<QLabel>(w, "LabelWW")->text(), QStringLiteral("WW=20000"));

        // Button2 must set the corners before Button4 can measure the angle; on the phantom tilted
        // 3 degrees it reads 3.01.
        find<QPushButton>(w, "Button2")->click();
        QVERIFY(w.measurement().cornersSet);
        find<QPushButton>(w, "Button4")->click();
        QVERIFY2(main.dialogs.messages.isEmpty(), qPrintable(main.dialogs.messages.join('|')));
        QCOMPARE(find<QLineEdit>(w, "Edit3")->text(), QStringLiteral("3.01"));
        QVERIFY(w.Series1->count() > 0);
        find<QPushButton>(w, "Button5")->click();
        // Button5 fills Edit2 with the virtual pitch and starts the memo with the file name
        // header.
        QCOMPARE(find<QLineEdit>(w, "Edit2")->text(), QStringLiteral("30 μ"));
        QVERIFY(w.memoText().rfind("chart.raw virtual Sampling Pitch30 μ\r\n", 0) == 0);
        find<QPushButton>(w, "Button6")->click();
        chart_mtf::ChartMeasurement s = w.measurement();
        // After Button6 the memo is exactly mtfList of the current measurement, and Series10 plots
        // its 12 points.
        QCOMPARE(w.memoText(), chart_mtf::mtfList(s, "chart.raw"));
        QCOMPARE(w.Series10->count(), 12);
        find<QPushButton>(w, "Button8")->click();
        // With the default step of 0.01 from Edit4, interpolation plots 1001 points.
        QCOMPARE(w.Series11->count(), 1001);

        // A step of 0 is refused with a message and leaves the memo.
        const std::string before = w.memoText();
        find<QLineEdit>(w, "Edit4")->setText(QStringLiteral("0"));
        // A zero step raises exactly one message and leaves the memo as it was.
        find<QPushButton>(w, "Button8")->click();
        QCOMPARE(main.dialogs.messages.size(), 1);
        QCOMPARE(w.memoText(), before);

        // "Restart OK" with a typed angle.
        find<QLineEdit>(w, "Edit3")->setText(QStringLiteral("2.5"));
        // Button7 restarts the measurement with the angle typed into Edit3.
        find<QPushButton>(w, "Button7")->click();
        QCOMPARE(w.measurement().chartAngle, 2.5);
    }

    // After every step each chart's axes cover what it plots; an empty chart
    // shows no tick labels; the axes say what they show.
    void everyChartCoversItsDataAfterEveryStep() {
        // Clicks every step from Button4 to Button8 and, after each one, checks the axes of all
        // four charts.
        MainSide main;
        TForm9 w;
        main.dialogs.answers.push_back(QStringLiteral("0.175"));
        w.launch(main.port());
        // Before Button2 no chart has data, so no axis may show tick labels.
        for (QChart* c : {w.Chart1, w.Chart2, w.Chart3, w.Chart4})
            for (QAbstractAxis* a : c->axes()) QVERIFY2(!tickLabelsShown(a), qPrintable(c->title()));
        QCOMPARE(test::axisTitle(w.Chart4, Qt::Horizontal), QStringLiteral("cycles/mm"));
        QCOMPARE(test::axisTitle(w.Chart4, Qt::Vertical), QStringLiteral("MTF"));
        for (QChart* c : {w.Chart1, w.Chart2, w.Chart3}) {
            QVERIFY(!test::axisTitle(c, Qt::Horizontal).isEmpty());
            QCOMPARE(test::axisTitle(c, Qt::Vertical), QStringLiteral("pixel value"));
        }
        find<QPushButton>(w, "Button2")->click();
        // The second string of each pair only labels a failure message; the order of the pairs is
        // the click order.
        const std::array<std::pair<const char*, const char*>, 5> steps{{{"Button4", "2"},
                                                                        {"Button5", "3.OK"},
                                                                        {"Button6", "MTF"},
                                                                        {"Button1", "ReTRY"},
                                                                        {"Button8", "interpolation"}}};
        for (const auto& [button, step] : steps) {
            find<QPushButton>(w, button)->click();
            QVERIFY2(main.dialogs.messages.isEmpty(), qPrintable(main.dialogs.messages.join('|')));
            for (QChart* c : {w.Chart1, w.Chart2, w.Chart3, w.Chart4}) {
                const QString fault = test::axisFaults(c);
                QVERIFY2(fault.isEmpty(), qPrintable(QString::fromLatin1(step) + ": " + fault));
            }
        }
        // The 12 MTF points and the interpolation, up to the top group near
        // 5 cycles/mm, each span most of the bottom axis.
        auto* bottom = qobject_cast<QValueAxis*>(w.Chart4->axes(Qt::Horizontal).front());
        QVERIFY(w.Series11->count() > 0);
        // The interpolated x range must be more than half the bottom axis span, so the axis is not
        // much wider than the data.
        QVERIFY(bottom->max() - bottom->min() < 2 * (w.Series11->points().back().x() - w.Series11->points().front().x()));
        QVERIFY(!find<QLabel>(w, "Label8")->isVisibleTo(&w));
        // Dense markers keep their own colour at the edges (a white outline
        // would hide the 1001 interpolated points behind each other).
        QCOMPARE(w.Series11->borderColor(), w.Series11->color());
    }

    // Checks that Panel1 only drags after "Visible", stays inside the image, and that Panel6
    // measures the angle when "set OK" is chosen.
    void markersDragWithinTheImageAndTheAngleMarkerMeasures() {
        MainSide main;
        TForm9 w;
        main.dialogs.answers.push_back(QStringLiteral("0.175"));
        w.launch(main.port());
        auto* panel1 = find<QFrame>(w, "Panel1");
        // Sends a left-button mouse event at a local point; a release reports no buttons held and
        // the other types report the left button held.
        const auto send = [](QWidget* target, QEvent::Type type, QPointF at) {
            QMouseEvent e(type, at, target->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(target, &e);
        };
        // Locked until "Visible".
        send(panel1, QEvent::MouseButtonPress, {5, 5});
        send(panel1, QEvent::MouseMove, {-100, 5});
        // Panel1 is locked before Button11, so the drag leaves it at its start of (20, 10).
        QCOMPARE(panel1->pos(), QPoint(20, 10));
        find<QPushButton>(w, "Button11")->click();
        QVERIFY(panel1->isVisible());
        send(panel1, QEvent::MouseButtonPress, {5, 5});
        send(panel1, QEvent::MouseMove, {-100, 45});
        send(panel1, QEvent::MouseButtonRelease, {-100, 45});
        // The press at (5, 5) and move to (-100, 45) shift the panel by (-105, +40): from (20, 10)
        // that is (-85, 50), and x is held at the image edge 0.
        QCOMPARE(panel1->pos(), QPoint(0, 50));

        // The automatic angle, then Panel6 on the dark block and "set OK".
        find<QPushButton>(w, "Button2")->click();
        find<QPushButton>(w, "Button4")->click();
        const chart_mtf::ChartMeasurement automatic = w.measurement();
        auto* group = find<RadioGroup>(w, "RadioGroup5");
        group->item(0)->click();
        auto* panel6 = find<QFrame>(w, "Panel6");
        QVERIFY(panel6->isVisible());
        // reducedScale turns image coordinates into panel coordinates. Panel6 goes to the box's
        // left edge, 10 rows below the middle of the automatic angle box.
        const double scale = w.planes().reducedScale;
        const int edgeY = (automatic.angleBoxY[0] + automatic.angleBoxY[1]) / 2;
        panel6->move(static_cast<int>(automatic.boxX0 * scale), static_cast<int>((edgeY + 10) * scale));
        // Item 1 measures from Panel6's position. The result must be within 0.05 degrees of the
        // phantom's 3 degrees, with manualAngleBox set to 0.
        group->item(1)->click();
        QVERIFY2(main.dialogs.messages.isEmpty(), qPrintable(main.dialogs.messages.join('|')));
        QVERIFY(std::fabs(w.measurement().chartAngle - 3) < 0.05);
        QCOMPARE(w.measurement().manualAngleBox, 0);
    }

    void aBadPixelSizeStopsTheLaunch() {
        MainSide main;
        TForm9 w;
        // An answer that is not a number stops the launch with one message and leaves the window
        // hidden.
        main.dialogs.answers.push_back(QStringLiteral("abc"));
        w.launch(main.port());
        QCOMPARE(main.dialogs.messages.size(), 1);
        QVERIFY(!w.isVisible());
    }
};

QTEST_MAIN(ChartMtfWindowTest)
#include "chart_mtf_window_test.moc"
