/*
 * Tests the main window that WindowSet builds on scripted dialogs: the order and classes of the
 * created windows, which window shows and keeps the program running, and start-up values the
 * widget-tree dump does not hold. It also covers the tag grid's rows and double-click resize, the
 * width nudge, reading the view state from the boxes, the modal about box, and the graph window's
 * click-to-plot and drag-to-zoom. The last test checks that the Close button ends a running event
 * loop. Each test builds its own WindowSet and dialogs, so no state passes from one test to the
 * next.
 */
#include "app/about_window.h"
#include "widgets/chart_view_widget.h"
#include "app/graph_window.h"
#include "app/main_window.h"
#include "widgets/radio_group_widget.h"
#include "widgets/scripted_dialogs.h"
#include "widgets/string_grid_widget.h"
#include "widgets/image_view_widget.h"
#include "widgets/view_layer_widget.h"
#include "app/window_set.h"
#include "chart_mtf/chart_mtf_window.h"
#include "drc/drc_window.h"
#include "edge_mtf/edge_mtf_window.h"
#include "mtf_psf/mtf_psf_window.h"
#include "nps1d/nps1d_window.h"
#include "nps2d/nps2d_window.h"
#include "util/error.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabWidget>
#include <QValueAxis>

#include "../chart_checks.h"
#include <QtTest>

using namespace kelo::app;

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void createsTheWindowsOnceInOrder();
    void showsOnlyTheMainWindow();
    void startState();
    void tagGridHeaderRowAndSizes();
    void tagGridDoubleClickTogglesItsSize();
    void widthNudgeFollowsTheBaseWidth();
    void viewStateIsReadFromTheBoxes();
    void aboutPictureOpensTheAboutBoxModally();
    void graphButtonShowsTheGraphWindow();
    void graphWindowFillsOnAChartClick();
    void closeButtonClosesEveryWindow();
};

void MainWindowTest::createsTheWindowsOnceInOrder() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    // The expected order is not numeric: Form8 comes right after Form5, and Form11 comes before
    // Form10.
    const QStringList names = {"Form1", "Form2",  "Form3",  "Form4",  "Form5", "Form8",
                               "Form9", "Form11", "Form10", "Form12", "Form13"};
    const QStringList classes = {"kelo::app::TForm1", "kelo::app::TForm2",  "kelo::app::TForm3",
                                 "kelo::app::TForm4", "kelo::app::TForm5",  "kelo::app::TForm8",
                                 "kelo::app::TForm9", "kelo::app::TForm11", "kelo::app::TForm10",
                                 "kelo::app::TForm12", "kelo::app::TForm13"};
    // The count is compared first so the indexed loop below cannot run past the end of windows().
    QCOMPARE(set.windows().size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(set.windows()[i]->objectName(), names[i]);
        QCOMPARE(QString::fromLatin1(set.windows()[i]->metaObject()->className()), classes[i]);
    }
    // Each window's caption and size are pinned by its golden widget-tree
    // dump.
    QCOMPARE(QApplication::applicationName(), QStringLiteral("KE-LOv3.701XE"));
}

void MainWindowTest::showsOnlyTheMainWindow() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    set.show();
    // Waits until the platform has really exposed the main window, so the visibility checks below
    // read a shown window and not a pending show.
    QVERIFY(QTest::qWaitForWindowExposed(&set.form1()));
    for (QWidget* w : set.windows()) QCOMPARE(w->isVisible(), w == &set.form1());
    // Only the main window keeps the program running.
    for (QWidget* w : set.windows()) QCOMPARE(w->testAttribute(Qt::WA_QuitOnClose), w == &set.form1());
    // The fixed size and position are exact values. Equal minimum and maximum sizes are how the
    // test tells that the user cannot resize the window.
    QCOMPARE(set.form1().size(), QSize(865, 742));
    QCOMPARE(set.form1().minimumSize(), set.form1().maximumSize());  // not resizable
    QCOMPARE(set.form1().pos(), QPoint(51, 20));
    QVERIFY(dialogs.messages.isEmpty());
    QVERIFY(dialogs.prompts.isEmpty());
}

void MainWindowTest::startState() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    // Names, classes, captions, default texts, places and hidden layers are
    // pinned by the golden widget-tree dump; here what the dump does not
    // show.
    QVERIFY(!f.RadioButtonPAN->isChecked());
    QVERIFY(!f.RadioButtonZOOM->isChecked());
    QVERIFY(f.RadioButtonPixel->isChecked());
    QVERIFY(!f.RadioButtonHist->isChecked());
    QCOMPARE(f.RadioGroupMode->itemIndex(), 1);
    QCOMPARE(f.RadioGroupRange->itemIndex(), 1);
    QVERIFY(!f.ScrollBox1->Image0->canvas().isNull());  // the start-up picture
    QCOMPARE(f.ScrollBox1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(f.ScrollBox1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(f.ScrollBox1->Shape1->pen().style(), Qt::DotLine);
    QCOMPARE(f.ScrollBox1->Shape1->pen().width(), 2);
    QCOMPARE(f.ScrollBox1->Shape1->pen().color(), QColor(0, 255, 255));
    QCOMPARE(f.palette().color(QPalette::Window), QColor(Qt::black));
    QCOMPARE(f.Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(f.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(f.Button1->toolTip(),
             QStringLiteral("ROI Sizeを768（CTは256）にしてROIをチェックし測定場所を確定したら、Ave/SDをクリックし、NPS_2Dをクリックしてください。"));
    QCOMPARE(f.EditHSBP->toolTip(), QStringLiteral("Average"));
    QCOMPARE(f.EditVSBP->toolTip(), QStringLiteral("SD"));
    // The ROI size menu is a popup of its own, which the dump leaves out.
    QCOMPARE(f.findChildren<QMenu*>(QStringLiteral("PopupMenu1")), QList<QMenu*>{f.PopupMenu1});
    QStringList sizes;
    for (QAction* a : f.PopupMenu1->actions()) sizes << a->text();
    QCOMPARE(sizes, QStringList({"32", "64", "128", "256", "512", "1024", "2048"}));
    // With CustomContextMenu, the ROI width box emits a request signal instead of showing the
    // standard edit menu.
    QCOMPARE(f.EditroiSizeX->contextMenuPolicy(), Qt::CustomContextMenu);

    // No file loaded; the view is 512 x 512; the dictionary is built.
    QVERIFY(f.store().empty());
    QCOMPARE(f.view().viewWidth, 512);
    QCOMPARE(f.view().viewHeight, 512);
    QCOMPARE(f.interaction().zoomCode, 1);
    QVERIFY(!f.dictionary().text().empty());
}

void MainWindowTest::tagGridHeaderRowAndSizes() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    StringGrid* g = set.form1().StringGridDTag;
    // The 500 rows include the header row, so the rows that writers address run from 1 to 499.
    QCOMPARE(g->gridColCount(), 7);
    QCOMPARE(g->gridRowCount(), 500);
    const QStringList header = {"No", "Grou", "Elem", "VR", "LengVR", "Data", "Name"};
    const int widths[] = {24, 36, 35, 33, 50, 296, 338};
    for (int c = 0; c < 7; ++c) {
        QCOMPARE(g->cells(c, 0), header[c]);
        QCOMPARE(g->colWidth(c), widths[c]);
        QCOMPARE(g->cells(c, 1), QString());  // empty below the header row
    }
    QCOMPARE(g->rowHeightOf(0), 16);
    QCOMPARE(g->rowHeightOf(1), 16);
    QCOMPARE(g->rowHeightOf(499), 16);
    // Top 621 and height 120 are the grid's small place at the bottom of the window. The
    // double-click test below toggles away from them and back.
    QCOMPARE(g->geometry().top(), 621);
    QCOMPARE(g->height(), 120);

    // Row r of the grid is the row writers address; the last row is 499 and
    // cells outside the grid are ignored rather than written somewhere else.
    g->setCells(6, 499, QStringLiteral("last"));
    QCOMPARE(g->cells(6, 499), QStringLiteral("last"));
    // Row 500 and column 7 are each one past the last index. Both writes must be dropped, so
    // reading those cells gives an empty string.
    g->setCells(6, 500, QStringLiteral("outside"));
    g->setCells(7, 1, QStringLiteral("outside"));
    QCOMPARE(g->cells(6, 500), QString());
    QCOMPARE(g->cells(7, 1), QString());
    // item() takes the row before the column, the reverse of cells(). Cell (6, 499) is item row
    // 498, so cells row r maps to item row r - 1, and the header row is not an item row.
    QCOMPARE(g->item(498, 6)->text(), QStringLiteral("last"));
}

void MainWindowTest::tagGridDoubleClickTogglesItsSize() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    set.show();
    QVERIFY(QTest::qWaitForWindowExposed(&set.form1()));
    StringGrid* g = set.form1().StringGridDTag;
    // The first double click grows the grid to top 24 and height 673 and makes it the last child,
    // drawn over the view. The second double click restores top 621, height 120 and width 861.
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, QPoint(60, 30));
    QCOMPARE(g->geometry().top(), 24);
    QCOMPARE(g->height(), 673);
    QCOMPARE(set.form1().centralWidget()->children().last(), g);  // covers the view
    QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, QPoint(60, 30));
    QCOMPARE(g->geometry().top(), 621);
    QCOMPARE(g->height(), 120);
    QCOMPARE(g->width(), 861);
    // Any other height counts as "not small".
    g->setGeometry(2, 300, 861, 200);
    // The handler is called directly here, not through a click, which shows that the choice
    // depends only on the grid's current height.
    set.form1().StringGridDTagDblClick();
    QCOMPARE(g->geometry().top(), 621);
    QCOMPARE(g->height(), 120);
}

void MainWindowTest::widthNudgeFollowsTheBaseWidth() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    f.store().baseWidth = 1000;
    f.EditHeader->setText(QStringLiteral("128"));
    f.ScrollBox1->Image2->raise();  // Label10 is no longer on top
    // The box shows baseWidth plus the spin value minus 5000. The first step up from 5000 gives
    // 1000 + 1 = 1001, the value 4990 gives 990, and the value 0 gives -4000 with no lower clamp.
    f.UpDown1->stepBy(1);
    QCOMPARE(f.EditrawSizeX->text(), QStringLiteral("1001"));
    // The nudge puts Label10 back as the last child of its parent, above the Image2 that was
    // raised just before.
    QCOMPARE(f.ScrollBox1->Label10->parentWidget()->children().last(), f.ScrollBox1->Label10);
    f.UpDown1->setValue(4990);
    QCOMPARE(f.EditrawSizeX->text(), QStringLiteral("990"));
    f.UpDown1->setValue(0);
    QCOMPARE(f.EditrawSizeX->text(), QStringLiteral("-4000"));
    QCOMPARE(f.EditHeader->text(), QStringLiteral("128"));  // the header offset stays
    QCOMPARE(f.EditrawSizeY->text(), QStringLiteral("0"));
    // A load moves the base; the next click is relative to it.
    f.store().baseWidth = 2048;
    // With the base now at 2048, the value 5000 is a zero offset, so the box shows the base
    // itself.
    f.UpDown1->setValue(5000);
    QCOMPARE(f.EditrawSizeX->text(), QStringLiteral("2048"));
}

void MainWindowTest::viewStateIsReadFromTheBoxes() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    f.EditMF->setText(QStringLiteral("1"));
    f.EditrawPosX->setText(QStringLiteral("1000"));
    f.EditrawPosY->setText(QStringLiteral("800"));
    f.EditrawSizeX->setText(QStringLiteral("2000"));
    f.EditrawSizeY->setText(QStringLiteral("1600"));
    f.EditroiPosX->setText(QStringLiteral("255"));
    f.EditroiPosY->setText(QStringLiteral("255"));
    f.EditroiSizeX->setText(QStringLiteral("64"));
    f.EditroiSizeY->setText(QStringLiteral("64"));
    f.EditRInterupt->setText(QStringLiteral("-1024"));
    f.EditRSlope->setText(QStringLiteral("0.5"));
    // For these inputs, the expected ROI left and top fall 31 below the centres 1000 and 800. The
    // matrix size comes from the raw size boxes, and the intercept and slope come from their own
    // boxes.
    f.ReadViewState();
    QCOMPARE(f.view().roiLeft, 969);
    QCOMPARE(f.view().roiTop, 769);
    QCOMPARE(f.view().roiCenterX, 1000);
    QCOMPARE(f.view().roiCenterY, 800);
    QCOMPARE(f.store().matrixWidth, 2000);
    QCOMPARE(f.store().matrixHeight, 1600);
    QCOMPARE(f.store().rescaleIntercept, -1024.0);
    QCOMPARE(f.store().rescaleSlope, 0.5);

    // A non-numeric ROI box makes ReadViewState throw UserError partway through. Values stored
    // from boxes read before it are not rolled back, so the matrix width stays 2000.
    f.EditroiPosX->setText(QStringLiteral("abc"));
    QVERIFY_THROWS_EXCEPTION(kelo::UserError, f.ReadViewState());
    QCOMPARE(f.store().matrixWidth, 2000);  // earlier steps keep their values
}

void MainWindowTest::aboutPictureOpensTheAboutBoxModally() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    set.show();
    QVERIFY(QTest::qWaitForWindowExposed(&set.form1()));
    QString seen;
    bool modal = false;
    // The about box runs its own modal loop, so this check is queued before the click and runs
    // inside that loop. It records the active modal widget and closes it, which lets the click
    // return.
    QTimer::singleShot(0, this, [&] {
        QWidget* m = QApplication::activeModalWidget();
        if (!m) return;
        seen = m->objectName();
        modal = m->isModal();
        m->close();
    });
    QTest::mouseClick(set.form1().Image3, Qt::LeftButton);
    QCOMPARE(seen, QStringLiteral("Form5"));
    QVERIFY(modal);
    QVERIFY(!set.form5().isVisible());
    // The about box changes nothing.
    QCOMPARE(set.form1().EditLLVL->text(), QStringLiteral("600"));
    QVERIFY(dialogs.messages.isEmpty());
}

void MainWindowTest::graphButtonShowsTheGraphWindow() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    set.show();
    QVERIFY(!set.form4().isVisible());
    // Button2 shows the graph window without a modal loop, so the click returns at once and no
    // modal widget is active afterwards.
    QTest::mouseClick(set.form1().Button2, Qt::LeftButton);
    QVERIFY(set.form4().isVisible());
    QVERIFY(!set.form4().isModal());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void MainWindowTest::graphWindowFillsOnAChartClick() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    set.show();
    QTest::mouseClick(set.form1().Button2, Qt::LeftButton);
    TForm4& graph = set.form4();
    QVERIFY(QTest::qWaitForWindowExposed(&graph));
    QLineSeries* series = graph.Series1;
    // Clicks go to the chart's viewport, the widget that receives the chart view's mouse events.
    QWidget* chartArea = graph.Chart1->viewport();
    const QPoint middle = chartArea->rect().center();

    QCOMPARE(graph.Chart1->chart()->title(), QStringLiteral("Graph"));
    QCOMPARE(series->count(), 0);  // filled only by a click

    // Before any profile or histogram: one point at x = 0, y = 0.
    QTest::mouseClick(chartArea, Qt::LeftButton, {}, middle);
    QCOMPARE(series->count(), 1);
    QCOMPARE(series->at(0), QPointF(0, 0));
    QCOMPARE(graph.Chart1->chart()->title(), QString());

    // A histogram of the values 10, 20, 30, 40: 31 points from x = 10.
    kelo::GraphData& g = set.form1().graphData();
    // data holds one count per value starting at xOffset, so index k plots at x = 10 + k. Indices
    // 0, 10, 20 and 30 are therefore the values 10 to 40, and the range first 0 to last 30 gives
    // 31 points.
    g.data.assign(31, 0);
    for (int k : {0, 10, 20, 30}) g.data[k] = 1;
    g.xOffset = 10;
    g.first = 0;
    g.last = 30;
    g.title = "histogram";
    QTest::mouseClick(chartArea, Qt::LeftButton, {}, middle);
    QCOMPARE(series->count(), 31);
    QCOMPARE(series->at(0), QPointF(10, 1));
    QCOMPARE(series->at(1), QPointF(11, 0));
    QCOMPARE(series->at(30), QPointF(40, 1));
    int ones = 0;
    for (const QPointF& p : series->points()) ones += p.y() == 1 ? 1 : 0;
    QCOMPARE(ones, 4);
    QCOMPARE(graph.Chart1->chart()->title(), QStringLiteral("histogram"));
    // The click plotted; it did not zoom.
    auto* axisX = qobject_cast<QValueAxis*>(series->attachedAxes().at(0));
    QVERIFY(axisX);
    QCOMPARE(axisX->min(), 10.0);
    QCOMPARE(axisX->max(), 40.0);
    QCOMPARE(axisX->titleText(), QStringLiteral("pixel value"));
    QCOMPARE(kelo::test::axisFaults(graph.Chart1->chart()), QString());

    // A drag zooms and does not replot.
    g.title = "changed";
    QTest::mousePress(chartArea, Qt::LeftButton, {}, middle);
    QTest::mouseMove(chartArea, middle + QPoint(60, 40));
    QTest::mouseRelease(chartArea, Qt::LeftButton, {}, middle + QPoint(60, 40));
    QCOMPARE(graph.Chart1->chart()->title(), QStringLiteral("histogram"));

    // First after last: the series is cleared and nothing added.
    g.first = 5;
    g.last = 4;
    g.title = "profile";
    QTest::mouseClick(chartArea, Qt::LeftButton, {}, middle);
    QCOMPARE(series->count(), 0);
    QCOMPARE(graph.Chart1->chart()->title(), QStringLiteral("profile"));
}

void MainWindowTest::closeButtonClosesEveryWindow() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    set.show();
    QTest::mouseClick(set.form1().Button2, Qt::LeftButton);
    QVERIFY(set.form4().isVisible());
    // A non-empty file stream is set before closing so the test can check afterwards that closing
    // emptied it.
    set.form1().store().fileStream.assign(100, 1);

    // Run the real event loop: "Close" must end it although the Graph
    // window was open. Should it not, the guard ends the loop with 1.
    QTimer::singleShot(0, &set.form1(), [&] { QTest::mouseClick(set.form1().BitBtn1, Qt::LeftButton); });
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(5000);
    QCOMPARE(QApplication::exec(), 0);

    // QVERIFY2 reports the name of any window that stayed visible.
    for (QWidget* w : set.windows()) QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    QVERIFY(set.form1().store().fileStream.empty());
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
