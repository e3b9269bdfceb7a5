/*
 * Runs the "Edge MTF" window, which measures the slanted-edge MTF of the main window's ROI and
 * shows the result. launch keeps the MainPort, asks for a pixel size when the main window's
 * spacing box is empty, and fills the pitch and ROI boxes. ButtonCalcClick reads the main window's
 * view state and boxes together with this window's boxes, then calls edge_mtf::measureEdgeMtf;
 * only after that call returns does it replace list_, the readouts, the charts and result_.
 * showResult draws the numbers, the stretched ROI picture with the fitted edge, and the ESF, LSF
 * and MTF curves. showOverlays adds the slit and bar-chart MTFs from measured_, cut at the edge's
 * Nyquist frequency.
 */
#include "edge_mtf/edge_mtf_window.h"

#include "launch/launch_rules.h"
#include "util/error.h"
#include "util/numbers.h"
#include "viewer/image_store.h"
#include "viewer/view_state.h"
#include "widgets/chart_view_widget.h"
#include "widgets/dialogs.h"
#include "widgets/radio_group_widget.h"
#include "widgets/window_support.h"

#include <QChart>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QLineSeries>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelo::app {

namespace {

// Creates a line edit with no parent; the layout it is added to later gives it a parent and owns
// it.
QLineEdit* edit(const char* name, const QString& text = QString(), bool readOnly = false) {
    auto* e = new QLineEdit(text);
    e->setObjectName(QString::fromLatin1(name));
    e->setReadOnly(readOnly);
    return e;
}

// Creates a push button with no parent, the same way as edit.
QPushButton* button(const char* name, const QString& caption) {
    auto* b = new QPushButton(caption);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// The pen is 1.5 px wide and the colour is the caller's; the title is the name the MTF chart's
// legend shows.
QLineSeries* lineSeries(const char* name, const QColor& colour, const QString& title) {
    auto* s = new QLineSeries;
    s->setObjectName(QString::fromLatin1(name));
    s->setName(title);
    s->setPen(QPen(colour, 1.5));
    return s;
}

// Ticks at multiples of a 1-2-5 step giving about five intervals over
// `span`, anchored at 0, so that the labels are round numbers whatever the
// range.
void roundTicks(QValueAxis* axis, double span) {
    // Worked example: span 1 gives raw 0.2 and decade 0.1, so the step is 0.2 with "%.1f" labels.
    // Span 3.2 gives raw 0.64, which exceeds 5 × 0.1, so the step is 1.0 with "%.0f" labels.
    const double raw = span / 5;
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    const double step = raw <= decade ? decade : raw <= 2 * decade ? 2 * decade : raw <= 5 * decade ? 5 * decade : 10 * decade;
    axis->setTickType(QValueAxis::TicksDynamic);
    axis->setTickAnchor(0);
    axis->setTickInterval(step);
    // The number of decimals follows the step, so a step of 0.05 gets two decimals and every tick
    // label can show its value exactly.
    axis->setLabelFormat(step < 0.1 ? QStringLiteral("%.2f") : step < 1 ? QStringLiteral("%.1f") : QStringLiteral("%.0f"));
}

// An axis covering [lo, hi] with a twentieth of the span either side, so
// that no point lies on the frame; a single value gets a unit span.
void cover(QValueAxis* axis, double lo, double hi) {
    // Equal ends get a unit span, e.g. lo = hi = 3 becomes 2..4; the pad of 0.2 then sets the
    // range to 1.8..4.2, with ticks chosen for a span of 2.
    if (!(lo < hi)) {
        lo -= 1.0;
        hi += 1.0;
    }
    const double pad = (hi - lo) / 20;
    axis->setRange(lo - pad, hi + pad);
    roundTicks(axis, hi - lo);
}

// Dereferences the minimum and maximum, so v must not be empty; showResult checks this before
// calling.
std::pair<double, double> extent(const std::vector<double>& v) {
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return {*lo, *hi};
}

// Pairs the two vectors only up to the shorter one; any extra elements in the longer one are
// dropped.
QList<QPointF> points(const std::vector<double>& x, const std::vector<double>& y) {
    QList<QPointF> list;
    list.reserve(static_cast<qsizetype>(x.size()));
    for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) list.append(QPointF(x[i], y[i]));
    return list;
}

}  // namespace

EdgeRoiView::EdgeRoiView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 160);
}

// Stores the picture and the line ends, then asks for a repaint; paintEvent does the drawing.
void EdgeRoiView::setPicture(const QImage& picture, QPointF lineFrom, QPointF lineTo) {
    picture_ = picture;
    from_ = lineFrom;
    to_ = lineTo;
    update();
}

void EdgeRoiView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    // With no picture yet, only the window-coloured background is painted.
    if (picture_.isNull()) return;
    // Whole image pixels keep their aspect; the picture is centred.
    const double scale = std::min(static_cast<double>(width()) / picture_.width(),
                                  static_cast<double>(height()) / picture_.height());
    // Example: a 400×300 widget and a 100×50 picture give scale min(4, 6) = 4, a 400×200 target
    // and a top margin of 50.
    const QSizeF size(picture_.width() * scale, picture_.height() * scale);
    const QRectF target(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    p.drawImage(target, picture_);
    // ROI coordinates put pixel centres at integers, so +0.5 moves to the middle of the drawn
    // square: ROI (0, 0) at scale 4 lands 2 px right of and 2 px below the target's corner.
    const auto place = [&](QPointF roiPixel) {
        return target.topLeft() + QPointF((roiPixel.x() + 0.5) * scale, (roiPixel.y() + 0.5) * scale);
    };
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 64, 0), 1.5));
    // The line runs from the ROI's first row to its last (or first column to last), and its ends
    // can lie outside the picture; the clip keeps them off the surrounding margin.
    p.setClipRect(target);
    p.drawLine(place(from_), place(to_));
}

TForm13::TForm13(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form13"));
    setWindowTitle(QStringLiteral("Edge MTF"));
    resize(1200, 800);
    createControls();
}

TForm13::~TForm13() = default;

// Passes out the two new axes through x and y so that callers can set their ranges later. The
// chart owns the series and the axes once they are added, and the ChartView wraps the chart.
ChartView* TForm13::makeChart(const char* name, const QString& title, QLineSeries* series, QValueAxis*& x,
                              QValueAxis*& y, const QString& xTitle, const QString& yTitle) {
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->legend()->hide();
    chart->addSeries(series);
    x = new QValueAxis;
    y = new QValueAxis;
    x->setTitleText(xTitle);
    y->setTitleText(yTitle);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    auto* view = new ChartView(chart);
    view->setObjectName(QString::fromLatin1(name));
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(280, 220);
    return view;
}

// A side column 320 px wide holds the inputs, buttons, readouts, warnings and list; a 2×2 grid
// holds the ROI picture and the ESF, LSF and MTF charts.
void TForm13::createControls() {
    auto* top = new QHBoxLayout(this);

    auto* side = new QWidget;
    side->setObjectName(QStringLiteral("Panel1"));
    auto* column = new QVBoxLayout(side);
    column->setContentsMargins(2, 2, 2, 2);
    auto* form = new QFormLayout;
    // Read-only: launch and ButtonCalcClick fill it from the main window's ROI; it cannot be typed
    // into.
    EditRoi = edit("EditRoi", QString(), true);
    EditRoi->setToolTip(QStringLiteral("The main window's ROI in image pixels: its left column is cx - w div 2, its top row "
                                      "cy - h div 2, as kelo edge-mtf --roi CX CY W H takes it"));
    Editdx = edit("Editdx", QStringLiteral("0"));
    EditBin = edit("EditBin", QString::fromStdString(formatFloat(edge_mtf::kDefaultBinFraction)));
    EditBin->setToolTip(QStringLiteral("ESF bin width as a fraction of the pixel pitch (0.05 to 0.5)"));
    form->addRow(QStringLiteral("ROI (cx cy w h)"), EditRoi);
    form->addRow(QStringLiteral("PixelSize (mm)"), Editdx);
    form->addRow(QStringLiteral("Bin (pixel)"), EditBin);
    column->addLayout(form);

    RadioGroupWindow = new RadioGroup(QStringLiteral("LSF window"), {QStringLiteral("none"), QStringLiteral("hann")},
                                      {QStringLiteral("RadioGroupWindowNone"), QStringLiteral("RadioGroupWindowHann")},
                                      Qt::Horizontal);
    RadioGroupWindow->setObjectName(QStringLiteral("RadioGroupWindow"));
    // Index 0 is "none"; ButtonCalcClick maps index 1 to the Hann window and every other index to
    // none.
    RadioGroupWindow->setItemIndex(0);
    column->addWidget(RadioGroupWindow);

    CheckBoxSlit = new QCheckBox(QStringLiteral("Overlay slit MTF (MTF (PSF))"));
    CheckBoxSlit->setObjectName(QStringLiteral("CheckBoxSlit"));
    // Both overlays start checked; showOverlays disables a box when its method has no measurement,
    // but leaves its checked state alone.
    CheckBoxSlit->setChecked(true);
    CheckBoxChart = new QCheckBox(QStringLiteral("Overlay bar-chart MTF"));
    CheckBoxChart->setObjectName(QStringLiteral("CheckBoxChart"));
    CheckBoxChart->setChecked(true);
    column->addWidget(CheckBoxSlit);
    column->addWidget(CheckBoxChart);

    auto* buttons = new QHBoxLayout;
    ButtonCalc = button("ButtonCalc", QStringLiteral("Calc"));
    ButtonCopy = button("ButtonCopy", QStringLiteral("Copy list"));
    buttons->addWidget(ButtonCalc);
    buttons->addWidget(ButtonCopy);
    column->addLayout(buttons);

    auto* readouts = new QFormLayout;
    EditAngle = edit("EditAngle", QString(), true);
    Edit50 = edit("Edit50", QString(), true);
    Edit10 = edit("Edit10", QString(), true);
    readouts->addRow(QStringLiteral("Angle (deg)"), EditAngle);
    readouts->addRow(QStringLiteral("50%MTF (cycles/mm)"), Edit50);
    readouts->addRow(QStringLiteral("10%MTF (cycles/mm)"), Edit10);
    column->addLayout(readouts);

    LabelWarnings = new QLabel;
    LabelWarnings->setObjectName(QStringLiteral("LabelWarnings"));
    LabelWarnings->setWordWrap(true);
    LabelWarnings->setStyleSheet(QStringLiteral("color: #b00000"));
    column->addWidget(LabelWarnings);

    MemoList = new QPlainTextEdit;
    MemoList->setObjectName(QStringLiteral("MemoList"));
    MemoList->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoList->setReadOnly(true);
    // One tab stop past the longest label ("50%MTF cycles/mm"), so the
    // values line up as they will in a spreadsheet.
    MemoList->setTabStopDistance(MemoList->fontMetrics().horizontalAdvance(QStringLiteral("50%MTF cycles/mm  ")));
    column->addWidget(MemoList, 1);
    side->setFixedWidth(320);
    top->addWidget(side);

    ImageRoi = new EdgeRoiView;
    ImageRoi->setObjectName(QStringLiteral("ImageRoi"));
    SeriesEsf = lineSeries("SeriesEsf", QColor(0, 0, 160), QStringLiteral("ESF"));
    SeriesLsf = lineSeries("SeriesLsf", QColor(200, 0, 0), QStringLiteral("LSF"));
    SeriesMtf = lineSeries("SeriesMtf", QColor(200, 0, 0), QStringLiteral("Edge"));
    ChartEsf = makeChart("ChartEsf", QStringLiteral("ESF"), SeriesEsf, esfX_, esfY_,
                         QStringLiteral("distance from edge (mm)"), QStringLiteral("pixel value"));
    ChartLsf = makeChart("ChartLsf", QStringLiteral("LSF"), SeriesLsf, lsfX_, lsfY_,
                         QStringLiteral("distance from edge (mm)"), QStringLiteral("LSF (1/mm)"));
    ChartMtf = makeChart("ChartMtf", QStringLiteral("MTF"), SeriesMtf, mtfX_, mtfY_,
                         QStringLiteral("spatial frequency (cycles/mm)"), QStringLiteral("MTF"));
    // These ranges hold until showOverlays runs. Before any result, showOverlays reads this x
    // maximum of 5 back as its frequency limit.
    mtfY_->setRange(0, 1.05);
    mtfX_->setRange(0, 5);
    // The slit and bar-chart series join the edge curve on the MTF chart and use the same two
    // axes, so all three curves share one scale.
    SeriesSlit = lineSeries("SeriesSlit", QColor(0, 140, 0), QStringLiteral("Slit"));
    SeriesChart = lineSeries("SeriesChart", QColor(0, 0, 200), QStringLiteral("Bar chart"));
    SeriesChart->setPointsVisible(true);
    for (QLineSeries* s : {SeriesSlit, SeriesChart}) {
        ChartMtf->chart()->addSeries(s);
        s->attachAxis(mtfX_);
        s->attachAxis(mtfY_);
    }
    // makeChart hid this legend; showOverlays shows it only while an overlay has points.
    ChartMtf->chart()->legend()->setAlignment(Qt::AlignTop);

    auto* grid = new QGridLayout;
    grid->addWidget(ImageRoi, 0, 0);
    grid->addWidget(ChartEsf, 0, 1);
    grid->addWidget(ChartLsf, 1, 0);
    grid->addWidget(ChartMtf, 1, 1);
    top->addLayout(grid, 1);

    // The lambdas drop the signals' checked argument; toggling either box redraws both overlays.
    connect(ButtonCalc, &QPushButton::clicked, this, [this] { ButtonCalcClick(); });
    connect(ButtonCopy, &QPushButton::clicked, this, [this] { ButtonCopyClick(); });
    connect(CheckBoxSlit, &QCheckBox::toggled, this, [this] { showOverlays(); });
    connect(CheckBoxChart, &QCheckBox::toggled, this, [this] { showOverlays(); });
}

// Prefers the port's dialogs. Without them, one QtDialogs is created on first use, owned by this
// window and reused afterwards.
Dialogs* TForm13::dialogs() {
    if (port_.dialogs != nullptr) return port_.dialogs;
    if (!ownDialogs_) ownDialogs_ = std::make_unique<QtDialogs>(this);
    return ownDialogs_.get();
}

void TForm13::setMeasuredMtfs(const MeasuredMtfs* measured) {
    measured_ = measured;
}

void TForm13::launch(const MainPort& port) {
    // The port is stored before guarded runs, so dialogs() already sees the port's dialogs when it
    // reports an error.
    port_ = port;
    guarded(dialogs(), [this] {
        if (!port_.store || !port_.view || !port_.readViewState) throw UserError("No image is loaded.");
        ImageStore& store = *port_.store;
        QString pitch;
        // A question is asked only when the main window's spacing box is empty. An empty answer
        // leaves pitch empty, and the fallback below then applies.
        if (const auto question = launch::pixelSizeQuestion(mainBoxes(port_).editPixelSpacing)) {
            const QString answer = askPixelSize(port_, *question);
            if (!answer.isEmpty()) {
                pitch = answer;
                // Applying the answer parses the pitch, fills the FOV box only if it was empty,
                // sets both of the store's pitches, and tells the main window about the answer and
                // any new FOV text.
                editMainBoxes(port_, [&](ViewerBoxes& b) {
                    const launch::PixelSizeTaken t = launch::takePixelSize(
                        ss(answer), b.editRawSizeX, b.editRawSizeY, b.editFOV, launch::FovSpan::LongerSide);
                    b.editPixelSpacing = ss(answer);
                    if (t.fovText) b.editFOV = *t.fovText;
                    store.pixelPitch = t.pitch;
                    store.samplingPitch = t.pitch;
                    if (port_.pixelSizeAnswered)
                        port_.pixelSizeAnswered(answer, t.fovText ? std::optional<QString>(qs(*t.fovText)) : std::nullopt);
                });
            }
        }
        // Fallback: the store's pitch when it is positive, otherwise the main window's spacing
        // text, which may be empty. ButtonCalcClick later parses whatever text this box holds.
        if (pitch.isEmpty()) pitch = store.pixelPitch > 0 ? num(store.pixelPitch) : qs(mainBoxes(port_).editPixelSpacing);
        Editdx->setText(pitch);
        // Refreshes the view state so that the ROI shown is the current one. The centre is left +
        // width div 2: left 100 and width 51 give 125, and the measurement's 125 − 25 recovers the
        // left column 100 exactly.
        port_.readViewState();
        const ViewState& view = *port_.view;
        EditRoi->setText(QStringLiteral("%1 %2 %3 %4")
                             .arg(view.roiLeft + view.roiWidth / 2)
                             .arg(view.roiTop + view.roiHeight / 2)
                             .arg(view.roiWidth)
                             .arg(view.roiHeight));
    });
    showOverlays();
    show();
    raise();
    activateWindow();
}

// Needs port_.store to be set; the only caller runs after that check. Pixels the store cannot
// supply read as 0. The range lo..hi is stretched to 0..255: with lo 1000 and hi 3000, a value of
// 2000 gives lround(127.5) = 128.
QImage TForm13::roiPicture(const edge_mtf::EdgeRoi& roi, PixelDecoding decoding) const {
    const ImageStore& store = *port_.store;
    const int left = roi.centreX - roi.width / 2, top = roi.centreY - roi.height / 2;
    std::vector<std::int32_t> v(static_cast<std::size_t>(roi.width) * static_cast<std::size_t>(roi.height));
    for (int y = 0; y < roi.height; ++y)
        for (int x = 0; x < roi.width; ++x)
            v[static_cast<std::size_t>(y) * roi.width + x] = store.pixel(left + x, top + y, decoding).value_or(0);
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    // The span is floored at 1, so a uniform ROI comes out all black instead of dividing by zero.
    const double span = std::max(1, *hi - *lo);
    std::vector<std::uint8_t> grey(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) grey[i] = static_cast<std::uint8_t>(std::lround((v[i] - *lo) * 255.0 / span));
    return greyImage(grey, roi.width, roi.height);
}

void TForm13::ButtonCalcClick() {
    guarded(dialogs(), [this] {
        if (!port_.store || !port_.view || !port_.readViewState) throw UserError("No image is loaded.");
        // Everything is read before the measurement: the ROI as the main
        // window's boxes hold it now, this window's boxes.
        port_.readViewState();
        const ViewerBoxes boxes = mainBoxes(port_);
        ImageStore& store = *port_.store;
        // The header size is taken from the main window's box before measuring, so the store's
        // pixel reads use the offset the box shows now.
        store.headerSize = parseInt(boxes.editHeader);
        const ViewState& view = *port_.view;
        edge_mtf::EdgeMtfParams params;
        // The view's left/top ROI is converted to the centre form that EdgeRoi and the ROI box
        // use, by the same arithmetic as in launch.
        params.roi = {view.roiLeft + view.roiWidth / 2, view.roiTop + view.roiHeight / 2, view.roiWidth, view.roiHeight};
        // The pixel size and bin fraction are passed on as typed; measureEdgeMtf refuses a
        // non-positive size or a bin fraction outside 0.05..0.5 with a UserError.
        params.pixelSizeMm = parseFloat(ss(Editdx->text()));
        params.binFraction = parseFloat(ss(EditBin->text()));
        params.window = RadioGroupWindow->itemIndex() == 1 ? edge_mtf::EdgeWindow::Hann : edge_mtf::EdgeWindow::None;
        const PixelDecoding decoding{boxes.swap, boxes.sign};

        edge_mtf::EdgeMtfResult r;
        {
            // The busy cursor lasts only for the measurement and is released before the charts are
            // drawn.
            BusyCursor busy;
            r = edge_mtf::measureEdgeMtf(store, decoding, params);
        }
        // Accepted: from here on nothing throws a UserError.
        list_ = edge_mtf::edgeMtfList(r, boxes.editFileName);
        EditRoi->setText(QStringLiteral("%1 %2 %3 %4")
                             .arg(params.roi.centreX)
                             .arg(params.roi.centreY)
                             .arg(params.roi.width)
                             .arg(params.roi.height));
        showResult(r, params.roi, roiPicture(params.roi, decoding));
        result_ = std::move(r);
        // Any warnings appear in a message box, one per line, in addition to the red label that
        // showResult filled.
        if (!result_->warnings.empty()) {
            QStringList lines;
            for (const std::string& w : result_->warnings) lines << qs(w);
            dialogs()->message(lines.join(QLatin1Char('\n')));
        }
    });
}

// Fills the readouts, the picture and the curves from r. A missing MTF50 or MTF10 reads "none".
void TForm13::showResult(const edge_mtf::EdgeMtfResult& r, const edge_mtf::EdgeRoi& roi, const QImage& picture) {
    setMemoText(MemoList, list_);
    EditAngle->setText(num(r.angleDeg));
    Edit50->setText(r.mtf50 ? num(*r.mtf50) : QStringLiteral("none"));
    Edit10->setText(r.mtf10 ? num(*r.mtf10) : QStringLiteral("none"));
    QStringList warnings;
    for (const std::string& w : r.warnings) warnings << qs(w);
    LabelWarnings->setText(warnings.join(QLatin1Char('\n')));

    // The fitted edge across the whole ROI, in ROI pixel coordinates.
    const double t = std::tan(r.angleDeg * std::numbers::pi / 180);
    const int w = picture.width(), h = picture.height();
    // The ROI's top-left pixel uses the same integer division as roiPicture, so the edge's image
    // coordinates line up with the picture.
    const double roiLeft = roi.centreX - roi.width / 2, roiTop = roi.centreY - roi.height / 2;
    QPointF from, to;
    if (r.orientation == edge_mtf::EdgeOrientation::Vertical) {
        // Column of the edge at image row y, shifted into ROI coordinates. Example: with t ≈
        // 0.0875 (5°), a row 50 above edgeY lies 4.37 px left of edgeX.
        const auto x = [&](double y) { return r.edgeX + (y - r.edgeY) * t - roiLeft; };
        from = {x(roiTop), 0};
        to = {x(roiTop + h - 1), static_cast<double>(h - 1)};
    } else {
        // Image y grows downward, so the minus sign makes a positive angle raise the line's right
        // end.
        const auto y = [&](double x) { return r.edgeY - (x - r.edgeX) * t - roiTop; };
        from = {0, y(roiLeft)};
        to = {static_cast<double>(w - 1), y(roiLeft + w - 1)};
    }
    ImageRoi->setPicture(picture, from, to);

    SeriesEsf->replace(points(r.esfPositionMm, r.esf));
    SeriesLsf->replace(points(r.lsfPositionMm, r.lsf));
    // Axes are refitted only when there are points, because extent needs at least one; an empty
    // ESF or LSF leaves the previous axes as they were.
    if (!r.esf.empty()) {
        cover(esfX_, r.esfPositionMm.front(), r.esfPositionMm.back());
        const auto [lo, hi] = extent(r.esf);
        cover(esfY_, lo, hi);
    }
    if (!r.lsf.empty()) {
        cover(lsfX_, r.lsfPositionMm.front(), r.lsfPositionMm.back());
        const auto [lo, hi] = extent(r.lsf);
        cover(lsfY_, lo, hi);
    }
    QList<QPointF> mtf;
    for (const edge_mtf::MtfPoint& p : r.mtf) mtf.append(QPointF(p.frequency, p.mtf));
    SeriesMtf->replace(mtf);
    showOverlays();
}

void TForm13::showOverlays() {
    // The edge's own range decides the axes; another method's points beyond
    // its Nyquist frequency are left out rather than stretching the chart.
    const double fMax = result_ ? result_->nyquist : mtfX_->max();
    // The y range starts at 0..1 and only widens, to include the edge's MTF values and each
    // overlay point that is drawn.
    double yMax = 1.0, yMin = 0.0;
    if (result_)
        for (const edge_mtf::MtfPoint& p : result_->mtf) {
            yMax = std::max(yMax, p.mtf);
            yMin = std::min(yMin, p.mtf);
        }
    bool any = false;
    const auto overlay = [&](QLineSeries* series, QCheckBox* box, MtfMethod method) {
        // Takes the latest measurement of this method; with no source or no measurement, the box
        // is disabled and the series is emptied.
        const std::optional<MeasuredMtf> m = measured_ ? measured_->latest(method) : std::nullopt;
        box->setEnabled(m.has_value());
        QList<QPointF> list;
        if (m && box->isChecked()) {
            for (std::size_t i = 0; i < m->frequency.size() && i < m->mtf.size(); ++i) {
                // The relative tolerance keeps a point that lands on Nyquist apart from rounding:
                // for fMax 2.5 the cut is at 2.5000000025. Because the loop breaks at the first
                // point past the cut, the frequencies are assumed to ascend.
                if (m->frequency[i] > fMax * (1 + 1e-9)) break;
                // A non-finite MTF value is skipped, not treated as the end of the curve.
                if (!std::isfinite(m->mtf[i])) continue;
                list.append(QPointF(m->frequency[i], m->mtf[i]));
                yMax = std::max(yMax, m->mtf[i]);
                yMin = std::min(yMin, m->mtf[i]);
            }
            // The legend entry names the method and its own pixel size, e.g. "Slit (0.1 mm)",
            // since that may differ from the edge's.
            series->setName(QStringLiteral("%1 (%2 mm)").arg(method == MtfMethod::Slit ? QStringLiteral("Slit")
                                                                                         : QStringLiteral("Bar chart"),
                                                             num(m->pixelSizeMm)));
        }
        series->replace(list);
        // An empty series is hidden; the legend stays visible only while at least one overlay has
        // points.
        series->setVisible(!list.isEmpty());
        any = any || !list.isEmpty();
    };
    overlay(SeriesSlit, CheckBoxSlit, MtfMethod::Slit);
    overlay(SeriesChart, CheckBoxChart, MtfMethod::BarChart);
    ChartMtf->chart()->legend()->setVisible(any);
    mtfX_->setRange(0, fMax);
    // The top is padded by 5%: a maximum of 1.0 gives 1.05, the range set when the window was
    // built.
    mtfY_->setRange(yMin, yMax * 1.05);
    roundTicks(mtfX_, fMax);
    // Y ticks are chosen for a span of 1 whatever the range, so the step is 0.2 with one-decimal
    // labels.
    roundTicks(mtfY_, 1.0);
}

void TForm13::ButtonCopyClick() {
    // Before the first accepted measurement, the list is empty and nothing is copied.
    if (list_.empty()) return;
    // The list's own bytes, CR LF included, as the other windows copy theirs.
    if (port_.setClipboard) port_.setClipboard(qs(list_));
}

}  // namespace kelo::app
