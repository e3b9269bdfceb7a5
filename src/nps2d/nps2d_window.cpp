/*
 * Sets up the NPS 2D window, fills its layout from the loaded image, and shows the calculation's
 * views, charts and report. launch asks for the pixel size, sets the 768 or 256 region layout, and
 * copies the region into planes_ with dataDR; start then sets the region view's window and draws
 * it. The Cal button runs calculate, which checks the boxes, finds the pitch and runs
 * calculateNps2d into state_. Its hook redraws the segment view and profile after each detrend,
 * and pauses for "confirm". The report goes into Memo1 and bins 1..24 go into the NPS chart.
 */
#include "nps2d/nps2d_window.h"

#include "launch/launch_rules.h"
#include "launch/modality.h"

#include "widgets/chart_view_widget.h"
#include "widgets/dialogs.h"
#include "widgets/form_controls.h"
#include "widgets/radio_group_widget.h"
#include "widgets/view_layer_widget.h"
#include "widgets/window_support.h"
#include "util/error.h"
#include "util/numbers.h"
#include "viewer/image_store.h"
#include "viewer/view_state.h"

#include <QApplication>
#include <QCheckBox>
#include <QChart>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScatterSeries>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelo::app {

namespace {

// setRange comes before setValue, so a position outside min..max is clamped into the range.
// Nothing is connected at this point, so the first value redraws nothing.
QScrollBar* scrollBar(QWidget* parent, const char* name, QRect geometry, int min, int max, int position) {
    auto* s = named(new QScrollBar(Qt::Horizontal, parent), name, geometry);
    s->setRange(min, max);
    s->setPageStep(100);  // LargeChange
    s->setValue(position);
    return s;
}




// Without autoFillBackground the frame does not paint its Window colour, and the new palette would
// not show.
void setPanelColour(QFrame* panel, const QColor& colour) {
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, colour);
    panel->setPalette(pal);
    panel->setAutoFillBackground(true);
}

}  // namespace

// createControls must run first: FormCreate clears series and fills canvases that it creates.
TForm10::TForm10(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form10"));
    setWindowTitle(QStringLiteral("NPS 2D 20150212"));
    createControls();
    FormCreate();
}

TForm10::~TForm10() = default;

// Fixed geometry throughout. The signal connections come last, so the initial scroll-bar and
// spin-box values set here call no handlers.
void TForm10::createControls() {
    resize(1060, 640);

    caption(this, {8, 8, 80, 16}, QStringLiteral("ROISize"));
    EditROIX = edit(this, "EditROIX", {8, 26, 56, 20});
    EditROIY = edit(this, "EditROIY", {70, 26, 56, 20});
    caption(this, {136, 8, 70, 16}, QStringLiteral("mmFOV(x)"));
    EditFOV = edit(this, "EditFOV", {136, 26, 70, 20});
    caption(this, {8, 50, 90, 16}, QStringLiteral("PixelSpacing"));
    EditXMtrx = edit(this, "EditXMtrx", {100, 48, 70, 20});

    caption(this, {8, 74, 100, 16}, QStringLiteral("SegmentSize"));
    EditSgmntX = edit(this, "EditSgmntX", {8, 92, 56, 20});
    EditSgmntY = edit(this, "EditSgmntY", {70, 92, 56, 20});
    caption(this, {8, 116, 60, 16}, QStringLiteral("Shift"));
    EditShftX = edit(this, "EditShftX", {8, 134, 56, 20});
    EditShftY = edit(this, "EditShftY", {70, 134, 56, 20});

    caption(this, {8, 160, 80, 16}, QStringLiteral("SegmentNo."));
    EditNSgmnt = edit(this, "EditNSgmnt", {90, 158, 50, 20});
    caption(this, {146, 160, 30, 16}, QStringLiteral("Max"));
    EditNSgmnt2 = edit(this, "EditNSgmnt2", {176, 158, 50, 20}, QStringLiteral("25"));

    // The item order is the index that calculate passes to modalityFromIndex, so reordering the
    // items changes which modality is run.
    Modality = new RadioGroup(QStringLiteral("Modality"),
                              {QStringLiteral("normal"), QStringLiteral("LinearSystem"),
                               QStringLiteral("nonLinearSystem"), QStringLiteral("Xconstant")},
                              {QStringLiteral("ModalityNormal"), QStringLiteral("ModalityLinear"),
                               QStringLiteral("ModalityNonLinear"), QStringLiteral("ModalityConstant")},
                              Qt::Vertical, this);
    named(Modality, "Modality", {8, 184, 246, 70});
    Modality->setColumns(2);
    Modality->setItemIndex(0);
    caption(this, {8, 258, 120, 16}, QStringLiteral("characteristic slope"));
    Edit1 = edit(this, "Edit1", {132, 256, 70, 20}, QStringLiteral("1024"));
    caption(this, {8, 282, 120, 16}, QStringLiteral("Constant factor"));
    Edit2 = edit(this, "Edit2", {132, 280, 70, 20}, QStringLiteral("1"));

    caption(this, {8, 308, 140, 16}, QStringLiteral("Polynomial Surface"));
    jisuu = edit(this, "jisuu", {8, 326, 40, 20}, QStringLiteral("2"));
    // The spin range 2..6 matches the order check in calculate. UpDown1Changing copies the value
    // into jisuu, but jisuu can still be typed into, so calculate checks the order again.
    UpDown1 = named(new QSpinBox(this), "UpDown1", {50, 326, 20, 20});
    UpDown1->setRange(2, 6);
    UpDown1->setValue(2);
    UpDown1->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    caption(this, {76, 328, 90, 16}, QStringLiteral("order 2-6th"));

    ButtonCal = named(new QPushButton(QStringLiteral("Cal"), this), "ButtonCal", {8, 354, 110, 28});
    ButtonClr = named(new QPushButton(QStringLiteral("Clear"), this), "ButtonClr", {128, 354, 110, 28});

    caption(this, {8, 390, 70, 16}, QStringLiteral("Area count"));
    // afterDetrend sets this to the number of segments left after each detrend.
    Edit3 = edit(this, "Edit3", {80, 388, 50, 20}, QStringLiteral("25"));
    TestRun = named(new QCheckBox(QStringLiteral("Test Run"), this), "TestRun", {8, 414, 100, 20});
    TestRun->setToolTip(QStringLiteral(
        "１セグメントを計算し、クリップボードに、オリジナルデータ、トレンドデータ、処理後データをコピーします。"));
    testrunb = named(new QFrame(this), "testrunb", {118, 412, 120, 24});
    testrunb->setFrameShape(QFrame::Panel);
    caption(testrunb, {30, 4, 80, 16}, QStringLiteral("TestRun"));
    // afterDetrend reads the index: 0 copies segmentData, 1 segmentDetrended, 2 segmentTrend. The
    // labels and that mapping must stay in step.
    Clipborddata = new RadioGroup(QString(),
                                  {QStringLiteral("original data"), QStringLiteral("Trend-Corrected data"),
                                   QStringLiteral("Background Trend data")},
                                  {QStringLiteral("ClipborddataOriginal"), QStringLiteral("ClipborddataCorrected"),
                                   QStringLiteral("ClipborddataTrend")},
                                  Qt::Vertical, this);
    named(Clipborddata, "Clipborddata", {8, 440, 230, 90});
    Clipborddata->setItemIndex(0);
    conform1 = named(new QCheckBox(QStringLiteral("confirm"), this), "conform1", {8, 536, 100, 20});
    conform1->setToolTip(QStringLiteral("25セグメントを１セグメント毎、確認しながら進めます。"));

    PageControl1 = named(new QTabWidget(this), "PageControl1", {256, 8, 796, 624});
    TabSheetProfile = new QWidget;
    TabSheetProfile->setObjectName(QStringLiteral("TabSheetProfile"));
    TabSheetWS = new QWidget;
    TabSheetWS->setObjectName(QStringLiteral("TabSheetWS"));
    PageControl1->addTab(TabSheetProfile, QStringLiteral("Profile"));
    PageControl1->addTab(TabSheetWS, QStringLiteral("NNPS"));

    Image2 = named(new PictureWidget(TabSheetProfile), "Image2", {4, 4, 512, 512});
    Image2->setPicture(QImage(512, 512, QImage::Format_RGB32));
    // These starting values hold only until start(), which sets both bars from the main window's
    // width and level.
    ScrollBarWW2 = scrollBar(TabSheetProfile, "ScrollBarWW2", {4, 522, 440, 16}, 2, 20000, 2473);
    LabelWW = caption(TabSheetProfile, {450, 522, 70, 16}, QStringLiteral("WW=2473"), "LabelWW");
    ScrollBarWL2 = scrollBar(TabSheetProfile, "ScrollBarWL2", {4, 544, 440, 16}, -5000, 10000, 1000);
    Labelwl = caption(TabSheetProfile, {450, 544, 70, 16}, QStringLiteral("WL=1000"), "Labelwl");

    caption(TabSheetProfile, {524, 4, 256, 16}, QStringLiteral("Trend-Corrected Image"));
    Image1 = named(new PictureWidget(TabSheetProfile), "Image1", {524, 22, 256, 256});
    Image1->setPicture(QImage(256, 256, QImage::Format_RGB32));
    // afterDetrend sets npsSegWW_ and npsSegWL_ directly without moving these bars. The segment
    // view therefore uses width 100 around the middle-row level until one of these bars is moved.
    ScrollBar1 = scrollBar(TabSheetProfile, "ScrollBar1", {524, 282, 190, 16}, 2, 20000, 2473);
    Label12 = caption(TabSheetProfile, {718, 282, 70, 16}, QStringLiteral("WW=2473"), "Label12");
    ScrollBar2 = scrollBar(TabSheetProfile, "ScrollBar2", {524, 302, 190, 16}, -5000, 10000, 1000);
    Label13 = caption(TabSheetProfile, {718, 302, 70, 16}, QStringLiteral("WL=1000"), "Label13");

    Chart2 = new QChart;
    Chart2->setObjectName(QStringLiteral("Chart2"));
    Chart2->setTitle(QStringLiteral("Profile"));
    Chart2->legend()->hide();
    Series3 = new QScatterSeries;
    Series3->setObjectName(QStringLiteral("Series3"));
    Series3->setColor(QColor(0, 0, 255));
    Series3->setMarkerSize(3);
    Series3->setBorderColor(QColor(0, 0, 255));
    Series2 = new QLineSeries;
    Series2->setObjectName(QStringLiteral("Series2"));
    Series2->setColor(QColor(255, 0, 0));
    Chart2->addSeries(Series3);
    Chart2->addSeries(Series2);
    Chart2Bottom = new QValueAxis;
    Chart2Bottom->setLabelFormat(QStringLiteral("%d"));
    Chart2Left = new QValueAxis;
    Chart2Left->setLabelFormat(QStringLiteral("%.0f"));  // "0"
    Chart2->addAxis(Chart2Bottom, Qt::AlignBottom);
    Chart2->addAxis(Chart2Left, Qt::AlignLeft);
    // Each series must be attached to both axes after addAxis, or its points are not scaled to the
    // chart's axes.
    for (QXYSeries* s : {static_cast<QXYSeries*>(Series3), static_cast<QXYSeries*>(Series2)}) {
        s->attachAxis(Chart2Bottom);
        s->attachAxis(Chart2Left);
    }
    // The profile is the segment's middle row: columns 0..255.
    pinAxis(Chart2Bottom, 0, 255);
    refitChart(Chart2);
    setAxisTitles(Chart2, QStringLiteral("column (pixel)"), QStringLiteral("pixel value"));
    Chart2View = named(new ChartView(Chart2, TabSheetProfile), "Chart2View", {524, 324, 262, 260});

    Chart1 = new QChart;
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setTitle(QStringLiteral("NPS_2D"));
    Series1 = new QLineSeries;
    Series1->setObjectName(QStringLiteral("Series1"));
    Series1->setName(QStringLiteral("h-direction"));
    Series1->setColor(QColor(0, 0, 255));
    Series1->setPointsVisible(true);
    Series4 = new QLineSeries;
    Series4->setObjectName(QStringLiteral("Series4"));
    Series4->setName(QStringLiteral("v-direction"));
    Series4->setColor(QColor(255, 0, 0));
    Series4->setPointsVisible(true);
    Chart1->addSeries(Series1);
    Chart1->addSeries(Series4);
    Chart1Bottom = new QValueAxis;
    Chart1Bottom->setLabelFormat(QStringLiteral("%.3g"));
    // On this base-10 axis the NPS values of both directions span decades; the bottom axis is
    // linear in cycles/mm.
    Chart1Left = new QLogValueAxis;
    Chart1Left->setBase(10);
    // Mantissa and power of ten, as "#.# x10E-#" shows them.
    Chart1Left->setLabelFormat(QStringLiteral("%.1e"));
    Chart1->addAxis(Chart1Bottom, Qt::AlignBottom);
    Chart1->addAxis(Chart1Left, Qt::AlignLeft);
    for (QLineSeries* s : {Series1, Series4}) {
        s->attachAxis(Chart1Bottom);
        s->attachAxis(Chart1Left);
    }
    Chart1->legend()->show();
    pinAxis(Chart1Bottom, 0, std::numeric_limits<double>::quiet_NaN());
    refitChart(Chart1);
    setAxisTitles(Chart1, QStringLiteral("cycles/mm"), QStringLiteral("NPS (mm²)"));
    Chart1View = named(new ChartView(Chart1, TabSheetWS), "Chart1View", {4, 4, 520, 330});
    auto* hLabel = caption(TabSheetWS, {530, 40, 100, 16}, QStringLiteral("h-direction"));
    hLabel->setStyleSheet(QStringLiteral("color: blue"));
    auto* vLabel = caption(TabSheetWS, {530, 60, 100, 16}, QStringLiteral("v-direction"));
    vLabel->setStyleSheet(QStringLiteral("color: red"));

    Memo1 = named(new QPlainTextEdit(TabSheetWS), "Memo1", {4, 340, 520, 250});
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Image3 = named(new PictureWidget(TabSheetWS), "Image3", {530, 90, 250, 250});
    drawIllustration();

    // Each lambda forwards to a handler by name; scroll-bar moves redraw the view they belong to.
    connect(ButtonCal, &QPushButton::clicked, this, [this] { ButtonCalClick(); });
    connect(ScrollBarWW2, &QScrollBar::valueChanged, this, [this] { ScrollBarWW2Change(); });
    connect(ScrollBarWL2, &QScrollBar::valueChanged, this, [this] { ScrollBarWL2Change(); });
    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { ScrollBar1Change(); });
    connect(ScrollBar2, &QScrollBar::valueChanged, this, [this] { ScrollBar2Change(); });
    connect(UpDown1, &QSpinBox::valueChanged, this, [this](int v) { UpDown1Changing(v); });
}

// The fixed picture beside the chart: the transformed segment with the two
// bands of 15 lines along its frequency axes, and what each profile is.
void TForm10::drawIllustration() {
    // The square is 160 px at (45, 25), so its centre lines are y = 105 and x = 125. The blue band
    // (y 98..111) and the red band (x 118..131) are 14 px wide around them, standing for the 15
    // lines of each band.
    QImage img(250, 250, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 2, 250, 16), Qt::AlignCenter, QStringLiteral("2D FFT"));
    const QRect square(45, 25, 160, 160);
    p.drawRect(square);
    p.fillRect(QRect(45, 98, 160, 14), QColor(0, 0, 255, 90));
    p.fillRect(QRect(118, 25, 14, 160), QColor(255, 0, 0, 90));
    p.drawLine(45, 105, 205, 105);
    p.drawLine(125, 25, 125, 185);
    p.setPen(Qt::blue);
    p.drawText(QRect(0, 195, 250, 16), Qt::AlignCenter, QStringLiteral("h-direction"));
    p.setPen(Qt::red);
    p.drawText(QRect(0, 215, 250, 16), Qt::AlignCenter, QStringLiteral("v-direction"));
    p.end();
    Image3->setPicture(img);
}

// With no dialogs in the port nothing is shown, so the "confirm" pause in calculate's hook does
// not stop anything.
void TForm10::report(const QString& message) {
    if (port_.dialogs) port_.dialogs->message(message);
}


// Both views start black and the profile chart empty until launch and calculate draw into them.
void TForm10::FormCreate() {
    Series3->clear();
    Series2->clear();
    Image2->canvas().fill(Qt::black);
    Image1->canvas().fill(Qt::black);
}

// Runs on every show, so Test Run and confirm are unchecked again and the panel is back to aqua
// each time the window reappears.
void TForm10::FormActivate() {
    Image2->show();
    setPanelColour(testrunb, QColor(0, 255, 255));  // aqua
    TestRun->setChecked(false);
    conform1->setChecked(false);
}

// The base class handles the event first; FormActivate then resets the controls.
void TForm10::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormActivate();
}

// The port is kept in port_ for every later step (boxes, dialogs, clipboard). The rest runs inside
// guarded with the dialogs from the port.
void TForm10::launch(const MainPort& port) {
    port_ = port;
    guarded(port_.dialogs, [this] {
        // Every later step reads the store and the main window's boxes, so both must exist.
        if (!port_.store || !port_.readBoxes) throw UserError("No image is loaded.");
        ImageStore& store = *port_.store;
        // The FOV box, when empty, takes the longer side times the pitch.
        auto fillFov = [&](ViewerBoxes& b) {
            // Only an empty box is filled; a FOV the user typed is kept.
            if (b.editFOV.empty())
                b.editFOV = launch::fovText(store.baseWidth, store.baseHeight, store.samplingPitch,
                                            launch::FovSpan::LongerSide);
        };

        // 2. The pixel size, when the main window has none.
        QString firstAnswer;
        // firstAnswer stays empty when no question is asked or the answer is empty, and then
        // nothing in the store changes here.
        if (const auto question = launch::pixelSizeQuestion(mainBoxes(port_).editPixelSpacing)) {
            firstAnswer = askPixelSize(port_, *question);
            if (!firstAnswer.isEmpty()) {
                editMainBoxes(port_, [&](ViewerBoxes& b) { b.editPixelSpacing = ss(firstAnswer); });
                if (port_.pixelSizeAnswered) port_.pixelSizeAnswered(firstAnswer, std::nullopt);
                // The sampling pitch comes from the answer. takePixelSize then sets the base size
                // from the raw-size boxes and may give a new FOV text.
                store.samplingPitch = parseFloat(ss(firstAnswer));
                editMainBoxes(port_, [&](ViewerBoxes& b) {
                    const launch::PixelSizeTaken t = launch::takePixelSize(
                        ss(firstAnswer), b.editRawSizeX, b.editRawSizeY, b.editFOV, launch::FovSpan::LongerSide);
                    store.baseWidth = t.width;
                    store.baseHeight = t.height;
                    if (t.fovText) b.editFOV = *t.fovText;
                });
            }
        }
        // 3. The auto window; both boxes must hold integers.
        if (port_.autoWindow) port_.autoWindow();
        {
            // Both values are thrown away: parseInt only has to succeed, and throws a UserError if
            // a box holds no integer.
            const ViewerBoxes b = mainBoxes(port_);
            parseInt(b.editULVL2);
            parseInt(b.editLLVL);
        }
        // 4. The pixel size once more, proposed.
        const std::string spacing = mainBoxes(port_).editPixelSpacing;
        // The spacing box wins over the first answer; when both are empty the proposal is empty.
        const QString proposal = !spacing.empty() ? qs(spacing) : firstAnswer;
        const QString answer = askPixelSize(port_, launch::pixelSizeProposal(ss(proposal), std::string()));
        editMainBoxes(port_, [&](ViewerBoxes& b) { b.editPixelSpacing = ss(answer); });
        // The pitch is read back from the box the answer was just written to, so pixelPitch and
        // samplingPitch both equal the final answer.
        editMainBoxes(port_, [&](ViewerBoxes& b) {
            const double pitch = parseFloat(b.editPixelSpacing);
            store.pixelPitch = pitch;
            store.samplingPitch = pitch;
            store.baseWidth = parseInt(b.editRawSizeX);
            store.baseHeight = parseInt(b.editRawSizeY);
            fillFov(b);
            // 5.
            store.pixelPitchUm = static_cast<double>(static_cast<long double>(parseFloat(b.editPixelSpacing)) * 1000);
        });
        // 6. The region: 768 when the image is wider and taller than that.
        const bool small = !(store.baseWidth > 768 && store.baseHeight > 768);
        const QString side = small ? QStringLiteral("256") : QStringLiteral("768");
        EditROIX->setText(side);
        EditROIY->setText(side);
        EditSgmntX->setText(QStringLiteral("256"));
        EditSgmntY->setText(QStringLiteral("256"));
        EditShftX->setText(small ? QStringLiteral("0") : QStringLiteral("128"));
        EditShftY->setText(small ? QStringLiteral("0") : QStringLiteral("128"));
        // The FOV shown is the region's side in mm. For example, pitch 0.1 and side 768 give 76.8.
        EditFOV->setText(num(static_cast<long double>(store.pixelPitch) * (small ? 256 : 768)));
        EditXMtrx->setText(answer);

        // 7. DataDR around the ROI centre as the viewer keeps it.
        if (port_.readViewState) port_.readViewState();
        // The image size and the data come from the boxes and store as updated above.
        const AnalysisInputs in = launch::analysisInputs(mainBoxes(port_), store);
        NpsRegionRequest request;
        request.small = small;
        // Without a view state the region is centred on the image.
        request.roiCenterX = port_.view ? port_.view->roiCenterX : in.width / 2;
        request.roiCenterY = port_.view ? port_.view->roiCenterY : in.height / 2;
        AnalysisPlanes planes;
        dataDR(store, in, request, planes);
        planes_ = std::move(planes);
        imageWidth_ = in.width;
        imageHeight_ = in.height;
        // start() comes after show so the view is drawn into a window that is visible.
        show();
        raise();
        start();
    });
}

// Called once per launch; it also clears all four chart series and the segment counter box.
void TForm10::start() {
    // 1. The bars clamp to their ranges; the variables follow the bars.
    std::int32_t ww = npsViewWW_;
    std::int32_t wl = npsViewWL_;
    if (port_.readBoxes) {
        const ViewerBoxes b = port_.readBoxes();
        const std::int32_t width = parseInt(b.editLLVL);
        const std::int32_t level = parseInt(b.editULVL2);
        // The start values are computed against both bars' limits, and the bars then clamp them
        // once more.
        const launch::WindowLevel start = launch::startWindowLevel(
            width, level, 1.5L,
            {ScrollBarWW2->minimum(), ScrollBarWW2->maximum(), ScrollBarWL2->minimum(), ScrollBarWL2->maximum()});
        ww = start.width;
        wl = start.level;
    }
    // setValue fires valueChanged when the value changes, which already redraws through the change
    // handlers. Reading value() back keeps the members equal to the clamped bar positions.
    ScrollBarWW2->setValue(ww);
    ScrollBarWL2->setValue(wl);
    npsViewWW_ = ScrollBarWW2->value();
    npsViewWL_ = ScrollBarWL2->value();
    LabelWW->setText(QStringLiteral("WW=") + QString::number(npsViewWW_));
    Labelwl->setText(QStringLiteral("WL=") + QString::number(npsViewWL_));
    // 2.
    Dipimage3();
    // 3.
    EditNSgmnt->setText(QStringLiteral("0"));
    Series3->clear();
    Series2->clear();
    Series4->clear();
    Series1->clear();
}

// The closing fifth point returns to the top-left corner. It draws on the canvas only; callers
// call update() to show it.
void TForm10::drawOutline(const nps2d::Outline& o, const QColor& colour) {
    QPainter p(&Image2->canvas());
    p.setPen(QPen(colour, 1));
    const QPolygon poly{QPoint(o.left, o.top), QPoint(o.right, o.top), QPoint(o.right, o.bottom),
                        QPoint(o.left, o.bottom), QPoint(o.left, o.top)};
    p.drawPolyline(poly);
}

// Replacing the picture wipes every outline drawn before, including segment outlines. The cyan
// region outline is drawn again only when a reduced image exists.
void TForm10::Dipimage3() {
    Image2->setPicture(greyImage(nps2d::renderRegionView(planes_, npsViewWW_, npsViewWL_), 512, 512));
    if (!planes_.reducedImage.empty()) {
        regionOutline_ = nps2d::regionOutline(planes_, imageWidth_, imageHeight_);
        drawOutline(regionOutline_, QColor(0, 255, 255));
    }
    Image2->update();
}

// The red outline is drawn over Image2's current picture. Earlier segments' outlines stay until
// the next Dipimage3, which calculate calls before each run.
void TForm10::Dipimage4() {
    Image1->setPicture(greyImage(nps2d::renderSegmentView(state_, npsSegWW_, npsSegWL_), 256, 256));
    Image1->update();
    if (!planes_.reducedImage.empty()) {
        segmentOutline_ =
            nps2d::segmentOutline(planes_, imageWidth_, imageHeight_, state_.segOffsetX, state_.segOffsetY);
        drawOutline(segmentOutline_, QColor(255, 0, 0));
        Image2->update();
    }
}

// Region-view width. The label and the redraw follow each change of the bar.
void TForm10::ScrollBarWW2Change() {
    npsViewWW_ = ScrollBarWW2->value();
    LabelWW->setText(QStringLiteral("WW=") + QString::number(npsViewWW_));
    Dipimage3();
}

// Region-view level, handled like the width.
void TForm10::ScrollBarWL2Change() {
    npsViewWL_ = ScrollBarWL2->value();
    Labelwl->setText(QStringLiteral("WL=") + QString::number(npsViewWL_));
    Dipimage3();
}

// Segment-view width; this redraws the segment view and its outline.
void TForm10::ScrollBar1Change() {
    npsSegWW_ = ScrollBar1->value();
    Label12->setText(QStringLiteral("WW=") + QString::number(npsSegWW_));
    Dipimage4();
}

// Segment-view level, handled like the width.
void TForm10::ScrollBar2Change() {
    npsSegWL_ = ScrollBar2->value();
    Label13->setText(QStringLiteral("WL=") + QString::number(npsSegWL_));
    Dipimage4();
}

// Keeps the order box in step with the spin box.
void TForm10::UpDown1Changing(int position) {
    jisuu->setText(QString::number(position));
}

// BusyCursor holds the busy cursor for this scope. The panel goes back to aqua after guarded
// returns, undoing the yellow that a test run set.
void TForm10::ButtonCalClick() {
    BusyCursor busy;
    guarded(port_.dialogs, [this] { calculate(); });
    setPanelColour(testrunb, QColor(0, 255, 255));
}

// Runs the whole calculation synchronously; any UserError thrown here or in calculateNps2d ends it
// early.
void TForm10::calculate() {
    // 1. The boxes are read as integers and must convert; their values do
    //    not steer the calculation (the launcher fixed the layout).
    Dipimage3();
    const ViewerBoxes boxes = mainBoxes(port_);
    // Each box is checked only when it holds text; empty boxes are skipped.
    if (!boxes.editRInterupt.empty()) parseInt(boxes.editRInterupt);
    if (!boxes.editRSlope.empty()) parseInt(boxes.editRSlope);
    for (const QLineEdit* e : {EditSgmntX, EditSgmntY, EditROIX, EditROIY, EditShftX, EditShftY, EditNSgmnt2})
        parseInt(str(e));
    // planes_ is filled only by launch, so Cal before launch stops here.
    if (planes_.npsRegion.empty()) throw UserError("No NPS region: open the window with \"NPS 2D 256 or 768\".");

    // 2. The pitch; with none, the field of view over the region's side.
    double pitch = parseFloat(boxes.editPixelSpacing);
    // A pitch of 0 cannot scale the NPS, so the FOV is asked for. Cancelling, or having no
    // dialogs, stops the run.
    if (pitch == 0) {
        QString fov;
        if (!port_.dialogs ||
            !port_.dialogs->inputQuery(QStringLiteral("FOVサイズの確認"), QStringLiteral("FOVサイズ(mm)．．．？"), fov))
            throw UserError("The pixel size is 0 and no FOV was given: the NPS cannot be scaled.");
        EditFOV->setText(fov);
        // The pitch is FOV over the side in EditROIX. For example, 100 mm over 256 gives 0.390625
        // mm.
        pitch = nps2d::pitchFromFov(parseFloat(fov.toStdString()), parseInt(str(EditROIX)));
    }
    // Its result is thrown away; calculateNps2d works out its own constants from p.pitch.
    nps2d::spectralConstants(pitch);  // 3. refuses a pitch below 0 before any work

    // 4. The header: a text that is no integer is shown and counts as 0.
    try {
        parseInt(boxes.editHeader);
    } catch (const UserError&) {
        report(qs(boxes.editHeader));
    }
    // 5.
    const std::int64_t centreX = parseInt(boxes.editRawPosX);
    const std::int64_t centreY = parseInt(boxes.editRawPosY);

    nps2d::Nps2dParams p;
    p.order = parseInt(str(jisuu));
    // Rejects orders outside 2..6 before the region is touched.
    nps2d::checkOrder(p.order);
    p.modality = modalityFromIndex(Modality->itemIndex());
    p.characteristicSlope = parseFloat(str(Edit1));
    // For the other modalities the factor stays at its default of 1.
    if (p.modality == nps2d::Modality::Xconstant) p.constantFactor = parseFloat(str(Edit2));
    p.smallRegion = planes_.npsSmallRegion == 1;
    p.testRun = TestRun->isChecked();
    p.pitch = pitch;
    // Set before the run starts, so it stays set even if the calculation throws.
    testRunShown_ = p.testRun;
    if (p.testRun) setPanelColour(testrunb, QColor(255, 255, 0));

    // The hook captures p by reference, which is valid because calculateNps2d returns before p
    // goes out of scope. The Done stage only shows "confirm" when conform1 is checked; any other
    // hook work happens at the Detrended stage.
    nps2d::calculateNps2d(planes_.npsRegion, p, state_, [this, &p](nps2d::SegmentStage stage, const nps2d::Nps2dState& s) {
        if (stage == nps2d::SegmentStage::Detrended) {
            afterDetrend(s, p.testRun);
        } else if (conform1->isChecked()) {
            report(QStringLiteral("confirm"));
        }
    });

    // The report and the chart.
    memoText_ = nps2d::reportText(state_, {boxes.editFileName, p.smallRegion, centreX, centreY});
    Memo1->setPlainText(qs(memoText_));
    Series1->clear();
    Series4->clear();
    // Bin 0 holds no frequencies and bin 25 is not reported, so the chart plots bins 1..24 at
    // their bin frequencies.
    for (int b = 1; b <= nps2d::kReportedBins; ++b) {
        const nps2d::NpsRow& r = state_.npsTable[static_cast<std::size_t>(b)];
        Series1->append(r.freq, r.npsH);
        Series4->append(r.freq, r.npsV);
    }
    refitChart(Chart1);
    Memo1->show();
}

// Runs once per segment, between its detrend and its spectrum.
void TForm10::afterDetrend(const nps2d::Nps2dState& s, bool testRun) {
    // Segments left: for the 5 x 5 layout this is 25 - segCounter.
    Edit3->setText(QString::number(s.segCountX * s.segCountY - s.segCounter));
    if (testRun) {
        // Any index other than 1 or 2 copies the original data.
        const nps2d::Segment* plane = &s.segmentData;
        if (Clipborddata->itemIndex() == 1) plane = &s.segmentDetrended;
        else if (Clipborddata->itemIndex() == 2) plane = &s.segmentTrend;
        const QString text = qs(nps2d::segmentText(*plane));
        // The port's clipboard is used when the port has one; otherwise the system clipboard.
        if (port_.setClipboard) port_.setClipboard(text);
        else QGuiApplication::clipboard()->setText(text);
    }
    // Level from the middle row of the detrended segment, width 100. Both replace whatever
    // ScrollBar1 and ScrollBar2 had set.
    npsSegWL_ = nps2d::segmentWindowLevel(s.segmentDetrended);
    npsSegWW_ = 100;
    Dipimage4();
    EditNSgmnt->setText(QString::number(s.areaCount));
    Series3->clear();
    Series2->clear();
    QList<QPointF> trend, data;
    // The profile is row y = 128 across all 256 columns: trend in Series3 (blue dots) and data in
    // Series2 (red line).
    for (int x = 0; x < nps2d::kSegmentSide; ++x) {
        trend.append({double(x), s.segmentTrend.at(x, 128)});
        data.append({double(x), s.segmentData.at(x, 128)});
    }
    Series3->replace(trend);
    Series2->replace(data);
    refitChart(Chart2);
    // Let the views show the segment while the next one is worked on.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace kelo::app
