#include "app/about_window.h"
#include "widgets/chart_view_widget.h"
#include "app/graph_window.h"
#include "app/main_window.h"
#include "widgets/radio_group_widget.h"
#include "widgets/scripted_dialogs.h"
#include "widgets/string_grid_widget.h"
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

namespace {

// The text a control shows: caption, default text or group title.
QString shownText(QWidget* w) {
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    return QString();
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void createsTheWindowsOnceInOrderWithTheirCaptions();
    void showsOnlyTheMainWindow();
    void startState();
    void inventory_data();
    void inventory();
    void tagGridHeaderRowAndSizes();
    void tagGridDoubleClickTogglesItsSize();
    void widthNudgeFollowsTheBaseWidth();
    void viewStateIsReadFromTheBoxes();
    void aboutPictureOpensTheAboutBoxModally();
    void graphButtonShowsTheGraphWindow();
    void graphWindowFillsOnAChartClick();
    void closeButtonClosesEveryWindow();
};

void MainWindowTest::createsTheWindowsOnceInOrderWithTheirCaptions() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    const QStringList names = {"Form1", "Form2",  "Form3",  "Form4",  "Form5", "Form8",
                               "Form9", "Form11", "Form10", "Form12", "Form13"};
    const QStringList classes = {"kelo::app::TForm1", "kelo::app::TForm2",  "kelo::app::TForm3",
                                 "kelo::app::TForm4", "kelo::app::TForm5",  "kelo::app::TForm8",
                                 "kelo::app::TForm9", "kelo::app::TForm11", "kelo::app::TForm10",
                                 "kelo::app::TForm12", "kelo::app::TForm13"};
    QCOMPARE(set.windows().size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(set.windows()[i]->objectName(), names[i]);
        QCOMPARE(QString::fromLatin1(set.windows()[i]->metaObject()->className()), classes[i]);
    }
    QVERIFY(set.form1().windowTitle().startsWith(QStringLiteral("DICOM Viewer KE-LO plus Ver3.701")));
    QCOMPARE(set.form2().windowTitle(), QStringLiteral("MTF (PSF)"));
    QCOMPARE(set.form3().windowTitle(), QStringLiteral("1D_NPS"));
    QCOMPARE(set.form4().windowTitle(), QStringLiteral("Graph"));
    QCOMPARE(set.form9().windowTitle(), QStringLiteral("KE-LO Plus ver212 20140731"));
    QCOMPARE(set.form10().windowTitle(), QStringLiteral("NPS 2D 20150212"));
    QCOMPARE(set.form12().windowTitle(), QStringLiteral("Dynamic Range Compression"));
    QCOMPARE(set.form13().windowTitle(), QStringLiteral("Edge MTF"));
    QCOMPARE(QApplication::applicationName(), QStringLiteral("KE-LOv3.701XE"));
    QCOMPARE(set.form4().size(), QSize(461, 281));
}

void MainWindowTest::showsOnlyTheMainWindow() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    set.show();
    QVERIFY(QTest::qWaitForWindowExposed(&set.form1()));
    for (QWidget* w : set.windows()) QCOMPARE(w->isVisible(), w == &set.form1());
    // Only the main window keeps the program running.
    for (QWidget* w : set.windows()) QCOMPARE(w->testAttribute(Qt::WA_QuitOnClose), w == &set.form1());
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
    QCOMPARE(f.EditLLVL->text(), QStringLiteral("600"));
    QCOMPARE(f.EditULVL2->text(), QStringLiteral("600"));
    QVERIFY(!f.RadioButtonPAN->isChecked());
    QVERIFY(!f.RadioButtonZOOM->isChecked());
    QVERIFY(f.RadioButtonPixel->isChecked());
    QVERIFY(!f.RadioButtonHist->isChecked());
    QCOMPARE(f.RadioGroupMode->itemIndex(), 1);
    QCOMPARE(f.RadioGroupMode->item(1)->text(), QStringLiteral("DICOM"));
    QCOMPARE(f.RadioGroupRange->itemIndex(), 1);
    QCOMPARE(f.RadioGroupRange->item(1)->text(), QStringLiteral("3"));
    QCOMPARE(f.UpDown1->minimum(), 0);
    QCOMPARE(f.UpDown1->maximum(), 10000);
    QCOMPARE(f.UpDown1->value(), 5000);
    QVERIFY(f.EditMF->isHidden());
    QVERIFY(f.Image1->isHidden());
    QVERIFY(f.Shape1->isHidden());
    QVERIFY(!f.Image0->isHidden());
    QVERIFY(!f.Image0->canvas().isNull());  // the start-up picture
    QCOMPARE(f.Image0->size(), QSize(512, 512));
    QCOMPARE(f.ScrollBox1->size(), QSize(512, 512));
    QCOMPARE(f.ScrollBox1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(f.ScrollBox1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(f.Shape1->pen().style(), Qt::DotLine);
    QCOMPARE(f.Shape1->pen().width(), 2);
    QCOMPARE(f.Shape1->pen().color(), QColor(0, 255, 255));
    QCOMPARE(f.palette().color(QPalette::Window), QColor(Qt::black));
    QCOMPARE(f.Memo1->lineWrapMode(), QPlainTextEdit::NoWrap);
    QCOMPARE(f.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(f.PageControl1->count(), 3);
    QCOMPARE(f.PageControl1->tabText(0), QStringLiteral("info"));
    QCOMPARE(f.PageControl1->tabText(1), QStringLiteral("I＆O"));
    QCOMPARE(f.PageControl1->tabText(2), QStringLiteral("processing"));
    QCOMPARE(f.Button1->toolTip(),
             QStringLiteral("ROI Sizeを768（CTは256）にしてROIをチェックし測定場所を確定したら、Ave/SDをクリックし、NPS_2Dをクリックしてください。"));
    QCOMPARE(f.EditHSBP->toolTip(), QStringLiteral("Average"));
    QCOMPARE(f.EditVSBP->toolTip(), QStringLiteral("SD"));
    QStringList sizes;
    for (QAction* a : f.PopupMenu1->actions()) sizes << a->text();
    QCOMPARE(sizes, QStringList({"32", "64", "128", "256", "512", "1024", "2048"}));
    QCOMPARE(f.EditroiSizeX->contextMenuPolicy(), Qt::CustomContextMenu);

    // No file loaded; the view is 512 x 512; the dictionary is built.
    QVERIFY(f.store().empty());
    QCOMPARE(f.view().viewWidth, 512);
    QCOMPARE(f.view().viewHeight, 512);
    QCOMPARE(f.interaction().zoomCode, 1);
    QVERIFY(!f.dictionary().text().empty());
}

void MainWindowTest::inventory_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");  // null: not checked
    const QString any;
    auto row = [](const char* name, const char* kind, const QString& text) {
        QTest::newRow(name) << QString::fromLatin1(name) << QString::fromLatin1(kind) << text;
    };
    row("EditPathFileName", "QLineEdit", "FileName");
    row("Panel1", "QFrame", any);
    row("RadioButtonPAN", "QRadioButton", "PAN");
    row("RadioButtonZOOM", "QRadioButton", "ZOOM");
    row("ButtonIncMag", "QPushButton", "-");
    row("EditMF", "QLineEdit", "1");
    row("EditMF2", "QLineEdit", "100");
    row("ButtonDecMAg", "QPushButton", "+");
    row("Image3", "kelo::app::PictureWidget", any);
    row("CheckBoxLine", "QCheckBox", "Line");
    row("LabelLine", "QLabel", "");
    row("ScrollBox1", "QScrollArea", any);
    row("Image0", "kelo::app::PictureWidget", any);
    row("Image1", "kelo::app::PictureWidget", any);
    row("Image2", "kelo::app::PictureWidget", any);
    row("Shape1", "kelo::app::ShapeWidget", any);
    row("Label10", "QLabel", ">");
    row("Panel4", "QFrame", any);
    row("EditrawPosX", "QLineEdit", any);
    row("EditrawPosY", "QLineEdit", any);
    row("EditroiPosX", "QLineEdit", any);
    row("EditroiPosY", "QLineEdit", any);
    row("EditroiSizeX", "QLineEdit", any);
    row("EditroiSizeY", "QLineEdit", any);
    row("PopupMenu1", "QMenu", any);
    row("Button2", "QPushButton", "Graph");
    row("CheckBoxROI", "QCheckBox", "ROI");
    row("RadioButtonPixel", "QRadioButton", "Pixel");
    row("RadioButtonHist", "QRadioButton", "Hist");
    row("ButtonStat", "QPushButton", "Ave/SD");
    row("EditHSBP", "QLineEdit", any);
    row("EditVSBP", "QLineEdit", any);
    row("Memo1", "QPlainTextEdit", any);
    row("PageControl1", "QTabWidget", any);
    row("RadioGroupMode", "kelo::app::RadioGroup", "Mode");
    row("RadioGroupModeRaw", "QRadioButton", "16bit(raw)");
    row("RadioGroupModeDicom", "QRadioButton", "DICOM");
    row("EditFileName", "QLineEdit", any);
    row("Edit1", "QLineEdit", any);
    row("EditFileSize", "QLineEdit", "0");
    row("EditHeader", "QLineEdit", "0");
    row("EditrawSizeX", "QLineEdit", "0");
    row("EditrawSizeY", "QLineEdit", "0");
    row("UpDown1", "QSpinBox", any);
    row("CheckBoxSwp", "QCheckBox", "Swap");
    row("CheckBoxSign", "QCheckBox", "Sign");
    row("Button4", "QPushButton", "Reset");
    row("Button5", "QPushButton", "modify");
    row("Button6", "QPushButton", "Header");
    row("EditBitAllo", "QLineEdit", any);
    row("EditBitStore", "QLineEdit", any);
    row("EditBitHigh", "QLineEdit", any);
    row("EditRInterupt", "QLineEdit", "0");
    row("EditRSlope", "QLineEdit", "1");
    row("EditRType", "QLineEdit", "");
    row("CheckBoxRes", "QCheckBox", "Res.On");
    row("ButtonUD", "QPushButton", "U/D");
    row("ButtonRL", "QPushButton", "R/L");
    row("EditPixelSpacing", "QLineEdit", "0");
    row("EditFOV", "QLineEdit", "0");
    row("BitBtn2", "QPushButton", "Load");
    row("ButtonSAVE_DICOMtag", "QPushButton", "Save_Anonymous");
    row("ButtonDeidentify", "QPushButton", "De-identify");
    row("ButtonSaveBMP", "QPushButton", "SaveBMP");
    row("ButtonSaveROI", "QPushButton", "SaveROIarea(raw)");
    row("BitBtn1", "QPushButton", "Close");
    row("DRC", "QPushButton", "DRC");
    row("Panel5", "QFrame", any);
    row("ButtonToTable", "QPushButton", "MTF (PSF)");
    row("Button3", "QPushButton", "MTF Chart Method (DR,CR)");
    row("ButtonCalWS", "QPushButton", "NPS 1D");
    row("Button1", "QPushButton", "NPS 2D 256 or 768");
    row("Panel2", "QFrame", any);
    row("EditLLVL", "QLineEdit", "600");
    row("EditULVL2", "QLineEdit", "600");
    row("ButtonDisp", "QPushButton", "Disp");
    row("RadioGroupRange", "kelo::app::RadioGroup", "Range");
    row("RadioGroupRange1", "QRadioButton", "1");
    row("RadioGroupRange3", "QRadioButton", "3");
    row("RadioGroupRange10", "QRadioButton", "10");
    row("RadioGroupRange30", "QRadioButton", "30");
    row("CheckBoxInvrt", "QCheckBox", "Invert");
    row("ButtonAutoWL", "QPushButton", "AutoW");
    row("StringGridDTag", "kelo::app::StringGrid", any);
}

void MainWindowTest::inventory() {
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    const auto found = set.form1().findChildren<QObject*>(name);
    QCOMPARE(found.size(), 1);
    QVERIFY2(found[0]->inherits(kind.toLatin1().constData()), found[0]->metaObject()->className());
    if (!text.isNull()) {
        auto* w = qobject_cast<QWidget*>(found[0]);
        QVERIFY(w);
        QCOMPARE(shownText(w), text);
    }
}

void MainWindowTest::tagGridHeaderRowAndSizes() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    StringGrid* g = set.form1().StringGridDTag;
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
    QCOMPARE(g->geometry().top(), 621);
    QCOMPARE(g->height(), 120);

    // Row r of the grid is the row writers address; the last row is 499 and
    // cells outside the grid are ignored rather than written somewhere else.
    g->setCells(6, 499, QStringLiteral("last"));
    QCOMPARE(g->cells(6, 499), QStringLiteral("last"));
    g->setCells(6, 500, QStringLiteral("outside"));
    g->setCells(7, 1, QStringLiteral("outside"));
    QCOMPARE(g->cells(6, 500), QString());
    QCOMPARE(g->cells(7, 1), QString());
    QCOMPARE(g->item(498, 6)->text(), QStringLiteral("last"));
}

void MainWindowTest::tagGridDoubleClickTogglesItsSize() {
    ScriptedDialogs dialogs;
    WindowSet set(dialogs);
    set.show();
    QVERIFY(QTest::qWaitForWindowExposed(&set.form1()));
    StringGrid* g = set.form1().StringGridDTag;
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
    f.Image2->raise();  // Label10 is no longer on top
    f.UpDown1->stepBy(1);
    QCOMPARE(f.EditrawSizeX->text(), QStringLiteral("1001"));
    QCOMPARE(f.Label10->parentWidget()->children().last(), f.Label10);
    f.UpDown1->setValue(4990);
    QCOMPARE(f.EditrawSizeX->text(), QStringLiteral("990"));
    f.UpDown1->setValue(0);
    QCOMPARE(f.EditrawSizeX->text(), QStringLiteral("-4000"));
    QCOMPARE(f.EditHeader->text(), QStringLiteral("128"));  // the header offset stays
    QCOMPARE(f.EditrawSizeY->text(), QStringLiteral("0"));
    // A load moves the base; the next click is relative to it.
    f.store().baseWidth = 2048;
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
    f.ReadViewState();
    QCOMPARE(f.view().roiLeft, 969);
    QCOMPARE(f.view().roiTop, 769);
    QCOMPARE(f.view().roiCenterX, 1000);
    QCOMPARE(f.view().roiCenterY, 800);
    QCOMPARE(f.store().matrixWidth, 2000);
    QCOMPARE(f.store().matrixHeight, 1600);
    QCOMPARE(f.store().rescaleIntercept, -1024.0);
    QCOMPARE(f.store().rescaleSlope, 0.5);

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
    set.form1().store().fileStream.assign(100, 1);

    // Run the real event loop: "Close" must end it although the Graph
    // window was open. Should it not, the guard ends the loop with 1.
    QTimer::singleShot(0, &set.form1(), [&] { QTest::mouseClick(set.form1().BitBtn1, Qt::LeftButton); });
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(5000);
    QCOMPARE(QApplication::exec(), 0);

    for (QWidget* w : set.windows()) QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    QVERIFY(set.form1().store().fileStream.empty());
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
