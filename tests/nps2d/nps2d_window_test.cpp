/*
 * Drives the 2D NPS window (`TForm10`) through a fake main window port whose image store holds a
 * raw flat field and whose dialogs answer from a script. Each test launches the window, so pixel
 * size prompts are answered and a 256 or 768 region is cut around the ROI centre. It then presses
 * Cal or other controls and reads back boxes, views, charts, clipboard and messages. Reports are
 * checked byte for byte against `calculateNps2d` and `reportText` run on the same region by
 * `expectedReport`. The last test goes through the real window set, opening a DICOM file from the
 * main window first.
 */
#include "widgets/chart_view_widget.h"
#include "app/main_window.h"
#include "widgets/radio_group_widget.h"
#include "widgets/scripted_dialogs.h"
#include "widgets/view_layer_widget.h"
#include "app/window_set.h"
#include "nps2d/nps2d.h"
#include "nps2d/nps2d_window.h"
#include "fake_main_port.h"
#include "phantom/dicom_writer.h"
#include "phantom/flat.h"
#include "phantom/raw_writer.h"
#include "util/file_io.h"
#include "viewer/analysis/analysis_planes.h"
#include "viewer/image_store.h"
#include "viewer/view_state.h"

#include <QChart>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScatterSeries>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <QGridLayout>

#include "../chart_checks.h"

using namespace kelo;
using namespace kelo::app;

namespace {

// The main window's side of a launch: its boxes, a view state with the ROI
// centre, and an image store holding a flat field (raw, no header).
struct MainSide : testing::FakeMain {
    // The generated flat field; it is kept so tests and `expectedReport` can read the pixels the
    // store was encoded from.
    phantom::PhantomImage image;

    // Pixel spacing and FOV start empty so launch must ask; LLVL 400 and ULVL2 1400 become the
    // region view's width and level.
    MainSide(int w, int h, int cx, int cy) {
        boxes.editPixelSpacing.clear();
        boxes.editFOV.clear();
        boxes.editLLVL = "400";
        boxes.editULVL2 = "1400";
        boxes.editFileName = "flat.raw";
        phantom::FlatParams f;
        f.width = w;
        f.height = h;
        f.mean = 1500;
        f.sigma = 12;
        f.trend = true;
        f.seed = 9;
        image = phantom::makeFlat(f);
        // Stored as raw 16-bit data with no header; the raw size and position boxes carry the same
        // width, height and centre.
        store.fileStream = phantom::encodeRaw16(image);
        store.matrixWidth = w;
        store.matrixHeight = h;
        boxes.editRawSizeX = std::to_string(w);
        boxes.editRawSizeY = std::to_string(h);
        boxes.editRawPosX = std::to_string(cx);
        boxes.editRawPosY = std::to_string(cy);
        view.roiCenterX = cx;
        view.roiCenterY = cy;
    }

    // The ROI centre is set here directly, not read from the boxes.
    MainPort port() {
        // Every other port member comes from `FakeMain` unchanged.
        MainPort p = FakeMain::port();
        p.readViewState = nullptr;
        return p;
    }

    // The report the core gives on the same region.
    std::string expectedReport(int side, nps2d::Nps2dParams p, double pitch, bool small) const {
        const int cx = view.roiCenterX, cy = view.roiCenterY;
        // Cuts side x side pixels centred on the ROI: for side 256 and centre 150 the region
        // starts at column 22.
        Plane region(side, side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) region.at(x, y) = image.at(cx - side / 2 + x, cy - side / 2 + y);
        p.pitch = pitch;
        p.smallRegion = small;
        nps2d::Nps2dState st;
        nps2d::calculateNps2d(region, p, st);
        // The report inputs match the window's: file name from the box, region size, and the ROI
        // centre.
        return nps2d::reportText(st, {"flat.raw", small, cx, cy});
    }
};

}  // namespace

// QtTest runs each private slot as a separate test with its own window and fake main side.
class Nps2dWindowTest : public QObject {
    Q_OBJECT
private slots:
    void controlsAndDefaults();
    void launchAsksThePixelSizeTwiceAndPicksThe256Region();
    void launchRefusedOutsideTheImage();
    void calOn256RegionWritesTheReportAndViews();
    void cal768RunsTwentyFiveSegmentsWithConfirm();
    void testRunCopiesTheChosenPlane();
    void orderUpDownAndTypedOrder();
    void refusalsKeepThePreviousReport();
    void zeroPitchAsksTheFov();
    void mainWindowButtonOpensTheWindow();
};

// Names, captions, default texts and places are pinned by the window's
// golden widget-tree dump; here what the dump does not show.
void Nps2dWindowTest::controlsAndDefaults() {
    TForm10 w;
    QVERIFY(w.TestRun->toolTip().startsWith(QStringLiteral("１セグメントを計算し")));
    QCOMPARE(w.conform1->toolTip(), QStringLiteral("25セグメントを１セグメント毎、確認しながら進めます。"));
    QCOMPARE(w.Modality->itemIndex(), 0);
    QCOMPARE(w.Clipborddata->itemIndex(), 0);
    struct Bar {
        QScrollBar* bar;
        int min, max, pos;
    };
    // Both width bars run 2..20000 starting at 2473, both level bars -5000..10000 starting at
    // 1000, all with page step 100.
    for (const Bar& b : {Bar{w.ScrollBarWW2, 2, 20000, 2473}, Bar{w.ScrollBarWL2, -5000, 10000, 1000},
                         Bar{w.ScrollBar1, 2, 20000, 2473}, Bar{w.ScrollBar2, -5000, 10000, 1000}}) {
        QCOMPARE(b.bar->minimum(), b.min);
        QCOMPARE(b.bar->maximum(), b.max);
        QCOMPARE(b.bar->value(), b.pos);
        QCOMPARE(b.bar->pageStep(), 100);
    }
    QCOMPARE(w.Chart1->title(), QStringLiteral("NPS_2D"));
    QCOMPARE(w.Chart2->title(), QStringLiteral("Profile"));
    QVERIFY(qobject_cast<QLogValueAxis*>(w.Chart1Left) != nullptr);
    // "Modality" in two columns, each item wholly inside the group.
    auto* modality = qobject_cast<QGridLayout*>(w.Modality->layout());
    QVERIFY(modality != nullptr);
    QCOMPARE(modality->columnCount(), 2);
    // The window must be shown and exposed before the radio buttons have real geometry to compare.
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    for (int i = 0; i < w.Modality->count(); ++i) {
        QRadioButton* item = w.Modality->item(i);
        // Each item must lie inside the group's contents and be no narrower than its size hint, so
        // no caption is clipped.
        QVERIFY2(w.Modality->contentsRect().contains(item->geometry()), qPrintable(item->text()));
        QVERIFY2(item->width() >= item->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 %2 < %3 in %4").arg(item->text()).arg(item->width()).arg(item->sizeHint().width()).arg(w.Modality->width())));
    }
    w.hide();
    QCOMPARE(w.Series1->name(), QStringLiteral("h-direction"));
    QCOMPARE(w.Series1->color(), QColor(0, 0, 255));
    QCOMPARE(w.Series4->name(), QStringLiteral("v-direction"));
    QCOMPARE(w.Series4->color(), QColor(255, 0, 0));
}

void Nps2dWindowTest::launchAsksThePixelSizeTwiceAndPicksThe256Region() {
    // On a 300 x 300 image at (150, 140) a 256 region fits (columns 22..277, rows 12..267) but a
    // 768 region does not.
    MainSide m(300, 300, 150, 140);
    TForm10 w;
    // Scripted answers are used in order; `std::nullopt` answers a prompt by keeping its proposed
    // text.
    m.dialogs.answers = {QStringLiteral("0.1"), std::nullopt};  // the second question keeps its proposal
    w.launch(m.port());
    QVERIFY2(m.dialogs.messages.isEmpty(), qPrintable(m.dialogs.messages.join('|')));
    QCOMPARE(m.dialogs.prompts, (QStringList{QStringLiteral("|Pixelsize(mm)?"), QStringLiteral("|Pixelsize(mm)?")}));
    QCOMPARE(m.autoWindowRuns, 1);
    QCOMPARE(QString::fromStdString(m.boxes.editPixelSpacing), QStringLiteral("0.1"));
    // The FOV box becomes image width times pitch: 300 x 0.1 = 30.
    QCOMPARE(QString::fromStdString(m.boxes.editFOV), QStringLiteral("30"));
    QCOMPARE(m.store.pixelPitch, 0.1);
    QCOMPARE(m.store.samplingPitch, 0.1);
    QCOMPARE(m.store.pixelPitchUm, 100.0);
    QCOMPARE(m.store.baseWidth, 300);
    QVERIFY(w.isVisible());
    QVERIFY(w.smallRegion());
    QCOMPARE(w.EditROIX->text(), QStringLiteral("256"));
    QCOMPARE(w.EditROIY->text(), QStringLiteral("256"));
    QCOMPARE(w.EditSgmntX->text(), QStringLiteral("256"));
    QCOMPARE(w.EditShftX->text(), QStringLiteral("0"));
    QCOMPARE(w.EditShftY->text(), QStringLiteral("0"));
    // The window's FOV is region side times pitch: 256 x 0.1 = 25.6.
    QCOMPARE(w.EditFOV->text(), QStringLiteral("25.6"));
    QCOMPARE(w.EditXMtrx->text(), QStringLiteral("0.1"));
    QCOMPARE(w.EditNSgmnt->text(), QStringLiteral("0"));
    // The region: 256 x 256 from column 150 - 128, row 140 - 128.
    QCOMPARE(w.planes().npsRegion.at(0, 0), static_cast<std::int32_t>(m.image.at(22, 12)));
    QCOMPARE(w.planes().npsRegion.at(255, 255), static_cast<std::int32_t>(m.image.at(277, 267)));
    // start: the 512 view's window from the main window's boxes (level
    // times 1.5), and the region's outline at 512/300 of the image.
    QCOMPARE(w.npsViewWW(), 400);
    QCOMPARE(w.npsViewWL(), 2100);
    QCOMPARE(w.ScrollBarWL2->value(), 2100);
    QCOMPARE(w.LabelWW->text(), QStringLiteral("WW=400"));
    QCOMPARE(w.Labelwl->text(), QStringLiteral("WL=2100"));
    const double s = 512.0 / 300;
    // The outline runs from (22, 12) to one past the last region pixel (278, 268), each scaled by
    // 512 / 300 and truncated.
    QCOMPARE(w.regionOutlineDrawn(), (nps2d::Outline{int(22 * s), int(12 * s), int(278 * s), int(268 * s)}));
    // Column int(22 x s) = 37 at row 100 lies on the left edge between rows 20 and 457, so it must
    // be drawn cyan.
    QCOMPARE(w.Image2->canvas().pixelColor(int(22 * s), int(100)), QColor(0, 255, 255));

    // A second launch with the box filled asks once more, proposing its text.
    m.dialogs.prompts.clear();
    m.dialogs.answers = {QStringLiteral("0.2")};
    w.launch(m.port());
    QCOMPARE(m.dialogs.prompts.size(), 1);
    QCOMPARE(QString::fromStdString(m.boxes.editPixelSpacing), QStringLiteral("0.2"));
    // 256 x 0.2 = 51.2.
    QCOMPARE(w.EditFOV->text(), QStringLiteral("51.2"));
}

void Nps2dWindowTest::launchRefusedOutsideTheImage() {
    // Column 100 - 128 is negative, so even the 256 region leaves the image and launch refuses.
    MainSide m(300, 300, 100, 150);  // 100 - 128 < 0
    m.boxes.editPixelSpacing = "0.1";
    TForm10 w;
    w.launch(m.port());
    QCOMPARE(m.dialogs.messages.size(), 1);
    QVERIFY2(m.dialogs.messages[0].contains(QStringLiteral("(100, 150)")), qPrintable(m.dialogs.messages[0]));
    QVERIFY(!w.isVisible());
    // The refused launch keeps the window hidden and stores no region.
    QVERIFY(w.planes().npsRegion.empty());
    // "Cal" with no region says so instead of reading one.
    QTest::mouseClick(w.ButtonCal, Qt::LeftButton);
    QCOMPARE(m.dialogs.messages.size(), 2);
    QCOMPARE(m.dialogs.messages[1], QStringLiteral("No NPS region: open the window with \"NPS 2D 256 or 768\"."));
    QVERIFY(w.memoText().empty());
}

void Nps2dWindowTest::calOn256RegionWritesTheReportAndViews() {
    MainSide m(300, 300, 150, 150);
    m.boxes.editPixelSpacing = "0.143";
    TForm10 w;
    w.launch(m.port());
    QVERIFY(w.isVisible());
    QTest::mouseClick(w.ButtonCal, Qt::LeftButton);
    QVERIFY2(m.dialogs.messages.isEmpty(), qPrintable(m.dialogs.messages.join('|')));
    // Default parameters with pitch 0.143 and the small region must give the core's report byte
    // for byte.
    QCOMPARE(w.memoText(), m.expectedReport(256, {}, 0.143, true));
    // The 28 lines end with a line break, so splitting on '\n' yields 29 pieces, the last empty.
    QCOMPARE(w.Memo1->toPlainText().split('\n').size(), 29);  // 28 lines and the empty end
    QCOMPARE(w.Edit3->text(), QStringLiteral("0"));
    QCOMPARE(w.EditNSgmnt->text(), QStringLiteral("1"));
    // The segment view's width is 100 and its level comes from the detrended segment's middle row.
    QCOMPARE(w.npsSegWW(), 100);
    QCOMPARE(w.npsSegWL(), nps2d::segmentWindowLevel(w.state().segmentDetrended));
    // One point per reported bin; Series1 holds horizontal and Series4 vertical NPS.
    QCOMPARE(w.Series1->count(), 24);
    QCOMPARE(w.Series4->count(), 24);
    QCOMPARE(w.Series1->at(0).y(), w.state().npsTable[1].npsH);
    QCOMPARE(w.Series4->at(23).y(), w.state().npsTable[24].npsV);
    QCOMPARE(w.Series3->count(), 256);
    // The profile charts row 128: Series2 the segment data and Series3 its trend, 256 points each.
    QCOMPARE(w.Series2->at(10).y(), w.state().segmentData.at(10, 128));
    QCOMPARE(w.Series3->at(10).y(), w.state().segmentTrend.at(10, 128));
    for (QChart* c : {w.Chart1, w.Chart2}) QCOMPARE(test::axisFaults(c), QString());
    QCOMPARE(test::axisTitle(w.Chart1, Qt::Horizontal), QStringLiteral("cycles/mm"));
    QCOMPARE(test::axisTitle(w.Chart2, Qt::Vertical), QStringLiteral("pixel value"));
    // The segment view shows the detrended segment around its own level.
    const int g = qGray(w.Image1->canvas().pixel(5, 7));
    // The segment view's pixel (5, 7) must be the `viewGrey` of the displayed segment value at
    // width 100.
    QCOMPARE(g, int(nps2d::viewGrey(w.state().segmentDisplayAt(5, 7), 100, w.npsSegWL())));
    // A 256 region has one segment, so its outline starts where the region's does.
    QCOMPARE(w.segmentOutlineDrawn().left, w.regionOutlineDrawn().left);
}

void Nps2dWindowTest::cal768RunsTwentyFiveSegmentsWithConfirm() {
    // At (500, 450) in a 1000 x 900 image a 768 region fits (columns 116..883, rows 66..833), so
    // the large layout with shift 128 is chosen.
    MainSide m(1000, 900, 500, 450);
    m.boxes.editPixelSpacing = "0.1";
    TForm10 w;
    w.launch(m.port());
    QVERIFY(!w.smallRegion());
    QCOMPARE(w.EditROIX->text(), QStringLiteral("768"));
    QCOMPARE(w.EditShftX->text(), QStringLiteral("128"));
    QCOMPARE(w.EditFOV->text(), QStringLiteral("76.8"));
    // With confirm checked the window shows one message per segment, 25 in all; modality item 2
    // must match `NonLinearSystem`, as the expected report assumes.
    w.conform1->setChecked(true);
    w.Modality->setItemIndex(2);
    QTest::mouseClick(w.ButtonCal, Qt::LeftButton);
    QCOMPARE(m.dialogs.messages.size(), 25);
    QCOMPARE(m.dialogs.messages.front(), QStringLiteral("confirm"));
    QCOMPARE(w.Edit3->text(), QStringLiteral("0"));
    QCOMPARE(w.EditNSgmnt->text(), QStringLiteral("25"));
    nps2d::Nps2dParams p;
    p.modality = nps2d::Modality::NonLinearSystem;
    QCOMPARE(w.memoText(), m.expectedReport(768, p, 0.1, false));
    // The last segment's outline: the region's corner plus 512 image pixels.
    const double s = 512.0 / 1000;
    // With s = 0.512: int(116 x 0.512) = 59 plus int(512 x 0.512) = 262 gives 321.
    QCOMPARE(w.segmentOutlineDrawn().left, int((500 - 384) * s) + int(512 * s));
}

void Nps2dWindowTest::testRunCopiesTheChosenPlane() {
    MainSide m(1000, 900, 500, 450);
    m.boxes.editPixelSpacing = "0.1";
    TForm10 w;
    w.launch(m.port());
    // Items 0, 1 and 2 copy the data, detrended and trend planes; each Cal adds one clipboard
    // entry, checked against `segmentText`.
    for (int item = 0; item < 3; ++item) {
        w.TestRun->setChecked(true);
        w.Clipborddata->setItemIndex(item);
        QTest::mouseClick(w.ButtonCal, Qt::LeftButton);
        QVERIFY(w.testRunShown());
        QCOMPARE(w.EditNSgmnt->text(), QStringLiteral("1"));
        QCOMPARE(m.clipboard.size(), item + 1);
        const nps2d::Nps2dState& s = w.state();
        const nps2d::Segment& plane = item == 0 ? s.segmentData : item == 1 ? s.segmentDetrended : s.segmentTrend;
        QCOMPARE(m.clipboard.back().toStdString(), nps2d::segmentText(plane));
    }
    // A test run on a 768 region still reports its data point count.
    QVERIFY(w.memoText().find("Data point589824\r\n幅=256 高さ=256") != std::string::npos);
    // Becoming active again clears both check boxes.
    w.FormActivate();
    QVERIFY(!w.TestRun->isChecked());
    QVERIFY(!w.conform1->isChecked());
}

void Nps2dWindowTest::orderUpDownAndTypedOrder() {
    MainSide m(300, 300, 150, 150);
    m.boxes.editPixelSpacing = "0.1";
    TForm10 w;
    w.launch(m.port());
    // Two steps up from the default order 2 give 4; typing 3 into the box afterwards is what the
    // calculation uses.
    w.UpDown1->stepUp();
    w.UpDown1->stepUp();
    QCOMPARE(w.jisuu->text(), QStringLiteral("4"));
    w.jisuu->setText(QStringLiteral("3"));
    QTest::mouseClick(w.ButtonCal, Qt::LeftButton);
    nps2d::Nps2dParams p;
    p.order = 3;
    QCOMPARE(w.memoText(), m.expectedReport(256, p, 0.1, true));
}

void Nps2dWindowTest::refusalsKeepThePreviousReport() {
    MainSide m(300, 300, 150, 150);
    m.boxes.editPixelSpacing = "0.1";
    TForm10 w;
    w.launch(m.port());
    QTest::mouseClick(w.ButtonCal, Qt::LeftButton);
    const std::string before = w.memoText();
    struct Case {
        const char* desc;
        std::function<void()> set, reset;
        QString message;
    };
    // Each case spoils one box, so Cal must show exactly its message and leave the last report
    // unchanged. `reset` restores the box so the next case fails only on its own input.
    const std::vector<Case> cases{
        {"order 7", [&] { w.jisuu->setText("7"); }, [&] { w.jisuu->setText("2"); },
         QStringLiteral("The polynomial order must be 2 to 6, not 7.")},
        {"order 1", [&] { w.jisuu->setText("1"); }, [&] { w.jisuu->setText("2"); },
         QStringLiteral("The polynomial order must be 2 to 6, not 1.")},
        {"order text", [&] { w.jisuu->setText("x"); }, [&] { w.jisuu->setText("2"); },
         QStringLiteral("'x' is not a valid integer value")},
        {"slope text", [&] { w.Edit1->setText("s"); }, [&] { w.Edit1->setText("1024"); },
         QStringLiteral("'s' is not a valid floating point value")},
        {"shift box", [&] { w.EditShftX->setText("1.5"); }, [&] { w.EditShftX->setText("0"); },
         QStringLiteral("'1.5' is not a valid integer value")},
    };
    for (const Case& c : cases) {
        m.dialogs.messages.clear();
        c.set();
        QTest::mouseClick(w.ButtonCal, Qt::LeftButton);
        QCOMPARE(m.dialogs.messages, QStringList{c.message});
        QCOMPARE(w.memoText(), before);
        c.reset();
    }
    // A header that is no integer is shown and the calculation goes on.
    m.dialogs.messages.clear();
    // A non-integer header is only reported; the calculation runs on the same inputs, so the
    // report text is unchanged.
    m.boxes.editHeader = "h";
    QTest::mouseClick(w.ButtonCal, Qt::LeftButton);
    QCOMPARE(m.dialogs.messages, QStringList{QStringLiteral("h")});
    QCOMPARE(w.memoText(), before);
}

void Nps2dWindowTest::zeroPitchAsksTheFov() {
    MainSide m(300, 300, 150, 150);
    m.boxes.editPixelSpacing = "0.1";
    TForm10 w;
    w.launch(m.port());
    // The launch already took pitch 0.1; setting the box to 0 afterwards makes Cal ask for the
    // FOV.
    m.boxes.editPixelSpacing = "0";
    m.dialogs.prompts.clear();
    // Declining the FOV prompt refuses the run, so no report has been written yet.
    m.dialogs.answers = {std::nullopt};
    QTest::mouseClick(w.ButtonCal, Qt::LeftButton);
    QCOMPARE(m.dialogs.prompts, QStringList{QStringLiteral("FOVサイズの確認|FOVサイズ(mm)．．．？")});
    QCOMPARE(m.dialogs.messages,
             QStringList{QStringLiteral("The pixel size is 0 and no FOV was given: the NPS cannot be scaled.")});
    QVERIFY(w.memoText().empty());

    // An answer: the pitch is the FOV over the region's side (EditROIX).
    m.dialogs.messages.clear();
    // 35.84 over the region side 256 gives pitch 0.14.
    m.dialogs.answers = {QStringLiteral("35.84")};
    QTest::mouseClick(w.ButtonCal, Qt::LeftButton);
    QVERIFY2(m.dialogs.messages.isEmpty(), qPrintable(m.dialogs.messages.join('|')));
    QCOMPARE(w.EditFOV->text(), QStringLiteral("35.84"));
    QCOMPARE(w.memoText(), m.expectedReport(256, {}, 0.14, true));

    // A FOV of 0 is refused with its own message.
    m.dialogs.answers = {QStringLiteral("0")};
    QTest::mouseClick(w.ButtonCal, Qt::LeftButton);
    QCOMPARE(m.dialogs.messages, QStringList{QStringLiteral("The FOV must be greater than 0 (mm); it is 0.")});
}

void Nps2dWindowTest::mainWindowButtonOpensTheWindow() {
    // The temporary directory and the DICOM file in it are removed when `dir` goes out of scope.
    QTemporaryDir dir;
    phantom::FlatParams f;
    f.width = f.height = 320;
    f.mean = 1200;
    f.seed = 4;
    const phantom::PhantomImage img = phantom::makeFlat(f);
    const QString path = dir.filePath(QStringLiteral("flat.dcm"));
    writeFileAtomically(path.toStdString(), phantom::encodeDicom(img, {}));

    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& main = set.form1();
    // Two queued answers for the main window's open button: the file path, then a prompt left at
    // its proposal.
    dialogs.answers = {path, std::nullopt};
    QTest::mouseClick(main.BitBtn2, Qt::LeftButton);
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
    QCOMPARE(main.EditPixelSpacing->text(), QStringLiteral("0.1"));

    TForm10& w = set.form10();
    QVERIFY(!w.isVisible());
    dialogs.prompts.clear();
    // One answer for the window's single pixel size prompt, keeping the proposal 0.1.
    dialogs.answers = {std::nullopt};  // keep the proposed pixel size
    QTest::mouseClick(main.Button1, Qt::LeftButton);
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
    QCOMPARE(dialogs.prompts, QStringList{QStringLiteral("|Pixelsize(mm)?")});
    QVERIFY(w.isVisible());
    QVERIFY(w.smallRegion());
    // The ROI centre on the 320 x 320 image allows only the 256 region.
    QCOMPARE(w.planes().npsRegion.width(), 256);
    // The region view's width is the LLVL box held to the width bar's 2..20000 range.
    QCOMPARE(w.npsViewWW(), std::clamp(main.EditLLVL->text().toInt(), 2, 20000));
    QTest::mouseClick(w.ButtonCal, Qt::LeftButton);
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
    // The small region's data point count is 256 x 256 = 65536.
    QVERIFY(w.memoText().find("Sampling Pitch0.1mmData point65536") != std::string::npos);
}

QTEST_MAIN(Nps2dWindowTest)
#include "nps2d_window_test.moc"
