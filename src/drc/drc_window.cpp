/*
 * Drives dynamic range compression in an interactive window. DRCClick reads the main window's
 * boxes, decodes the image into analysis planes and keeps the source file's bytes, then hands both
 * to the shared `state_`. start() then sets the grey window, draws the original histogram and
 * preview, and records DrcOriginal. After that, the mask button blurs the preview and each
 * level-bar move recomputes the compressed preview and its histogram. "finalizing" runs the same
 * rule on the full image, checks that the main window still describes that image, asks for a file
 * name and writes header, new words and trailing bytes. `state_`, `port_`, `drcWW_` and `drcWL_`
 * are shared by all handlers, and nothing works before DRCClick has run.
 */
#include "drc/drc_window.h"

#include "launch/launch_rules.h"

#include "widgets/chart_view_widget.h"
#include "widgets/form_controls.h"
#include "widgets/dialogs.h"
#include "widgets/view_layer_widget.h"
#include "widgets/window_support.h"
#include "util/error.h"
#include "util/file_io.h"
#include "util/numbers.h"
#include "viewer/analysis/analysis_planes.h"
#include "viewer/image_store.h"

#include <QApplication>
#include <QChart>
#include <QCheckBox>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QValueAxis>

#include <algorithm>
#include <limits>
#include <utility>

namespace kelo::app {

namespace {

// Side of the preview picture and of both backing images. Dipimage5 draws only the (lastX+1) x
// (lastY+1) extent into it.
constexpr int kPreviewSize = 512;

// The range is set before the value: Qt clamps a value to the current range, so ScrollBarWW2's
// start of 2473 would otherwise end up at the default maximum of 99.
QScrollBar* scrollBar(QWidget* parent, const char* name, QRect geometry, int min, int max, int position, int page) {
    auto* s = named(new QScrollBar(Qt::Horizontal, parent), name, geometry);
    s->setRange(min, max);
    s->setValue(position);
    s->setPageStep(page);
    return s;
}

// A thin coloured strip drawn above a level bar. Auto-fill is needed so the palette's Window
// colour is actually painted.
QFrame* colourPanel(QWidget* parent, QRect geometry, const QColor& colour) {
    auto* f = new QFrame(parent);
    f->setGeometry(geometry);
    f->setAutoFillBackground(true);
    QPalette p = f->palette();
    p.setColor(QPalette::Window, colour);
    f->setPalette(p);
    return f;
}

// `series` is an out-parameter so the caller keeps the series for later fills. Axes must be added
// to the chart before the series can attach to them. The count axis is pinned with 0 as its lower
// bound and a quiet NaN as its upper one.
QChart* histogramChart(const QString& title, QLineSeries*& series, const char* seriesName) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->legend()->hide();
    series = new QLineSeries;
    series->setObjectName(QString::fromLatin1(seriesName));
    chart->addSeries(series);
    auto* bottom = new QValueAxis;
    bottom->setLabelFormat(QStringLiteral("%.0f"));
    auto* left = new QValueAxis;
    left->setLabelFormat(QStringLiteral("%.0f"));  // the format "0"
    chart->addAxis(bottom, Qt::AlignBottom);
    chart->addAxis(left, Qt::AlignLeft);
    series->attachAxis(bottom);
    series->attachAxis(left);
    pinAxis(left, 0, std::numeric_limits<double>::quiet_NaN());
    refitChart(chart);
    setAxisTitles(chart, QStringLiteral("pixel value"), QStringLiteral("count"));
    return chart;
}


}  // namespace

// Controls are built before FormCreate, which only prepares the two black backing images.
TForm12::TForm12(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form12"));
    setWindowTitle(QStringLiteral("Dynamic Range Compression"));
    createControls();
    FormCreate();
}

TForm12::~TForm12() = default;

void TForm12::createControls() {
    resize(1100, 640);

    QLabel* title = caption(this, {8, 4, 400, 24}, QStringLiteral("Dynamic Range Compression"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSize(titleFont.pointSize() + 3);
    title->setFont(titleFont);

    Image2 = named(new PictureWidget(this), "Image2", {8, 32, kPreviewSize, kPreviewSize});
    // The WW and WL labels are rewritten only by the change handlers, so their starting text must
    // match these start values (2473 and 1000) by hand.
    ScrollBarWW2 = scrollBar(this, "ScrollBarWW2", {8, 552, 400, 18}, 2, 60000, 2473, 100);
    LWW = named(new QLabel(QStringLiteral("WW=2473"), this), "LWW", {416, 552, 100, 18});
    ScrollBarWL2 = scrollBar(this, "ScrollBarWL2", {8, 576, 400, 18}, -5000, 60000, 1000, 100);
    LWL = named(new QLabel(QStringLiteral("WL=1000"), this), "LWL", {416, 576, 100, 18});
    CheckBoxInvrt2 = named(new QCheckBox(QStringLiteral("Invert"), this), "CheckBoxInvrt2", {8, 602, 90, 22});
    Oimage = named(new QPushButton(QStringLiteral("Original Image"), this), "Oimage", {110, 600, 140, 26});

    // 1. The mask.
    caption(this, {532, 32, 24, 20}, QStringLiteral("1."));
    caption(this, {556, 32, 180, 20}, QStringLiteral("Mask Size(radiusPixel )"));
    // Both blurredClick and LastP read this box. Finalizing uses whatever radius it holds at that
    // moment, even if that is not the radius of the last blur.
    masize = edit(this, "masize", {556, 56, 60, 22}, QStringLiteral("30"));
    caption(this, {622, 58, 100, 20}, QStringLiteral("1-100 pixel"));
    blurred = named(new QPushButton(QStringLiteral("blurred image"), this), "blurred", {740, 54, 140, 26});
    caption(this, {556, 88, 150, 20}, QStringLiteral("Minimum Pixel Values"));
    Mipv = edit(this, "Mipv", {556, 108, 90, 22}, QStringLiteral("0"));
    caption(this, {740, 88, 150, 20}, QStringLiteral("Maximum Pixel Values"));
    Mapv = edit(this, "Mapv", {740, 108, 90, 22}, QStringLiteral("0"));

    Chart2 = histogramChart(QStringLiteral("Histogram Original"), Series2, "Series2");
    Chart2->setObjectName(QStringLiteral("Chart2"));
    Series2->setColor(QColor(255, 0, 0));
    Chart2View = named(new ChartView(Chart2, this), "Chart2View", {532, 140, 275, 210});
    Chart1 = histogramChart(QStringLiteral("Histogram Processing"), Series1, "Series1");
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1View = named(new ChartView(Chart1, this), "Chart1View", {815, 140, 275, 210});

    // 2. The levels and factors.
    caption(this, {532, 360, 24, 20}, QStringLiteral("2."));
    caption(this, {556, 360, 200, 20}, QStringLiteral("DRC start position"));
    Label8 = named(new QLabel(QStringLiteral("Upper"), this), "Label8", {556, 384, 140, 18});
    colourPanel(this, {556, 404, 400, 4}, QColor(0, 255, 0));
    // This 0..100 range is only a placeholder; start() replaces it with the preview's min..max.
    Ulevel = scrollBar(this, "Ulevel", {556, 410, 400, 18}, 0, 100, 0, 20);
    caption(this, {966, 384, 60, 18}, QStringLiteral("Factor"));
    // The factor boxes are read only when a level bar moves (subtra). Editing a box alone changes
    // neither the preview nor the levels that finalizing uses.
    FactU = edit(this, "FactU", {966, 406, 50, 22}, QStringLiteral("7"));
    caption(this, {1022, 408, 40, 18}, QStringLiteral("1-10"));
    Label7 = named(new QLabel(QStringLiteral("Lower"), this), "Label7", {556, 440, 140, 18});
    colourPanel(this, {556, 460, 400, 4}, QColor(255, 255, 0));
    Llevel = scrollBar(this, "Llevel", {556, 466, 400, 18}, 0, 100, 0, 20);
    caption(this, {966, 440, 60, 18}, QStringLiteral("Factor"));
    FactL = edit(this, "FactL", {966, 462, 50, 22}, QStringLiteral("7"));
    caption(this, {1022, 464, 40, 18}, QStringLiteral("1-10"));

    // 3. The full-resolution run and the save.
    caption(this, {532, 510, 24, 20}, QStringLiteral("3."));
    Savedata = named(new QPushButton(QStringLiteral("finalizing"), this), "Savedata", {556, 506, 140, 28});
    Label9 = named(new QLabel(QStringLiteral("\u3000"), this), "Label9", {706, 510, 200, 20});

    // Every handler except finalizing runs inside `guarded` with the port's dialogs. SavedataClick
    // catches UserError itself so it can also clear the busy status.
    connect(ScrollBarWW2, &QScrollBar::valueChanged, this, [this] { guarded(port_.dialogs, [this] { ScrollBarWW2Change(); }); });
    connect(ScrollBarWL2, &QScrollBar::valueChanged, this, [this] { guarded(port_.dialogs, [this] { ScrollBarWL2Change(); }); });
    connect(Oimage, &QPushButton::clicked, this, [this] { guarded(port_.dialogs, [this] { OimageClick(); }); });
    connect(blurred, &QPushButton::clicked, this, [this] { guarded(port_.dialogs, [this] { blurredClick(); }); });
    connect(Ulevel, &QScrollBar::valueChanged, this, [this] { guarded(port_.dialogs, [this] { UlevelChange(); }); });
    connect(Llevel, &QScrollBar::valueChanged, this, [this] { guarded(port_.dialogs, [this] { LlevelChange(); }); });
    connect(Savedata, &QPushButton::clicked, this, [this] { SavedataClick(); });
}

// Before DRCClick has set a port with dialogs, messages are dropped.
void TForm12::report(const QString& message) {
    if (port_.dialogs) port_.dialogs->message(message);
}


void TForm12::FormCreate() {
    BackGnd0 = QImage(kPreviewSize, kPreviewSize, QImage::Format_RGB32);
    BackGnd0.fill(Qt::black);
    BMI = QImage(kPreviewSize, kPreviewSize, QImage::Format_RGB32);
    BMI.fill(Qt::black);
}

// The port is stored first so every later handler reads this main window's boxes and dialogs. The
// header size is written back to the store before dataDR decodes and sourceFile copies the file's
// bytes. With no store, nothing changes and the window stays hidden.
void TForm12::DRCClick(const MainPort& port) {
    port_ = port;
    guarded(port_.dialogs, [this] {
        if (!port_.store) return;
        const ViewerBoxes boxes = mainBoxes(port_);
        const AnalysisInputs in = launch::analysisInputs(boxes, *port_.store);
        port_.store->headerSize = in.headerSize;
        AnalysisPlanes planes;
        dataDR(*port_.store, in, planes);
        drc::SourceFile file = drc::sourceFile(*port_.store, in, boxes.editPathFileName);
        drc::takeLaunch(state_, std::move(planes), std::move(file));
        show();
        raise();
        start();
    });
}

void TForm12::start() {
    // 1. The preview's window from the main window's boxes; the bars hold
    //    the values they can take.
    const ViewerBoxes boxes = mainBoxes(port_);
    // The level comes from editULVL2 and the width from editLLVL.
    const std::int32_t level = parseInt(boxes.editULVL2);
    const std::int32_t width = parseInt(boxes.editLLVL);
    // The bars' limits are passed in so the returned window and level fit the bars.
    const launch::WindowLevel wl = launch::startWindowLevel(
        width, level, 1.5L,
        {ScrollBarWW2->minimum(), ScrollBarWW2->maximum(), ScrollBarWL2->minimum(), ScrollBarWL2->maximum()});
    drcWL_ = wl.level;
    drcWW_ = wl.width;
    // Setting a bar fires its handler, which updates the label and redraws. When the value is
    // unchanged no signal fires, but drcWW_ and drcWL_ are already set, so the Dipimage5 below
    // still uses them.
    ScrollBarWW2->setValue(drcWW_);
    ScrollBarWL2->setValue(drcWL_);

    // 2. The original histogram and the preview.
    Series1->clear();
    // Only Series2 is refilled here; the processing histogram stays empty until a level bar moves.
    Series2->clear();
    hist();
    Dipimage5();

    // 3, 4. DrcOriginal and its range.
    drc::takeOriginal(state_);
    Mipv->setText(QString::number(state_.minValue));
    Mapv->setText(QString::number(state_.maxValue));

    // 5. The level bars span the preview's values. A position the new range
    //    moves is not a level change: the levels stay as the last change
    //    left them (zero until a bar is first moved, when finalizing leaves
    //    every pixel as it is), and the preview stays the original.
    const QSignalBlocker blockLower(Llevel);
    const QSignalBlocker blockUpper(Ulevel);
    // Qt clamps each bar's value into the new range without a signal because of the blockers,
    // which are released when start() returns.
    Llevel->setMaximum(state_.maxValue);
    Ulevel->setMaximum(state_.maxValue);
    Llevel->setMinimum(state_.minValue);
    Ulevel->setMinimum(state_.minValue);
}

// Does nothing before launch. The grey levels cover only the extent, so BMI is replaced by an
// image of exactly that size.
void TForm12::Dipimage5() {
    if (!state_.launched()) return;
    const int w = state_.lastX + 1;
    const int h = state_.lastY + 1;
    const auto greys =
        drc::previewGreys(state_.preview, state_.lastX, state_.lastY, drcWW_, drcWL_, CheckBoxInvrt2->isChecked());
    BMI = greyImage(greys, w, h);
    Image2->setPicture(BMI);
}

void TForm12::ScrollBarWW2Change() {
    drcWW_ = ScrollBarWW2->value();
    LWW->setText(QStringLiteral("WW=") + QString::number(drcWW_));
    Dipimage5();
}

void TForm12::ScrollBarWL2Change() {
    drcWL_ = ScrollBarWL2->value();
    LWL->setText(QStringLiteral("WL=") + QString::number(drcWL_));
    Dipimage5();
}

// Both functions histogram the preview. After start it holds the original, and after subtra the
// compressed result, which is why each feeds a different chart.
void TForm12::hist() { histgraph(drc::histogram(state_.preview, state_.lastX, state_.lastY)); }

void TForm12::hist2() { histgraph2(drc::histogram(state_.preview, state_.lastX, state_.lastY)); }

void TForm12::histgraph(const drc::Histogram& h) { fillSeries(Series2, Chart2, h); }

void TForm12::histgraph2(const drc::Histogram& h) { fillSeries(Series1, Chart1, h); }

// Point i is (xOf(i), counts[i]); with minBin -3, point 5 lies at x = (5 - 3) * 10 = 20. The chart
// is refitted after the points are replaced.
void TForm12::fillSeries(QLineSeries* series, QChart* chart, const drc::Histogram& h) {
    QList<QPointF> points;
    points.reserve(static_cast<qsizetype>(h.counts.size()));
    for (std::size_t i = 0; i < h.counts.size(); ++i) points.append(QPointF(static_cast<double>(h.xOf(i)), h.counts[i]));
    series->replace(points);
    refitChart(chart);
}

// blurPreview refuses an unfitting radius before changing anything; on success the preview shows
// the mask, which Dipimage5 then draws.
void TForm12::blurredClick() {
    LPF(parseInt(str(masize)));
    Dipimage5();
}

void TForm12::LPF(std::int32_t maskRadius) {
    if (!state_.launched()) return;
    drc::blurPreview(state_, maskRadius);
}

// The histogram must follow subtra because it reads the preview that subtra has just rewritten.
void TForm12::UlevelChange() {
    state_.levels.upper = Ulevel->value();
    Label8->setText(QStringLiteral("Upper=") + QString::number(state_.levels.upper));
    subtra();
    hist2();
}

void TForm12::LlevelChange() {
    state_.levels.lower = Llevel->value();
    Label7->setText(QStringLiteral("Lower=") + QString::number(state_.levels.lower));
    subtra();
    hist2();
}

// The factors are stored in `levels`, so finalizing uses those of the last bar move rather than
// whatever the boxes hold later.
void TForm12::subtra() {
    state_.levels.factorU = parseFloat(str(FactU));
    state_.levels.factorL = parseFloat(str(FactL));
    drc::compressPreview(state_, state_.levels.factorU, state_.levels.factorL);
    Dipimage5();
}

void TForm12::OimageClick() {
    drc::showOriginal(state_);
    Dipimage5();
}

// Throws before launch, or when the size or header differs from what the kept file recorded.
void TForm12::checkSameImage(std::int32_t width, std::int32_t height, std::int32_t header) const {
    if (!state_.launched()) throw UserError("Press \"DRC\" in the main window first.");
    const drc::SourceFile& f = state_.file;
    if (width != f.width || height != f.height || header != f.headerSize)
        throw UserError("The image is not the one this window was opened on (" + std::to_string(f.width) + " x " +
                        std::to_string(f.height) + " pixels after a header of " + std::to_string(f.headerSize) +
                        " bytes). Press \"DRC\" in the main window again.");
}

// Width and height come from the main window's boxes, but the header passed is the kept file's
// own, so only the size is checked here. SavedataClick checks the header box afterwards.
void TForm12::LastP() {
    const std::int32_t radius = parseInt(str(masize));
    state_.maskRadius = radius;
    const ViewerBoxes boxes = mainBoxes(port_);
    const std::int32_t w = parseInt(boxes.editRawSizeX);
    const std::int32_t h = parseInt(boxes.editRawSizeY);
    checkSameImage(w, h, state_.file.headerSize);

    {
        BusyCursor busy;
        // Shown only when the run takes more than a second; application
        // modal, so nothing else runs on the planes meanwhile.
        QProgressDialog progress(QStringLiteral("finalizing"), QString(), 0, h, this);
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setMinimumDuration(1000);
        progress.setValue(0);
        // The busy cursor and progress dialog are scoped so both are gone before "finished" is
        // reported.
        state_.result = drc::compressFull(state_.full, radius, state_.levels, drc::wordRange(state_.file.sign),
                                          [&progress](std::int32_t done, std::int32_t) { progress.setValue(done); });
    }
    report(QStringLiteral("finished"));
}

void TForm12::SavedataClick() {
    // repaint paints the label at once, since the work that follows blocks the event loop.
    Label9->setText(QStringLiteral("I’m busy now "));
    Label9->repaint();
    try {
        LastP();
        const std::int32_t header = parseInt(mainBoxes(port_).editHeader);
        checkSameImage(state_.file.width, state_.file.height, header);
        // The suggested name is the loaded path with "_p" appended. The caption is set only for a
        // decoded source, whose copy is written uncompressed.
        const QString suggested = QString::fromStdString(state_.file.path) + QStringLiteral("_p");
        const QString caption =
            state_.file.decoded ? QString::fromUtf8(drc::kUncompressedSaveCaption) : QString();
        const QString name = port_.dialogs ? port_.dialogs->saveFileName(caption, suggested, QString()) : QString();
        // On a cancelled dialog the status is cleared but the computed result stays in `state_`.
        if (name.isEmpty()) {
            Label9->setText(QStringLiteral(" "));
            return;
        }
        {
            BusyCursor busy;
            // The file's bytes are the kept header, the result's clamped words and the trailing
            // bytes. Only UserError is caught below; other exceptions leave this handler.
            writeFileAtomically(name.toStdString(), drc::processedFile(state_.file, state_.result));
        }
        report(QStringLiteral("SaveData Cmplete"));
        Label9->setText(QStringLiteral(" "));
    } catch (const UserError& e) {
        // Nothing was written; the status no longer says busy.
        Label9->setText(QStringLiteral(" "));
        report(QString::fromStdString(e.what()));
    }
}

}  // namespace kelo::app
