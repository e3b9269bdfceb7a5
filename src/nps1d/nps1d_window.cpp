/*
 * Builds the NPS 1D window, fills Nps1dParams and a PixelSource from its boxes and the main
 * viewer's boxes, and runs calculateNps1d. The calculation calls DrawProfile for each drawn strip;
 * the result is kept in result_ and then drawn by DrawWS onto the spectrum picture and by graph
 * onto the chart. calcCount_, profilePlot_ and spectrumPlot_ tie the calculations since "Clear" or
 * a parameter load into one series that shares scales. launch must set port_ before the
 * calculation or the lists can reach the image store and viewer. The Result and Smooth lists are
 * written to the memo and to memoText_.
 */
#include "nps1d/nps1d_window.h"

#include "widgets/chart_view_widget.h"
#include "widgets/form_controls.h"
#include "widgets/dialogs.h"
#include "widgets/radio_group_widget.h"
#include "widgets/view_layer_widget.h"
#include "widgets/window_support.h"
#include "launch/launch_rules.h"
#include "launch/modality.h"
#include "util/error.h"
#include "util/numbers.h"
#include "viewer/image_store.h"
#include "viewer/view_state.h"

#include <QCheckBox>
#include <QChart>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelo::app {

namespace {

// Pixel sizes of the two canvases; the plot functions receive these as width and height.
constexpr int kProfileWidth = 723;
constexpr int kProfileHeight = 369;
constexpr int kSpectrumWidth = 360;
constexpr int kSpectrumHeight = 240;


// Maps each pen colour to its RGB value; a value outside the enum falls back to white.
QColor penColour(nps1d::PenColour c) {
    switch (c) {
        case nps1d::PenColour::White: return QColor(255, 255, 255);
        case nps1d::PenColour::Red: return QColor(255, 0, 0);
        case nps1d::PenColour::Blue: return QColor(0, 0, 255);
        case nps1d::PenColour::Yellow: return QColor(255, 255, 0);
        case nps1d::PenColour::Green: return QColor(0, 128, 0);
        case nps1d::PenColour::Fuchsia: return QColor(255, 0, 255);
    }
    return QColor(255, 255, 255);
}

// Coordinates were clamped to ±1e9 by the plot code, so the cast to int stays in range. A lone
// point is drawn with drawPoint, since a polyline needs two points to join.
void paintLine(QImage& canvas, const nps1d::PlotLine& line) {
    if (line.points.empty()) return;
    QPainter painter(&canvas);
    painter.setPen(QPen(penColour(line.colour), line.penWidth));
    QPolygon polygon;
    for (const auto& p : line.points) polygon << QPoint(static_cast<int>(p.x), static_cast<int>(p.y));
    if (polygon.size() == 1)
        painter.drawPoint(polygon.first());
    else
        painter.drawPolyline(polygon);
}

// Clears the canvas and schedules a repaint of the widget.
void fillBlack(PictureWidget* picture) {
    picture->canvas().fill(Qt::black);
    picture->update();
}

// Grey of the profile picture's axes, apart from every pen colour.
const QColor kAxisGrey(150, 150, 150);

// Ticks and values of the profile picture's scale, set by the first profile
// after "Clear": pixel value up the left edge, sample number along the
// bottom, at round steps. The curves are drawn over them.
void paintProfileAxes(QImage& canvas, const nps1d::ProfilePlotState& scale, std::size_t samples) {
    // With no canvas or an empty profile there is nothing to scale.
    if (canvas.isNull() || samples == 0) return;
    const int w = canvas.width(), h = canvas.height();
    QPainter painter(&canvas);
    painter.setPen(QPen(kAxisGrey, 1));
    QFont font = painter.font();
    font.setPixelSize(10);
    painter.setFont(font);
    const double lo = scale.min, hi = scale.max;
    // A flat range (hi == lo) gets no value ticks, only the labels.
    if (hi > lo) {
        const double step = niceStep(lo, hi, 6);
        // Decimal places follow the step: 0.1 gives 1 and 0.01 gives 2. The 1e-9 keeps a log10
        // that lands a hair above a whole number from adding a digit.
        const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
        // The first tick is the smallest multiple of step not below lo; the tolerance keeps a tick
        // at hi despite rounding in the repeated sums.
        for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9; v += step) {
            const int y = static_cast<int>(std::lround(h - h * (v - lo) / (hi - lo)));
            painter.drawLine(0, y, 6, y);
            painter.drawText(QRect(8, y - 7, 90, 14), Qt::AlignLeft | Qt::AlignVCenter,
                             QString::number(std::abs(v) < step * 1e-9 ? 0.0 : v, 'f', decimals));
        }
    }
    painter.drawText(QRect(8, 2, 200, 14), Qt::AlignLeft | Qt::AlignTop, QStringLiteral("pixel value"));
    // Sample numbers are whole, so the step is at least 1.
    const double xStep = std::max(1.0, niceStep(0, static_cast<double>(samples), 8));
    for (double k = 0; k <= static_cast<double>(samples) + 1e-9; k += xStep) {
        // Tick k is at w k / samples, the left edge of sample k, while profile points sit at
        // sample centres.
        const int x = static_cast<int>(std::lround(w * k / static_cast<double>(samples)));
        painter.drawLine(x, h - 1, x, h - 7);
        painter.drawText(QRect(x - 30, h - 22, 60, 14), Qt::AlignHCenter | Qt::AlignBottom,
                         QString::number(static_cast<long long>(k)));
    }
    painter.drawText(QRect(w - 210, h - 38, 200, 14), Qt::AlignRight | Qt::AlignBottom,
                     QStringLiteral("sample along the profile"));
}

}  // namespace

// FormCreate runs after the controls exist, since it writes into their boxes.
TForm3::TForm3(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("1D_NPS"));
    createControls();
    FormCreate();
}

TForm3::~TForm3() = default;

// Builds every control at a fixed position and size, then connects the buttons and the direction
// group to their handlers.
void TForm3::createControls() {
    resize(1010, 560);

    caption(this, {8, 8, 80, 16}, QStringLiteral("ROISize"));
    EditROIX = edit(this, "EditROIX", {8, 26, 56, 20});
    EditROIX->setToolTip(QStringLiteral("X"));
    EditROIY = edit(this, "EditROIY", {70, 26, 56, 20});
    EditROIY->setToolTip(QStringLiteral("Y"));
    caption(this, {8, 48, 56, 16}, QStringLiteral("≦1024"));
    caption(this, {70, 48, 56, 16}, QStringLiteral("≦1024"));
    caption(this, {136, 8, 70, 16}, QStringLiteral("mmFOV(x)"));
    EditFOV = edit(this, "EditFOV", {136, 26, 70, 20});
    caption(this, {136, 48, 70, 16}, QStringLiteral("XMtrx"));
    EditXMtrx = edit(this, "EditXMtrx", {136, 66, 70, 20});

    caption(this, {8, 72, 100, 16}, QStringLiteral("SegmentSize"));
    caption(this, {8, 90, 16, 16}, QStringLiteral("X"));
    EditSgmntX = edit(this, "EditSgmntX", {24, 88, 48, 20});
    caption(this, {78, 90, 16, 16}, QStringLiteral("Y"));
    EditSgmntY = edit(this, "EditSgmntY", {94, 88, 48, 20});

    caption(this, {8, 114, 60, 16}, QStringLiteral("Shift"));
    caption(this, {8, 132, 90, 16}, QStringLiteral("X direction"));
    EditShftX = edit(this, "EditShftX", {100, 130, 48, 20});
    caption(this, {8, 156, 90, 16}, QStringLiteral("Y direction"));
    EditShftY = edit(this, "EditShftY", {100, 154, 48, 20});

    caption(this, {8, 182, 80, 16}, QStringLiteral("SegmentNo."));
    EditNSgmnt = edit(this, "EditNSgmnt", {90, 180, 58, 20});
    caption(this, {154, 182, 30, 16}, QStringLiteral("Max"));
    EditNSgmnt2 = edit(this, "EditNSgmnt2", {184, 180, 58, 20});
    caption(this, {8, 208, 90, 16}, QStringLiteral("Data Amplify"));
    EditC = edit(this, "EditC", {100, 206, 58, 20});

    ButtonLoad = button(this, "ButtonLoad", {8, 232, 234, 26}, QStringLiteral("Recommend parameter Load"));

    // X is item 0 and Y is item 1; calculate reads itemIndex() == 1 as Direction::Y.
    RadioGroupXY = new RadioGroup(QStringLiteral("X/Y Direction"), {QStringLiteral("X"), QStringLiteral("Y")},
                                  {QStringLiteral("RadioGroupXYX"), QStringLiteral("RadioGroupXYY")}, Qt::Horizontal,
                                  this);
    named(RadioGroupXY, "RadioGroupXY", {8, 264, 234, 46});
    RadioGroupXY->setItemIndex(0);

    CheckBoxTrnd = named(new QCheckBox(QStringLiteral("X trend"), this), "CheckBoxTrnd", {8, 318, 90, 20});
    EditN = edit(this, "EditN", {104, 318, 40, 20}, QStringLiteral("3"));
    CheckBoxTrnd1 = named(new QCheckBox(QStringLiteral("Y trend"), this), "CheckBoxTrnd1", {8, 342, 90, 20});
    EditN1 = edit(this, "EditN1", {104, 342, 40, 20}, QStringLiteral("3"));

    ButtonClr = button(this, "ButtonClr", {8, 370, 110, 28}, QStringLiteral("Clear"));
    ButtonCal = button(this, "ButtonCal", {132, 370, 110, 28}, QStringLiteral("Cal"));

    Modality = new RadioGroup(QStringLiteral("Modality"),
                              {QStringLiteral("normal"), QStringLiteral("LinearSystem"),
                               QStringLiteral("nonLinearSystem"), QStringLiteral("Xconstant")},
                              {QStringLiteral("ModalityNormal"), QStringLiteral("ModalityLinear"),
                               QStringLiteral("ModalityNonLinear"), QStringLiteral("ModalityConstant")},
                              Qt::Vertical, this);
    named(Modality, "Modality", {8, 406, 140, 112});
    Modality->setItemIndex(0);
    caption(this, {154, 410, 100, 30}, QStringLiteral("characteristic\nslope"));
    Edit1 = edit(this, "Edit1", {154, 442, 70, 20}, QStringLiteral("1024"));
    caption(this, {154, 468, 100, 16}, QStringLiteral("Constant factor"));
    Edit2 = edit(this, "Edit2", {154, 486, 70, 20}, QStringLiteral("1"));

    PageControl1 = named(new QTabWidget(this), "PageControl1", {256, 8, 745, 540});
    TabSheetProfile = new QWidget;
    TabSheetProfile->setObjectName(QStringLiteral("TabSheetProfile"));
    TabSheetNps = new QWidget;
    TabSheetNps->setObjectName(QStringLiteral("TabSheetNps"));
    PageControl1->addTab(TabSheetProfile, QStringLiteral("Profile"));
    PageControl1->addTab(TabSheetNps, QStringLiteral("NPS"));

    ImagePrfl = named(new PictureWidget(TabSheetProfile), "ImagePrfl", {4, 4, kProfileWidth, kProfileHeight});
    // Both canvases are fixed-size images; the plot code scales to their width and height.
    ImagePrfl->setPicture(QImage(kProfileWidth, kProfileHeight, QImage::Format_RGB32));
    fillBlack(ImagePrfl);

    ImageWS = named(new PictureWidget(TabSheetNps), "ImageWS", {4, 4, kSpectrumWidth, kSpectrumHeight});
    ImageWS->setPicture(QImage(kSpectrumWidth, kSpectrumHeight, QImage::Format_RGB32));
    fillBlack(ImageWS);

    Chart1 = new QChart;
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setTitle(QStringLiteral("NPS"));
    QFont titleFont = Chart1->titleFont();
    titleFont.setBold(true);
    titleFont.setItalic(true);
    Chart1->setTitleFont(titleFont);
    Chart1->setTitleBrush(QColor(0, 0, 128));
    Chart1->legend()->hide();
    Series1 = new QLineSeries;
    Series1->setObjectName(QStringLiteral("Series1"));
    Series1->setColor(QColor(255, 0, 0));
    Chart1->addSeries(Series1);
    Chart1Bottom = new QValueAxis;
    Chart1Bottom->setLabelFormat(QStringLiteral("%.3g"));
    // The spectrum spans decades, so the left axis is logarithmic; graph and Smooth leave out
    // values that are not positive.
    Chart1Left = new QLogValueAxis;
    Chart1Left->setBase(10);
    // Mantissa and power of ten, as the chart's "#.# x10E-#" shows them.
    Chart1Left->setLabelFormat(QStringLiteral("%.1e"));
    Chart1->addAxis(Chart1Bottom, Qt::AlignBottom);
    Chart1->addAxis(Chart1Left, Qt::AlignLeft);
    Series1->attachAxis(Chart1Bottom);
    Series1->attachAxis(Chart1Left);
    Series2 = new QLineSeries;
    Series2->setObjectName(QStringLiteral("Series2"));
    Series2->setColor(QColor(0, 0, 255));
    Chart1->addSeries(Series2);
    Series2->attachAxis(Chart1Bottom);
    Series2->attachAxis(Chart1Left);
    pinAxis(Chart1Bottom, 0, std::numeric_limits<double>::quiet_NaN());
    refitChart(Chart1);
    setAxisTitles(Chart1, QStringLiteral("cycles/mm"), QStringLiteral("NPS (mm²)"));
    Chart1View = named(new ChartView(Chart1, TabSheetNps), "Chart1View", {370, 4, 365, 280});

    MemoWS = named(new QPlainTextEdit(TabSheetNps), "MemoWS", {4, 290, 500, 215});
    MemoWS->setLineWrapMode(QPlainTextEdit::NoWrap);
    ButtonResult = button(TabSheetNps, "ButtonResult", {512, 300, 100, 28}, QStringLiteral("Result"));
    ButtonSmooth = button(TabSheetNps, "ButtonSmooth", {512, 336, 100, 28}, QStringLiteral("Smooth"));
    caption(TabSheetNps, {512, 374, 60, 16}, QStringLiteral("DATA"));
    Editgnd = edit(TabSheetNps, "Editgnd", {512, 392, 70, 20});

    // ButtonLoadClick runs through guarded with the dialogs, as do the calculation and the lists.
    connect(ButtonLoad, &QPushButton::clicked, this, [this] { guarded(port_.dialogs, [this] { ButtonLoadClick(); }); });
    connect(ButtonClr, &QPushButton::clicked, this, [this] { ButtonClrClick(); });
    // A click on the item already chosen changes nothing and runs nothing.
    connect(RadioGroupXY, &RadioGroup::clicked, this, [this](int index) {
        // RadioGroupXYClick swaps the segment and shift boxes, so a repeated run on the same item
        // would swap them back.
        if (index == directionIndex_) return;
        directionIndex_ = index;
        RadioGroupXYClick();
    });
    connect(ButtonCal, &QPushButton::clicked, this, [this] { ButtonCalClick(); });
    connect(ButtonResult, &QPushButton::clicked, this, [this] { ButtonResultClick(); });
    connect(ButtonSmooth, &QPushButton::clicked, this, [this] { ButtonSmoothClick(); });
}

// Without a dialogs port the message is dropped.
void TForm3::report(const QString& message) {
    if (port_.dialogs) port_.dialogs->message(message);
}


// Sets up the default boxes once, at construction.
void TForm3::FormCreate() {
    calcCount_ = 0;
    EditC->setText(QStringLiteral("1.0"));
    EditNSgmnt2->setText(QStringLiteral("1000"));
    // Before launch, port_ has no view, so this recommends parameters for a 0 x 0 region.
    if (EditROIX->text().isEmpty()) ButtonLoadClick();
    EditXMtrx->setText(QString::number(port_.view ? port_.view->roiWidth : 0));
    PageControl1->setCurrentWidget(TabSheetProfile);
}

void TForm3::FormActivate() {
    ImagePrfl->show();
}

// FormActivate runs each time the window is shown.
void TForm3::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    FormActivate();
}

// Loads the recommended parameters for the current region. The DATA box takes the X segment size,
// and the pictures are cleared so the next calculation starts a new series.
void TForm3::ButtonLoadClick() {
    const std::int32_t w = port_.view ? port_.view->roiWidth : 0;
    const std::int32_t h = port_.view ? port_.view->roiHeight : 0;
    const nps1d::ParameterSet p = nps1d::recommendedParameters(w, h);
    EditROIX->setText(QString::number(p.roiX));
    EditROIY->setText(QString::number(p.roiY));
    EditSgmntX->setText(QString::number(p.segmentX));
    EditSgmntY->setText(QString::number(p.segmentY));
    EditShftX->setText(QString::number(p.shiftX));
    EditShftY->setText(QString::number(p.shiftY));
    Editgnd->setText(EditSgmntX->text());
    calcCount_ = 0;
    ButtonClrClick();
}

// Resetting calcCount_ makes the second calculation from now fix a new spectrum scale. Until then
// spectrumPlot_ keeps the old scale, because it is not reset here. A zero drawCount lets the next
// profile set the profile range.
void TForm3::ButtonClrClick() {
    fillBlack(ImageWS);
    fillBlack(ImagePrfl);
    calcCount_ = 0;
    profilePlot_.drawCount = 0;
}

// In Y the strips are turned across, so the segment and shift boxes for X and Y trade values to
// follow the direction.
void TForm3::RadioGroupXYClick() {
    const QString sx = EditSgmntX->text();
    EditSgmntX->setText(EditSgmntY->text());
    EditSgmntY->setText(sx);
    const QString hx = EditShftX->text();
    EditShftX->setText(EditShftY->text());
    EditShftY->setText(hx);
}

// Recording takenFov_ keeps launch from writing the same field of view into the box again.
void TForm3::fieldOfViewLoaded(const QString& fov) {
    EditFOV->setText(fov);
    takenFov_ = fov;
}

// The FOV box takes the main box's value only when it differs from the last one taken, so an edit
// made in this window survives a relaunch with an unchanged main value.
void TForm3::launch(const MainPort& port) {
    port_ = port;
    const QString loadedFov = qs(mainBoxes(port_).measurement.npsEditFOV);
    if (loadedFov != takenFov_) {
        EditFOV->setText(loadedFov);
        takenFov_ = loadedFov;
    }
    guarded(port_.dialogs, [this] {
        if (!port_.store || !port_.view || !port_.readViewState) throw UserError("No image is loaded.");
        ImageStore& store = *port_.store;
        // Runs only when pixelSizeQuestion yields a question for the pixel-spacing box; an empty
        // answer leaves every box and the store unchanged.
        if (const auto question = launch::pixelSizeQuestion(mainBoxes(port_).editPixelSpacing)) {
            const QString answer = askPixelSize(port_, *question);
            if (!answer.isEmpty()) {
                editMainBoxes(port_, [&](ViewerBoxes& b) { b.editPixelSpacing = ss(answer); });
                if (port_.pixelSizeAnswered) port_.pixelSizeAnswered(answer, std::nullopt);
                // The field of view across x: the box is labelled so and the
                // window divides it by the matrix width.
                store.samplingPitch = parseFloat(ss(answer));
                editMainBoxes(port_, [&](ViewerBoxes& b) {
                    const launch::PixelSizeTaken t = launch::takePixelSize(
                        ss(answer), b.editRawSizeX, b.editRawSizeY, b.editFOV, launch::FovSpan::Width);
                    // The store takes the base size that takePixelSize derives from the answer and
                    // the raw size boxes.
                    store.baseWidth = t.width;
                    store.baseHeight = t.height;
                    if (t.fovText) {
                        b.editFOV = *t.fovText;
                        EditFOV->setText(qs(*t.fovText));
                    }
                });
            }
        }
        // The view state is refreshed before its region is read, so the comparison below uses the
        // current region.
        port_.readViewState();
        const ViewState& view = *port_.view;
        EditXMtrx->setText(qs(mainBoxes(port_).editRawSizeX));
        // Parameters are reloaded only when the region size differs from the ROI boxes, so values
        // typed for the same region are kept.
        if (EditROIX->text() != QString::number(view.roiWidth) || EditROIY->text() != QString::number(view.roiHeight)) {
            const nps1d::ParameterSet p = nps1d::launcherParameters(view.roiWidth, view.roiHeight);
            EditROIX->setText(QString::number(p.roiX));
            EditROIY->setText(QString::number(p.roiY));
            EditSgmntX->setText(QString::number(p.segmentX));
            EditSgmntY->setText(QString::number(p.segmentY));
            EditShftX->setText(QString::number(p.shiftX));
            EditShftY->setText(QString::number(p.shiftY));
        }
        // The window is shown only when none of the steps above threw.
        show();
        raise();
    });
}

void TForm3::ButtonCalClick() {
    guarded(port_.dialogs, [this] { calculate(); });
}

// Reads every box, runs the calculation, then updates the boxes, both pictures and the chart. A
// UserError from a box or from calculateNps1d stops before result_ changes.
void TForm3::calculate() {
    if (!port_.store || !port_.view) throw UserError("No image is loaded.");
    const ViewerBoxes boxes = mainBoxes(port_);
    const std::int32_t xMatrix = parseInt(str(EditXMtrx));
    nps1d::Nps1dParams p;
    p.amplify = parseFloat(str(EditC));

    nps1d::PixelSource src;
    src.store = port_.store;
    // Empty rescale boxes keep the defaults of slope 1 and intercept 0.
    if (!boxes.editRInterupt.empty()) src.rescaleIntercept = parseInt(boxes.editRInterupt);
    if (!boxes.editRSlope.empty()) src.rescaleSlope = parseInt(boxes.editRSlope);

    p.segmentSizeX = parseInt(str(EditSgmntX));
    p.segmentSizeY = parseInt(str(EditSgmntY));
    p.roiSizeX = parseInt(str(EditROIX));
    p.roiSizeY = parseInt(str(EditROIY));
    p.shiftX = parseInt(str(EditShftX));
    p.shiftY = parseInt(str(EditShftY));
    p.maxSegments = parseInt(str(EditNSgmnt2));
    p.direction = RadioGroupXY->itemIndex() == 1 ? nps1d::Direction::Y : nps1d::Direction::X;
    p.lineTrend = CheckBoxTrnd->isChecked();
    // Trend orders are read only when their box is checked; otherwise the default of 3 stays.
    if (p.lineTrend) p.lineTrendOrder = parseInt(str(EditN));
    p.profileTrend = CheckBoxTrnd1->isChecked();
    if (p.profileTrend) p.profileTrendOrder = parseInt(str(EditN1));
    p.modality = modalityFromIndex(Modality->itemIndex());
    p.characteristicSlope = parseFloat(str(Edit1));
    // The constant factor is read only for Xconstant; other modalities keep 1.
    if (p.modality == nps1d::Modality::Xconstant) p.constantFactor = parseFloat(str(Edit2));

    // A pixel spacing of 0 falls back to the field of view over the matrix width: 250 mm over 1000
    // gives 0.25 mm. If the question is cancelled, pitch stays 0 and the check refuses a pixel
    // size that is not positive.
    double pitch = parseFloat(boxes.editPixelSpacing);
    if (pitch == 0) {
        if (calcCount_ == 0) {
            QString answer;
            if (port_.dialogs && port_.dialogs->inputQuery(QStringLiteral("FOVサイズの確認"),
                                                           QStringLiteral("FOVサイズ(mm)．．．？"), answer)) {
                EditFOV->setText(answer);
                pitch = divChecked(parseFloat(answer.toStdString()), static_cast<double>(xMatrix));
            }
        } else if (!EditFOV->text().isEmpty()) {
            // Later calculations of the series take the field of view the
            // first one was given, rather than a pitch of 0.
            pitch = divChecked(parseFloat(str(EditFOV)), static_cast<double>(xMatrix));
        }
    }

    // Set before the calculation, so the DATA box holds half the X segment even if the calculation
    // throws.
    Editgnd->setText(QString::number(p.segmentSizeX / 2));

    const QString headerText = qs(boxes.editHeader);
    try {
        // A header box that is not an integer is reported and read as 0.
        src.headerSize = parseInt(headerText.toStdString());
    } catch (const UserError&) {
        report(headerText);
        src.headerSize = 0;
    }
    src.left = port_.view->roiLeft;
    src.top = port_.view->roiTop;
    src.decoding.swap = boxes.swap;
    src.decoding.sign = port_.store->signFlag == 1;

    // The profile sink paints each drawn strip while the calculation runs, before the spectrum
    // exists.
    nps1d::Nps1dResult r =
        nps1d::calculateNps1d(p, src, pitch, [this](std::span<const double> profile) { DrawProfile(profile); });
    // result_ changes only after a successful run, so Result and Smooth keep the previous result
    // after a failure.
    result_ = std::move(r);
    EditNSgmnt->setText(QString::number(result_->segments));
    // DATA becomes s/2, so drawSpectrumLine draws bins 1 .. s/2 - 1.
    Editgnd->setText(QString::number(result_->length / 2));
    // DrawWS sees calcCount_ before the increment: the first calculation after Clear passes 0 and
    // the second passes 1, which fixes the spectrum scale.
    DrawWS();
    graph();
    ++calcCount_;

    // Counts bins 1..s/2 that are not above zero (s = 256 checks 128 bins). The !(v > 0) test also
    // counts NaN.
    std::int32_t missing = 0;
    for (std::int32_t k = 1; k <= result_->length / 2; ++k)
        if (!(result_->nps[static_cast<std::size_t>(k)] > 0)) ++missing;
    if (missing > 0)
        report(QStringLiteral("%1 of the bins 1 to %2 are zero or negative: they have no logarithm and the plots leave "
                              "them out (the lists keep them).")
                   .arg(missing)
                   .arg(result_->length / 2));
}

// The axes are painted after the first curve of a series, so they lie over it.
void TForm3::DrawProfile(std::span<const double> profile) {
    const nps1d::PlotLine line =
        nps1d::drawProfileLine(profilePlot_, profile, ImagePrfl->canvas().width(), ImagePrfl->canvas().height());
    paintLine(ImagePrfl->canvas(), line);
    // The first profile after "Clear" set the scale: show it.
    if (profilePlot_.drawCount == 1) paintProfileAxes(ImagePrfl->canvas(), profilePlot_, profile.size());
    ImagePrfl->update();
}

// Uses the DATA box as the point count. A curve is produced only while the NPS page is current,
// but the picture may still be cleared.
void TForm3::DrawWS() {
    if (!result_) return;
    const std::int32_t dataPoints = parseInt(str(Editgnd));
    const bool showing = PageControl1->currentWidget() == TabSheetNps;
    const nps1d::SpectrumPlotStep step =
        nps1d::drawSpectrumLine(spectrumPlot_, result_->nps, result_->length, dataPoints, calcCount_, showing,
                                ImageWS->canvas().width(), ImageWS->canvas().height());
    if (step.fillBlack) ImageWS->canvas().fill(Qt::black);
    if (step.drawn) paintLine(ImageWS->canvas(), step.line);
    ImageWS->update();
}

// Plots bins 1..s/2 at k / (s pitch) cycles/mm: s = 256 and pitch 0.1 give 0.039 for bin 1 and 5
// for bin 128.
void TForm3::graph() {
    if (!result_) return;
    // The frequencies of the pitch the calculation used: the FOV box may be
    // empty or left from another image.
    const double pitch = result_->pitchMm;
    const std::int32_t s = result_->length;
    const double span = static_cast<double>(s) * pitch;
    // A zero pitch would divide by zero; the UserError reaches guarded through calculate.
    if (span == 0) throw UserError("Division by zero");
    QList<QPointF> points;
    for (std::int32_t k = 1; k <= s / 2; ++k) {
        const double v = result_->nps[static_cast<std::size_t>(k)];
        if (v > 0) points << QPointF(k / span, v);
    }
    Series1->replace(points);
    Series2->clear();  // a smoothed curve belongs to the calculation before
    refitChart(Chart1);
}

// Lists the last result with the frequencies of the pixel-spacing box, not of result_, and stores
// that pitch in the image store. Before any calculation, an empty result gives only the heading
// line.
void TForm3::ButtonResultClick() {
    guarded(port_.dialogs, [this] {
        MemoWS->clear();
        memoText_.clear();
        const ViewerBoxes boxes = mainBoxes(port_);
        const std::string fileName = boxes.editFileName;
        const double pitch = parseFloat(boxes.editPixelSpacing);
        if (port_.store) port_.store->samplingPitch = pitch;
        const nps1d::Nps1dResult empty;
        memoText_ = nps1d::resultList(result_ ? *result_ : empty, fileName, pitch);
        // memoText_ keeps the CR LF text, while the memo shows lfText of it.
        MemoWS->setPlainText(lfText(memoText_));
    });
}

// Writes the smoothed list and draws the smoothed bins as the second series, at the frequencies of
// the last calculation.
void TForm3::ButtonSmoothClick() {
    guarded(port_.dialogs, [this] {
        MemoWS->clear();
        memoText_.clear();
        const std::string fileName = mainBoxes(port_).editFileName;
        // The list's frequencies are those of the calculation it smooths;
        // before any, those of the FOV box.
        double pitch = 0;
        if (result_) {
            pitch = result_->pitchMm;
        } else {
            const double fov = parseFloat(str(EditFOV));
            const std::int32_t xMatrix = parseInt(str(EditXMtrx));
            // Before any calculation, the pitch is the FOV box over the matrix box, divided with
            // divChecked.
            pitch = divChecked(fov, static_cast<double>(xMatrix));
        }
        if (port_.store) port_.store->samplingPitch = pitch;
        const nps1d::Nps1dResult empty;
        memoText_ = nps1d::smoothList(result_ ? *result_ : empty, fileName, pitch);
        MemoWS->setPlainText(lfText(memoText_));
        // With no result, only the list is written and the chart is left alone.
        if (!result_) return;
        const std::vector<long double> smooth = nps1d::smoothedBins(*result_);
        QList<QPointF> points;
        for (std::size_t i = 1; i < smooth.size(); ++i)
            if (smooth[i] > 0)
                points << QPointF(static_cast<double>(i) / (result_->length * pitch), static_cast<double>(smooth[i]));
        Series2->replace(points);
        refitChart(Chart1);
    });
}

}  // namespace kelo::app
