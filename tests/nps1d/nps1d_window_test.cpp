#include "app/main_window.h"
#include "widgets/radio_group_widget.h"
#include "widgets/scripted_dialogs.h"
#include "widgets/view_layer_widget.h"
#include "app/window_set.h"
#include "nps1d/nps1d.h"
#include "nps1d/nps1d_window.h"
#include "mtf_psf/mtf_psf_window.h"
#include "fake_main_port.h"
#include "viewer/image_store.h"
#include "viewer/view_state.h"

#include <QChart>
#include <QCheckBox>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

#include "../chart_checks.h"

#include <memory>
#include <random>

using namespace kelo;
using namespace kelo::app;

namespace {

// The main window's side of the port: its boxes, the image store with a
// 64 x 64 image of rounded noise, and the view state read from the boxes.
struct MainSide : testing::FakeMain {
    explicit MainSide(double sd = 10) {
        boxes.editPixelSpacing.clear();
        boxes.editFOV.clear();
        boxes.editFileName = "flat.raw";
        // The field of view the last load worked out for the window.
        boxes.measurement.npsEditFOV = "6.4";
        store.matrixWidth = store.matrixHeight = 64;
        std::mt19937_64 rng(42);
        std::normal_distribution<double> g(1000, sd);
        for (int i = 0; i < 64 * 64; ++i) {
            const auto w = static_cast<std::uint16_t>(sd > 0 ? std::lround(g(rng)) : 1000);
            store.fileStream.push_back(static_cast<std::uint8_t>(w & 0xFF));
            store.fileStream.push_back(static_cast<std::uint8_t>(w >> 8));
        }
        // View centred on (32, 32) at 1:1, ROI of 32 x 32 at the view centre:
        // columns and rows 17 .. 48.
        boxes.editRawPosX = boxes.editRawPosY = "32";
        boxes.editRawSizeX = boxes.editRawSizeY = "64";
        boxes.editRoiPosX = boxes.editRoiPosY = "255";
        boxes.editRoiSizeX = boxes.editRoiSizeY = "32";
    }
};

bool hasNonBlack(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0) return true;
    return false;
}

// What the core computes for the window's boxes, for comparison.
nps1d::Nps1dResult coreResult(const TForm3& w, const MainSide& m, double pitch) {
    nps1d::Nps1dParams p;
    p.roiSizeX = w.EditROIX->text().toInt();
    p.roiSizeY = w.EditROIY->text().toInt();
    p.segmentSizeX = w.EditSgmntX->text().toInt();
    p.segmentSizeY = w.EditSgmntY->text().toInt();
    p.shiftX = w.EditShftX->text().toInt();
    p.shiftY = w.EditShftY->text().toInt();
    nps1d::PixelSource src;
    src.store = &m.store;
    src.left = m.view.roiLeft;
    src.top = m.view.roiTop;
    return nps1d::calculateNps1d(p, src, pitch);
}

}  // namespace

class Nps1dWindowTest : public QObject {
    Q_OBJECT
private slots:
    void controlsAndDefaults();
    void launcherAsksThePixelSizeAndLoadsItsParameters();
    void launcherKeepsTheUsersParametersForTheSameRegion();
    void recommendDirectionAndClear();
    void calculationMatchesTheCoreAndFillsTheLists();
    void fovIsAskedWhenThePitchIsZero();
    void headerTextThatIsNoNumberIsShownAndReadingStartsAtZero();
    void loadedFieldOfViewAndAnEmptyOne();
    void refusalsAreReportedAndCountNothing();
    void npsPageCurvesAndChart();
    void binsWithoutLogarithmAreReported();
    void mainWindowButtonOpensTheWindow();
};

// Names, captions, default texts (also those FormCreate's "Recommend
// parameter Load" writes) and places are pinned by the window's golden
// widget-tree dump; here what the dump does not show.
void Nps1dWindowTest::controlsAndDefaults() {
    TForm3 w;
    QVERIFY(!w.CheckBoxTrnd->isChecked());
    QCOMPARE(w.RadioGroupXY->itemIndex(), 0);
    QCOMPARE(w.Modality->itemIndex(), 0);
    QCOMPARE(w.PageControl1->currentIndex(), 0);
    QCOMPARE(w.ImagePrfl->canvas().size(), QSize(723, 369));
    QCOMPARE(w.Chart1->title(), QStringLiteral("NPS"));
    QVERIFY(!w.Chart1->legend()->isVisible());
}

void Nps1dWindowTest::launcherAsksThePixelSizeAndLoadsItsParameters() {
    MainSide m;
    m.boxes.measurement.npsEditFOV.clear();
    m.boxes.editRawSizeY = "128";  // a taller base: the FOV stays the width's
    TForm3 w;
    m.dialogs.answers.push_back(QStringLiteral("0.1"));
    w.launch(m.port());
    QCOMPARE(m.dialogs.prompts, QStringList{QStringLiteral("|Pixelsize(mm)?")});
    QCOMPARE(QString::fromStdString(m.boxes.editPixelSpacing), QStringLiteral("0.1"));
    QCOMPARE(m.lastPitch(), QStringLiteral("0.1"));
    QCOMPARE(m.store.samplingPitch, 0.1);
    QCOMPARE(m.store.baseWidth, 64);
    QCOMPARE(m.store.baseHeight, 128);
    // The field of view across x: width times pitch.
    QCOMPARE(QString::fromStdString(m.boxes.editFOV), QStringLiteral("6.4"));
    QCOMPARE(w.EditFOV->text(), QStringLiteral("6.4"));
    QCOMPARE(m.view.roiLeft, 17);
    QCOMPARE(w.EditXMtrx->text(), QStringLiteral("64"));
    QCOMPARE(w.EditROIX->text(), QStringLiteral("32"));
    QCOMPARE(w.EditROIY->text(), QStringLiteral("32"));
    QCOMPARE(w.EditSgmntX->text(), QStringLiteral("16"));
    QCOMPARE(w.EditSgmntY->text(), QStringLiteral("8"));
    QCOMPARE(w.EditShftX->text(), QStringLiteral("8"));
    QCOMPARE(w.EditShftY->text(), QStringLiteral("4"));
    QVERIFY(w.isVisible());
    QVERIFY(m.dialogs.messages.isEmpty());

    // A pixel size that is no number is reported; the window stays as it was.
    MainSide bad;
    TForm3 w2;
    bad.dialogs.answers.push_back(QStringLiteral("abc"));
    w2.launch(bad.port());
    QCOMPARE(bad.dialogs.messages, QStringList{QStringLiteral("'abc' is not a valid floating point value")});
    QCOMPARE(QString::fromStdString(bad.boxes.editPixelSpacing), QStringLiteral("abc"));
    QVERIFY(!w2.isVisible());
}

void Nps1dWindowTest::launcherKeepsTheUsersParametersForTheSameRegion() {
    MainSide m;
    m.boxes.editPixelSpacing = "0.1";
    TForm3 w;
    w.launch(m.port());
    QVERIFY(m.dialogs.prompts.isEmpty());  // a pixel size is there: nothing asked
    w.EditSgmntX->setText(QStringLiteral("8"));
    w.launch(m.port());
    QCOMPARE(w.EditSgmntX->text(), QStringLiteral("8"));
    // A new region size loads the launcher's parameters again.
    m.boxes.editRoiSizeX = "16";
    w.launch(m.port());
    QCOMPARE(w.EditROIX->text(), QStringLiteral("16"));
    QCOMPARE(w.EditSgmntX->text(), QStringLiteral("8"));
    QCOMPARE(w.EditShftX->text(), QStringLiteral("4"));
}

void Nps1dWindowTest::recommendDirectionAndClear() {
    MainSide m;
    m.boxes.editPixelSpacing = "0.1";
    TForm3 w;
    w.launch(m.port());
    QTest::mouseClick(w.ButtonLoad, Qt::LeftButton);
    QCOMPARE(w.EditROIX->text(), QStringLiteral("32"));
    QCOMPARE(w.EditSgmntX->text(), QStringLiteral("16"));
    QCOMPARE(w.EditSgmntY->text(), QStringLiteral("32"));
    QCOMPARE(w.EditShftX->text(), QStringLiteral("4"));
    QCOMPARE(w.EditShftY->text(), QStringLiteral("8"));
    QCOMPARE(w.Editgnd->text(), QStringLiteral("16"));

    w.RadioGroupXY->item(1)->click();
    QCOMPARE(w.EditSgmntX->text(), QStringLiteral("32"));
    QCOMPARE(w.EditSgmntY->text(), QStringLiteral("16"));
    QCOMPARE(w.EditShftX->text(), QStringLiteral("8"));
    QCOMPARE(w.EditShftY->text(), QStringLiteral("4"));
    w.RadioGroupXY->item(1)->click();  // the chosen item again: nothing happens
    QCOMPARE(w.EditSgmntX->text(), QStringLiteral("32"));
    w.RadioGroupXY->item(0)->click();
    QCOMPARE(w.EditSgmntX->text(), QStringLiteral("16"));
    QCOMPARE(w.EditShftY->text(), QStringLiteral("8"));

    w.EditSgmntY->setText(QStringLiteral("8"));
    w.ButtonCalClick();
    QVERIFY(w.profilePlot().drawCount > 0);
    QVERIFY(hasNonBlack(w.ImagePrfl->canvas()));
    QCOMPARE(w.calcCount(), 1);
    QTest::mouseClick(w.ButtonClr, Qt::LeftButton);
    QCOMPARE(w.calcCount(), 0);
    QCOMPARE(w.profilePlot().drawCount, 0);
    QVERIFY(!hasNonBlack(w.ImagePrfl->canvas()));
}

void Nps1dWindowTest::calculationMatchesTheCoreAndFillsTheLists() {
    MainSide m;
    m.boxes.editPixelSpacing = "0.1";
    TForm3 w;
    w.launch(m.port());
    QTest::mouseClick(w.ButtonCal, Qt::LeftButton);
    QVERIFY2(m.dialogs.messages.isEmpty(), qPrintable(m.dialogs.messages.join('|')));
    const nps1d::Nps1dResult want = coreResult(w, m, 0.1);
    QVERIFY(w.result().has_value());
    QCOMPARE(w.result()->nps, want.nps);
    // Segments of 16 along 32 (shift 8: 3), strips of 8 lines across 32 (shift 4: 7).
    QCOMPARE(w.EditNSgmnt->text(), QStringLiteral("21"));
    QCOMPARE(w.Editgnd->text(), QStringLiteral("8"));
    // The profile picture carries its scale: grey ticks and values on the
    // left edge and along the bottom.
    const QImage& profile = w.ImagePrfl->canvas();
    const auto greyIn = [&profile](QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if ((profile.pixel(x, y) & 0xFFFFFF) == (qRgb(150, 150, 150) & 0xFFFFFF)) ++n;
        return n;
    };
    QVERIFY(greyIn(QRect(0, 20, 6, profile.height() - 40)) > 0);
    QVERIFY(greyIn(QRect(20, profile.height() - 7, profile.width() - 40, 6)) > 0);

    QTest::mouseClick(w.ButtonResult, Qt::LeftButton);
    QCOMPARE(w.memoText(), nps1d::resultList(want, "flat.raw", 0.1));
    QVERIFY(w.memoText().starts_with("cycles/mm\tflat.raw\r\n"));
    QCOMPARE(w.MemoWS->toPlainText(), QString::fromStdString(w.memoText()).replace("\r\n", "\n"));
    QCOMPARE(m.store.samplingPitch, 0.1);

    // A FOV box that disagrees with the calculation (left from another
    // image: 12.8 / 64 = 0.2) changes neither "Smooth" nor the chart: both use
    // the pitch the calculation used. The smoothed curve joins the raw one.
    w.EditFOV->setText(QStringLiteral("12.8"));
    QCOMPARE(w.Series2->count(), 0);
    QTest::mouseClick(w.ButtonSmooth, Qt::LeftButton);
    QCOMPARE(w.memoText(), nps1d::smoothList(want, "flat.raw", 0.1));
    QCOMPARE(m.store.samplingPitch, 0.1);
    QCOMPARE(w.Series1->at(0).x(), 1 / (16 * 0.1));
    QCOMPARE(w.Series2->count(), 7);  // bins 1 .. s/2 - 1, as the list
    QCOMPARE(w.Series2->at(0).x(), w.Series1->at(0).x());
    QCOMPARE(w.Series2->at(0).y(), static_cast<double>(0.7L * want.nps[1] + 0.3L * want.nps[2]));
    QCOMPARE(test::axisFaults(w.Chart1), QString());
    QCOMPARE(test::axisTitle(w.Chart1, Qt::Horizontal), QStringLiteral("cycles/mm"));
    // A new calculation drops the smoothed curve of the one before.
    w.ButtonCalClick();
    QCOMPARE(w.Series2->count(), 0);
}

void Nps1dWindowTest::fovIsAskedWhenThePitchIsZero() {
    MainSide m;
    m.boxes.editPixelSpacing = "0";
    TForm3 w;
    w.launch(m.port());
    m.dialogs.answers.push_back(QStringLiteral("6.4"));  // 6.4 mm / 64 = 0.1 mm
    w.ButtonCalClick();
    QCOMPARE(m.dialogs.prompts, QStringList{QString::fromUtf8("FOVサイズの確認|FOVサイズ(mm)．．．？")});
    QCOMPARE(w.EditFOV->text(), QStringLiteral("6.4"));
    const nps1d::Nps1dResult want = coreResult(w, m, 0.1);
    QCOMPARE(w.result()->nps, want.nps);
    // The next calculation asks nothing and keeps the field of view.
    w.ButtonCalClick();
    QCOMPARE(m.dialogs.prompts.size(), 1);
    QCOMPARE(w.result()->nps, want.nps);
    QCOMPARE(w.calcCount(), 2);
    QVERIFY(m.dialogs.messages.isEmpty());

    // Cancelled on the first calculation: refused, nothing counted.
    MainSide c;
    c.boxes.editPixelSpacing = "0";
    TForm3 w2;
    w2.launch(c.port());
    c.dialogs.answers.push_back(std::nullopt);
    w2.ButtonCalClick();
    QCOMPARE(c.dialogs.messages.size(), 1);
    QVERIFY(c.dialogs.messages[0].contains(QStringLiteral("pixel size is 0")));
    QCOMPARE(w2.calcCount(), 0);
    QVERIFY(!w2.result().has_value());
}

void Nps1dWindowTest::headerTextThatIsNoNumberIsShownAndReadingStartsAtZero() {
    MainSide m;
    m.boxes.editPixelSpacing = "0.1";
    m.store.headerSize = 0;
    TForm3 w;
    w.launch(m.port());
    m.boxes.editHeader = "12a";
    w.ButtonCalClick();
    QCOMPARE(m.dialogs.messages, QStringList{QStringLiteral("12a")});
    QCOMPARE(w.result()->nps, coreResult(w, m, 0.1).nps);
}

void Nps1dWindowTest::loadedFieldOfViewAndAnEmptyOne() {
    MainSide m;
    m.boxes.editPixelSpacing = "0.1";
    TForm3 w;
    w.launch(m.port());
    QCOMPARE(w.EditFOV->text(), QStringLiteral("6.4"));
    // The user's own text stays until a load brings another field of view.
    w.EditFOV->setText(QStringLiteral("7"));
    w.launch(m.port());
    QCOMPARE(w.EditFOV->text(), QStringLiteral("7"));
    m.boxes.measurement.npsEditFOV = "3.2";
    w.launch(m.port());
    QCOMPARE(w.EditFOV->text(), QStringLiteral("3.2"));
    // With no field of view the chart still follows the pixel spacing the
    // calculation used: no conversion error, the calculation is counted.
    w.EditFOV->clear();
    w.ButtonCalClick();
    QVERIFY2(m.dialogs.messages.isEmpty(), qPrintable(m.dialogs.messages.join('|')));
    QVERIFY(w.result().has_value());
    QCOMPARE(w.calcCount(), 1);
    QCOMPARE(w.Series1->count(), 8);
    QCOMPARE(w.Series1->at(0).x(), 1 / (16 * 0.1));
    w.ButtonSmoothClick();
    QVERIFY(m.dialogs.messages.isEmpty());
    QCOMPARE(w.Series2->count(), 7);
}

void Nps1dWindowTest::refusalsAreReportedAndCountNothing() {
    MainSide m;
    m.boxes.editPixelSpacing = "0.1";
    TForm3 w;
    w.launch(m.port());
    w.EditSgmntX->setText(QStringLiteral("12"));
    w.ButtonCalClick();
    QCOMPARE(m.dialogs.messages.size(), 1);
    QVERIFY(m.dialogs.messages[0].startsWith(QStringLiteral("SegmentSize X is 12")));
    QCOMPARE(w.calcCount(), 0);
    w.EditSgmntX->setText(QStringLiteral("16"));
    w.EditC->setText(QStringLiteral("x"));
    w.ButtonCalClick();
    QCOMPARE(m.dialogs.messages.last(), QStringLiteral("'x' is not a valid floating point value"));
    w.EditC->setText(QStringLiteral("1.0"));
    w.CheckBoxTrnd->setChecked(true);
    w.EditN->setText(QStringLiteral("17"));
    w.ButtonCalClick();
    QVERIFY(m.dialogs.messages.last().startsWith(QStringLiteral("X trend order is 17")));
    // A region reaching outside the image.
    w.CheckBoxTrnd->setChecked(false);
    w.EditROIX->setText(QStringLiteral("60"));
    w.ButtonCalClick();
    QVERIFY(m.dialogs.messages.last().contains(QStringLiteral("outside the image")));
    QCOMPARE(w.calcCount(), 0);
    QVERIFY(!w.result().has_value());
}

void Nps1dWindowTest::npsPageCurvesAndChart() {
    MainSide m;
    m.boxes.editPixelSpacing = "0.1";
    TForm3 w;
    w.launch(m.port());
    w.PageControl1->setCurrentWidget(w.TabSheetNps);
    w.ButtonCalClick();  // first after start: no scale yet, no curve
    QVERIFY(!w.spectrumPlot().scaleSet);
    QVERIFY(!hasNonBlack(w.ImageWS->canvas()));
    w.ButtonCalClick();  // second: the scale is set and the red curve drawn
    QVERIFY(w.spectrumPlot().scaleSet);
    QVERIFY(hasNonBlack(w.ImageWS->canvas()));
    QCOMPARE(w.spectrumPlot().refLength, 16);
    // The chart: bins 1 .. s/2 at k / (s FOV / XMtrx) cycles/mm.
    QCOMPARE(w.Series1->count(), 8);
    QCOMPARE(w.Series1->at(0).x(), 1 / (16 * 6.4 / 64));
    QCOMPARE(w.Series1->at(0).y(), w.result()->nps[1]);
    QVERIFY(m.dialogs.messages.isEmpty());
}

void Nps1dWindowTest::binsWithoutLogarithmAreReported() {
    MainSide m(0);  // a flat image: every bin is 0
    m.boxes.editPixelSpacing = "0.1";
    TForm3 w;
    w.launch(m.port());
    w.ButtonCalClick();
    QCOMPARE(w.calcCount(), 1);
    QCOMPARE(m.dialogs.messages.size(), 1);
    QVERIFY(m.dialogs.messages[0].startsWith(QStringLiteral("8 of the bins 1 to 8")));
    QCOMPARE(w.Series1->count(), 0);
    w.ButtonResultClick();
    QVERIFY(w.memoText().find("\t0\r\n") != std::string::npos);  // the list keeps the zeros
}

void Nps1dWindowTest::mainWindowButtonOpensTheWindow() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& main = set.form1();
    MainSide image;  // borrow its 64 x 64 image
    main.store().fileStream = image.store.fileStream;
    main.store().matrixWidth = main.store().matrixHeight = 64;
    main.EditrawSizeX->setText(QStringLiteral("64"));
    main.EditrawSizeY->setText(QStringLiteral("64"));
    main.EditrawPosX->setText(QStringLiteral("32"));
    main.EditrawPosY->setText(QStringLiteral("32"));
    main.EditroiPosX->setText(QStringLiteral("255"));
    main.EditroiPosY->setText(QStringLiteral("255"));
    main.EditroiSizeX->setText(QStringLiteral("32"));
    main.EditroiSizeY->setText(QStringLiteral("32"));
    main.EditPixelSpacing->clear();
    dialogs.answers = {QStringLiteral("0.1")};
    QTest::mouseClick(main.ButtonCalWS, Qt::LeftButton);
    TForm3& w = set.form3();
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
    QVERIFY(w.isVisible());
    // The pitch typed at the launch lands in the main window's box and shows
    // in the MTF (PSF) window, which this window never touches itself.
    QCOMPARE(dialogs.prompts, QStringList{QStringLiteral("|Pixelsize(mm)?")});
    QCOMPARE(main.EditPixelSpacing->text(), QStringLiteral("0.1"));
    QCOMPARE(set.form2().Editdx->text(), QStringLiteral("0.1"));
    QCOMPARE(main.store().samplingPitch, 0.1);
    QCOMPARE(w.EditROIX->text(), QStringLiteral("32"));
    QCOMPARE(w.EditXMtrx->text(), QStringLiteral("64"));
    QCOMPARE(main.view().roiLeft, 17);
    w.EditFOV->setText(QStringLiteral("6.4"));
    w.ButtonCalClick();
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
    QCOMPARE(w.EditNSgmnt->text(), QStringLiteral("21"));
    image.view = main.view();
    QCOMPARE(w.result()->nps, coreResult(w, image, 0.1).nps);
}

QTEST_MAIN(Nps1dWindowTest)
#include "nps1d_window_test.moc"
