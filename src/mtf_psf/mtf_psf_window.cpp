/*
 * Shows a slit MTF window: a side panel of readouts and parameter boxes, plus four tab pages for
 * the pixel grid, the LSF chart, the change-over-lines chart and the MTF chart. launch copies the
 * main window's ROI into grid_, asks for a pixel size when needed, fills the boxes and shows the
 * window. Activation then finds the grid's maximum through FormActivate. Changing the line count,
 * the direction, up sampling or the page routes to ButtonCalMTFClick. That handler runs
 * calculate() on grid_ and state_ and redraws the LSF or MTF page if one is showing. state_ holds
 * the last calculation for the plots and data lists, and its sampling pitch is mirrored into the
 * shared image store.
 */
#include "mtf_psf/mtf_psf_window.h"

#include "launch/launch_rules.h"

#include "widgets/chart_view_widget.h"
#include "widgets/dialogs.h"
#include "widgets/radio_group_widget.h"
#include "widgets/window_support.h"
#include "util/error.h"
#include "util/numbers.h"
#include "viewer/image_store.h"
#include "viewer/view_state.h"

#include <QChart>
#include <QCheckBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QValueAxis>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelo::app {

using mtf_psf::Direction;

namespace {


// Gives the edit an object name equal to its field name, so the control can be looked up by name.
QLineEdit* edit(const char* name, const QString& text = QString()) {
    auto* e = new QLineEdit(text);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

QPushButton* button(const char* name, const QString& caption) {
    auto* b = new QPushButton(caption);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// No wrapping keeps each data line on one screen row.
QPlainTextEdit* memo(const char* name) {
    auto* m = new QPlainTextEdit;
    m->setObjectName(QString::fromLatin1(name));
    m->setLineWrapMode(QPlainTextEdit::NoWrap);
    m->setTabChangesFocus(false);  // tabs go into the text
    return m;
}


// The title only appears where the chart's legend is shown, which is the change chart.
QLineSeries* lineSeries(const char* name, const QColor& colour, const QString& title = QString()) {
    auto* s = new QLineSeries;
    s->setObjectName(QString::fromLatin1(name));
    s->setName(title);
    s->setPen(QPen(colour, 1));
    return s;
}

// The point count is taken from plot.x, so plot.y must hold at least as many entries.
QList<QPointF> pointsOf(const mtf_psf::Plot& plot) {
    QList<QPointF> list;
    list.reserve(static_cast<qsizetype>(plot.x.size()));
    for (std::size_t i = 0; i < plot.x.size(); ++i) list.append(QPointF(plot.x[i], plot.y[i]));
    return list;
}

}  // namespace

// createControls must run first: createCharts places boxes, text boxes and tab pages that
// createControls makes.
TForm2::TForm2(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("MTF (PSF)"));
    resize(1000, 700);
    createControls();
    createCharts();
    // FormCreate: the pixel pitch of the image store, 0 at start.
    Editdx->setText(QStringLiteral("0"));
}

TForm2::~TForm2() = default;

// Builds the fixed-width side panel and the tab widget, which takes all spare width. Signals are
// connected only at the end, so the initial setValue, setItemIndex and setCurrentIndex calls run
// no handler.
void TForm2::createControls() {
    auto* top = new QHBoxLayout(this);

    // Left: statistics, parameters and readouts.
    auto* side = new QWidget;
    side->setObjectName(QStringLiteral("Panel1"));
    auto* form = new QFormLayout(side);
    form->setContentsMargins(2, 2, 2, 2);
    EditAve = edit("EditAve", QStringLiteral("Ave"));
    EditSD = edit("EditSD", QStringLiteral("SD"));
    EditMax = edit("EditMax", QStringLiteral("Max"));
    EditMin = edit("EditMin", QStringLiteral("Min"));
    EditWork2 = edit("EditWork2");
    EditWork1 = edit("EditWork1");
    EditXMtrx = edit("EditXMtrx", QStringLiteral("XMtrix"));
    EditFOV = edit("EditFOV", QStringLiteral("FOV"));
    form->addRow(QStringLiteral("Mean"), EditAve);
    form->addRow(QStringLiteral("SD"), EditSD);
    form->addRow(QStringLiteral("Max"), EditMax);
    form->addRow(QStringLiteral("Min"), EditMin);
    form->addRow(QStringLiteral("Max Signal X point"), EditWork2);
    form->addRow(QStringLiteral("Max Signal Y point"), EditWork1);
    form->addRow(QStringLiteral("X-Matrix"), EditXMtrx);
    form->addRow(QStringLiteral("mmFOV"), EditFOV);

    // Item index 0 means the X direction and 1 means Y; calculate reads it that way.
    RadioGroup1 = new RadioGroup(QStringLiteral("Direction"), {QStringLiteral("Pnt_X"), QStringLiteral("Pnt_Y ")},
                                 {QStringLiteral("RadioGroup1X"), QStringLiteral("RadioGroup1Y")}, Qt::Horizontal);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    RadioGroup1->setItemIndex(0);
    form->addRow(RadioGroup1);

    Editdx = edit("Editdx");
    Editdnd = edit("Editdnd");
    EditGeta = edit("EditGeta", QStringLiteral("1"));
    form->addRow(QStringLiteral("PixelSize"), Editdx);
    form->addRow(QStringLiteral("ROI size"), Editdnd);
    form->addRow(QStringLiteral("Base"), EditGeta);

    EditYL = edit("EditYL", QStringLiteral("1"));
    UpDown1 = new QSpinBox;
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    // The line count is kept in 1..100; EditYL mirrors the spin box and is clamped to the same
    // range.
    UpDown1->setRange(1, 100);
    UpDown1->setValue(1);
    auto* lines = new QWidget;
    auto* linesLayout = new QHBoxLayout(lines);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->addWidget(EditYL);
    auto* upDownBox = new QVBoxLayout;
    upDownBox->addWidget(new QLabel(QStringLiteral("UP")));
    upDownBox->addWidget(UpDown1);
    upDownBox->addWidget(new QLabel(QStringLiteral("DOWN")));
    linesLayout->addLayout(upDownBox);
    form->addRow(QStringLiteral("Line#"), lines);

    UPSampring = new QCheckBox(QStringLiteral("UP Sampling"));
    UPSampring->setObjectName(QStringLiteral("UPSampring"));
    form->addRow(UPSampring);

    EditWork4 = edit("EditWork4");
    Edit1 = edit("Edit1");
    Edit2 = edit("Edit2");
    Edit1->setToolTip(QStringLiteral("cycles/mm"));
    Edit2->setToolTip(QStringLiteral("cycles/mm"));
    form->addRow(QStringLiteral("FWHM"), EditWork4);
    form->addRow(QStringLiteral("50%MTF"), Edit1);
    form->addRow(QStringLiteral("10%MTF"), Edit2);

    ButtonCalMTF = button("ButtonCalMTF", QStringLiteral("CalMTF"));
    ButtonDrawG = button("ButtonDrawG", QStringLiteral("DrawG"));
    ButtonDrawD = button("ButtonDrawD", QStringLiteral("DrawD"));
    ButtonForm1 = button("ButtonForm1", QStringLiteral("ToForm1"));
    EditMTF = edit("EditMTF");
    // These triggers are parented to the panel so it owns and deletes them, but they sit in no
    // layout and stay hidden.
    for (QWidget* w : std::initializer_list<QWidget*>{ButtonCalMTF, ButtonDrawG, ButtonDrawD, ButtonForm1, EditMTF}) {
        w->setParent(side);
        w->hide();
    }
    side->setFixedWidth(260);
    top->addWidget(side);

    // Right: the pages.
    PageControl1 = new QTabWidget;
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    PageControl1->addTab(TabSheet1, QStringLiteral("PixelValue"));
    PageControl1->addTab(TabSheet2, QStringLiteral("LSF"));
    PageControl1->addTab(TabSheet3, QStringLiteral("change"));
    PageControl1->addTab(TabSheet4, QStringLiteral("MTF"));
    PageControl1->setCurrentIndex(PagePixelValue);
    top->addWidget(PageControl1, 1);

    StringGrid1 = new PixelGridView;
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    // The view reads grid_ through this pointer, so launch detaches it while replacing the grid.
    StringGrid1->setGrid(&grid_);
    StringGrid1->setMinimumSize(257, 257);
    auto* pixelPage = new QVBoxLayout(TabSheet1);
    pixelPage->addWidget(StringGrid1);

    EditLSFgnd = edit("EditLSFgnd");
    EditMTFgnd = edit("EditMTFgnd");
    for (QLineEdit* e : {EditLSFgnd, EditMTFgnd}) e->setToolTip(QStringLiteral("表示データ点数"));
    MemoLSF = memo("MemoLSF");
    MemoLSF->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    MemoMTF = memo("MemoMTF");
    Memo2 = memo("Memo2");
    QPalette cream = Memo2->palette();
    cream.setColor(QPalette::Base, QColor(255, 251, 240));
    Memo2->setPalette(cream);
    ButtonMemoLSF = button("ButtonMemoLSF", QStringLiteral("LSF data list"));
    ButtonToMemoMTF = button("ButtonToMemoMTF", QStringLiteral("MTF data list"));

    // A typed line count goes through EditYLChange, which clamps it first. Every other parameter
    // change recalculates directly.
    connect(UpDown1, &QSpinBox::valueChanged, this, [this] { UpDown1Click(); });
    connect(EditYL, &QLineEdit::textEdited, this, [this] { EditYLChange(); });
    connect(RadioGroup1, &RadioGroup::clicked, this, [this] { RadioGroup1Click(); });
    connect(UPSampring, &QCheckBox::clicked, this, [this] { UPSampringClick(); });
    connect(ButtonCalMTF, &QPushButton::clicked, this, [this] { ButtonCalMTFClick(); });
    connect(ButtonDrawG, &QPushButton::clicked, this, [this] { ButtonDrawGClick(); });
    connect(ButtonDrawD, &QPushButton::clicked, this, [this] { ButtonDrawDClick(); });
    connect(ButtonForm1, &QPushButton::clicked, this, [this] { ButtonForm1Click(); });
    connect(ButtonMemoLSF, &QPushButton::clicked, this, [this] { ButtonMemoLSFClick(); });
    connect(ButtonToMemoMTF, &QPushButton::clicked, this, [this] { ButtonToMemoMTFClick(); });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) { PageControl1Change(index); });
    connect(StringGrid1, &PixelGridView::mouseDown, this, [this] { StringGrid1MouseDown(); });
    connect(StringGrid1, &PixelGridView::mouseMove, this, [this] { StringGrid1MouseMove(); });
    connect(StringGrid1, &PixelGridView::mouseUp, this, [this] { StringGrid1MouseUp(); });
}

void TForm2::createCharts() {
    // "LSF": red line with small round markers; both axes follow the data;
    // the mouse wheel zooms.
    auto* lsfChart = new QChart;
    lsfChart->setTitle(QStringLiteral("LSF"));
    lsfChart->legend()->hide();
    Series1 = lineSeries("Series1", Qt::red);
    Series1->setPointsVisible(true);
    Series1->setMarkerSize(2);
    lsfChart->addSeries(Series1);
    lsfAxisX_ = new QValueAxis;
    lsfAxisY_ = new QValueAxis;
    lsfChart->addAxis(lsfAxisX_, Qt::AlignBottom);
    lsfChart->addAxis(lsfAxisY_, Qt::AlignLeft);
    Series1->attachAxis(lsfAxisX_);
    Series1->attachAxis(lsfAxisY_);
    refitChart(lsfChart);
    setAxisTitles(lsfChart, QStringLiteral("position (mm)"), QStringLiteral("LSF (pixel value)"));
    Chart1 = new ChartView(lsfChart);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    // Routes Chart1's wheel events through eventFilter, which turns them into zoom steps.
    Chart1->installEventFilter(this);

    // "MTF": red line; cycles/mm up to 5, MTF from 0.
    auto* mtfChart = new QChart;
    mtfChart->setTitle(QStringLiteral("MTF"));
    mtfChart->legend()->hide();
    Series2 = lineSeries("Series2", Qt::red);
    mtfChart->addSeries(Series2);
    mtfAxisX_ = new QValueAxis;
    mtfAxisY_ = new QValueAxis;
    mtfAxisX_->setRange(0, 5);
    mtfAxisY_->setRange(0, 1);
    mtfChart->addAxis(mtfAxisX_, Qt::AlignBottom);
    mtfChart->addAxis(mtfAxisY_, Qt::AlignLeft);
    Series2->attachAxis(mtfAxisX_);
    Series2->attachAxis(mtfAxisY_);
    // NaN is passed for an axis end that is left free. The MTF axis is fixed only at x = 5 and y =
    // 0.
    const double free = std::numeric_limits<double>::quiet_NaN();
    pinAxis(mtfAxisX_, free, 5);
    pinAxis(mtfAxisY_, 0, free);
    refitChart(mtfChart);
    setAxisTitles(mtfChart, QStringLiteral("cycles/mm"), QStringLiteral("MTF"));
    Chart2 = new ChartView(mtfChart);
    Chart2->setObjectName(QStringLiteral("Chart2"));

    // "change at MTF": three lines with square markers over L; the legend on
    // top hides or shows a series when its entry is clicked.
    auto* changeChart = new QChart;
    changeChart->setTitle(QStringLiteral("change at MTF"));
    changeChart->legend()->setAlignment(Qt::AlignTop);
    Series3 = lineSeries("Series3", QColor(0, 0, 128), QStringLiteral("MaxMTF cycles/mm "));
    Series4 = lineSeries("Series4", QColor(0, 255, 0), QStringLiteral("Max MTF "));
    Series5 = lineSeries("Series5", Qt::red, QStringLiteral("0.2cycles/mm MTF"));
    changeAxisX_ = new QValueAxis;
    changeAxisY_ = new QValueAxis;
    changeAxisX_->setRange(1, 2);
    changeAxisY_->setRange(0, 1);
    changeChart->addAxis(changeAxisX_, Qt::AlignBottom);
    changeChart->addAxis(changeAxisY_, Qt::AlignLeft);
    for (QLineSeries* s : {Series3, Series4, Series5}) {
        s->setPointsVisible(true);
        s->setMarkerSize(5);
        // Each series gets its own 5 x 5 image filled with its pen colour, so the three sets of
        // points keep their line colours.
        QImage square(5, 5, QImage::Format_ARGB32_Premultiplied);
        square.fill(s->pen().color());
        s->setLightMarker(square);
        changeChart->addSeries(s);
        s->attachAxis(changeAxisX_);
        s->attachAxis(changeAxisY_);
    }
    // Legend markers exist only once the series have been added above, so this loop must follow
    // that one.
    for (QLegendMarker* marker : changeChart->legend()->markers()) {
        connect(marker, &QLegendMarker::clicked, this, [marker] {
            QAbstractSeries* s = marker->series();
            s->setVisible(!s->isVisible());
            marker->setVisible(true);  // the entry stays to show it again
            // Striking out the entry text marks a hidden series while its entry stays clickable.
            QFont f = marker->font();
            f.setStrikeOut(!s->isVisible());
            marker->setFont(f);
        });
    }
    // The x axis starts at 1 because the summed line count starts at 1.
    pinAxis(changeAxisX_, 1, free);
    refitChart(changeChart);
    setAxisTitles(changeChart, QStringLiteral("summed lines"), QStringLiteral("cycles/mm, MTF"));
    Chart3 = new ChartView(changeChart);
    Chart3->setObjectName(QStringLiteral("Chart3"));

    auto* lsfPage = new QVBoxLayout(TabSheet2);
    // On each page the chart gets three parts of the height and the text box two.
    lsfPage->addWidget(Chart1, 3);
    auto* lsfRow = new QHBoxLayout;
    lsfRow->addWidget(new QLabel(QStringLiteral("Data#")));
    lsfRow->addWidget(EditLSFgnd);
    lsfRow->addWidget(ButtonMemoLSF);
    lsfRow->addStretch(1);
    lsfPage->addLayout(lsfRow);
    lsfPage->addWidget(MemoLSF, 2);

    auto* changePage = new QVBoxLayout(TabSheet3);
    changePage->addWidget(Chart3, 3);
    changePage->addWidget(Memo2, 2);

    auto* mtfPage = new QVBoxLayout(TabSheet4);
    mtfPage->addWidget(Chart2, 3);
    auto* mtfRow = new QHBoxLayout;
    mtfRow->addWidget(new QLabel(QStringLiteral("Data#")));
    mtfRow->addWidget(EditMTFgnd);
    mtfRow->addWidget(ButtonToMemoMTF);
    mtfRow->addStretch(1);
    mtfPage->addLayout(mtfRow);
    mtfPage->addWidget(MemoMTF, 2);
}


// Uses the main window's dialogs when the port supplies them. Otherwise it creates one QtDialogs
// on first use and keeps it in ownDialogs_.
Dialogs& TForm2::dialogs() {
    if (port_.dialogs != nullptr) return *port_.dialogs;
    if (!ownDialogs_) ownDialogs_ = std::make_unique<QtDialogs>(this);
    return *ownDialogs_;
}

// Restores the previous flag rather than clearing it. A message opened while a question is open
// therefore leaves inOwnDialog_ true until the outer dialog closes.
QString TForm2::ask(const QString& caption, const QString& prompt, const QString& defaultText) {
    const bool outer = inOwnDialog_;
    inOwnDialog_ = true;
    const QString answer = dialogs().inputBox(caption, prompt, defaultText);
    inOwnDialog_ = outer;
    return answer;
}

// Marks the window as inside its own dialog for the message's lifetime, exactly as ask does.
void TForm2::tell(const QString& text) {
    const bool outer = inOwnDialog_;
    inOwnDialog_ = true;
    dialogs().message(text);
    inOwnDialog_ = outer;
}

// Trace: ask() opens a box, the window deactivates with inOwnDialog_ true, so lostToOwnDialog_
// becomes true. When the box closes and the window reactivates, the flag is cleared and
// FormActivate is skipped. Coming back from another application runs FormActivate.
void TForm2::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange) return;
    if (!isActiveWindow()) {
        // Losing the focus to one of our own questions is no hand-over: the
        // window coming back from it is not activated anew.
        lostToOwnDialog_ = inOwnDialog_;
        return;
    }
    if (lostToOwnDialog_) {
        lostToOwnDialog_ = false;
        return;
    }
    if (!inOwnDialog_) FormActivate();
}

// Wheel up zooms in by 1.25 and wheel down zooms out by 0.8. Returning true stops the view from
// also handling the wheel; every other event goes to the base filter.
bool TForm2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Chart1 && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        Chart1->chart()->zoom(wheel->angleDelta().y() > 0 ? 1.25 : 0.8);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// port_ is stored before the guarded block, so later handlers have it even if reading the ROI
// fails. Errors inside are shown through tell.
void TForm2::launch(const MainPort& port) {
    port_ = port;
    guardedWith([this](const QString& m) { tell(m); }, [&] {
        ImageStore& store = *port_.store;
        const ViewState& view = *port_.view;
        port_.readViewState();

        // The grid is swapped in whole once it has been read: a header box
        // that does not convert, or an ROI outside the data, leaves the
        // grid as it was.
        const ViewerBoxes boxes = mainBoxes(port_);
        // Set before readPixelGrid so the read uses the header size typed in the main window.
        store.headerSize = parseInt(boxes.editHeader);
        mtf_psf::GridDecoding decoding;
        decoding.swap = boxes.swap;
        decoding.resOn = boxes.resOn;
        decoding.slope = store.rescaleSlope;
        decoding.intercept = store.rescaleIntercept;
        mtf_psf::PixelGrid grid =
            mtf_psf::readPixelGrid(store, view.roiLeft, view.roiTop, view.roiWidth, view.roiHeight, decoding);
        // The view is detached during the move and reattached after, so it never reads grid_ while
        // grid_ is being replaced.
        StringGrid1->setGrid(nullptr);
        grid_ = std::move(grid);
        StringGrid1->setGrid(&grid_);

        // The question comes only when pixelSizeQuestion returns one for the main window's
        // pixel-spacing text.
        if (const auto question = launch::pixelSizeQuestion(boxes.editPixelSpacing)) {
            const QString answer = ask(QString(), qs(question->prompt), qs(question->defaultText));
            // An empty answer leaves the main box, Editdx and both store pitches unchanged.
            if (!answer.isEmpty()) {
                editMainBoxes(port_, [&](ViewerBoxes& b) { b.editPixelSpacing = ss(answer); });
                Editdx->setText(answer);
                const double pitch = parseFloat(ss(answer));
                store.pixelPitch = pitch;
                // Both pitches take the same answer; later calculations and setPitch may change
                // samplingPitch.
                store.samplingPitch = pitch;
            }
            // Without an answer the field of view takes the pitch the store
            // already holds.
            editMainBoxes(port_, [&](ViewerBoxes& b) {
                store.baseWidth = parseInt(b.editRawSizeX);
                store.baseHeight = parseInt(b.editRawSizeY);
                if (b.editFOV.empty()) {
                    b.editFOV = launch::fovText(store.baseWidth, store.baseHeight, store.samplingPitch,
                                                launch::FovSpan::LongerSide);
                    EditFOV->setText(qs(b.editFOV));
                }
            });
        }

        // Re-read after the edits above, so EditFOV shows the FOV text they may have written.
        const ViewerBoxes now = mainBoxes(port_);
        // The ROI width becomes the ROI size and both data-point counts.
        const QString width = QString::number(view.roiWidth);
        Editdnd->setText(width);
        EditLSFgnd->setText(width);
        EditMTFgnd->setText(width);
        EditXMtrx->setText(qs(now.editRawSizeX));
        EditFOV->setText(qs(now.editFOV));
        // Set without running a calculation: the window is not shown yet
        // and its maximum is found when it is.
        RadioGroup1->setItemIndex(0);
        setLinesQuietly(1);
        // Drops change-table rows from a previous ROI.
        state_.changeTable = {};

        // Activating the window leads, through changeEvent, to FormActivate, which computes the
        // statistics.
        show();
        raise();
        activateWindow();
    });
}

// Runs each time the user activates the window. Before any launch grid_ is empty and nothing is
// computed. Otherwise it resets the change table and its chart, asks for the FOV, and reloads
// Editdx from the store's pitch, replacing any typed value. It then shows whole-grid statistics
// and selects every cell.
void TForm2::FormActivate() {
    guardedWith([this](const QString& m) { tell(m); }, [&] {
        StringGrid1->show();
        if (grid_.empty()) return;  // not launched yet
        const mtf_psf::GridStatistics whole = mtf_psf::gridStatistics(grid_, 1, grid_.width, 1, grid_.height);
        state_.maxSignalX = whole.maxCol;
        state_.maxSignalY = whole.maxRow;
        state_.changeTable = {};
        // Clearing the series keeps the change chart in step with the emptied table.
        for (QLineSeries* s : {Series3, Series4, Series5}) s->clear();
        // Shown only; no calculation reads it.
        EditFOV->setText(ask(QString(), QStringLiteral("FOV(mm)"), EditFOV->text()));
        if (port_.store != nullptr) Editdx->setText(qs(formatFloat(port_.store->pixelPitch)));
        ShowGridStatistics(1, grid_.width, 1, grid_.height);
        selectAllCells();
    });
}

// Cell bounds are 1-based and inclusive; gridStatistics throws for a range outside the grid. The
// maximum's cell is kept in state_ for the calculation.
void TForm2::ShowGridStatistics(int firstCol, int lastCol, int firstRow, int lastRow) {
    guardedWith([this](const QString& m) { tell(m); }, [&] {
        const mtf_psf::GridStatistics s = mtf_psf::gridStatistics(grid_, firstCol, lastCol, firstRow, lastRow);
        state_.maxSignalX = s.maxCol;
        state_.maxSignalY = s.maxRow;
        EditAve->setText(qs(formatFloat(s.mean)));
        EditSD->setText(qs(formatFloat(s.sd)));
        EditMax->setText(QString::number(s.max));
        EditMin->setText(QString::number(s.min));
        // Where the maximum lies in the image (columns and rows from 0), not
        // its grid index: the grid starts at the ROI's corner.
        EditWork2->setText(QString::number(grid_.left + state_.maxSignalX - 1));
        EditWork1->setText(QString::number(grid_.top + state_.maxSignalY - 1));
    });
}

// Sets both the view's selection and gridSelection_, so the mouse-tracked copy matches what is
// shown.
void TForm2::selectAllCells() {
    StringGrid1->selectCells({1, 1, grid_.width, grid_.height});
    gridSelection_ = {1, 1, grid_.width, grid_.height};
}

// Blocks valueChanged so setting the value does not call UpDown1Click again. EditYL takes the spin
// box's value after its own clamping, so 150 shows as 100.
void TForm2::setLinesQuietly(int lines) {
    const QSignalBlocker blockUpDown(UpDown1);
    UpDown1->setValue(lines);
    EditYL->setText(QString::number(UpDown1->value()));
}

// state_ keeps the pitch for this window's plots and data lists.
void TForm2::setPitch(double pitch) {
    state_.samplingPitch = pitch;
    // The pitch is shared with the main window's other readers.
    if (port_.store != nullptr) port_.store->samplingPitch = pitch;
}

// Empty when the port has no way to read the main window's boxes.
std::string TForm2::fileNameText() const {
    return port_.readBoxes ? port_.readBoxes().editFileName : std::string();
}

// A typed 250 becomes 100 and a typed 0 becomes 1 before recalculating. setText does not emit
// textEdited, so this does not loop.
void TForm2::EditYLChange() {
    guardedWith([this](const QString& m) { tell(m); }, [&] {
        const std::int32_t typed = parseInt(ss(EditYL->text()));
        setLinesQuietly(std::clamp(typed, UpDown1->minimum(), UpDown1->maximum()));
        ButtonCalMTFClick();
    });
}

void TForm2::UpDown1Click() { ButtonCalMTFClick(); }

void TForm2::RadioGroup1Click() { ButtonCalMTFClick(); }

void TForm2::UPSampringClick() { ButtonCalMTFClick(); }

// Re-syncs EditYL with the spin box first, so calculate reads the count the spin box holds. The
// LSF or MTF chart is redrawn only when that page is showing.
void TForm2::ButtonCalMTFClick() {
    guardedWith([this](const QString& m) { tell(m); }, [&] {
        setLinesQuietly(UpDown1->value());
        if (UpDown1->value() < 1) return;
        if (RadioGroup1->itemIndex() < 0) return;
        calculate();
        const int page = PageControl1->currentIndex();
        if (page == PageLsf || page == PageMtf) {
            ButtonDrawGClick();
            ButtonDrawDClick();
        }
    });
}

// Reads every parameter from the boxes at call time. The ROI size is given only when Base is at
// least 1 and up sampling is off; otherwise CalcInputs keeps its default. The direction picks
// which text box receives the change line.
void TForm2::calculate() {
    selectAllCells();
    const Direction direction = RadioGroup1->itemIndex() == 1 ? Direction::Y : Direction::X;
    mtf_psf::CalcInputs in;
    in.pixelSize = parseFloat(ss(Editdx->text()));
    in.lines = parseInt(ss(EditYL->text()));
    in.upSampling = UPSampring->isChecked();
    in.base = parseInt(ss(EditGeta->text()));
    if (in.base >= 1 && !in.upSampling) in.roiSize = parseInt(ss(Editdnd->text()));

    mtf_psf::CalcResult result;
    try {
        result = mtf_psf::calculateMtf(grid_, state_, in, direction);
    } catch (const UserError&) {
        setPitch(state_.samplingPitch);
        throw;
    }
    setPitch(state_.samplingPitch);
    if (result.fwhmText) EditWork4->setText(qs(*result.fwhmText));

    // X results go to the change page's text box and chart. Y results are written into the MTF
    // page's text box and drawn nowhere.
    QPlainTextEdit* changeMemo = direction == Direction::X ? Memo2 : MemoMTF;
    std::string text = memoText(changeMemo);
    mtf_psf::writeChangeLine(text, direction, in.lines, result.change);
    setMemoText(changeMemo, text);
    if (direction == Direction::X) showChangeSeries();
}

void TForm2::showChangeSeries() {
    // The three series always show the table as it stands (they are emptied
    // before the points are added, whichever page is showing).
    // An entry no calculation wrote still holds L = 0: drawing it would add a
    // false point at (0, 0) and a line to it.
    QList<QPointF> freq, maxMtf, mtf02;
    // Index 0 is skipped, so table rows are numbered from 1.
    for (std::size_t l = 1; l < state_.changeTable.size(); ++l) {
        const mtf_psf::ChangeEntry& e = state_.changeTable[l];
        if (e.lines < 1) continue;
        freq.append(QPointF(e.lines, e.maxFreq));
        maxMtf.append(QPointF(e.lines, e.maxMtf));
        mtf02.append(QPointF(e.lines, e.mtf02));
    }
    Series3->replace(freq);
    Series4->replace(maxMtf);
    Series5->replace(mtf02);
    // The axes are refitted to the new points.
    Chart3->refit();
}

void TForm2::ButtonDrawGClick() {}

// Uses the sample count and pitch from the last calculation when up sampling is on. Otherwise it
// uses the ROI size and pixel-size boxes. The pitch is pushed to state_ and the store before
// plotting, and only the page showing is drawn.
void TForm2::ButtonDrawDClick() {
    guardedWith([this](const QString& m) { tell(m); }, [&] {
        std::int32_t m;
        double pitch;
        if (UPSampring->isChecked()) {
            m = state_.upCount;
            pitch = state_.upPitch;
        } else {
            m = parseInt(ss(Editdnd->text()));
            pitch = parseFloat(ss(Editdx->text()));
        }
        setPitch(pitch);
        const int page = PageControl1->currentIndex();
        if (page == PageLsf) plotCurve(mtf_psf::lsfPlot(state_, m, pitch), page);
        if (page == PageMtf) plotCurve(mtf_psf::mtfPlot(state_, m, pitch), page);
    });
}

// Any page other than LSF draws into the MTF chart. The 50% and 10% frequencies come from
// whichever plot was drawn.
void TForm2::plotCurve(const mtf_psf::Plot& plot, int page) {
    const QList<QPointF> points = pointsOf(plot);
    if (page == PageLsf) {
        Series1->replace(points);
        Chart1->refit();
    } else {
        Series2->replace(points);
        Chart2->refit();
    }
    Edit1->setText(qs(formatFloat(plot.f50)));
    Edit2->setText(qs(formatFloat(plot.f10)));
}

// Does nothing when the port has no way to show the main window.
void TForm2::ButtonForm1Click() {
    if (port_.showMain) port_.showMain();
}

// Leaves EditFOV unchanged when no FOV was worked out.
void TForm2::pixelSizeAnswered(const QString& pitch, const std::optional<QString>& fov) {
    Editdx->setText(pitch);
    if (fov) EditFOV->setText(*fov);
}

// Lists the LSF of the last calculation held in state_, headed by the main window's file name.
void TForm2::ButtonMemoLSFClick() {
    guardedWith([this](const QString& m) { tell(m); }, [&] { setMemoText(MemoLSF, mtf_psf::lsfDataList(state_, fileNameText())); });
}

// The MTF list also carries the current Line#, 50% and 10% texts as they stand in their boxes.
void TForm2::ButtonToMemoMTFClick() {
    guardedWith([this](const QString& m) { tell(m); }, [&] {
        setMemoText(MemoMTF, mtf_psf::mtfDataList(state_, fileNameText(), ss(EditYL->text()), ss(Edit1->text()),
                                                  ss(Edit2->text())));
    });
}

// Only the LSF and MTF pages trigger work; the pixel and change pages show what is already there.
void TForm2::PageControl1Change(int index) {
    if (UpDown1->value() < 1) return;
    // The calculation draws the page it finds showing.
    if (index == PageLsf || index == PageMtf) ButtonCalMTFClick();
}

// The view's selection at press time becomes the anchor; move and release update only its far
// corner.
void TForm2::StringGrid1MouseDown() {
    gridSelection_ = StringGrid1->selection();
    gridDragging_ = true;
}

void TForm2::StringGrid1MouseMove() {
    // Moves without a press in this window are ignored.
    if (!gridDragging_) return;
    const Selection s = StringGrid1->selection();
    gridSelection_.right = s.right;
    gridSelection_.bottom = s.bottom;
}

// Takes the final corner and ends the drag, even if no press was seen.
void TForm2::StringGrid1MouseUp() {
    const Selection s = StringGrid1->selection();
    gridSelection_.right = s.right;
    gridSelection_.bottom = s.bottom;
    gridDragging_ = false;
}

}  // namespace kelo::app
