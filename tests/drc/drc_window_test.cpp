/*
 * Exercises the dynamic range compression window through a fake main side whose text boxes and
 * image store stand in for the main window's state. Each test builds its own fake side and window
 * and calls DRCClick first, because the launch reads the boxes and store and sets the state that
 * blurring, level changes and finalizing all work from. Messages, prompts and save answers go
 * through scripted dialogs, so tests queue answers before a click and then read back what was
 * shown. Written copies are compared with what the core functions compute from the same store.
 */
#include "widgets/chart_view_widget.h"
#include "app/main_window.h"
#include "widgets/scripted_dialogs.h"
#include "widgets/view_layer_widget.h"
#include "app/window_set.h"
#include "drc/drc.h"
#include "drc/drc_window.h"
#include "fake_main_port.h"
#include "util/file_io.h"
#include "viewer/analysis/analysis_planes.h"
#include "viewer/image_store.h"

#include <QChart>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

using namespace kelo;
using namespace kelo::app;

namespace {

// 80 rows limit the mask radius to 78, and the tests use that limit both to blur and to refuse
// radii of 79 and 80.
constexpr int kW = 100;
constexpr int kH = 80;
constexpr int kHeader = 7;    // odd: the copy must keep every byte
// Bytes after the pixel words, which the processed copy must also carry over unchanged.
constexpr int kTrailing = 3;

// The main window's side of the launch: its boxes and an image store with a
// 100 x 80 image (a ramp with a bright block) after a 7-byte header and
// before 3 trailing bytes.
struct MainSide : testing::FakeMain {
    // The boxes hold text like the main window's edit fields, and the store's header and sizes
    // match them so the launch's consistency check passes.
    MainSide() {
        // EditLLVL becomes the window width of 2000, and EditULVL2 of 2000 becomes the level 3000,
        // which is 1.5 times its value.
        boxes.editLLVL = "2000";
        boxes.editULVL2 = "2000";
        boxes.editHeader = std::to_string(kHeader);
        boxes.editRawSizeX = std::to_string(kW);
        boxes.editRawSizeY = std::to_string(kH);
        boxes.editPathFileName = "/data/ramp.raw";
        store.headerSize = kHeader;
        store.matrixWidth = kW;
        store.matrixHeight = kH;
        // Distinct header bytes make any shift or loss in the copied header show up as a mismatch.
        for (int i = 0; i < kHeader; ++i) store.fileStream.push_back(static_cast<std::uint8_t>(0xA0 + i));
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // The ramp runs from 1000 at (0,0) to 1000 + 1980 + 790 = 3770 at (99,79), and the
                // block adds 2500 inside x 40..59 and y 30..49. Its brightest pixel, at (59,49),
                // is 1000 + 1180 + 490 + 2500 = 5170.
                const int v = 1000 + 20 * x + 10 * y + (x >= 40 && x < 60 && y >= 30 && y < 50 ? 2500 : 0);
                // Each value is stored as a 16-bit word with its low byte first.
                store.fileStream.push_back(static_cast<std::uint8_t>(v & 0xFF));
                store.fileStream.push_back(static_cast<std::uint8_t>(v >> 8));
            }
        for (int i = 0; i < kTrailing; ++i) store.fileStream.push_back(static_cast<std::uint8_t>(0xE0 + i));
    }

    // What finalizing must write for these settings, computed by the core
    // from the store directly.
    std::vector<std::uint8_t> expectedCopy(std::int32_t radius, const drc::Levels& levels) const {
        // Reads the planes with dataDR, compresses the full matrix with compressFull, and splices
        // the result into the source bytes with processedFile. The copy is built from the store
        // alone, independently of the window.
        const AnalysisInputs in{kHeader, kW, kH, false, false};
        AnalysisPlanes planes;
        dataDR(store, in, planes);
        const Plane result = drc::compressFull(planes.analysisMatrix, radius, levels, drc::wordRange(false));
        return drc::processedFile(drc::sourceFile(store, in, "x"), result);
    }
};

// Grey level of the window's drawn preview at a canvas pixel, which qGray derives from the pixel's
// RGB.
int greyAt(const TForm12& w, int x, int y) { return qGray(w.Image2->canvas().pixel(x, y)); }

}  // namespace

// Qt test slots, run in declaration order by QTEST_MAIN, each building its own window.
class DrcWindowTest : public QObject {
    Q_OBJECT
private slots:
    void controlsAndDefaults();
    void launchShowsThePreviewAndHistogram();
    void badBoxesStopTheLaunch();
    void blurLevelsAndOriginal();
    void finalizingWritesTheProcessedCopy();
    void finalizingOfADecodedImageSaysItWritesUncompressed();
    void finalizingCancelledOrFailedWritesNothing();
    void mainWindowDrcButtonOpensTheWindow();
};

// Checks the freshly built window, before any launch, for its titles, default box texts, scroll
// bar ranges and chart wiring.
void DrcWindowTest::controlsAndDefaults() {
    TForm12 w;
    QCOMPARE(w.windowTitle(), QStringLiteral("Dynamic Range Compression"));
    const auto text = [&w](const char* name) { return w.findChild<QLineEdit*>(QString::fromLatin1(name))->text(); };
    QCOMPARE(text("masize"), QStringLiteral("30"));
    QCOMPARE(text("FactU"), QStringLiteral("7"));
    QCOMPARE(text("FactL"), QStringLiteral("7"));
    QCOMPARE(text("Mipv"), QStringLiteral("0"));
    QCOMPARE(text("Mapv"), QStringLiteral("0"));
    QCOMPARE(w.findChild<QPushButton*>("Oimage")->text(), QStringLiteral("Original Image"));
    QCOMPARE(w.findChild<QPushButton*>("blurred")->text(), QStringLiteral("blurred image"));
    QCOMPARE(w.findChild<QPushButton*>("Savedata")->text(), QStringLiteral("finalizing"));
    QCOMPARE(w.findChild<QCheckBox*>("CheckBoxInvrt2")->text(), QStringLiteral("Invert"));
    // Before finalizing, this label holds an ideographic space; finalizing sets it to a plain
    // space.
    QCOMPARE(w.findChild<QLabel*>("Label9")->text(), QStringLiteral("\u3000"));
    QCOMPARE(w.findChild<QLabel*>("Label8")->text(), QStringLiteral("Upper"));
    QCOMPARE(w.findChild<QLabel*>("Label7")->text(), QStringLiteral("Lower"));
    QVERIFY(w.findChild<QLabel*>("LWW"));
    QVERIFY(w.findChild<QLabel*>("LWL"));
    QVERIFY(w.findChild<PictureWidget*>("Image2"));

    struct Bar {
        const char* name;
        int min, max, position, page;
    };
    // Each bar's minimum, maximum, starting value and page step.
    for (const Bar& b : {Bar{"ScrollBarWW2", 2, 60000, 2473, 100}, Bar{"ScrollBarWL2", -5000, 60000, 1000, 100},
                         Bar{"Ulevel", 0, 100, 0, 20}, Bar{"Llevel", 0, 100, 0, 20}}) {
        auto* s = w.findChild<QScrollBar*>(QString::fromLatin1(b.name));
        QVERIFY2(s, b.name);
        QCOMPARE(s->minimum(), b.min);
        QCOMPARE(s->maximum(), b.max);
        QCOMPARE(s->value(), b.position);
        QCOMPARE(s->pageStep(), b.page);
    }
    QCOMPARE(w.Chart2->title(), QStringLiteral("Histogram Original"));
    QCOMPARE(w.Chart1->title(), QStringLiteral("Histogram Processing"));
    QCOMPARE(w.Series2->color(), QColor(255, 0, 0));
    QCOMPARE(w.Series1->objectName(), QStringLiteral("Series1"));
    QCOMPARE(w.Series2->objectName(), QStringLiteral("Series2"));
    QCOMPARE(w.findChild<ChartView*>("Chart2View")->chart(), w.Chart2);
    QCOMPARE(w.findChild<ChartView*>("Chart1View")->chart(), w.Chart1);
}

// Launches on the 100 x 80 ramp and checks the enlarged preview, the window values taken from the
// boxes, the value range and both histograms.
void DrcWindowTest::launchShowsThePreviewAndHistogram() {
    MainSide m;
    TForm12 w;
    w.DRCClick(m.port());
    QVERIFY2(m.dialogs.messages.isEmpty(), qPrintable(m.dialogs.messages.join('|')));
    QVERIFY(w.isVisible());
    const drc::DrcState& s = w.state();
    // 512 / 100: the preview is enlarged to 507 x 405.
    QCOMPARE(s.lastX, 506);
    // lastX and lastY are the last column and row indices of the 507 x 405 canvas.
    QCOMPARE(s.lastY, 404);
    QCOMPARE(w.Image2->canvas().size(), QSize(507, 405));

    // Width from EditLLVL, level 1.5 times EditULVL2.
    QCOMPARE(w.ScrollBarWW2->value(), 2000);
    // 3000 is 1.5 times the 2000 in EditULVL2.
    QCOMPARE(w.ScrollBarWL2->value(), 3000);
    QCOMPARE(w.drcWW(), 2000);
    QCOMPARE(w.drcWL(), 3000);
    QCOMPARE(w.LWW->text(), QStringLiteral("WW=2000"));
    QCOMPARE(w.LWL->text(), QStringLiteral("WL=3000"));

    QCOMPARE(w.Mipv->text(), QString::number(s.minValue));
    QCOMPARE(w.Mapv->text(), QString::number(s.maxValue));
    // The minimum is the ramp's corner value. The block's peak of 5170 keeps the maximum above
    // 5000.
    QCOMPARE(s.minValue, 1000);
    QVERIFY(s.maxValue > 5000);
    QCOMPARE(w.Ulevel->minimum(), s.minValue);
    QCOMPARE(w.Ulevel->maximum(), s.maxValue);
    QCOMPARE(w.Llevel->minimum(), s.minValue);
    QCOMPARE(w.Llevel->maximum(), s.maxValue);
    // The bars moved into the new range without a level change.
    QCOMPARE(w.Ulevel->value(), s.minValue);
    // Moving the bars into the new range leaves the levels and factors at zero, so no compressed
    // histogram is drawn yet.
    QCOMPARE(s.levels.upper, 0);
    QCOMPARE(s.levels.factorU, 0.0);
    QCOMPARE(w.Label8->text(), QStringLiteral("Upper"));
    QCOMPARE(w.Series1->count(), 0);
    QVERIFY(s.preview == s.original);

    // The original histogram: from bin 100 (value 1000) to the largest bin.
    const drc::Histogram h = drc::histogram(s.original, s.lastX, s.lastY);
    QCOMPARE(w.Series2->count(), static_cast<int>(h.counts.size()));
    QCOMPARE(w.Series2->at(0), QPointF(1000, h.counts[0]));
    // Bins are 10 wide, bin 100 being value 1000, so the last bin sits at the maximum rounded down
    // to a multiple of 10.
    QCOMPARE(w.Series2->at(w.Series2->count() - 1).x(), static_cast<double>(s.maxValue / 10 * 10));

    // The preview's grey levels; "Invert" takes effect at the next redraw.
    for (const QPoint p : {QPoint(0, 0), QPoint(250, 200), QPoint(506, 404)})
        QCOMPARE(greyAt(w, p.x(), p.y()), drc::previewGrey(s.preview.at(p.x(), p.y()), 2000, 3000, false));
    // Ticking the box does not redraw, so the next check still expects the uninverted grey.
    w.CheckBoxInvrt2->setChecked(true);
    QCOMPARE(greyAt(w, 0, 0), drc::previewGrey(s.preview.at(0, 0), 2000, 3000, false));
    // Moving the width bar redraws the preview, now with the inversion applied.
    w.ScrollBarWW2->setValue(1000);
    QCOMPARE(w.LWW->text(), QStringLiteral("WW=1000"));
    QCOMPARE(greyAt(w, 0, 0), drc::previewGrey(s.preview.at(0, 0), 1000, 3000, true));
    QCOMPARE(greyAt(w, 0, 0), 255);  // 1000 is far below the level: black, inverted
}

// A box that fails to parse, or a matrix larger than the file, stops the launch with a message and
// leaves the window hidden and unlaunched.
void DrcWindowTest::badBoxesStopTheLaunch() {
    MainSide m;
    m.boxes.editHeader = "x";
    TForm12 w;
    w.DRCClick(m.port());
    QCOMPARE(m.dialogs.messages, QStringList{QStringLiteral("'x' is not a valid integer value")});
    QVERIFY(!w.isVisible());
    QVERIFY(!w.state().launched());

    // A matrix the file does not hold.
    m.boxes.editHeader = std::to_string(kHeader);
    // 81 rows need 7 + 100 * 81 * 2 = 16207 bytes, but the store holds only 7 + 16000 + 3 = 16010.
    m.boxes.editRawSizeY = "81";
    w.DRCClick(m.port());
    // Only the number of messages is checked here, not the second message's text.
    QCOMPARE(m.dialogs.messages.size(), 2);
    QVERIFY(!w.isVisible());
}

void DrcWindowTest::blurLevelsAndOriginal() {
    MainSide m;
    TForm12 w;
    w.DRCClick(m.port());
    const drc::DrcState& s = w.state();

    w.masize->setText(QStringLiteral("10"));
    QTest::mouseClick(w.blurred, Qt::LeftButton);
    QVERIFY2(m.dialogs.messages.isEmpty(), qPrintable(m.dialogs.messages.join('|')));
    QCOMPARE(s.maskRadius, 10);
    QCOMPARE(s.reducedRadius, 51);  // Trunc(10 * 5.12)
    // The same box blur, recomputed here over the original with the reduced radius, must reproduce
    // the blurred preview.
    Plane mask(kReducedPlaneSize, kReducedPlaneSize);
    drc::boxBlur(s.original, s.lastX, s.lastY, 51, mask);
    QCOMPARE(s.preview.at(250, 200), mask.at(250, 200));
    QCOMPARE(greyAt(w, 250, 200), drc::previewGrey(mask.at(250, 200), 2000, 3000, false));

    // A level change compresses the preview and draws its histogram.
    QCOMPARE(w.Series1->count(), 0);
    // Setting the upper bar counts as a level change, which reads FactU, compresses the preview
    // against the blurred plane and fills Series1.
    w.Ulevel->setValue(3000);
    QCOMPARE(w.Label8->text(), QStringLiteral("Upper=3000"));
    QCOMPARE(s.levels.upper, 3000);
    // 7 comes from the FactU box's default text.
    QCOMPARE(s.levels.factorU, 7.0);
    QCOMPARE(s.preview.at(250, 200),
             drc::compressPixel(s.original.at(250, 200), s.blurred.at(250, 200), s.levels, drc::wordRange(false)));
    QVERIFY(s.preview.at(250, 200) < s.original.at(250, 200));  // the bright block is pressed down
    QVERIFY(w.Series1->count() > 0);
    // The new factor is read only at the next lower-level change.
    w.FactL->setText(QStringLiteral("2"));
    w.Llevel->setValue(1500);
    QCOMPARE(w.Label7->text(), QStringLiteral("Lower=1500"));
    QCOMPARE(s.levels.factorL, 2.0);

    // An unparseable factor is reported when the level changes, and the stored factor stays at 7.
    w.FactU->setText(QStringLiteral("abc"));
    w.Ulevel->setValue(3100);
    QCOMPARE(m.dialogs.messages, QStringList{QStringLiteral("'abc' is not a valid floating point value")});
    QCOMPARE(s.levels.factorU, 7.0);

    // Returns the preview to the unprocessed original.
    QTest::mouseClick(w.Oimage, Qt::LeftButton);
    QCOMPARE(s.preview, s.original);

    // A radius past the image's edge (at most 78 for 80 rows) is refused.
    w.masize->setText(QStringLiteral("79"));
    QTest::mouseClick(w.blurred, Qt::LeftButton);
    QCOMPARE(m.dialogs.messages.last(),
             QStringLiteral("The mask radius 79 reaches past the edge of the image, where the mask mirrors it: at most "
                            "78 here."));
    // The refused radius leaves the earlier radius of 10 in place.
    QCOMPARE(s.maskRadius, 10);
}

// Finalizing after a blur and two level changes must write exactly the core's copy, with the same
// size and the header and trailing bytes intact.
void DrcWindowTest::finalizingWritesTheProcessedCopy() {
    QTemporaryDir dir;
    MainSide m;
    TForm12 w;
    w.DRCClick(m.port());
    w.masize->setText(QStringLiteral("5"));
    QTest::mouseClick(w.blurred, Qt::LeftButton);
    w.Ulevel->setValue(3000);
    w.Llevel->setValue(1500);
    // A factor typed after the last level change is not used.
    w.FactU->setText(QStringLiteral("9"));

    const QString out = dir.filePath(QStringLiteral("ramp_p.raw"));
    // The queued answer is the path the save dialog returns.
    m.dialogs.answers = {out};
    QTest::mouseClick(w.Savedata, Qt::LeftButton);
    // Messages are compared verbatim, in order, including the window's own spelling.
    QCOMPARE(m.dialogs.messages, (QStringList{QStringLiteral("finished"), QStringLiteral("SaveData Cmplete")}));
    QCOMPARE(w.Label9->text(), QStringLiteral(" "));

    const auto written = readFileBytes(out.toStdString());
    // The expected copy uses radius 5, levels 3000 and 1500, and both factors 7, not the 9 typed
    // after the last level change.
    QVERIFY(written == m.expectedCopy(5, drc::Levels{3000, 1500, 7, 7}));
    QVERIFY(written != m.store.fileStream);
    QCOMPARE(written.size(), m.store.fileStream.size());
    QVERIFY(std::equal(written.begin(), written.begin() + kHeader, m.store.fileStream.begin()));
    QVERIFY(std::equal(written.end() - kTrailing, written.end(), m.store.fileStream.end() - kTrailing));
}

// A decoded (compressed) file: the store holds an uncompressed file with the
// decoded words, which is what the copy is written from; the save dialog says
// so. A file read as stored gets no caption.
void DrcWindowTest::finalizingOfADecodedImageSaysItWritesUncompressed() {
    QTemporaryDir dir;
    for (const bool decoded : {false, true}) {
        MainSide m;
        // A non-empty decoder marks the store as decoded, which should change the save dialog's
        // caption.
        if (decoded) m.store.decoder = "GDCM 3.0.21";
        TForm12 w;
        w.DRCClick(m.port());
        w.masize->setText(QStringLiteral("5"));
        m.dialogs.answers = {dir.filePath(QStringLiteral("p.dcm"))};
        QTest::mouseClick(w.Savedata, Qt::LeftButton);
        // Exactly one save prompt per finalize. Its caption is empty for a file read as stored.
        QCOMPARE(m.dialogs.prompts.size(), 1);
        QCOMPARE(m.dialogs.prompts.front(),
                 decoded ? QString::fromUtf8(drc::kUncompressedSaveCaption) : QString());
    }
}

// Cancelling, an unwritable path, boxes changed since the launch, and a radius past the edge must
// each leave no file behind.
void DrcWindowTest::finalizingCancelledOrFailedWritesNothing() {
    QTemporaryDir dir;
    MainSide m;
    TForm12 w;
    w.DRCClick(m.port());
    w.masize->setText(QStringLiteral("5"));
    w.Ulevel->setValue(3000);

    // Cancelled: "finished" was shown, nothing is written.
    m.dialogs.answers = {std::nullopt};
    QTest::mouseClick(w.Savedata, Qt::LeftButton);
    QCOMPARE(m.dialogs.messages, QStringList{QStringLiteral("finished")});
    QCOMPARE(w.Label9->text(), QStringLiteral(" "));
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);

    // A folder that does not exist: the failure is reported, no file left.
    m.dialogs.messages.clear();
    // The subfolder does not exist, so creating the file fails.
    m.dialogs.answers = {dir.filePath(QStringLiteral("missing/ramp_p.raw"))};
    QTest::mouseClick(w.Savedata, Qt::LeftButton);
    QCOMPARE(m.dialogs.messages.size(), 2);
    QCOMPARE(m.dialogs.messages[0], QStringLiteral("finished"));
    QVERIFY2(m.dialogs.messages[1].startsWith(QStringLiteral("Cannot create file")), qPrintable(m.dialogs.messages[1]));
    QCOMPARE(w.Label9->text(), QStringLiteral(" "));
    QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 0);

    // The boxes no longer describe the image the window holds: refused
    // before anything is processed or asked.
    m.dialogs.messages.clear();
    m.dialogs.prompts.clear();
    // 99 no longer matches the 100 columns the window was launched with.
    m.boxes.editRawSizeX = "99";
    QTest::mouseClick(w.Savedata, Qt::LeftButton);
    QCOMPARE(m.dialogs.messages,
             QStringList{QStringLiteral("The image is not the one this window was opened on (100 x 80 pixels after a "
                                        "header of 7 bytes). Press \"DRC\" in the main window again.")});
    // The check happens before the save dialog would be shown.
    QVERIFY(m.dialogs.prompts.isEmpty());

    // A radius past the edge stops finalizing the same way.
    m.dialogs.messages.clear();
    m.boxes.editRawSizeX = std::to_string(kW);
    // 80 is past the limit of 78 for 80 rows.
    w.masize->setText(QStringLiteral("80"));
    QTest::mouseClick(w.Savedata, Qt::LeftButton);
    QCOMPARE(m.dialogs.messages.size(), 1);
    QVERIFY(m.dialogs.messages[0].startsWith(QStringLiteral("The mask radius 80")));
    QVERIFY(m.dialogs.prompts.isEmpty());
}

// Runs the real window set end to end: open a test file from the main form, press DRC, then
// finalize the 12 x 10 image.
void DrcWindowTest::mainWindowDrcButtonOpensTheWindow() {
    QTemporaryDir dir;
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    const QString path = QStringLiteral(KELO_TEST_DATA_DIR "/drc/odd_header.dcm");
    dialogs.answers = {path, std::nullopt};  // the file, then "Matrix Size": the proposal
    // BitBtn2 consumes the queued answers: the file path, then the matrix size prompt.
    QTest::mouseClick(f.BitBtn2, Qt::LeftButton);
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));

    TForm12& w = set.form12();
    // The DRC window stays hidden until the DRC button is pressed.
    QVERIFY(!w.isVisible());
    QTest::mouseClick(f.DRC, Qt::LeftButton);
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
    QVERIFY(w.isVisible());
    QCOMPARE(w.state().full.width(), 12);
    QCOMPARE(w.state().full.height(), 10);
    // The expected width, height and header size of 519 are those of the odd_header test file.
    QCOMPARE(w.state().file.headerSize, 519);

    w.masize->setText(QStringLiteral("2"));
    w.Ulevel->setValue(62000);
    const QString out = dir.filePath(QStringLiteral("odd_p.dcm"));
    dialogs.answers = {out};
    QTest::mouseClick(w.Savedata, Qt::LeftButton);
    QCOMPARE(dialogs.messages, (QStringList{QStringLiteral("finished"), QStringLiteral("SaveData Cmplete")}));
    const auto original = readFileBytes(path.toStdString());
    const auto written = readFileBytes(out.toStdString());
    QCOMPARE(written.size(), original.size());
    // The 519 header bytes and the file's last 20 bytes must be copied unchanged, while some pixel
    // bytes differ.
    QVERIFY(std::equal(original.begin(), original.begin() + 519, written.begin()));
    QVERIFY(std::equal(original.end() - 20, original.end(), written.end() - 20));
    QVERIFY(written != original);
}

// Generates main, which creates the Qt application and runs every slot.
QTEST_MAIN(DrcWindowTest)
#include "drc_window_test.moc"
