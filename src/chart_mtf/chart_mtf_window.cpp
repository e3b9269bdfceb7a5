/*
 * The window that runs the bar-chart MTF measurement. It builds its controls once, then launch
 * fills the analysis planes from the main viewer's boxes and the image store. Each button passes
 * planes_ and state_ to one chart_mtf step and draws what comes back on Image1's canvas, the four
 * charts and Memo1. The steps run in a fixed order: launch and start (window level, Dipimage2,
 * peekdetect), then corners from Button2 or from Button10 with the markers, then the angle
 * (Button4), the synthesis (Button5), and finally MTF, ReTRY and interpolation on page 2. Marker
 * dragging is kept in panelma_, mousedown_ and downAt_, which eventFilter shares across all five
 * panels.
 */
#include "chart_mtf/chart_mtf_window.h"

#include "launch/launch_rules.h"

#include "widgets/chart_view_widget.h"
#include "widgets/dialogs.h"
#include "widgets/form_controls.h"
#include "widgets/radio_group_widget.h"
#include "widgets/view_layer_widget.h"
#include "widgets/window_support.h"
#include "util/error.h"
#include "util/numbers.h"
#include "viewer/image_store.h"

#include <QChart>
#include <QDialog>
#include <QEvent>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScatterSeries>
#include <QScrollBar>
#include <QTabWidget>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace kelo::app {

namespace {

using chart_mtf::IPoint;


// Panel1 to Panel4 and the four key squares use yellow, fuchsia, aqua and lime in that order, so
// each marker can be matched to its key. kLime is also the window background.
const QColor kLime(0, 255, 0), kYellow(255, 255, 0), kFuchsia(255, 0, 255), kAqua(0, 255, 255),
    kSkyBlue(166, 202, 240), kRed(255, 0, 0), kBlue(0, 0, 255), kOrangeRed(255, 69, 0);

// setAutoFillBackground is needed for the palette's Window colour to be painted; without it the
// frame shows nothing. Used for the markers, the key squares and the strip along page 1's bottom.
QFrame* colourPanel(QWidget* parent, const char* name, QRect geometry, const QColor& colour) {
    auto* f = named(new QFrame(parent), name, geometry);
    f->setAutoFillBackground(true);
    QPalette pal = f->palette();
    pal.setColor(QPalette::Window, colour);
    f->setPalette(pal);
    return f;
}

// The legend is hidden because every chart tells its series apart by colour and marker shape
// alone.
QChart* makeChart(const QString& title) {
    auto* c = new QChart;
    c->setTitle(title);
    c->legend()->hide();
    return c;
}

// The two charts beside the image are 215 pixels wide: small type and thin
// margins leave the plot room and the axis labels readable.
void compact(QChart* c) {
    QFont small = c->titleFont();
    small.setPixelSize(10);
    c->setTitleFont(small);
    c->setMargins(QMargins(2, 2, 2, 2));
    c->setBackgroundRoundness(0);
    // c->axes() lists only axes already attached to the chart, which is why createControls calls
    // compact after the first refit of each small chart.
    small.setPixelSize(9);
    for (QAbstractAxis* a : c->axes()) {
        a->setLabelsFont(small);
        a->setTitleFont(small);
    }
}

// The object name lets lookups by name find the series. Every series added here belongs to the
// chart before any data arrives.
template <typename S>
S* addSeries(QChart* chart, const char* name, const QColor& colour) {
    auto* s = new S;
    s->setObjectName(QString::fromLatin1(name));
    s->setColor(colour);
    // The theme's white outline would hide dense markers (the 1001 points of
    // the interpolation) behind each other's borders.
    if constexpr (std::is_same_v<S, QScatterSeries>) s->setBorderColor(colour);
    chart->addSeries(s);
    return s;
}

// replace swaps the whole contents in one call, so an empty points list leaves the series empty.
void fill(QXYSeries* s, const chart_mtf::Series& points) {
    QList<QPointF> list;
    list.reserve(static_cast<qsizetype>(points.size()));
    for (const auto& p : points) list.append(QPointF(p.x, p.y));
    s->replace(list);
}

// Axes fitted to what the series hold after a change. The axes are made
// once, so their titles stay.
void refit(QChart* chart, const QString& bottomTitle = QString(), const QString& leftTitle = QString()) {
    refitChart(chart);
    setAxisTitles(chart, bottomTitle, leftTitle);
}

}  // namespace

// Only the controls are built here; no planes exist until launch runs.
TForm9::TForm9(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form9"));
    setWindowTitle(QStringLiteral("KE-LO Plus ver212 20140731"));
    createControls();
}

TForm9::~TForm9() = default;

// Positions and sizes are fixed in pixels. Image1 is exactly 512 x 512, and the marker code relies
// on that.
void TForm9::createControls() {
    setFixedSize(767, 658);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kLime);
    setPalette(pal);

    Label1filenameF6 = named(new QLabel(QStringLiteral("FileName"), this), "Label1filenameF6", {8, 4, 500, 16});
    Plus = named(new QLabel(QStringLiteral("KE-LO Plus"), this), "Plus", {540, 0, 220, 40});
    QFont plusFont(QStringLiteral("Cambria"));
    plusFont.setPixelSize(32);
    plusFont.setBold(true);
    plusFont.setItalic(true);
    Plus->setFont(plusFont);
    Plus->setStyleSheet(QStringLiteral("color: blue"));
    Plus->installEventFilter(this);

    PageControl1 = named(new QTabWidget(this), "PageControl1", {4, 40, 759, 614});
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet1, QStringLiteral("Imageguide"));
    PageControl1->addTab(TabSheet2, QStringLiteral("MTF Graph"));

    // Page 1.
    Image1 = named(new PictureWidget(TabSheet1), "Image1", {11, 3, 512, 512});
    Image1->setCenter(false);
    Image2 = named(new PictureWidget(TabSheet1), "Image2", {11, 3, 512, 512});
    Image2->hide();
    LabelWW = named(new QLabel(QStringLiteral("WW"), TabSheet1), "LabelWW", {11, 522, 80, 16});
    Labelwl = named(new QLabel(QStringLiteral("WL"), TabSheet1), "Labelwl", {11, 552, 80, 16});
    // The minimum of 2 matches renderChart's precondition ww >= 2. start overwrites both initial
    // values from the main boxes.
    ScrollBarWW2 = named(new QScrollBar(Qt::Horizontal, TabSheet1), "ScrollBarWW2", {95, 522, 428, 16});
    ScrollBarWW2->setRange(2, 20000);
    ScrollBarWW2->setPageStep(100);
    ScrollBarWW2->setValue(2473);
    ScrollBarWL2 = named(new QScrollBar(Qt::Horizontal, TabSheet1), "ScrollBarWL2", {95, 552, 428, 16});
    // These WL bounds, together with the WW range, are the limits passed to startWindowLevel in
    // start.
    ScrollBarWL2->setRange(-5000, 10000);
    ScrollBarWL2->setPageStep(100);
    ScrollBarWL2->setValue(1000);
    Button2 = button(TabSheet1, "Button2", {532, 3, 215, 30}, QStringLiteral("1. チャート領域認識"));
    Panel111 = named(new QFrame(TabSheet1), "Panel111", {532, 38, 215, 70});
    Panel111->setFrameShape(QFrame::Box);
    Label2 = named(new QLabel(QStringLiteral("Manual Chart area"), Panel111), "Label2", {4, 2, 200, 16});
    Button11 = button(Panel111, "Button11", {4, 22, 70, 24}, QStringLiteral("Visible"));
    Button10 = button(Panel111, "Button10", {80, 22, 70, 24}, QStringLiteral("Set "));
    // Key squares are 14 pixels wide at a 20-pixel step inside Panel111.
    const std::array<const char*, 4> keyNames{"Panel5", "Panel7", "Panel8", "Panel9"};
    const std::array<QColor, 4> keyColours{kYellow, kFuchsia, kAqua, kLime};
    for (std::size_t k = 0; k < 4; ++k)
        colourKeys[k] = colourPanel(Panel111, keyNames[k], {4 + static_cast<int>(k) * 20, 50, 14, 14}, keyColours[k]);
    // The markers start at Image1's corners in TabSheet1 coordinates; resetMarkers puts Panel1 to
    // Panel4 back at these positions. Panel6 is the marker for the angle box.
    Panel1 = colourPanel(TabSheet1, "Panel1", {20, 10, 10, 10}, kYellow);
    Panel2 = colourPanel(TabSheet1, "Panel2", {500, 10, 10, 10}, kFuchsia);
    Panel3 = colourPanel(TabSheet1, "Panel3", {20, 500, 10, 10}, kAqua);
    Panel4 = colourPanel(TabSheet1, "Panel4", {500, 500, 10, 10}, kLime);
    Panel6 = colourPanel(TabSheet1, "Panel6", {250, 250, 21, 21}, kSkyBlue);
    // All five stay hidden until Button11 or RadioGroup5's "Free" shows them. The event filter is
    // what lets eventFilter drag them and catch their mouse events.
    for (QFrame* p : {Panel1, Panel2, Panel3, Panel4, Panel6}) {
        p->hide();
        p->installEventFilter(this);
    }
    Button4 = button(TabSheet1, "Button4", {532, 114, 215, 30}, QStringLiteral("2 角度   領域認識"));
    // Index 0 shows Panel6 for dragging. Index 1 runs the angle step with Panel6's position (see
    // RadioGroup5Click).
    RadioGroup5 = new RadioGroup(QStringLiteral("Manual Angle Box"), {QStringLiteral("Free"), QStringLiteral("set OK")},
                                 {QStringLiteral("RadioGroup5Free"), QStringLiteral("RadioGroup5SetOK")}, Qt::Horizontal,
                                 TabSheet1);
    named(RadioGroup5, "RadioGroup5", {532, 148, 215, 44});
    Label3 = named(new QLabel(QStringLiteral("Angle"), TabSheet1), "Label3", {532, 198, 40, 16});
    Edit3 = edit(TabSheet1, "Edit3", {576, 196, 80, 20}, QStringLiteral("Angle"));
    Button7 = button(TabSheet1, "Button7", {662, 194, 85, 24}, QStringLiteral("Restart OK"));
    Button5 = button(TabSheet1, "Button5", {532, 224, 215, 30}, QStringLiteral("3.OK"));
    Label4 = named(new QLabel(QStringLiteral("Virtual Sampling Pitch "), TabSheet1), "Label4", {532, 260, 140, 16});
    Edit2 = edit(TabSheet1, "Edit2", {672, 258, 75, 20});
    // Chart3 holds the edge plot along the angle. Chart1 holds the centre profile and its maximum.
    Chart3 = makeChart(QStringLiteral(" Angle"));
    Chart3->setObjectName(QStringLiteral("Chart3"));
    Series1 = addSeries<QScatterSeries>(Chart3, "Series1", kRed);
    Series1->setMarkerSize(3);
    refit(Chart3, QStringLiteral("position (pixel)"), QStringLiteral("pixel value"));
    compact(Chart3);
    Chart3View = named(new ChartView(Chart3, TabSheet1), "Chart3View", {532, 284, 215, 150});
    Chart1 = makeChart(QStringLiteral("Profile & MaxValue"));
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Series2 = addSeries<QLineSeries>(Chart1, "Series2", kBlue);
    Series2->setName(QStringLiteral("Chart Profile"));
    Series3 = addSeries<QScatterSeries>(Chart1, "Series3", kRed);
    Series3->setMarkerShape(QScatterSeries::MarkerShapeStar);
    refit(Chart1, QStringLiteral("sample"), QStringLiteral("pixel value"));
    compact(Chart1);
    Chart1View = named(new ChartView(Chart1, TabSheet1), "Chart1View", {532, 438, 215, 140});
    Panel10 = colourPanel(TabSheet1, "Panel10", {0, 580, 755, 6}, kLime);

    // Page 2.
    Chart2 = makeChart(QStringLiteral("Multiple Graph"));
    Chart2->setObjectName(QStringLiteral("Chart2"));
    Series4 = addSeries<QLineSeries>(Chart2, "Series4", kBlue);
    Series5 = addSeries<QScatterSeries>(Chart2, "Series5", kRed);
    Series5->setMarkerShape(QScatterSeries::MarkerShapeStar);
    Series6 = addSeries<QLineSeries>(Chart2, "Series6", kFuchsia);
    Series6->setVisible(false);  // inactive
    // Series7 is shared: the angle step puts the run start there, and plotGroups later replaces it
    // with the chosen groups.
    Series7 = addSeries<QScatterSeries>(Chart2, "Series7", kOrangeRed);
    Series7->setMarkerSize(6);
    Series8 = addSeries<QScatterSeries>(Chart2, "Series8", QColor(0, 128, 0));
    Series8->setMarkerShape(QScatterSeries::MarkerShapeRotatedRectangle);
    Series9 = addSeries<QLineSeries>(Chart2, "Series9", QColor(128, 0, 128));
    Series9->setPointsVisible(true);
    refit(Chart2, QStringLiteral("sample at virtual pitch"), QStringLiteral("pixel value"));
    Chart2View = named(new ChartView(Chart2, TabSheet2), "Chart2View", {4, 4, 745, 250});
    // On Chart4, Series10 draws the twelve-record MTF table as a line and Series11 the
    // interpolated points.
    Chart4 = makeChart(QStringLiteral("MTF"));
    Chart4->setObjectName(QStringLiteral("Chart4"));
    Series10 = addSeries<QLineSeries>(Chart4, "Series10", kBlue);
    Series10->setPointsVisible(true);
    Series11 = addSeries<QScatterSeries>(Chart4, "Series11", kRed);
    Series11->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    Series11->setMarkerSize(5);
    refit(Chart4, QStringLiteral("cycles/mm"), QStringLiteral("MTF"));
    Chart4View = named(new ChartView(Chart4, TabSheet2), "Chart4View", {4, 258, 370, 320});
    Label1 = named(new QLabel(QStringLiteral("Data List"), TabSheet2), "Label1", {380, 258, 100, 16});
    Memo1 = named(new QPlainTextEdit(TabSheet2), "Memo1", {380, 276, 220, 300});
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Label5 = named(new QLabel(QStringLiteral("characteristic slope"), TabSheet2), "Label5", {606, 258, 145, 16});
    // 1024 is the same value as ChartMeasurement::characteristicSlope's default, so ReTRY without
    // an edit keeps the slope.
    Edit1 = edit(TabSheet2, "Edit1", {606, 276, 80, 20}, QStringLiteral("1024"));
    Edit1->setToolTip(QStringLiteral("非線形システム（CR等）の場合、特性曲線の傾きを入力してください。12bitでは、1024、11bitでは、512、"
                                     "10bitでは、256程度です。"));
    Button1 = button(TabSheet2, "Button1", {690, 274, 60, 24}, QStringLiteral("ReTRY"));
    RadioGroup6 = new RadioGroup(QStringLiteral("Value List UP"), {QStringLiteral("on"), QStringLiteral("off")},
                                 {QStringLiteral("RadioGroup6On"), QStringLiteral("RadioGroup6Off")}, Qt::Horizontal,
                                 TabSheet2);
    named(RadioGroup6, "RadioGroup6", {606, 302, 144, 44});
    // Index 1 ("off") matches the default valueListOff = 1.
    RadioGroup6->setItemIndex(1);
    Button6 = button(TabSheet2, "Button6", {606, 352, 144, 28}, QStringLiteral("MTF"));
    Label7 = named(new QLabel(QStringLiteral("補間計算間隔"), TabSheet2), "Label7", {606, 386, 144, 16});
    Edit4 = edit(TabSheet2, "Edit4", {606, 404, 70, 20}, QStringLiteral("0.01"));
    Label6 = named(new QLabel(QStringLiteral("Cycles/mm"), TabSheet2), "Label6", {680, 406, 70, 16});
    Button8 = button(TabSheet2, "Button8", {606, 430, 144, 28}, QStringLiteral("補間処理"));
    Memo2 = named(new QPlainTextEdit(TabSheet2), "Memo2", {606, 464, 144, 90});
    Memo2->setReadOnly(true);
    Memo2->setPlainText(QStringLiteral("Bar-chart MTF: profile synthesised from the tilted bars at a virtual sampling "
                                       "pitch of 0.17 pixel; fundamental of each bar group relative to the "
                                       "reference square wave."));
    Label8 = named(new QLabel(QStringLiteral("Label8"), TabSheet2), "Label8", {606, 558, 144, 16});
    Label8->hide();  // a leftover of the form; nothing writes it

    // Button11 runs Button9Click and Button10 runs Button3Click. The scroll bars, Button11,
    // Button6 and RadioGroup6 call their handlers directly; every other handler runs inside
    // guarded with port_.dialogs.
    connect(ScrollBarWW2, &QScrollBar::valueChanged, this, [this] { ScrollBarWW2Change(); });
    connect(ScrollBarWL2, &QScrollBar::valueChanged, this, [this] { ScrollBarWL2Change(); });
    connect(Button2, &QPushButton::clicked, this, [this] { guarded(port_.dialogs, [this] { Button2Click(); }); });
    connect(Button11, &QPushButton::clicked, this, [this] { Button9Click(); });
    connect(Button10, &QPushButton::clicked, this, [this] { guarded(port_.dialogs, [this] { Button3Click(); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { guarded(port_.dialogs, [this] { Button4Click(); }); });
    connect(RadioGroup5, &RadioGroup::clicked, this, [this] { guarded(port_.dialogs, [this] { RadioGroup5Click(); }); });
    connect(Button7, &QPushButton::clicked, this, [this] { guarded(port_.dialogs, [this] { Button7Click(); }); });
    connect(Button5, &QPushButton::clicked, this, [this] { guarded(port_.dialogs, [this] { Button5Click(); }); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { guarded(port_.dialogs, [this] { Button1Click(); }); });
    connect(Button8, &QPushButton::clicked, this, [this] { guarded(port_.dialogs, [this] { Button8Click(); }); });
    connect(RadioGroup6, &RadioGroup::clicked, this, [this] { RadioGroup6Click(); });
}


// On a new launch the image facts in state_ are replaced, while the measurement's settings are
// kept. Nothing here is shown before the planes are built.
void TForm9::launch(const MainPort& port) {
    port_ = port;
    guarded(port_.dialogs, [this] {
        if (!port_.store || port_.store->empty()) throw UserError("No image is loaded.");
        ImageStore& store = *port_.store;
        {
            // Both values are thrown away and parsed again in start. These calls only matter for
            // box text that does not convert.
            const ViewerBoxes b = mainBoxes(port_);
            parseInt(b.editLLVL);
            parseInt(b.editULVL2);
        }
        Panel6->hide();
        // The proposal comes from the main pixel-spacing box and the store's text. The answer is
        // written back to both and reported through pixelSizeAnswered.
        const QString answer =
            askPixelSize(port_, launch::pixelSizeProposal(mainBoxes(port_).editPixelSpacing, store.pixelSpacingText));
        store.pixelSpacingText = answer.toStdString();
        editMainBoxes(port_, [&](ViewerBoxes& b) { b.editPixelSpacing = ss(answer); });
        if (port_.pixelSizeAnswered) port_.pixelSizeAnswered(answer, std::nullopt);
        // The pitch is taken before the matrix boxes are read, so it stays
        // taken when one of them does not convert.
        const double pitch = parseFloat(ss(answer));
        store.pixelPitch = pitch;
        store.samplingPitch = pitch;
        std::optional<std::string> fov;
        // takePixelSize may return an FOV text for the longer side. Only then is the answer
        // reported a second time, together with that FOV.
        editMainBoxes(port_, [&](ViewerBoxes& b) {
            const launch::PixelSizeTaken t = launch::takePixelSize(ss(answer), b.editRawSizeX, b.editRawSizeY,
                                                                   b.editFOV, launch::FovSpan::LongerSide);
            if (t.fovText) b.editFOV = *t.fovText;
            fov = t.fovText;
        });
        if (fov && port_.pixelSizeAnswered) port_.pixelSizeAnswered(answer, qs(*fov));
        const ViewerBoxes boxes = mainBoxes(port_);
        // The box is read back after the edit above and scaled by 1000, so 0.15 becomes 150 µm.
        store.pixelPitchUm = parseFloat(boxes.editPixelSpacing) * 1000;
        const AnalysisInputs in = launch::analysisInputs(boxes, store);
        // The planes are built into a local first, so planes_ keeps the previous launch's planes
        // until datamemory returns.
        AnalysisPlanes planes;
        datamemory(store, in, planes);
        planes_ = std::move(planes);
        // A new launch keeps the measurement's settings, not its image facts.
        state_.pixelPitchUm = store.pixelPitchUm;
        state_.signedData = store.signFlag != 0;
        // Cleared so the corners found on the previous image no longer count as set.
        state_.cornersSet = false;
        Label1filenameF6->setText(qs(boxes.editPathFileName));
        show();
        start();
    });
}

// Hides the four corner markers, moves them home and turns off their dragging. Panel6 and
// panelma_[4] are left alone.
void TForm9::resetMarkers() {
    const std::array<QPoint, 4> at{QPoint(20, 10), QPoint(500, 10), QPoint(20, 500), QPoint(500, 500)};
    const std::array<QFrame*, 4> panels{Panel1, Panel2, Panel3, Panel4};
    for (std::size_t k = 0; k < 4; ++k) {
        panels[k]->hide();
        panels[k]->move(at[k]);
        panelma_[k] = false;
    }
}

// Derives the window level from the main boxes within the scroll bars' bounds. It shows the
// reduced image and then runs peekdetect, whose mask and seed Button2's saikiq starts from.
void TForm9::start() {
    resetMarkers();
    Chart1View->show();
    const ViewerBoxes boxes = mainBoxes(port_);
    const std::int32_t level = parseInt(boxes.editULVL2);
    const std::int32_t width = parseInt(boxes.editLLVL);
    const launch::WindowLevel wl = launch::startWindowLevel(width, level, 1.0L, {2, 20000, -5000, 10000});
    // Both values lie within -5000..20000, so the int16 casts do not wrap.
    chartWL_ = static_cast<std::int16_t>(wl.level);
    chartWW_ = static_cast<std::int16_t>(wl.width);
    {
        // The blockers keep ScrollBarWW2Change and ScrollBarWL2Change from redrawing twice;
        // Dipimage2 runs once after the labels are set.
        const QSignalBlocker b1(ScrollBarWW2), b2(ScrollBarWL2);
        ScrollBarWW2->setValue(chartWW_);
        ScrollBarWL2->setValue(chartWL_);
    }
    LabelWW->setText(QStringLiteral("WW=") + QString::number(chartWW_));
    Labelwl->setText(QStringLiteral("WL=") + QString::number(chartWL_));
    Dipimage2();
    chart_mtf::peekdetect(planes_, state_);
}

// Turns renderChart's grey bytes into a picture for Image1. An empty reducedChart returns early
// and leaves the previous picture in place. Button2Click, Button9Click and Button4Click call this
// before their overlays.
void TForm9::Dipimage2() {
    if (planes_.reducedChart.empty()) return;
    const int w = planes_.reducedMaxX + 1, h = planes_.reducedMaxY + 1;
    const std::vector<std::uint8_t> grey = chart_mtf::renderChart(planes_, chartWW_, chartWL_);
    BMI = QImage(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y) {
        uchar* row = BMI.scanLine(y);
        // The grey vector is row by row with w bytes per row, so row y starts at y * w.
        const std::uint8_t* src = grey.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
        // The same byte goes into all three channels to give a grey pixel in RGB888, which is then
        // converted to RGB32 for Image1.
        for (int x = 0; x < w; ++x) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = src[x];
    }
    Image1->setPicture(BMI.convertToFormat(QImage::Format_RGB32));
}

// The scroll bar's range of 2..20000 fits std::int16_t.
void TForm9::ScrollBarWW2Change() {
    chartWW_ = static_cast<std::int16_t>(ScrollBarWW2->value());
    LabelWW->setText(QStringLiteral("WW=") + QString::number(chartWW_));
    Dipimage2();
}

void TForm9::ScrollBarWL2Change() {
    chartWL_ = static_cast<std::int16_t>(ScrollBarWL2->value());
    Labelwl->setText(QStringLiteral("WL=") + QString::number(chartWL_));
    Dipimage2();
}

// Coordinates are reduced pixels on Image1's canvas. Before any picture exists there is no canvas,
// and the call does nothing.
void TForm9::drawPolyline(const QColor& colour, std::initializer_list<IPoint> points) {
    if (Image1->canvas().isNull()) return;
    QPainter painter(&Image1->canvas());
    painter.setPen(QPen(colour, 1));
    QPolygon polygon;
    for (const IPoint& p : points) polygon << QPoint(p.x, p.y);
    painter.drawPolyline(polygon);
    Image1->update();
}

// Outlines the square from c - half to c + half: half 7 spans 14 pixels each way around c.
void TForm9::drawSquare(const QColor& colour, IPoint c, int half) {
    drawPolyline(colour, {{c.x - half, c.y - half}, {c.x + half, c.y - half}, {c.x + half, c.y + half},
                          {c.x - half, c.y + half}, {c.x - half, c.y - half}});
}

// Indexing with the Corner enum assumes the order top-left, bottom-left, top-right, bottom-right
// used by chartCorners and manualCorners. The two sky-blue lines join the midpoints of opposite
// sides and form the chart's centre cross.
void TForm9::drawCornersAndLines(const std::array<IPoint, 4>& c, bool manualOrder) {
    using chart_mtf::BottomLeft, chart_mtf::BottomRight, chart_mtf::TopLeft, chart_mtf::TopRight;
    if (manualOrder)
        drawPolyline(kBlue, {c[TopLeft], c[BottomLeft], c[BottomRight], c[TopRight], c[TopLeft]});
    else
        drawPolyline(kBlue, {c[TopLeft], c[TopRight], c[BottomRight], c[BottomLeft], c[TopLeft]});
    const auto mid = [](IPoint a, IPoint b) { return IPoint{(a.x + b.x) / 2, (a.y + b.y) / 2}; };
    drawPolyline(kSkyBlue, {mid(c[TopLeft], c[BottomLeft]), mid(c[TopRight], c[BottomRight])});
    drawPolyline(kSkyBlue, {mid(c[TopLeft], c[TopRight]), mid(c[BottomLeft], c[BottomRight])});
}

// The automatic recognition. automaticCorners runs saikiq on planes_, so peekdetect from start
// must have run on this launch's planes.
void TForm9::Button2Click() {
    Dipimage2();
    resetMarkers();
    chart_mtf::automaticCorners(planes_, state_);
    Panel6->hide();
    if (!Image1->canvas().isNull()) {
        QPainter painter(&Image1->canvas());
        painter.setPen(QPen(kRed, 1));
        // Each kept point (value 2 after the flood fill) gets a 3 x 3 red square: drawRect with
        // width 2 and a 1-pixel pen covers x - 1 to x + 1.
        for (int y = 0; y < kReducedPlaneSize; ++y)
            for (int x = 0; x < kReducedPlaneSize; ++x)
                if (planes_.reducedWork1.at(x, y) == 2) painter.drawRect(x - 1, y - 1, 2, 2);
    }
    // foundCorners uses its own order (top-left, top-right, bottom-left, bottom-right), so plain
    // indexes are used here rather than the Corner enum.
    const auto& f = state_.foundCorners;  // top-left, top-right, bottom-left, bottom-right
    drawSquare(kAqua, f[0], 7);
    drawSquare(kFuchsia, f[1], 7);
    drawSquare(kOrangeRed, f[2], 7);
    drawSquare(kYellow, f[3], 7);
    drawCornersAndLines(state_.chartCorners, false);
}

// Shows the four corner markers where they stand and allows them to be dragged; they return to
// their home positions only through resetMarkers.
void TForm9::Button9Click() {
    Dipimage2();
    for (std::size_t k = 0; k < 4; ++k) {
        std::array<QFrame*, 4>{Panel1, Panel2, Panel3, Panel4}[k]->show();
        panelma_[k] = true;
    }
}

// manualCorners stores the corners before Button4Click runs, so if the angle step refuses, the new
// corners stay in state_.
void TForm9::Button3Click() {
    const std::array<QFrame*, 4> panels{Panel1, Panel2, Panel3, Panel4};
    std::array<IPoint, 4> markers;
    // Markers stand on the page, Image1 at (11, 3): the reduced pixel under a
    // marker's middle.
    for (std::size_t k = 0; k < 4; ++k) markers[k] = {panels[k]->x() - 6, panels[k]->y() + 1};
    chart_mtf::manualCorners(markers, state_);
    drawCornersAndLines(state_.chartCorners, true);
    Button4Click();
}

// Redraws the image and the chart outline, clears Chart1's and Chart2's series, then runs the
// angle step. Series3, 5 and 7 stay empty when measureAngle returns no point for them.
void TForm9::Button4Click() {
    Dipimage2();
    const auto& c = state_.chartCorners;
    using chart_mtf::BottomLeft, chart_mtf::BottomRight, chart_mtf::TopLeft, chart_mtf::TopRight;
    drawPolyline(kBlue, {c[TopLeft], c[BottomLeft], c[BottomRight], c[TopRight], c[TopLeft]});
    for (QXYSeries* s : std::initializer_list<QXYSeries*>{Series2, Series3, Series4, Series5, Series6, Series7, Series8})
        s->clear();
    std::optional<IPoint> marker;
    // manualAngleBox stays 1 after a success, so later clicks keep using Panel6's position until a
    // refusal resets it.
    if (state_.manualAngleBox == 1) marker = IPoint{Panel6->x(), Panel6->y()};
    chart_mtf::AngleResult r;
    try {
        r = chart_mtf::measureAngle(planes_, state_, marker);
    } catch (const UserError&) {
        // Resetting before the rethrow means the next click measures with the automatic box again.
        state_.manualAngleBox = 0;
        throw;
    }
    drawPolyline(kRed, {{state_.centreLineX0, state_.centreLineY0}, {state_.centreLineX1, state_.centreLineY1}});
    fill(Series2, r.centreProfile);
    if (r.centreMax) fill(Series3, {*r.centreMax});
    refit(Chart1);
    fill(Series4, r.lineProfile);
    if (r.plateau) fill(Series5, {*r.plateau});
    if (r.runStart) fill(Series7, {*r.runStart});
    refit(Chart2);
    drawPolyline(kSkyBlue, {r.blockLine[0], r.blockLine[1]});
    drawPolyline(kRed, {r.edgeLine[0], r.edgeLine[1]});
    drawPolyline(kYellow, {r.box[0], r.box[1], r.box[2], r.box[3], r.box[0]});
    fill(Series1, r.edgePlot);
    refit(Chart3);
    Edit3->setText(qs(r.angleText));
    // Messages are shown only after everything has been drawn, and only when a dialogs port
    // exists.
    for (const std::string& m : r.messages)
        if (port_.dialogs) port_.dialogs->message(qs(m));
}

// "Free" shows Panel6 and lets it be dragged. "set OK" freezes it where it stands and measures the
// angle with that box; Panel6 stays visible.
void TForm9::RadioGroup5Click() {
    if (RadioGroup5->itemIndex() == 0) {
        Panel6->show();
        panelma_[4] = true;
    } else if (RadioGroup5->itemIndex() == 1) {
        panelma_[4] = false;
        state_.manualAngleBox = 1;
        Button4Click();
    }
}

// Only Chart3 changes. The overlay lines on Image1 still show the measured angle.
void TForm9::Button7Click() {
    fill(Series1, chart_mtf::restartAngle(str(Edit3), state_));
    refit(Chart3);
}

// memoText_ keeps a copy of the text shown in Memo1.
void TForm9::setMemo(const std::string& text) {
    memoText_ = text;
    Memo1->setPlainText(qs(text));
}

// Overwrites Series7, so the run start from the angle step is gone after the first group plot.
void TForm9::plotGroups(const chart_mtf::GroupPlot& plot) {
    fill(Series8, plot.bounds);
    fill(Series7, plot.chosen);
    refit(Chart2);
}

// The value-list and linearise flags are reset before synthesise, so the first analysis is never
// linearised. They stay reset even if synthesise refuses. The series are cleared only after it
// succeeds, so a refusal keeps the old plots.
void TForm9::Button5Click() {
    RadioGroup6->setItemIndex(1);
    state_.valueListOff = 1;
    state_.linearizeProfile = false;
    const std::string fileName = mainBoxes(port_).editFileName;
    const chart_mtf::SynthesisResult r = chart_mtf::synthesise(planes_, state_, fileName);
    Edit2->setText(qs(r.pitchText));
    setMemo(r.memo);
    for (QXYSeries* s : std::initializer_list<QXYSeries*>{Series4, Series5, Series6, Series7}) s->clear();
    fill(Series4, r.profile);
    drawPolyline(kFuchsia, {r.band[0], r.band[1], r.band[2], r.band[3], r.band[0]});
    plotGroups(r.groups);
    Chart2View->show();
}

// Plots all twelve mtfTable records in order as one line and writes the list. Series11 is cleared
// so that earlier interpolated points do not mix with the table.
void TForm9::Button6Click() {
    std::vector<chart_mtf::DPoint> points;
    for (const auto& r : state_.mtfTable) points.push_back({r.frequency, r.value});
    Series11->clear();
    fill(Series10, points);
    refit(Chart4, QStringLiteral("cycles/mm"));
    setMemo(chart_mtf::mtfList(state_, mainBoxes(port_).editFileName));
}

// Memo1 and the series are cleared before retry runs, so a refused retry leaves page 2's profile
// empty. The memo is filled only when retry returns a value list.
void TForm9::Button1Click() {
    Memo1->clear();
    memoText_.clear();
    for (QXYSeries* s :
         std::initializer_list<QXYSeries*>{Series4, Series5, Series6, Series7, Series8, Series9})
        s->clear();
    const chart_mtf::RetryResult r = chart_mtf::retry(str(Edit1), state_, mainBoxes(port_).editFileName);
    if (!r.memo.empty()) setMemo(r.memo);
    fill(Series4, r.profile);
    plotGroups(r.groups);
    RadioGroup6->setItemIndex(1);
}

// Both MTF series are cleared first, so a refusal leaves Chart4 empty. With the default step of
// 0.01 over 0 to 10 cycles/mm, a list would hold 1001 entries, the count the scatter border in
// addSeries is set for.
void TForm9::Button8Click() {
    Series10->clear();
    Series11->clear();
    const chart_mtf::InterpolationResult r = chart_mtf::interpolate(str(Edit4), state_, mainBoxes(port_).editFileName);
    fill(Series11, r.entries);
    refit(Chart4, QStringLiteral("cycles/mm"));
    setMemo(r.memo);
}

// Index 0 ("on") sets valueListOff to 0; any other index sets it to 1.
void TForm9::RadioGroup6Click() { state_.valueListOff = RadioGroup6->itemIndex() == 0 ? 0 : 1; }

// Does nothing when no credits_ dialog has been set.
void TForm9::PlusClick() {
    if (credits_) credits_->exec();
}

// Handles clicks on the Plus label and marker dragging. k is 0..3 for Panel1 to Panel4 and 4 for
// Panel6, which matches panelma_[4] as set by RadioGroup5Click. Press, move and release on a panel
// are always consumed, even when dragging is off.
bool TForm9::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Plus && event->type() == QEvent::MouseButtonRelease) {
        PlusClick();
        return true;
    }
    const std::array<QFrame*, 5> panels{Panel1, Panel2, Panel3, Panel4, Panel6};
    const auto it = std::find(panels.begin(), panels.end(), watched);
    if (it == panels.end()) return QWidget::eventFilter(watched, event);
    const std::size_t k = static_cast<std::size_t>(it - panels.begin());
    QFrame* panel = *it;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (panelma_[k]) {
                mousedown_[k] = true;
                // downAt_ is the grab point in the panel's own coordinates. Because the panel
                // moves under the cursor, each move is measured against this same point.
                downAt_ = static_cast<QMouseEvent*>(event)->position().toPoint();
            }
            return true;
        case QEvent::MouseMove:
            if (panelma_[k] && mousedown_[k]) {
                const QPoint p = static_cast<QMouseEvent*>(event)->position().toPoint();
                // Example: a panel at (100, 100) grabbed at (3, 3) and moved to (8, 5) goes to
                // (105, 102). The top-left corner is kept within 0..511 of the page.
                panel->move(std::clamp(panel->x() + p.x() - downAt_.x(), 0, 511),
                            std::clamp(panel->y() + p.y() - downAt_.y(), 0, 511));
            }
            return true;
        case QEvent::MouseButtonRelease:
            if (panelma_[k]) mousedown_[k] = false;
            return true;
        default:
            return QWidget::eventFilter(watched, event);
    }
}

}  // namespace kelo::app
