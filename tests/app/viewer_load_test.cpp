// The main window's load roads, display and window/level controls, driven
// through scripted dialogs on the offscreen platform.
#include "app/main_window.h"
#include "widgets/radio_group_widget.h"
#include "widgets/scripted_dialogs.h"
#include "widgets/string_grid_widget.h"
#include "widgets/image_view_widget.h"
#include "widgets/view_layer_widget.h"
#include "app/window_set.h"
#include "viewer/dicom/parser.h"
#include "nps1d/nps1d_window.h"
#include "util/numbers.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <functional>
#include <vector>

using namespace kelo::app;

namespace {

using PixelFn = std::function<int(int x, int y)>;

// A raw file of `fileSize` bytes whose last width x height words hold f(x, y)
// (little endian); the bytes before them are 0.
QString writeRaw(const QTemporaryDir& dir, const QString& name, qint64 fileSize, int width, int height,
                 const PixelFn& f) {
    QByteArray bytes(fileSize, '\0');
    const qint64 header = fileSize - 2LL * width * height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const qint64 at = header + 2LL * (static_cast<qint64>(y) * width + x);
            if (at < 0) continue;
            const int v = f(x, y);
            bytes[at] = static_cast<char>(v & 0xFF);
            bytes[at + 1] = static_cast<char>((v >> 8) & 0xFF);
        }
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) qFatal("cannot write %s", qPrintable(path));
    return path;
}

QString fixture(const char* name) {
    return QStringLiteral(KELO_TEST_DATA_DIR "/dicom/") + QString::fromLatin1(name);
}

int grey(const TForm1& f, int x, int y) {
    return qGray(f.ScrollBox1->Image1->canvas().pixel(x, y));
}

// The grey of a value under the window the boxes hold (W = 256 / g, L).
int expectedGrey(const TForm1& f, int value) {
    const auto map = kelo::GreyMap::forWindow(f.EditLLVL->text().toLongLong(), f.EditULVL2->text().toLongLong());
    return map(value);
}

// Also records what the file dialog was asked with.
class RecordingDialogs : public ScriptedDialogs {
public:
    QStringList openRequests;
    QString openFileName(const QString& caption, const QString& filter) override {
        openRequests << caption + "|" + filter;
        return ScriptedDialogs::openFileName(caption, filter);
    }
};

}  // namespace

class ViewerLoadTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void loadButtonRawPresetFillsBoxesAndRendersTheCentre();
    void dropRawPresetTakesTheLastFileChecksSignAndSetsFieldOfView();
    void dropEventFromTheShellLoadsTheLastLocalFile();
    void rawRoadsWithoutAPreset();
    void negativeHeaderPresetShowsAMessageAndStillDraws();
    void dicomLoadFillsGridMemoAndBoxes();
    void dicomWithoutSpacingAsksThePixelSize();
    void cancelledOrUnreadableFileLeavesTheState();
    void badSizeAnswerStopsTheRoadWithTheFileLoaded();
    void displayControls();
    void rightDragChangesWindowAndLevel();
    void magnificationButtonsWheelAndChangeHandler();
    void doubleClickClearsLowPixelsAroundTheRoiOrigin();
    void everyLoadSetsTheFieldOfViewFromThePitch();
    void theRoiFrameFollowsTheBoxesAfterALoad();
    void fileWindowAndSquareSizeOptions();

private:
    QTemporaryDir dir_;
};

void ViewerLoadTest::init() {
    QVERIFY(dir_.isValid());
}

void ViewerLoadTest::loadButtonRawPresetFillsBoxesAndRendersTheCentre() {
    // 1220 x 1510 (Konica CR 6F): each pixel holds its column.
    const QString path = writeRaw(dir_, "cr6f.raw", 3684400, 1220, 1510, [](int x, int) { return x; });
    RecordingDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    f.RadioGroupMode->setItemIndex(0);
    dialogs.answers = {path, std::nullopt};  // the file, then cancel "Matrix Size" (its proposal)
    QTest::mouseClick(f.BitBtn2, Qt::LeftButton);
    QCOMPARE(dialogs.openRequests, QStringList{QStringLiteral("|")});  // no caption, no filter: any file

    QCOMPARE(dialogs.messages, QStringList{QStringLiteral("Konica CR 6F 0.175mm ")});
    QCOMPARE(dialogs.prompts, (QStringList{QString(), QStringLiteral("|Matrix Size")}));
    QCOMPARE(f.EditPathFileName->text(), path);
    QCOMPARE(f.EditFileName->text(), QStringLiteral("cr6f.raw"));
    QCOMPARE(f.EditFileSize->text(), QStringLiteral("3684400"));
    QCOMPARE(f.EditHeader->text(), QStringLiteral("0"));
    QCOMPARE(f.EditrawSizeX->text(), QStringLiteral("1220"));
    QCOMPARE(f.EditrawSizeY->text(), QStringLiteral("1510"));
    QCOMPARE(f.EditPixelSpacing->text(), QStringLiteral("0.175"));
    QCOMPARE(f.EditrawPosX->text(), QStringLiteral("610"));
    QCOMPARE(f.EditrawPosY->text(), QStringLiteral("755"));
    for (QLineEdit* e : {f.EditroiPosX, f.EditroiPosY, f.EditroiSizeX, f.EditroiSizeY})
        QCOMPARE(e->text(), QStringLiteral("256"));
    QCOMPARE(f.EditMF->text(), QStringLiteral("1"));
    QCOMPARE(f.ScrollBox1->Label10->text(), QString());
    QCOMPARE(f.StringGridDTag->cells(1, 1), QStringLiteral(" "));
    QCOMPARE(f.StringGridDTag->cells(6, 256), QStringLiteral(" "));
    QCOMPARE(f.store().fileStream.size(), std::size_t{3684400});
    QCOMPARE(f.CheckBoxSign->isChecked(), false);
    QCOMPARE(f.store().pixelPitch, 0.0);  // Load sets no pitch variables of its own

    // Auto window of a large image: the extremes 0..1219.
    QCOMPARE(f.EditLLVL->text(), QStringLiteral("1219"));
    QCOMPARE(f.EditULVL2->text(), QStringLiteral("609"));

    // The view shows columns 354..865 at 1:1.
    QVERIFY(f.ScrollBox1->Image0->isHidden());
    QVERIFY(!f.ScrollBox1->Image1->isHidden());
    QCOMPARE(f.ScrollBox1->Image1->canvas().size(), QSize(512, 512));
    QCOMPARE(grey(f, 0, 0), 74);      // column 354: Round(-255 * 256 / 1219) + 128
    QCOMPARE(grey(f, 255, 300), 128);  // column 609, the level
    QCOMPARE(grey(f, 511, 511), 182);  // column 865
    QCOMPARE(f.BackGnd1.size(), QSize(512, 512));

    // The width nudge counts from the width of this load.
    f.UpDown1->setValue(5001);
    QCOMPARE(f.EditrawSizeX->text(), QStringLiteral("1221"));
}

void ViewerLoadTest::dropRawPresetTakesTheLastFileChecksSignAndSetsFieldOfView() {
    const QString first = writeRaw(dir_, "first.raw", 8000, 32, 32, [](int, int) { return 1; });
    const QString path = writeRaw(dir_, "cr6f.raw", 3684400, 1220, 1510, [](int x, int) { return x; });
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    f.RadioGroupMode->setItemIndex(0);
    f.CheckBoxSwp->setChecked(true);
    f.CheckBoxInvrt->setChecked(true);
    f.Edit1->setText(QStringLiteral("old"));
    dialogs.answers = {std::nullopt};  // "Matrix Size": the proposal
    f.FormDropFiles({first, path});

    QCOMPARE(f.EditFileName->text(), QStringLiteral("cr6f.raw"));
    QCOMPARE(dialogs.messages, QStringList{QStringLiteral("Konica CR 6F 0.175mm ")});
    QCOMPARE(f.EditrawSizeX->text(), QStringLiteral("1220"));
    QVERIFY(f.CheckBoxSign->isChecked());
    QCOMPARE(f.store().signFlag, std::int16_t{1});
    QVERIFY(!f.CheckBoxSwp->isChecked());
    QVERIFY(!f.CheckBoxInvrt->isChecked());
    QCOMPARE(f.Edit1->text(), QString());
    QVERIFY(f.ScrollBox1->Image2->isHidden());
    QCOMPARE(f.store().pixelPitch, 0.175);
    QCOMPARE(f.store().samplingPitch, 0.175);
    QCOMPARE(f.EditFOV->text(), QStringLiteral("213.5"));
    QCOMPARE(f.measurementBoxes().mtfEditFOV, std::string("213.5"));
    QCOMPARE(f.measurementBoxes().npsEditFOV, std::string("213.5"));
    QCOMPARE(f.EditLLVL->text(), QStringLiteral("1219"));
    QCOMPARE(grey(f, 0, 0), 74);
}

void ViewerLoadTest::dropEventFromTheShellLoadsTheLastLocalFile() {
    const QString a = writeRaw(dir_, "a.raw", 8000, 32, 32, [](int, int) { return 1; });
    const QString b = writeRaw(dir_, "b.raw", 8192, 64, 64, [](int, int) { return 2; });
    const QString c = writeRaw(dir_, "c.raw", 2048, 32, 32, [](int, int) { return 3; });
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    f.RadioGroupMode->setItemIndex(0);
    dialogs.answers = {std::nullopt, QStringLiteral("1")};  // size: proposal; pitch "1"

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c)});
    const QPoint at(100, 100);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&f, &drop);
    QVERIFY(drop.isAccepted());
    QTRY_COMPARE(f.EditFileName->text(), QStringLiteral("c.raw"));
    QCOMPARE(f.EditrawSizeX->text(), QStringLiteral("32"));
    QCOMPARE(f.EditPixelSpacing->text(), QStringLiteral("1"));
    QCOMPARE(f.EditFOV->text(), QStringLiteral("32"));

    // Drops over the boxes and the memo reach the window.
    QVERIFY(f.acceptDrops());
    for (QLineEdit* e : f.findChildren<QLineEdit*>()) QVERIFY2(!e->acceptDrops(), qPrintable(e->objectName()));
    QVERIFY(!f.Memo1->acceptDrops());

    // Something that is not a file is refused.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent refuse(at, Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    refuse.ignore();
    QApplication::sendEvent(&f, &refuse);
    QVERIFY(!refuse.isAccepted());
}

void ViewerLoadTest::rawRoadsWithoutAPreset() {
    struct Case {
        qint64 size;
        int w, h;  // the pixels written
        std::optional<QString> answer;
        QString width, height, header;
    };
    const Case cases[] = {
        {2000000, 512, 512, std::nullopt, "512", "512", "1475712"},     // guessed from s = 1000
        {1000000, 1000, 500, QStringLiteral("1000"), "1000", "500", "0"},  // rows cut to the file
        {1000000, 1000, 500, QStringLiteral("400 300"), "400", "300", "760000"},
    };
    for (const Case& c : cases) {
        const QString path = writeRaw(dir_, "plain.raw", c.size, c.w, c.h, [](int x, int y) { return (x + y) % 50; });
        ScriptedDialogs dialogs;
        WindowSet set(dialogs);
        TForm1& f = set.form1();
        f.RadioGroupMode->setItemIndex(0);
        dialogs.answers = {path, c.answer};
        f.BitBtn2Click();
        QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
        QCOMPARE(f.EditrawSizeX->text(), c.width);
        QCOMPARE(f.EditrawSizeY->text(), c.height);
        QCOMPARE(f.EditHeader->text(), c.header);
        QCOMPARE(f.EditPixelSpacing->text(), QString());
        QVERIFY(!f.ScrollBox1->Image1->isHidden());
    }
}

void ViewerLoadTest::negativeHeaderPresetShowsAMessageAndStillDraws() {
    const QString path = writeRaw(dir_, "calneo.raw", 5875200, 1536, 1920, [](int, int y) { return y; });
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    f.RadioGroupMode->setItemIndex(0);
    dialogs.answers = {path, std::nullopt};
    f.BitBtn2Click();
    QCOMPARE(dialogs.messages.size(), 2);
    QCOMPARE(dialogs.messages[0], QStringLiteral("FujiFPD CalneoU/MT/MB 4F 0.15mm "));
    QCOMPARE(QString::fromStdString(kelo::negativeHeaderMessage(-23040)), dialogs.messages[1]);
    QCOMPARE(f.EditHeader->text(), QStringLiteral("-23040"));
    QCOMPARE(f.EditPixelSpacing->text(), QStringLiteral("0.15"));
    QVERIFY(!f.ScrollBox1->Image1->isHidden());
    // The whole image at code 4: its first rows lie before the file and show
    // as 0, the rows inside as their values.
    f.EditMF->setText(QStringLiteral("4"));
    f.ButtonDispClick();
    QCOMPARE(dialogs.messages.size(), 2);
    QCOMPARE(grey(f, 64, 16), expectedGrey(f, 0));
    QVERIFY(grey(f, 64, 495) > grey(f, 64, 300));
}

void ViewerLoadTest::dicomLoadFillsGridMemoAndBoxes() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    QCOMPARE(f.RadioGroupMode->itemIndex(), 1);  // "DICOM" at start
    dialogs.answers = {fixture("implicit_le.dcm"), std::nullopt};
    QTest::mouseClick(f.BitBtn2, Qt::LeftButton);
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));

    QFile file(fixture("implicit_le.dcm"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray raw = file.readAll();
    const kelo::dicom::ParseResult p = kelo::dicom::parseDicom(
        std::span(reinterpret_cast<const std::uint8_t*>(raw.constData()), static_cast<std::size_t>(raw.size())),
        f.dictionary());
    // The grid shows the rows exactly as `kelo dump` prints them.
    QCOMPARE(f.StringGridDTag->gridRowCount(), static_cast<int>(p.rows.size()) + 1);
    QString shown;
    for (int r = 1; r < f.StringGridDTag->gridRowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 7; ++c) cells << f.StringGridDTag->cells(c, r);
        shown += cells.join('\t') + QStringLiteral("\r\n");
    }
    QCOMPARE(shown, QString::fromStdString(kelo::dicom::formatGridRows(p.rows)));
    QFile golden(fixture("golden/implicit_le.txt"));
    QVERIFY(golden.open(QIODevice::ReadOnly));
    QCOMPARE(shown, QString::fromUtf8(golden.readAll()));
    QCOMPARE(f.StringGridDTag->cells(6, static_cast<int>(p.rows.size())), QStringLiteral("Pixel Data"));
    QCOMPARE(f.StringGridDTag->cells(0, 0), QStringLiteral("No"));
    QVERIFY(f.Memo1->toPlainText().contains(QStringLiteral("MX : 6\nMY : 8\n")));
    QCOMPARE(f.Memo1->toPlainText(), QString::fromStdString(*p.memoText).replace("\r\n", "\n"));
    QCOMPARE(f.ScrollBox1->Label10->text(), QString::fromStdString(*p.convolutionKernel));
    QCOMPARE(f.Edit1->text(), QStringLiteral("暗黙的VRリトルエンディアン"));
    QCOMPARE(f.EditrawSizeX->text(), QStringLiteral("8"));
    QCOMPARE(f.EditrawSizeY->text(), QStringLiteral("6"));
    QCOMPARE(f.EditHeader->text(), QString::number(*p.pixelOffset));
    QCOMPARE(f.EditPixelSpacing->text(), QStringLiteral("0.143"));
    QCOMPARE(f.measurementBoxes().mtfEditdx, std::string("0.143"));
    QCOMPARE(f.EditRSlope->text(), QStringLiteral("1.5"));
    QCOMPARE(f.EditRInterupt->text(), QStringLiteral("-1024"));
    QCOMPARE(f.EditBitStore->text(), QStringLiteral("12"));

    // An 8 x 6 image is drawn unscaled in the middle of the black view.
    QCOMPARE(grey(f, 0, 0), 0);
    QCOMPARE(grey(f, 251, 252), 0);
    const kelo::PixelDecoding plain;
    QCOMPARE(grey(f, 252, 253), expectedGrey(f, *f.store().pixel(0, 0, plain)));
    QCOMPARE(grey(f, 259, 258), expectedGrey(f, *f.store().pixel(7, 5, plain)));
    QCOMPARE(grey(f, 260, 258), 0);
}

void ViewerLoadTest::dicomWithoutSpacingAsksThePixelSize() {
    // A file without any spacing element, built here.
    QByteArray bytes(128, '\0');
    bytes += "DICM";
    const auto el = [&bytes](quint16 g, quint16 e, const char* vr, QByteArray v) {
        if (v.size() % 2) v += ' ';
        bytes += char(g & 0xFF);
        bytes += char(g >> 8);
        bytes += char(e & 0xFF);
        bytes += char(e >> 8);
        bytes += vr;
        if (QByteArray(vr) == "OW") {
            bytes += QByteArray(2, '\0');
            const quint32 n = static_cast<quint32>(v.size());
            for (int i = 0; i < 4; ++i) bytes += char((n >> (8 * i)) & 0xFF);
        } else {
            bytes += char(v.size() & 0xFF);
            bytes += char(v.size() >> 8);
        }
        bytes += v;
    };
    el(0x0002, 0x0010, "UI", QByteArray("1.2.840.10008.1.2.1") + '\0');
    el(0x0028, 0x0010, "US", QByteArray("\x04\x00", 2));
    el(0x0028, 0x0011, "US", QByteArray("\x05\x00", 2));
    el(0x7FE0, 0x0010, "OW", QByteArray(40, '\x01'));
    const QString path = dir_.filePath("nospacing.dcm");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes);
    out.close();

    ScriptedDialogs d2;
    WindowSet set2(d2);
    TForm1& g = set2.form1();
    d2.answers = {path, QStringLiteral("0.5"), std::nullopt};
    g.BitBtn2Click();
    QCOMPARE(d2.prompts, (QStringList{QString(), QStringLiteral("|Pixelsize(mm)?不要な場合はEnterで"),
                                      QStringLiteral("|Matrix Size")}));
    QCOMPARE(g.EditPixelSpacing->text(), QStringLiteral("0.5"));
    QCOMPARE(g.store().samplingPitch, 0.5);
    QCOMPARE(g.measurementBoxes().mtfEditdx, std::string("0.5"));
    QCOMPARE(g.EditFOV->text(), QStringLiteral("2.5"));
    QCOMPARE(g.measurementBoxes().npsEditFOV, std::string("2.5"));
    QCOMPARE(g.EditrawSizeX->text(), QStringLiteral("5"));
    QCOMPARE(g.StringGridDTag->gridRowCount(), 5);

    // Dropped, it is asked again with the drop road's prompt when left empty.
    ScriptedDialogs d3;
    WindowSet set3(d3);
    TForm1& h = set3.form1();
    d3.answers = {std::nullopt, std::nullopt, QStringLiteral("1")};
    h.FormDropFiles({path});
    QCOMPARE(d3.prompts, (QStringList{QStringLiteral("|Pixelsize(mm)?不要な場合はEnterで"),
                                      QStringLiteral("|Matrix Size"), QStringLiteral("|Pixelsize(mm)?不明な場合は1の入力を")}));
    QCOMPARE(h.EditPixelSpacing->text(), QStringLiteral("1"));
    QCOMPARE(h.EditFOV->text(), QStringLiteral("5"));
}

void ViewerLoadTest::cancelledOrUnreadableFileLeavesTheState() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    f.StringGridDTag->setCells(1, 1, QStringLiteral("x"));
    f.ScrollBox1->Label10->setText(QStringLiteral("kernel"));

    dialogs.answers = {std::nullopt};  // cancel the file dialog
    f.BitBtn2Click();
    QCOMPARE(f.StringGridDTag->cells(1, 1), QStringLiteral(" "));  // the first step runs before the dialog
    QCOMPARE(f.ScrollBox1->Label10->text(), QString());
    QVERIFY(dialogs.messages.isEmpty());
    QCOMPARE(f.EditPathFileName->text(), QStringLiteral("FileName"));

    const QString missing = dir_.filePath("missing.raw");
    dialogs.answers = {missing};
    f.BitBtn2Click();
    QCOMPARE(dialogs.messages.size(), 1);
    QVERIFY(dialogs.messages[0].startsWith(QStringLiteral("Cannot open file")));
    QCOMPARE(f.EditPathFileName->text(), QStringLiteral("FileName"));
    QCOMPARE(f.EditFileSize->text(), QStringLiteral("0"));
    QVERIFY(f.store().empty());
    QVERIFY(f.ScrollBox1->Image1->isHidden());

    f.FormDropFiles({missing});
    QCOMPARE(dialogs.messages.size(), 2);
    QVERIFY(f.store().empty());
}

void ViewerLoadTest::badSizeAnswerStopsTheRoadWithTheFileLoaded() {
    const QString good = writeRaw(dir_, "good.raw", 8192, 64, 64, [](int x, int) { return x; });
    const QString other = writeRaw(dir_, "other.raw", 2048, 32, 32, [](int, int) { return 7; });
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    f.RadioGroupMode->setItemIndex(0);
    dialogs.answers = {good, std::nullopt};
    f.BitBtn2Click();
    const QImage before = f.ScrollBox1->Image1->canvas();

    dialogs.answers = {other, QStringLiteral("abc")};
    f.BitBtn2Click();
    QCOMPARE(dialogs.messages, QStringList{QStringLiteral("'abc' is not a valid integer value")});
    QCOMPARE(f.EditFileName->text(), QStringLiteral("other.raw"));
    QCOMPARE(f.EditFileSize->text(), QStringLiteral("2048"));
    QCOMPARE(f.store().fileStream.size(), std::size_t{2048});
    QCOMPARE(f.EditrawSizeX->text(), QStringLiteral("64"));  // the size boxes keep the last size
    QCOMPARE(f.EditHeader->text(), QStringLiteral("0"));
    QCOMPARE(f.ScrollBox1->Image1->canvas(), before);  // not redrawn

    // Redrawing now reads the 2048 loaded bytes with the old 64 x 64 size:
    // the 8192 bytes it would need are not there, nothing outside is read.
    f.ButtonDispClick();
    QCOMPARE(dialogs.messages.size(), 1);
    QCOMPARE(f.store().matrixWidth, 64);
}

void ViewerLoadTest::displayControls() {
    const QString path = writeRaw(dir_, "ramp.raw", 8192, 64, 64, [](int x, int y) { return 10 * x + y; });
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    f.RadioGroupMode->setItemIndex(0);
    dialogs.answers = {path, std::nullopt};
    f.BitBtn2Click();
    QVERIFY(dialogs.messages.isEmpty());
    // 64 x 64 at (224, 224).
    const auto at = [&f](int x, int y) { return grey(f, 224 + x, 224 + y); };
    QCOMPARE(at(0, 0), expectedGrey(f, 0));
    QCOMPARE(at(63, 5), expectedGrey(f, 635));

    // Fixed window, then invert, flips and Disp.
    f.EditLLVL->setText(QStringLiteral("600"));
    f.EditULVL2->setText(QStringLiteral("300"));
    f.ButtonDispClick();
    QCOMPARE(at(30, 0), 128);  // 300 is the level
    QCOMPARE(at(0, 0), 0);
    QTest::mouseClick(f.CheckBoxInvrt, Qt::LeftButton);
    QVERIFY(f.CheckBoxInvrt->isChecked());
    QCOMPARE(at(30, 0), 127);
    QCOMPARE(at(0, 0), 255);
    QTest::mouseClick(f.CheckBoxInvrt, Qt::LeftButton);
    QCOMPARE(at(0, 0), 0);

    QTest::mouseClick(f.ButtonRL, Qt::LeftButton);
    QCOMPARE(at(63, 0), expectedGrey(f, 0));
    QCOMPARE(at(0, 0), expectedGrey(f, 630));
    QTest::mouseClick(f.ButtonRL, Qt::LeftButton);
    QTest::mouseClick(f.ButtonUD, Qt::LeftButton);
    QCOMPARE(at(0, 63), expectedGrey(f, 0));
    QCOMPARE(at(0, 0), expectedGrey(f, 63));
    QTest::mouseClick(f.ButtonUD, Qt::LeftButton);
    QCOMPARE(at(0, 0), 0);

    // "AutoW" after a typed window restores the automatic one; "Sign" sets
    // the sign flag and runs it too.
    QTest::mouseClick(f.ButtonAutoWL, Qt::LeftButton);
    const QString autoWidth = f.EditLLVL->text();
    const QString autoLevel = f.EditULVL2->text();
    f.EditLLVL->setText(QStringLiteral("9"));
    f.EditULVL2->setText(QStringLiteral("9"));
    QTest::mouseClick(f.ButtonAutoWL, Qt::LeftButton);
    QCOMPARE(f.EditLLVL->text(), autoWidth);
    QCOMPARE(f.EditULVL2->text(), autoLevel);
    f.EditLLVL->setText(QStringLiteral("9"));
    QTest::mouseClick(f.CheckBoxSign, Qt::LeftButton);
    QCOMPARE(f.store().signFlag, std::int16_t{1});
    QCOMPARE(f.EditLLVL->text(), autoWidth);  // the words are small: signed or not, the same values
    QTest::mouseClick(f.CheckBoxSign, Qt::LeftButton);
    QCOMPARE(f.store().signFlag, std::int16_t{0});

    // A box that does not convert: the message, and the old picture stays.
    const QImage before = f.ScrollBox1->Image1->canvas();
    f.EditULVL2->setText(QStringLiteral("x"));
    f.ButtonDispClick();
    QCOMPARE(dialogs.messages, QStringList{QStringLiteral("'x' is not a valid floating point value")});
    QCOMPARE(f.ScrollBox1->Image1->canvas(), before);
    f.EditHeader->setText(QStringLiteral("h"));
    QTest::mouseClick(f.ButtonRL, Qt::LeftButton);
    QCOMPARE(dialogs.messages.size(), 2);
}

void ViewerLoadTest::rightDragChangesWindowAndLevel() {
    const QString path = writeRaw(dir_, "ramp.raw", 8192, 64, 64, [](int x, int) { return x; });
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    f.RadioGroupMode->setItemIndex(0);
    dialogs.answers = {path, std::nullopt};
    f.BitBtn2Click();
    f.EditLLVL->setText(QStringLiteral("100"));
    f.EditULVL2->setText(QStringLiteral("50"));

    // Sensitivity 3 (the start item): right 10 and down 5 view pixels.
    QTest::mousePress(f.ScrollBox1->Image1, Qt::RightButton, {}, QPoint(100, 100));
    QMouseEvent move(QEvent::MouseMove, QPointF(110, 105), f.ScrollBox1->Image1->mapToGlobal(QPointF(110, 105)), Qt::NoButton,
                     Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(f.ScrollBox1->Image1, &move);
    QCOMPARE(f.EditLLVL->text(), QStringLiteral("130"));
    QCOMPARE(f.EditULVL2->text(), QStringLiteral("65"));
    QCOMPARE(grey(f, 224 + 30, 224), expectedGrey(f, 30));

    // Sensitivity 30, to the left: the width would go below 1 and becomes 2.
    f.RadioGroupRange->setItemIndex(3);
    QMouseEvent back(QEvent::MouseMove, QPointF(100, 105), f.ScrollBox1->Image1->mapToGlobal(QPointF(100, 105)), Qt::NoButton,
                     Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(f.ScrollBox1->Image1, &back);
    QCOMPARE(f.EditLLVL->text(), QStringLiteral("2"));
    QTest::mouseRelease(f.ScrollBox1->Image1, Qt::RightButton, {}, QPoint(100, 105));

    // Moves after the release do nothing.
    QMouseEvent after(QEvent::MouseMove, QPointF(150, 150), f.ScrollBox1->Image1->mapToGlobal(QPointF(150, 150)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(f.ScrollBox1->Image1, &after);
    QCOMPARE(f.EditLLVL->text(), QStringLiteral("2"));

    // A decimal width stops the drag with one message.
    f.EditLLVL->setText(QStringLiteral("10.5"));
    f.ScrollBox1->Image1MouseDown(Qt::RightButton, QPoint(0, 0));
    f.ScrollBox1->Image1MouseMove(Qt::RightButton, QPoint(1, 0));
    f.ScrollBox1->Image1MouseMove(Qt::RightButton, QPoint(2, 0));
    QCOMPARE(dialogs.messages, QStringList{QStringLiteral("'10.5' is not a valid integer value")});
}

void ViewerLoadTest::magnificationButtonsWheelAndChangeHandler() {
    // 200 x 200: a narrow image, enlarged by ZoomFactor 2 at code -1.
    const QString path = writeRaw(dir_, "narrow.raw", 80000, 200, 200, [](int x, int) { return x; });
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    f.RadioGroupMode->setItemIndex(0);
    dialogs.answers = {path, QStringLiteral("200 200")};
    f.BitBtn2Click();
    QCOMPARE(f.EditrawSizeX->text(), QStringLiteral("200"));

    // "ZOOM" unchecked: "+" changes the code only.
    const QImage before = f.ScrollBox1->Image1->canvas();
    QTest::mouseClick(f.ButtonDecMAg, Qt::LeftButton);
    QCOMPARE(f.EditMF->text(), QStringLiteral("-1"));
    QCOMPARE(f.EditMF2->text(), QStringLiteral("100"));
    QCOMPARE(f.ScrollBox1->Image1->canvas(), before);
    QTest::mouseClick(f.ButtonIncMag, Qt::LeftButton);
    QCOMPARE(f.EditMF->text(), QStringLiteral("1"));

    // "ZOOM" checked: the change redraws; the redraw writes EditMF2 for the
    // narrow image without starting another redraw.
    f.RadioButtonZOOM->setChecked(true);
    QTest::mouseClick(f.ButtonDecMAg, Qt::LeftButton);
    QCOMPARE(f.EditMF->text(), QStringLiteral("-1"));
    QCOMPARE(f.EditMF2->text(), QStringLiteral("200"));
    QCOMPARE(f.interaction().zoomCode, -1);
    QCOMPARE(f.EditrawPosX->text(), QStringLiteral("99"));
    QVERIFY(f.ScrollBox1->Image1->canvas() != before);
    QCOMPARE(grey(f, 0, 0), expectedGrey(f, 1));  // left = 1, stretched twice
    QCOMPARE(grey(f, 396, 396), expectedGrey(f, 199));
    QCOMPARE(grey(f, 397, 0), 0);  // the stretch covers 397 x 397 view pixels

    // The wheel: forward enlarges, backward reduces, codes skip 0.
    f.FormMouseWheel(120);
    QCOMPARE(f.EditMF->text(), QStringLiteral("-2"));
    f.FormMouseWheel(-120);
    f.FormMouseWheel(-120);
    QCOMPARE(f.EditMF->text(), QStringLiteral("1"));
    QCOMPARE(f.EditMF2->text(), QStringLiteral("100"));
    f.FormMouseWheel(-120);
    QCOMPARE(f.EditMF->text(), QStringLiteral("2"));
    QCOMPARE(f.EditMF2->text(), QStringLiteral("50"));

    // A wheel turn over the view reaches the window.
    QWheelEvent wheel(QPointF(10, 10), f.ScrollBox1->Image1->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.ScrollBox1->Image1, &wheel);
    QCOMPARE(f.EditMF->text(), QStringLiteral("1"));
    QWheelEvent back(QPointF(10, 10), f.mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&f, &back);
    QCOMPARE(f.EditMF->text(), QStringLiteral("2"));
    f.FormMouseWheel(120);

    // Typing into EditMF2 only re-derives it from the code.
    f.EditMF2->setText(QStringLiteral("37"));
    QCOMPARE(f.EditMF2->text(), QStringLiteral("100"));

    // A code that is not an integer: the message, nothing else.
    f.EditMF->setText(QStringLiteral("x"));
    QCOMPARE(dialogs.messages.size(), 1);
    f.ButtonDecMAgClick();
    QCOMPARE(dialogs.messages.size(), 2);
    QCOMPARE(f.EditMF->text(), QStringLiteral("x"));
}

void ViewerLoadTest::doubleClickClearsLowPixelsAroundTheRoiOrigin() {
    const QString path = writeRaw(dir_, "flat.raw", 8192, 64, 64, [](int, int) { return 100; });
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    f.RadioGroupMode->setItemIndex(0);
    dialogs.answers = {path, std::nullopt};
    f.BitBtn2Click();
    // The ROI frame drawn by "ROI" is 64 x 64 view pixels; it keeps that
    // size once "ROI" is unchecked.
    f.EditroiSizeX->setText(QStringLiteral("64"));
    f.EditroiSizeY->setText(QStringLiteral("64"));
    f.CheckBoxROI->setChecked(true);
    f.CheckBoxROI->setChecked(false);
    QCOMPARE(f.ScrollBox1->roiFrame(), (kelo::RoiFrame{224, 224, 287, 287}));
    f.EditroiPosX->setText(QStringLiteral("10"));
    f.EditroiPosY->setText(QStringLiteral("10"));
    // Code 1: the walk covers columns 0..41 and rows 0..42 around the
    // origin (10, 11).
    QTest::mouseDClick(f.ScrollBox1->Image1, Qt::LeftButton, {}, QPoint(50, 50));
    QVERIFY(dialogs.messages.isEmpty());
    const kelo::PixelDecoding plain;
    QCOMPARE(*f.store().pixel(5, 5, plain), 0);
    QCOMPARE(*f.store().pixel(41, 42, plain), 0);
    QCOMPARE(*f.store().pixel(42, 5, plain), 100);
    QCOMPARE(*f.store().pixel(5, 43, plain), 100);
}

QTEST_MAIN(ViewerLoadTest)
#include "viewer_load_test.moc"

void ViewerLoadTest::everyLoadSetsTheFieldOfViewFromThePitch() {
    // The fixture names a reconstruction diameter of 350 mm for its 8 columns
    // of 0.143 mm: the NPS 1D window divides the FOV by the width, so the FOV
    // is the width times the pitch.
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    set.form3().EditFOV->setText(QStringLiteral("99"));  // left from an earlier image
    dialogs.answers = {fixture("implicit_le.dcm"), std::nullopt};
    f.BitBtn2Click();
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
    const QString fov = QString::fromStdString(kelo::formatFloat(static_cast<long double>(8) * 0.143));
    QCOMPARE(f.EditFOV->text(), fov);
    QCOMPARE(f.measurementBoxes().npsEditFOV, fov.toStdString());
    QCOMPARE(f.measurementBoxes().mtfEditFOV, fov.toStdString());
    QCOMPARE(set.form3().EditFOV->text(), fov);

    // The next load refreshes it again, here a raw detector preset of
    // 1220 columns at 0.175 mm.
    set.form3().EditFOV->setText(QStringLiteral("99"));
    f.RadioGroupMode->setItemIndex(0);
    const QString cr = writeRaw(dir_, "cr6f.raw", 3684400, 1220, 1510, [](int x, int) { return x; });
    dialogs.answers = {cr, std::nullopt};
    f.BitBtn2Click();
    QCOMPARE(f.EditPixelSpacing->text(), QStringLiteral("0.175"));
    QCOMPARE(f.EditFOV->text(), QStringLiteral("213.5"));
    QCOMPARE(set.form3().EditFOV->text(), QStringLiteral("213.5"));

    // With no pitch (a raw file no preset knows) there is no FOV to trust:
    // the window's box is emptied (its calculation then asks) rather than
    // left from the earlier image.
    const QString path = writeRaw(dir_, "sq.raw", 2 * 40 * 30, 40, 30, [](int x, int) { return x; });
    dialogs.answers = {path, QStringLiteral("40 30")};
    f.BitBtn2Click();
    QCOMPARE(f.EditPixelSpacing->text(), QString());
    QCOMPARE(set.form3().EditFOV->text(), QString());
    QCOMPARE(f.measurementBoxes().npsEditFOV, std::string());
}

void ViewerLoadTest::theRoiFrameFollowsTheBoxesAfterALoad() {
    const QString path = writeRaw(dir_, "flat.raw", 2 * 512 * 512, 512, 512, [](int, int) { return 100; });
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    f.RadioGroupMode->setItemIndex(0);
    dialogs.answers = {path, QStringLiteral("512 512")};
    f.BitBtn2Click();
    f.EditroiSizeX->setText(QStringLiteral("64"));
    f.EditroiSizeY->setText(QStringLiteral("64"));
    f.CheckBoxROI->setChecked(true);
    QCOMPARE(f.ScrollBox1->roiFrame(), (kelo::RoiFrame{224, 224, 287, 287}));

    // The load puts 256 into the boxes: the frame is rebuilt from them, and
    // the yellow frame is drawn there on the view.
    dialogs.answers = {path, QStringLiteral("512 512")};
    f.BitBtn2Click();
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
    QCOMPARE(f.EditroiSizeX->text(), QStringLiteral("256"));
    QCOMPARE(f.ScrollBox1->roiFrame(), (kelo::RoiFrame{128, 128, 383, 383}));
    QCOMPARE(f.ScrollBox1->Image1->canvas().pixel(128, 255) & 0xFFFFFF, QColor(Qt::yellow).rgb() & 0xFFFFFF);
    QVERIFY((f.ScrollBox1->Image1->canvas().pixel(224, 255) & 0xFFFFFF) != (QColor(Qt::yellow).rgb() & 0xFFFFFF));
}

void ViewerLoadTest::fileWindowAndSquareSizeOptions() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    TForm1& f = set.form1();
    QCOMPARE(f.CheckBoxFileWL->isChecked(), false);
    QCOMPARE(f.CheckBoxSquareSize->isChecked(), false);

    // Off: the auto window replaces the file's centre 2047.5 and width 4095.
    dialogs.answers = {fixture("implicit_le.dcm"), std::nullopt};
    f.BitBtn2Click();
    QVERIFY(f.EditLLVL->text() != QStringLiteral("4095"));
    // On: the file's own values stay and draw.
    f.CheckBoxFileWL->setChecked(true);
    dialogs.answers = {fixture("implicit_le.dcm"), std::nullopt};
    f.BitBtn2Click();
    QVERIFY2(dialogs.messages.isEmpty(), qPrintable(dialogs.messages.join('|')));
    QCOMPARE(f.EditLLVL->text(), QStringLiteral("4095"));
    QCOMPARE(f.EditULVL2->text(), QStringLiteral("2047"));
    // A file without them falls back to the auto window.
    f.RadioGroupMode->setItemIndex(0);
    const QString path = writeRaw(dir_, "sq300.raw", 2 * 300 * 300, 300, 300, [](int x, int) { return x; });
    dialogs.answers = {path, std::nullopt};
    f.BitBtn2Click();
    QVERIFY(f.EditLLVL->text() != QStringLiteral("4095"));

    // A raw file of exactly 300 x 300 words: off, the proposal is the power of
    // two below; on, 300 x 300.
    QCOMPARE(f.EditrawSizeX->text(), QStringLiteral("256"));
    f.CheckBoxSquareSize->setChecked(true);
    dialogs.answers = {path, std::nullopt};
    f.BitBtn2Click();
    QCOMPARE(f.EditrawSizeX->text(), QStringLiteral("300"));
    QCOMPARE(f.EditrawSizeY->text(), QStringLiteral("300"));
    // Not a square: the usual proposal.
    const QString oblong = writeRaw(dir_, "oblong.raw", 2 * 300 * 200, 300, 200, [](int, int) { return 1; });
    dialogs.answers = {oblong, std::nullopt};
    f.BitBtn2Click();
    QCOMPARE(f.EditrawSizeX->text(), QStringLiteral("128"));
}
