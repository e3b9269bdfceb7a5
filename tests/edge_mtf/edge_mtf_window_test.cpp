/*
 * Drives the edge MTF window (TForm13) through a fake main-window port and checks what it shows
 * against direct calls to the edge MTF core. EdgeMain fills the fake image store and main-window
 * boxes with a noisy edge phantom, and params() gives the core parameters the window should build
 * from those boxes. Each test launches the window first, then clicks its buttons. Launching reads
 * the boxes and may ask the scripted dialogs for a pixel size. Messages the window shows pile up
 * in main.dialogs.messages, and answers must be queued before the call that asks. expectInsideAxes
 * checks that every drawn line series stays inside its titled axes.
 */
#include "app/main_window.h"
#include "app/window_set.h"
#include "edge_mtf/edge_mtf.h"
#include "edge_mtf/edge_mtf_window.h"
#include "fake_main_port.h"
#include "phantom/edge.h"
#include "phantom/raw_writer.h"
#include "widgets/chart_view_widget.h"
#include "widgets/radio_group_widget.h"
#include "widgets/scripted_dialogs.h"
#include "widgets/window_support.h"

#include <QChart>
#include <QCheckBox>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QValueAxis>
#include <QtTest>

using namespace kelo;
using namespace kelo::app;

namespace {

// A 160 x 128 edge phantom (3 degrees, sigma 0.1 mm, 0.1 mm pitch) shown at
// 1:1 about (80, 64), with a 100 x 100 ROI at the view centre.
struct EdgeMain : testing::FakeMain {
    EdgeMain() {
        phantom::EdgeParams p;
        p.width = 160;
        p.height = 128;
        p.noise = 20;
        const phantom::PhantomImage image = phantom::makeEdge(p);
        store.fileStream = phantom::encodeRaw16(image);
        boxes.editFileName = "edge.raw";
        boxes.editPixelSpacing = "0.1";
        boxes.editRawSizeX = "160";
        boxes.editRawSizeY = "128";
        boxes.editRawPosX = "80";
        boxes.editRawPosY = "64";
        boxes.editRoiPosX = boxes.editRoiPosY = "255";
        boxes.editRoiSizeX = boxes.editRoiSizeY = "100";
        // The store pitch is set as well as the box, so launching finds a pixel size without
        // asking; asksThePixelSizeWhenTheMainWindowHasNone clears all three to force the question.
        store.pixelPitch = 0.1;
    }
    edge_mtf::EdgeMtfParams params() const {
        edge_mtf::EdgeMtfParams e;
        // 81 - 50 = 31 and 81 + 49 = 130, so the first two numbers sit 50 pixels past the ROI's
        // first column and row.
        e.roi = {81, 65, 100, 100};  // columns and rows 31 .. 130 and 15 .. 114
        e.pixelSizeMm = 0.1;
        return e;
    }
};

// Skips series that are not line series or have no points. Every remaining series must have
// exactly two axes, both titled, and every point must lie inside their ranges; failures name the
// view and the series.
void expectInsideAxes(ChartView* view) {
    for (QAbstractSeries* a : view->chart()->series()) {
        auto* s = qobject_cast<QLineSeries*>(a);
        if (!s || s->count() == 0) continue;
        const auto axes = s->attachedAxes();
        QCOMPARE(axes.size(), 2);
        // The axis order is not assumed: the horizontal one is taken as x whatever its index.
        auto* x = qobject_cast<QValueAxis*>(axes[0]->orientation() == Qt::Horizontal ? axes[0] : axes[1]);
        auto* y = qobject_cast<QValueAxis*>(axes[0]->orientation() == Qt::Horizontal ? axes[1] : axes[0]);
        QVERIFY(!x->titleText().isEmpty());
        QVERIFY(!y->titleText().isEmpty());
        for (const QPointF& p : s->points()) {
            QVERIFY2(p.x() >= x->min() && p.x() <= x->max(), qPrintable(view->objectName() + " " + s->objectName()));
            QVERIFY2(p.y() >= y->min() && p.y() <= y->max(), qPrintable(view->objectName() + " " + s->objectName()));
        }
    }
}

}  // namespace

class EdgeMtfWindowTest : public QObject {
    Q_OBJECT
private slots:
    void calcListsTheCoreResultAndCopiesIt();
    void asksThePixelSizeWhenTheMainWindowHasNone();
    void refusalKeepsThePreviousResult();
    void chartsCoverTheirPoints();
    void overlaysOnlyWhenAnotherMethodMeasured();
    void mainWindowButtonOpensIt();
};

// The window must reproduce the core's list for the same store and parameters, in its list text,
// its memo, its angle box and its MTF series size.
void EdgeMtfWindowTest::calcListsTheCoreResultAndCopiesIt() {
    EdgeMain main;
    TForm13 w;
    w.launch(main.port());
    QCOMPARE(w.Editdx->text(), QStringLiteral("0.1"));
    QCOMPARE(w.EditRoi->text(), QStringLiteral("81 65 100 100"));
    w.ButtonCalc->click();
    // On failure the recorded messages are joined with "|" so all of them show.
    QVERIFY2(main.dialogs.messages.isEmpty(), qPrintable(main.dialogs.messages.join("|")));

    const edge_mtf::EdgeMtfResult r = edge_mtf::measureEdgeMtf(main.store, {}, main.params());
    const std::string expected = edge_mtf::edgeMtfList(r, "edge.raw");
    QCOMPARE(w.listText(), expected);
    QCOMPARE(memoText(w.MemoList), expected);
    QCOMPARE(w.EditAngle->text(), num(r.angleDeg));
    QCOMPARE(w.SeriesMtf->count(), static_cast<int>(r.mtf.size()));

    // The Hann box and the bin box reach the core.
    w.RadioGroupWindow->setItemIndex(1);
    // Index 1 of the window group is Hann, as the parameters built below for the comparison show.
    w.EditBin->setText(QStringLiteral("0.1"));
    w.ButtonCalc->click();
    edge_mtf::EdgeMtfParams hann = main.params();
    hann.window = edge_mtf::EdgeWindow::Hann;
    hann.binFraction = 0.1;
    QCOMPARE(w.listText(), edge_mtf::edgeMtfList(edge_mtf::measureEdgeMtf(main.store, {}, hann), "edge.raw"));

    // The fake clipboard records each copy, so exactly one entry must appear.
    w.ButtonCopy->click();
    QCOMPARE(main.clipboard.size(), 1);
    QCOMPARE(main.clipboard.back().toStdString(), w.listText());
}

// With no pixel spacing, no FOV and a zero store pitch, launching asks once. The answer is written
// back to Editdx, the main spacing box, the last pitch and the FOV box.
void EdgeMtfWindowTest::asksThePixelSizeWhenTheMainWindowHasNone() {
    EdgeMain main;
    main.boxes.editPixelSpacing.clear();
    main.boxes.editFOV.clear();
    main.store.pixelPitch = 0;
    // Queued before launch, because launch is what asks.
    main.dialogs.answers.push_back(QStringLiteral("0.15"));
    TForm13 w;
    w.launch(main.port());
    QCOMPARE(w.Editdx->text(), QStringLiteral("0.15"));
    QCOMPARE(main.boxes.editPixelSpacing, std::string("0.15"));
    QCOMPARE(main.lastPitch(), QStringLiteral("0.15"));
    QCOMPARE(main.boxes.editFOV, std::string("24"));  // 160 pixels of 0.15 mm
}

// Each of three refused calculations must add one message and leave the list, memo, ROI box and
// ESF series from the first good run untouched.
void EdgeMtfWindowTest::refusalKeepsThePreviousResult() {
    EdgeMain main;
    TForm13 w;
    w.launch(main.port());
    w.ButtonCalc->click();
    const std::string before = w.listText();
    QVERIFY(!before.empty());
    const int esfPoints = w.SeriesEsf->count();

    // A pixel size of 0, a box that does not convert, an ROI of noise beside
    // the edge.
    w.Editdx->setText(QStringLiteral("0"));
    w.ButtonCalc->click();
    w.Editdx->setText(QStringLiteral("abc"));
    w.ButtonCalc->click();
    w.Editdx->setText(QStringLiteral("0.1"));
    // The main boxes are read again on each click, so changing them here moves the ROI for this
    // calculation only; the ROI box still shows the old one afterwards.
    main.boxes.editRoiSizeX = "30";
    main.boxes.editRawPosX = "130";
    w.ButtonCalc->click();
    QCOMPARE(main.dialogs.messages.size(), 3);
    QVERIFY(main.dialogs.messages[0].startsWith(QStringLiteral("The pixel size must be")));
    QVERIFY(main.dialogs.messages[1].contains(QStringLiteral("'abc'")));
    QVERIFY(main.dialogs.messages[2].startsWith(QStringLiteral("No edge found in the ROI")));
    QCOMPARE(w.listText(), before);
    QCOMPARE(memoText(w.MemoList), before);
    QCOMPARE(w.EditRoi->text(), QStringLiteral("81 65 100 100"));
    QCOMPARE(w.SeriesEsf->count(), esfPoints);
}

void EdgeMtfWindowTest::chartsCoverTheirPoints() {
    EdgeMain main;
    TForm13 w;
    w.launch(main.port());
    w.ButtonCalc->click();
    QVERIFY(w.SeriesEsf->count() > 10);
    QVERIFY(w.SeriesLsf->count() > 10);
    for (ChartView* v : {w.ChartEsf, w.ChartLsf, w.ChartMtf}) expectInsideAxes(v);
    // The fitted line crosses the picture from top to bottom near x = 49.
    QCOMPARE(w.ImageRoi->picture().size(), QSize(100, 100));
    // The ROI picture matches the 100 x 100 ROI, and the centre of the fitted line must fall
    // within 1.5 pixels of 49.5.
    QVERIFY(std::abs(w.ImageRoi->line().center().x() - 49.5) < 1.5);
}

// The slit source lambda captures slit by reference, so assigning it later is seen on the next
// click. While it is empty, no overlay is drawn, its check box is disabled and the legend is
// hidden.
void EdgeMtfWindowTest::overlaysOnlyWhenAnotherMethodMeasured() {
    EdgeMain main;
    MeasuredMtfs measured;
    std::optional<MeasuredMtf> slit;
    measured.setSource(MtfMethod::Slit, [&] { return slit; });
    TForm13 w;
    w.setMeasuredMtfs(&measured);
    w.launch(main.port());
    w.ButtonCalc->click();
    QCOMPARE(w.SeriesSlit->count(), 0);
    QCOMPARE(w.SeriesChart->count(), 0);
    QVERIFY(!w.CheckBoxSlit->isEnabled());
    QVERIFY(!w.ChartMtf->chart()->legend()->isVisible());

    // A slit MTF up to 8 cycles/mm: drawn up to the edge's Nyquist only.
    slit = MeasuredMtf{0.1, {0, 1, 2, 5, 8}, {1, 0.9, 0.7, 0.3, 0.1}};
    // At 0.1 mm pitch the edge's Nyquist is 1 / (2 x 0.1) = 5 cycles/mm, so of 0, 1, 2, 5 and 8
    // only the first four are drawn.
    w.ButtonCalc->click();
    QVERIFY(w.CheckBoxSlit->isEnabled());
    QCOMPARE(w.SeriesSlit->count(), 4);
    QVERIFY(w.ChartMtf->chart()->legend()->isVisible());
    QCOMPARE(w.SeriesChart->count(), 0);
    expectInsideAxes(w.ChartMtf);
    // Unchecking clears the overlay at once, without another calculation.
    w.CheckBoxSlit->setChecked(false);
    QCOMPARE(w.SeriesSlit->count(), 0);
}

// WindowSet builds the main window and the edge window together, so the main window's button opens
// the edge window.
void EdgeMtfWindowTest::mainWindowButtonOpensIt() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    QVERIFY(!set.form13().isVisible());
    set.form1().ButtonEdgeMtf->click();
    QVERIFY(set.form13().isVisible());
    QCOMPARE(set.form13().windowTitle(), QStringLiteral("Edge MTF"));
    // Nothing measured yet: no overlay can be switched on.
    QVERIFY(!set.form13().CheckBoxSlit->isEnabled());
    QVERIFY(!set.form13().CheckBoxChart->isEnabled());
}

QTEST_MAIN(EdgeMtfWindowTest)
#include "edge_mtf_window_test.moc"
