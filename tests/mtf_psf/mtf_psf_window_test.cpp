/*
 * Drives the MTF/PSF window (TForm2) through its launch, pages, buttons and faults, and checks
 * what it shows against the core functions in lsf_mtf. FakeMainWindow stands in for the main
 * window's side of a launch: it holds a 16-bit little-endian raw image, the ROI edit boxes and
 * scripted dialogs that record prompts and messages and hand out queued answers. `launch` reads
 * the ROI into the grid and asks for the pixel size when the pixel spacing box is empty; the FOV
 * question comes later, on activation. Most tests therefore wait with QTRY for the "|FOV(mm)"
 * prompt before they switch pages or press buttons.
 */
#include "widgets/chart_view_widget.h"
#include "app/main_window.h"
#include "widgets/radio_group_widget.h"
#include "widgets/scripted_dialogs.h"
#include "app/window_set.h"
#include "mtf_psf/lsf_mtf.h"
#include "mtf_psf/mtf_psf_window.h"
#include "fake_main_port.h"
#include "util/numbers.h"
#include "viewer/image_store.h"
#include "viewer/view_state.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

#include "../chart_checks.h"

#include <memory>

using namespace kelo;
using namespace kelo::app;

namespace {

// The main window's side of the launch: its boxes, store, view and dialogs.
struct FakeMainWindow : testing::FakeMain {
    // A window of its own that can take the activation from the form.
    QWidget window;

    // width x height words of `value(x, y)`; the ROI boxes centre a w x h
    // ROI on (cx, cy) at 1:1.
    template <typename Value>
    FakeMainWindow(int width, int height, Value value, int cx, int cy, int w, int h) {
        // Each word takes two bytes, so this reserves the whole file in one allocation.
        store.fileStream.reserve(static_cast<std::size_t>(width) * height * 2);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // The cast keeps only the low 16 bits of `value`, and the two pushes that follow
                // store the low byte first, which makes the stream little-endian.
                const auto v = static_cast<std::uint16_t>(value(x, y));
                store.fileStream.push_back(static_cast<std::uint8_t>(v & 0xFF));
                store.fileStream.push_back(static_cast<std::uint8_t>(v >> 8));
            }
        // Both boxes start empty, so a launch asks for the pixel size. Tests that preset
        // editPixelSpacing get only the FOV prompt.
        boxes.editPixelSpacing.clear();
        boxes.editFOV.clear();
        boxes.editFileName = "slit.raw";
        boxes.editRawSizeX = std::to_string(width);
        boxes.editRawSizeY = std::to_string(height);
        // The raw position is the ROI centre. For cx = 32 and w = 32 the grid's column header runs
        // 17..48, as the first test checks.
        boxes.editRawPosX = std::to_string(cx);
        boxes.editRawPosY = std::to_string(cy);
        boxes.editRoiPosX = "255";
        boxes.editRoiPosY = "255";
        boxes.editRoiSizeX = std::to_string(w);
        boxes.editRoiSizeY = std::to_string(h);
    }
};

// 64 x 32 image, background 100, a vertical slit on column 33 whose row 12
// is a little brighter than the others.
int slitValue(int x, int y) {
    // The slit profile falls off with distance d from column 33: 3000, 1500, 300, then 0. The y %
    // 3 term adds a ripple of 0..2 to every row.
    const int d = std::abs(x - 33);
    const int slit = d == 0 ? 3000 : d == 1 ? 1500 : d == 2 ? 300 : 0;
    // The +5 makes (33, 12) the only maximum: 100 + 3000 + 5 + 0 = 3105, while the rest of column
    // 33 reaches at most 3100 + 2 = 3102.
    return 100 + slit + (x == 33 && y == 12 ? 5 : 0) + (y % 3);
}

std::unique_ptr<FakeMainWindow> slitMainWindow() {
    // ROI 32 x 16 centred on (32, 16): columns 17..48, rows 9..24.
    return std::make_unique<FakeMainWindow>(64, 32, slitValue, 32, 16, 32, 16);
}

// Stands in for real modal dialogs: while a question is open, another
// window holds the activation, and the asking window gets it back when the
// question closes.
class ActivationTakingDialogs : public ScriptedDialogs {
public:
    // The window whose activation the fake question takes away; while it is null or hidden,
    // questions only pass through to the base class.
    QWidget* asker = nullptr;
    bool tookActivation = false;  // the activation went away

    // Shows a throwaway window, waits until it is active, closes it and reactivates the asker. It
    // then lets the base class record the prompt and return the queued answer, so the asker sees a
    // focus change around each question.
    QString inputBox(const QString& caption, const QString& prompt, const QString& defaultText) override {
        if (asker != nullptr && asker->isVisible()) {
            QWidget box;
            box.show();
            box.activateWindow();
            // qWaitFor polls with the event loop running and returns false if the box never
            // becomes active before its timeout.
            tookActivation = QTest::qWaitFor([&] { return box.isActiveWindow(); });
            // As a modal dialog's exec() does, return before the asking
            // window has its activation back.
            box.close();
            asker->activateWindow();
        }
        return ScriptedDialogs::inputBox(caption, prompt, defaultText);
    }
};

// The core list writers end lines with CRLF while the memos are compared with LF line ends, so
// expected text is converted before comparing.
QString lf(const std::string& crlf) { return QString::fromStdString(crlf).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }

}  // namespace

// Each private slot is one scenario with its own fake main window, so no state carries from one
// test to the next.
class MtfPsfWindowTest : public QObject {
    Q_OBJECT
private slots:
    void launchFillsTheGridTheBoxesAndAsksOnActivation();
    void pagesCalculateDrawAndListWhatTheCoreComputes();
    void linesDirectionAndUpSamplingRecalculate();
    void anEmptyPixelSizeAnswerStillFillsTheFov();
    void faultsAreReportedAndStopTheAction();
    void relaunchWithAPixelSizeAsksNothingMoreAndResetsTheChangeTable();
    void comingBackFromItsOwnQuestionIsNoNewActivation();
    void aFullSizeRoiOpens();
    void mainWindowButtonOpensTheWindow();
};

void MtfPsfWindowTest::launchFillsTheGridTheBoxesAndAsksOnActivation() {
    auto main = slitMainWindow();
    // Answers are consumed in order: the pixel size question takes "0.1", the FOV question asked
    // on activation takes "12.5".
    main->dialogs.answers = {QStringLiteral("0.1"), QStringLiteral("12.5")};
    TForm2 form;
    form.launch(main->port());

    QVERIFY(form.isVisible());
    // The pixel size question, then the FOV question on activation.
    QTRY_COMPARE(main->dialogs.prompts, QStringList({QStringLiteral("|Pixelsize(mm)?"), QStringLiteral("|FOV(mm)")}));
    QVERIFY(main->dialogs.messages.isEmpty());

    // A header column and a header row hold image coordinates, so the 32 x 16 ROI needs 33 columns
    // and 17 rows.
    QCOMPARE(form.StringGrid1->colCount(), 33);
    QCOMPARE(form.StringGrid1->rowCount(), 17);
    QCOMPARE(form.StringGrid1->cells(1, 0), QStringLiteral("17"));
    QCOMPARE(form.StringGrid1->cells(32, 0), QStringLiteral("48"));
    QCOMPARE(form.StringGrid1->cells(0, 1), QStringLiteral("9"));
    QCOMPARE(form.StringGrid1->cells(0, 16), QStringLiteral("24"));
    // Grid cell (1, 1) is image pixel (17, 9): 100 + 0 + 9 % 3 = 100.
    QCOMPARE(form.StringGrid1->cells(1, 1), QString::number(slitValue(17, 9)));
    // Grid (17, 4) maps to image (17 + 16, 4 + 8) = (33, 12), the slit's single brightest pixel.
    QCOMPARE(form.StringGrid1->cells(17, 4), QString::number(slitValue(33, 12)));

    // The answer goes into both pixel size boxes and the pitches; the FOV
    // is the larger side times the pitch, then the FOV answer.
    QCOMPARE(QString::fromStdString(main->boxes.editPixelSpacing), QStringLiteral("0.1"));
    QCOMPARE(form.Editdx->text(), QStringLiteral("0.1"));
    QCOMPARE(main->store.pixelPitch, 0.1);
    QCOMPARE(main->store.samplingPitch, 0.1);
    // The main window's FOV box gets 64 x 0.1 = 6.4 before the FOV answer of 12.5 fills the form's
    // own FOV box.
    QCOMPARE(QString::fromStdString(main->boxes.editFOV), QStringLiteral("6.4"));
    QCOMPARE(form.EditFOV->text(), QStringLiteral("12.5"));
    QCOMPARE(form.Editdnd->text(), QStringLiteral("32"));
    QCOMPARE(form.EditLSFgnd->text(), QStringLiteral("32"));
    QCOMPARE(form.EditMTFgnd->text(), QStringLiteral("32"));
    QCOMPARE(form.EditXMtrx->text(), QStringLiteral("64"));
    QCOMPARE(form.EditYL->text(), QStringLiteral("1"));
    QCOMPARE(form.RadioGroup1->itemIndex(), 0);

    // Statistics and the brightest pixel (grid column 17, row 4), shown as
    // the image column and row where it lies.
    QCOMPARE(form.state().maxSignalX, 17);
    QCOMPARE(form.state().maxSignalY, 4);
    QCOMPARE(form.EditWork2->text(), QStringLiteral("33"));
    QCOMPARE(form.EditWork1->text(), QStringLiteral("12"));
    QCOMPARE(form.EditMax->text(), QString::number(slitValue(33, 12)));
    QCOMPARE(form.EditMin->text(), QStringLiteral("100"));
    // After launch the selection covers every data cell, excluding the header row and column.
    QCOMPARE(form.gridSelection(), (TForm2::Selection{1, 1, 32, 16}));

    QCOMPARE(form.PageControl1->tabText(0), QStringLiteral("PixelValue"));
    QCOMPARE(form.PageControl1->tabText(3), QStringLiteral("MTF"));
    QCOMPARE(form.PageControl1->currentIndex(), 0);
    for (const char* hidden : {"ButtonCalMTF", "ButtonDrawG", "ButtonDrawD", "ButtonForm1", "EditMTF"})
        QVERIFY2(!form.findChild<QWidget*>(QString::fromLatin1(hidden))->isVisible(), hidden);
    QCOMPARE(form.findChild<QCheckBox*>(QStringLiteral("UPSampring"))->text(), QStringLiteral("UP Sampling"));
    QCOMPARE(form.EditGeta->text(), QStringLiteral("1"));
    QCOMPARE(form.UpDown1->minimum(), 1);
    QCOMPARE(form.UpDown1->maximum(), 100);
    // The label is compared with its trailing space intact.
    QCOMPARE(form.RadioGroup1->item(1)->text(), QStringLiteral("Pnt_Y "));
}

void MtfPsfWindowTest::pagesCalculateDrawAndListWhatTheCoreComputes() {
    auto main = slitMainWindow();
    // A preset pixel size skips the pixel size question, so the only prompt is the FOV one.
    main->boxes.editPixelSpacing = "0.1";
    main->store.pixelPitch = 0.1;
    TForm2 form;
    form.launch(main->port());
    QTRY_VERIFY(main->dialogs.prompts.contains(QStringLiteral("|FOV(mm)")));

    // The same calculation through the core.
    mtf_psf::MtfPsfState ref;
    ref.maxSignalX = 17;
    ref.maxSignalY = 4;
    mtf_psf::CalcInputs in;
    in.pixelSize = 0.1;
    in.roiSize = 32;
    const mtf_psf::CalcResult r = mtf_psf::CalculateMtfX(form.grid(), ref, in);
    const mtf_psf::Plot plot = mtf_psf::mtfPlot(ref, 32, 0.1);

    // Switching to the MTF page triggers the calculation and the drawing.
    form.PageControl1->setCurrentIndex(TForm2::PageMtf);
    // Half of the 32 samples are drawn; point k lies at k / (32 x 0.1) cycles/mm, so point 15 is
    // at 15 / 3.2 = 4.6875.
    QCOMPARE(form.Series2->count(), 16);
    QCOMPARE(form.Series2->at(15).x(), 15 / 3.2);
    QCOMPARE(form.Edit1->text(), QString::fromStdString(formatFloat(plot.f50)));
    QCOMPARE(form.Edit2->text(), QString::fromStdString(formatFloat(plot.f10)));
    QVERIFY(form.Edit1->text() != QStringLiteral("0"));
    QCOMPARE(form.EditWork4->text(), QString::fromStdString(*r.fwhmText));
    std::string change;
    mtf_psf::writeChangeLine(change, mtf_psf::Direction::X, 1, r.change);
    QCOMPARE(form.Memo2->toPlainText(), lf(change));
    // Only the calculated L = 1: no point for the entries never computed.
    QCOMPARE(form.Series3->count(), 1);
    QCOMPARE(form.Series3->at(0), QPointF(1, r.change.maxFreq));
    for (QChart* c : {form.Chart1->chart(), form.Chart2->chart(), form.Chart3->chart()})
        QCOMPARE(test::axisFaults(c), QString());
    QCOMPARE(test::axisTitle(form.Chart2->chart(), Qt::Horizontal), QStringLiteral("cycles/mm"));
    QCOMPARE(test::axisTitle(form.Chart2->chart(), Qt::Vertical), QStringLiteral("MTF"));

    form.ButtonToMemoMTF->click();
    // The list is built from the file name, the line count as text and the two crossing
    // frequencies formatted as the edits show them.
    const std::string list = mtf_psf::mtfDataList(ref, "slit.raw", "1", formatFloat(plot.f50), formatFloat(plot.f10));
    QCOMPARE(form.MemoMTF->toPlainText(), lf(list));
    QVERIFY(form.MemoMTF->toPlainText().startsWith(QStringLiteral("c/mm\tslit.raw  Line数=1  50%MTF=")));

    form.PageControl1->setCurrentIndex(TForm2::PageLsf);
    // The LSF page draws all 32 samples across the ROI width.
    QCOMPARE(form.Series1->count(), 32);
    QCOMPARE(form.Edit1->text(), QStringLiteral("0"));  // the LSF page has no crossings
    form.ButtonMemoLSF->click();
    QCOMPARE(form.MemoLSF->toPlainText(), lf(mtf_psf::lsfDataList(ref, "slit.raw")));

    // The change page does not recalculate.
    const QString before = form.Memo2->toPlainText();
    form.PageControl1->setCurrentIndex(TForm2::PageChange);
    QCOMPARE(form.Memo2->toPlainText(), before);
    QVERIFY(main->dialogs.messages.isEmpty());
}

void MtfPsfWindowTest::linesDirectionAndUpSamplingRecalculate() {
    auto main = slitMainWindow();
    main->boxes.editPixelSpacing = "0.1";
    main->store.pixelPitch = 0.1;
    TForm2 form;
    form.launch(main->port());
    QTRY_VERIFY(main->dialogs.prompts.contains(QStringLiteral("|FOV(mm)")));
    form.PageControl1->setCurrentIndex(TForm2::PageMtf);

    // UP: L = 2 writes line 2 of the change memo and entry 2 of the table.
    form.UpDown1->stepUp();
    QCOMPARE(form.EditYL->text(), QStringLiteral("2"));
    QCOMPARE(form.state().changeTable[2].lines, 2.0);
    QStringList lines = form.Memo2->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 4);  // header, 1, 2 and the empty last line
    QVERIFY(lines[2].startsWith(QStringLiteral("2\t      ")));
    QCOMPARE(form.Series3->count(), 2);
    QCOMPARE(form.Series3->at(1), QPointF(2, form.state().changeTable[2].maxFreq));
    for (QLineSeries* series : {form.Series3, form.Series4, form.Series5})
        for (const QPointF& p : series->points()) QVERIFY(p.x() >= 1);
    QCOMPARE(test::axisFaults(form.Chart3->chart()), QString());

    // Typing a Line# beyond the up-down's range takes its maximum.
    form.EditYL->setText(QStringLiteral("250"));
    form.EditYLChange();
    // 250 is clamped to the up-down's maximum of 100. Summing 100 rows then fails against the
    // 16-row grid, giving the one message checked below.
    QCOMPARE(form.UpDown1->value(), 100);
    QCOMPARE(form.EditYL->text(), QStringLiteral("100"));
    // 100 rows do not fit in the grid of 16: refused with a message.
    QCOMPARE(main->dialogs.messages.size(), 1);
    QVERIFY(main->dialogs.messages.last().startsWith(QStringLiteral("Line# 100 sums rows")));
    form.EditYL->setText(QStringLiteral("1"));
    form.EditYLChange();

    // UP Sampling: 32 samples become 2048 - 64, drawn up to half of them.
    form.UPSampring->click();
    QCOMPARE(form.state().upCount, 1984);
    QCOMPARE(form.Series2->count(), 992);
    QCOMPARE(form.state().samplingPitch, 0.1 * 32 / 2048);
    QCOMPARE(main->store.samplingPitch, 0.1 * 32 / 2048);
    // A second click turns up-sampling off and restores the 16-point plot.
    form.UPSampring->click();
    QCOMPARE(form.Series2->count(), 16);

    // Direction Y: the change lines go into MemoMTF, the table is not
    // written. Columns around the maximum's column, rows as the profile.
    form.RadioGroup1->item(1)->click();
    QCOMPARE(form.RadioGroup1->itemIndex(), 1);
    QVERIFY(form.MemoMTF->toPlainText().startsWith(QStringLiteral("No\tMax c/mm \tMax MTF")));
    QCOMPARE(form.state().listCount, 32);  // the ROI size box (its width), zero-padded past the 16 rows
    // Neither the up-sampling nor the direction change added a message; the only one is still the
    // Line# refusal.
    QCOMPARE(main->dialogs.messages.size(), 1);
}

void MtfPsfWindowTest::anEmptyPixelSizeAnswerStillFillsTheFov() {
    auto main = slitMainWindow();
    // The FOV below uses this sampling pitch, 64 x 0.2 = 12.8, because the empty answer leaves the
    // pixel pitch at 0.
    main->store.samplingPitch = 0.2;  // left by an earlier launch
    // Only one answer is queued, so the FOV question that follows gets none.
    main->dialogs.answers = {QString()};
    TForm2 form;
    // This value is overwritten on activation with the pixel pitch, which is 0 here.
    form.Editdx->setText(QStringLiteral("0.3"));
    form.launch(main->port());
    QTRY_VERIFY(main->dialogs.prompts.contains(QStringLiteral("|FOV(mm)")));
    QCOMPARE(QString::fromStdString(main->boxes.editPixelSpacing), QString());
    QCOMPARE(main->store.pixelPitch, 0.0);
    QCOMPARE(QString::fromStdString(main->boxes.editFOV), QStringLiteral("12.8"));  // 64 x 0.2
    QCOMPARE(form.EditFOV->text(), QStringLiteral("12.8"));  // the FOV question was cancelled
    QCOMPARE(form.Editdx->text(), QStringLiteral("0"));      // the activation shows the pixel pitch

    // A non-numeric answer stops the launch after filling the two boxes.
    auto bad = slitMainWindow();
    // A non-numeric pixel size is still written to both boxes, then reported, and the window stays
    // hidden.
    bad->dialogs.answers = {QStringLiteral("abc")};
    TForm2 other;
    other.launch(bad->port());
    QCOMPARE(QString::fromStdString(bad->boxes.editPixelSpacing), QStringLiteral("abc"));
    QCOMPARE(other.Editdx->text(), QStringLiteral("abc"));
    QCOMPARE(bad->dialogs.messages, QStringList({QStringLiteral("'abc' is not a valid floating point value")}));
    QVERIFY(!other.isVisible());
}

void MtfPsfWindowTest::faultsAreReportedAndStopTheAction() {
    auto main = slitMainWindow();
    main->boxes.editPixelSpacing = "0.1";
    main->store.pixelPitch = 0.1;
    TForm2 form;
    form.launch(main->port());
    QTRY_VERIFY(main->dialogs.prompts.contains(QStringLiteral("|FOV(mm)")));
    form.PageControl1->setCurrentIndex(TForm2::PageMtf);
    // Kept so the refused calculation below can be shown to leave the chart as it was.
    const int points = form.Series2->count();

    form.EditYL->setText(QStringLiteral("abc"));
    form.EditYLChange();
    QCOMPARE(main->dialogs.messages.last(), QStringLiteral("'abc' is not a valid integer value"));

    form.Editdx->setText(QStringLiteral("0"));
    form.ButtonCalMTFClick();
    QVERIFY(main->dialogs.messages.last().startsWith(QStringLiteral("The pixel size must be above 0 mm")));
    QCOMPARE(form.Series2->count(), points);  // the chart keeps what it showed

    form.Editdx->setText(QStringLiteral("0.1"));
    form.Editdnd->setText(QStringLiteral("x"));
    form.ButtonCalMTFClick();
    QCOMPARE(main->dialogs.messages.last(), QStringLiteral("'x' is not a valid integer value"));

    // A ROI outside the image: the launch is refused, the grid kept.
    const QString corner = form.StringGrid1->cells(1, 1);
    // With the centre at 60 and width 32 the ROI spans columns 45..76, past the last column 63 of
    // the image.
    main->boxes.editRawPosX = "60";
    form.launch(main->port());
    QVERIFY(main->dialogs.messages.last().contains(QStringLiteral("reaches outside the image")));
    QCOMPARE(form.StringGrid1->cells(1, 1), corner);
}

void MtfPsfWindowTest::relaunchWithAPixelSizeAsksNothingMoreAndResetsTheChangeTable() {
    auto main = slitMainWindow();
    main->boxes.editPixelSpacing = "0.1";
    main->store.pixelPitch = 0.1;
    TForm2 form;
    form.launch(main->port());
    // Only the FOV question is asked, since the pixel spacing box was filled.
    QTRY_COMPARE(main->dialogs.prompts.size(), 1);
    form.PageControl1->setCurrentIndex(TForm2::PageMtf);
    form.UpDown1->stepUp();
    QCOMPARE(form.state().changeTable[2].lines, 2.0);

    // The user goes back to the main window and launches again.
    main->window.show();
    main->window.activateWindow();
    QTRY_VERIFY(main->window.isActiveWindow());
    // Moving the centre two columns right makes the header start at 19 and puts slit column 33 at
    // grid column 33 - 19 + 1 = 15.
    main->boxes.editRawPosX = "34";
    form.launch(main->port());
    QTRY_COMPARE(main->dialogs.prompts.size(), 2);
    QCOMPARE(main->dialogs.prompts.last(), QStringLiteral("|FOV(mm)"));
    // A relaunch clears the change table and returns Line# to 1.
    QCOMPARE(form.state().changeTable[2].lines, 0.0);
    QCOMPARE(form.EditYL->text(), QStringLiteral("1"));
    QCOMPARE(form.UpDown1->value(), 1);
    QCOMPARE(form.StringGrid1->cells(1, 0), QStringLiteral("19"));
    QCOMPARE(form.state().maxSignalX, 15);
}

void MtfPsfWindowTest::comingBackFromItsOwnQuestionIsNoNewActivation() {
    auto main = slitMainWindow();
    main->boxes.editPixelSpacing = "0.1";
    TForm2 form;
    // The port's dialogs pointer is replaced, so the form's questions go through the
    // activation-taking fake instead of the main window's scripted dialogs.
    ActivationTakingDialogs dialogs;
    dialogs.asker = &form;
    MainPort link = main->port();
    link.dialogs = &dialogs;
    form.launch(link);
    QTRY_VERIFY(dialogs.prompts.contains(QStringLiteral("|FOV(mm)")));
    // The wait leaves time for any late activation to ask again. The prompt list must still hold
    // the FOV question alone, so getting the activation back from its own question is not a new
    // activation.
    QTest::qWait(200);
    QVERIFY(dialogs.tookActivation);
    QVERIFY(form.isActiveWindow());
    QCOMPARE(dialogs.prompts, QStringList({QStringLiteral("|FOV(mm)")}));
}

void MtfPsfWindowTest::aFullSizeRoiOpens() {
    // The centre 1023 with size 2048 makes the ROI the whole image, and (7x + 3y) % 4000 stays
    // within the 16-bit words.
    auto main = std::make_unique<FakeMainWindow>(
        2048, 2048, [](int x, int y) { return (x * 7 + y * 3) % 4000; }, 1023, 1023, 2048, 2048);
    main->boxes.editPixelSpacing = "0.15";
    TForm2 form;
    QElapsedTimer timer;
    timer.start();
    form.launch(main->port());
    QTRY_VERIFY(main->dialogs.prompts.contains(QStringLiteral("|FOV(mm)")));
    // The launch time is only logged, not asserted.
    qInfo("2048 x 2048 ROI launched and activated in %lld ms", static_cast<long long>(timer.elapsed()));
    QCOMPARE(form.StringGrid1->colCount(), 2049);
    // The last cell is image (2047, 2047): (14329 + 6141) % 4000 = 470.
    QCOMPARE(form.StringGrid1->cells(2048, 2048), QString::number((2047 * 7 + 2047 * 3) % 4000));
    QCOMPARE(form.StringGrid1->cells(2048, 0), QStringLiteral("2047"));
    QVERIFY(main->dialogs.messages.isEmpty());
}

// Goes through the real WindowSet, so the main window's own button launches the form.
void MtfPsfWindowTest::mainWindowButtonOpensTheWindow() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& main = set.form1();
    auto image = slitMainWindow();  // borrow its 64 x 32 image
    // The image bytes are copied from the fake window, which only lends its 64 x 32 slit.
    main.store().fileStream = image->store.fileStream;
    main.store().matrixWidth = 64;
    main.store().matrixHeight = 32;
    main.EditrawSizeX->setText(QStringLiteral("64"));
    main.EditrawSizeY->setText(QStringLiteral("32"));
    main.EditrawPosX->setText(QStringLiteral("32"));
    main.EditrawPosY->setText(QStringLiteral("16"));
    main.EditroiPosX->setText(QStringLiteral("255"));
    main.EditroiPosY->setText(QStringLiteral("255"));
    main.EditroiSizeX->setText(QStringLiteral("32"));
    main.EditroiSizeY->setText(QStringLiteral("16"));
    main.EditHeader->setText(QStringLiteral("0"));
    main.EditPixelSpacing->setText(QString());
    main.EditFOV->setText(QString());
    // Only the pixel size question gets an answer; the FOV box is filled from 64 x 0.1.
    dialogs.answers = {QStringLiteral("0.1")};
    main.show();
    QTest::mouseClick(main.ButtonToTable, Qt::LeftButton);
    TForm2& w = set.form2();
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
    QVERIFY(w.isVisible());
    QTRY_COMPARE(dialogs.prompts, QStringList({QStringLiteral("|Pixelsize(mm)?"), QStringLiteral("|FOV(mm)")}));
    QCOMPARE(main.EditPixelSpacing->text(), QStringLiteral("0.1"));
    QCOMPARE(main.EditFOV->text(), QStringLiteral("6.4"));
    QCOMPARE(w.StringGrid1->cells(1, 0), QStringLiteral("17"));
    QCOMPARE(w.StringGrid1->cells(17, 4), QString::number(slitValue(33, 12)));
    QCOMPARE(w.Editdx->text(), QStringLiteral("0.1"));
    w.PageControl1->setCurrentIndex(TForm2::PageMtf);
    QCOMPARE(w.Series2->count(), 16);
    QCOMPARE(main.store().samplingPitch, 0.1);
    // The button hands the activation back to the main window, which QTRY waits for, with no
    // message raised on the way.
    w.ButtonForm1Click();
    QTRY_VERIFY(main.isActiveWindow());
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
}

// QTEST_MAIN builds the application and runs each slot in turn. The moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(MtfPsfWindowTest)
#include "mtf_psf_window_test.moc"
