#include "app/main_window.h"
#include "app/main_window_layout.h"

#include "app/artwork.h"
#include "widgets/dialogs.h"
#include "widgets/radio_group_widget.h"
#include "widgets/string_grid_widget.h"
#include "widgets/image_view_widget.h"
#include "widgets/view_layer_widget.h"
#include "widgets/window_support.h"
#include "app/graph_window.h"
#include "app/about_window.h"
#include "app/deidentify_dialog.h"
#include "widgets/form_controls.h"
#include "util/error.h"
#include "util/file_io.h"
#include "util/numbers.h"
#include "viewer/dicom/anonymize.h"
#include "viewer/dicom/deidentify.h"
#include "viewer/dicom/parser.h"
#include "viewer/export.h"
#include "viewer/roi_stats.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <optional>

namespace kelo::app {

namespace {

// The side n of a file of exactly n x n 16-bit words.
std::optional<std::int64_t> exactSquareSide(std::uint64_t fileSize) {
    if (fileSize == 0 || fileSize % 2 != 0) return std::nullopt;
    const std::uint64_t words = fileSize / 2;
    auto side = static_cast<std::uint64_t>(std::llround(std::sqrt(static_cast<long double>(words))));
    while (side * side > words) --side;
    while ((side + 1) * (side + 1) <= words) ++side;
    if (side * side != words) return std::nullopt;
    return static_cast<std::int64_t>(side);
}

// Radio buttons that exclude each other cannot be unchecked one by one; the
// tool bar's PAN and ZOOM both start unchecked.
void uncheck(QRadioButton* b) {
    const bool exclusive = b->autoExclusive();
    b->setAutoExclusive(false);
    b->setChecked(false);
    b->setAutoExclusive(exclusive);
}


// Writes a box only when its text changes, so that an unchanged box neither
// fires its change handler nor loses its cursor position.
void put(QLineEdit* e, const std::string& s) {
    const QString t = qs(s);
    if (e->text() == t) return;
    e->setText(t);
    e->setCursorPosition(0);
}

constexpr int kBlankedGridRows = 256;

// The grid's rows become exactly `rows`; new rows get the fixed look in
// column 0 like the rows the grid was made with.
void showGridRows(StringGrid* grid, const std::vector<dicom::GridRow>& rows) {
    const int n = static_cast<int>(rows.size());
    const int old = grid->rowCount();
    grid->setUpdatesEnabled(false);
    grid->setRowCount(n);
    for (int r = old; r < n; ++r) {
        auto* fixed = new QTableWidgetItem;
        fixed->setBackground(grid->palette().button());
        fixed->setFlags(Qt::ItemIsEnabled);
        grid->setItem(r, 0, fixed);
    }
    for (int r = 0; r < n; ++r) {
        // The cells as `kelo dump` prints them: control characters of a
        // binary value (a UID's NUL padding) show as spaces.
        std::string line = dicom::formatGridRows({rows[static_cast<std::size_t>(r)]});
        line.resize(line.size() - 2);  // CR LF
        const QStringList cells = qs(line).split(QLatin1Char('\t'));
        for (int c = 0; c < 7 && c < cells.size(); ++c) grid->setCells(c, r + 1, cells[c]);
    }
    grid->setUpdatesEnabled(true);
}

}  // namespace

TForm1::TForm1(Dialogs& dialogs, QWidget* parent) : QMainWindow(parent), dialogs_(dialogs) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("DICOM Viewer KE-LO plus Ver3.701"));
    createControls();
    connectHandlers();
    FormCreate();
}

TForm1::~TForm1() = default;

// What each control runs. The controls themselves are made by
// createControls (main_window_layout.cpp).
void TForm1::connectHandlers() {
    connect(StringGridDTag, &StringGrid::dblClick, this, &TForm1::StringGridDTagDblClick);
    connect(Image3, &PictureWidget::clicked, this, &TForm1::Image3Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(UpDown1, &QSpinBox::valueChanged, this, &TForm1::UpDown1Click);

    connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
    connect(ButtonAutoWL, &QPushButton::clicked, this, &TForm1::ButtonAutoWLClick);
    connect(ButtonDisp, &QPushButton::clicked, this, &TForm1::ButtonDispClick);
    // Clicks only: the roads set these boxes without running their handlers.
    connect(CheckBoxInvrt, &QCheckBox::clicked, this, &TForm1::CheckBoxInvrtClick);
    connect(CheckBoxSign, &QCheckBox::clicked, this, &TForm1::CheckBoxSignClick);
    connect(ButtonUD, &QPushButton::clicked, this, &TForm1::ButtonUDClick);
    connect(ButtonRL, &QPushButton::clicked, this, &TForm1::ButtonRLClick);
    connect(ButtonDecMAg, &QPushButton::clicked, this, &TForm1::ButtonDecMAgClick);
    connect(ButtonIncMag, &QPushButton::clicked, this, &TForm1::ButtonIncMagClick);
    connect(EditMF, &QLineEdit::textChanged, this, &TForm1::EditMFChange);
    connect(EditMF2, &QLineEdit::textChanged, this, &TForm1::EditMFChange);
    // Files dropped anywhere on the window load: the boxes and the memo take
    // no drops of their own (a line edit would paste the file's URL).
    for (QLineEdit* e : findChildren<QLineEdit*>()) e->setAcceptDrops(false);
    Memo1->setAcceptDrops(false);

    // The view's modes follow the check boxes, ahead of their handlers, so
    // that a handler finds the view in the new mode.
    connect(CheckBoxROI, &QCheckBox::toggled, ScrollBox1, &ImageView::setRoiMode);
    connect(CheckBoxLine, &QCheckBox::toggled, ScrollBox1, &ImageView::setLineMode);
    connect(RadioButtonPAN, &QRadioButton::toggled, ScrollBox1, &ImageView::setPanMode);
    connect(ScrollBox1, &ImageView::doubleClicked, this, &TForm1::Image1DblClick);
    connect(ScrollBox1, &ImageView::wheelTurned, this, &TForm1::FormMouseWheel);
    connect(ScrollBox1, &ImageView::roiChanged, this, &TForm1::ScrollBox1RoiChanged);
    connect(ScrollBox1, &ImageView::roiReleased, this, &TForm1::ScrollBox1RoiReleased);
    connect(ScrollBox1, &ImageView::panned, this, &TForm1::ScrollBox1Panned);
    connect(ScrollBox1, &ImageView::windowDragged, this, &TForm1::ScrollBox1WindowDragged);
    connect(ScrollBox1, &ImageView::lineLabelChanged, LabelLine, &QLabel::setText);
    connect(ScrollBox1, &ImageView::lineDrawn, this, &TForm1::clearGraphCounters);
    connect(ScrollBox1, &ImageView::profileTaken, this, &TForm1::ScrollBox1ProfileTaken);

    for (QAction* a : PopupMenu1->actions())
        connect(a, &QAction::triggered, this, [this, a] { PopupMenu1Click(a->text().toInt()); });
    // "ROI" and "Line" run their handlers whenever their state changes, also
    // when another handler unchecks them.
    connect(CheckBoxROI, &QCheckBox::toggled, this, &TForm1::CheckBoxROIClick);
    connect(CheckBoxLine, &QCheckBox::toggled, this, &TForm1::CheckBoxLineClick);
    connect(RadioButtonPAN, &QRadioButton::clicked, this, &TForm1::RadioButtonPANClick);
    connect(ButtonStat, &QPushButton::clicked, this, &TForm1::ButtonStatClick);
    connect(ButtonSAVE_DICOMtag, &QPushButton::clicked, this, &TForm1::ButtonSAVE_DICOMtagClick);
    connect(ButtonDeidentify, &QPushButton::clicked, this, &TForm1::ButtonDeidentifyClick);
    connect(ButtonSaveBMP, &QPushButton::clicked, this, &TForm1::ButtonSaveBMPClick);
    connect(ButtonSaveROI, &QPushButton::clicked, this, &TForm1::ButtonSave512Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    // The measurement buttons are wired to their windows by WindowSet.
}

void TForm1::FormCreate() {
    // 1. Qt paints every widget double-buffered already.
    // 2. Accept files dropped from the desktop; the drop itself is handled
    //    with the file loading.
    setAcceptDrops(true);
    // 3.
    interaction_.zoomCode = 1;
    // 4. The file buffer (empty in a new store) and the 24-bit view bitmaps.
    store_.fileStream.clear();
    BackGnd0 = QImage();
    BackGnd1 = QImage();
    BackGnd2 = QImage();
    // 5.
    view_.viewWidth = 512;
    view_.viewHeight = 512;
    // 6. Each view layer gets a canvas of its own.
    ScrollBox1->Image0->drawBitmap({0, 0}, BackGnd0);
    ScrollBox1->Image1->drawBitmap({0, 0}, BackGnd1);
    ScrollBox1->Image2->drawBitmap({0, 0}, BackGnd2);
    // 7. Fixed size: the window is not resizable.
    setFixedSize(865, 742);
    move(51, 20);
    // 8. Nothing is held on the view (a new ImageView holds nothing).
    // 9. Window width and level.
    EditLLVL->setText(QStringLiteral("600"));
    EditULVL2->setText(QStringLiteral("600"));
    // 10.
    dictionary_.emplace();
    // 11. The grid's header row.
    const char* header[] = {"No", "Grou", "Elem", "VR", "LengVR", "Data", "Name"};
    for (int c = 0; c < 7; ++c) StringGridDTag->setCells(c, 0, QString::fromLatin1(header[c]));
    // 12.
    uncheck(RadioButtonPAN);
    uncheck(RadioButtonZOOM);
    // 13. The line's box.
    ScrollBox1->Shape1->hide();
}

ViewBoxTexts TForm1::viewBoxTexts() const {
    ViewBoxTexts b;
    b.editMF = EditMF->text().toStdString();
    b.editRawPosX = EditrawPosX->text().toStdString();
    b.editRawPosY = EditrawPosY->text().toStdString();
    b.editRawSizeX = EditrawSizeX->text().toStdString();
    b.editRawSizeY = EditrawSizeY->text().toStdString();
    b.editRoiPosX = EditroiPosX->text().toStdString();
    b.editRoiPosY = EditroiPosY->text().toStdString();
    b.editRoiSizeX = EditroiSizeX->text().toStdString();
    b.editRoiSizeY = EditroiSizeY->text().toStdString();
    b.editRInterupt = EditRInterupt->text().toStdString();
    b.editRSlope = EditRSlope->text().toStdString();
    return b;
}

void TForm1::ReadViewState() {
    readViewState(viewBoxTexts(), store_, view_);
}


ViewerBoxes TForm1::readBoxes() const {
    ViewerBoxes b;
    b.editPathFileName = str(EditPathFileName);
    b.editFileName = str(EditFileName);
    b.edit1 = str(Edit1);
    b.editFileSize = str(EditFileSize);
    b.editHeader = str(EditHeader);
    b.editRawSizeX = str(EditrawSizeX);
    b.editRawSizeY = str(EditrawSizeY);
    b.editBitAllo = str(EditBitAllo);
    b.editBitStore = str(EditBitStore);
    b.editBitHigh = str(EditBitHigh);
    b.editRInterupt = str(EditRInterupt);
    b.editRSlope = str(EditRSlope);
    b.editRType = str(EditRType);
    b.editPixelSpacing = str(EditPixelSpacing);
    b.editFOV = str(EditFOV);
    b.editLLVL = str(EditLLVL);
    b.editULVL2 = str(EditULVL2);
    b.editRawPosX = str(EditrawPosX);
    b.editRawPosY = str(EditrawPosY);
    b.editRoiPosX = str(EditroiPosX);
    b.editRoiPosY = str(EditroiPosY);
    b.editRoiSizeX = str(EditroiSizeX);
    b.editRoiSizeY = str(EditroiSizeY);
    b.editMF = str(EditMF);
    b.editMF2 = str(EditMF2);
    b.label10 = ScrollBox1->Label10->text().toStdString();
    b.swap = CheckBoxSwp->isChecked();
    b.sign = CheckBoxSign->isChecked();
    b.invert = CheckBoxInvrt->isChecked();
    b.resOn = CheckBoxRes->isChecked();
    b.image0Visible = !ScrollBox1->Image0->isHidden();
    b.image2Visible = !ScrollBox1->Image2->isHidden();
    b.measurement = measurement_;
    return b;
}

void TForm1::writeBoxes(ViewerBoxes& b) {
    if (b.gridBlanked) {
        StringGridDTag->setUpdatesEnabled(false);
        for (int r = 1; r <= kBlankedGridRows; ++r)
            for (int c = 1; c <= 6; ++c) StringGridDTag->setCells(c, r, QStringLiteral(" "));
        StringGridDTag->setUpdatesEnabled(true);
        b.gridBlanked = false;
    }
    if (b.gridRows) {
        showGridRows(StringGridDTag, *b.gridRows);
        b.gridRows.reset();
    }
    if (b.memo1) {
        Memo1->setPlainText(lfText(*b.memo1));
        b.memo1.reset();
    }
    put(EditPathFileName, b.editPathFileName);
    put(EditFileName, b.editFileName);
    put(Edit1, b.edit1);
    put(EditFileSize, b.editFileSize);
    put(EditHeader, b.editHeader);
    put(EditrawSizeX, b.editRawSizeX);
    put(EditrawSizeY, b.editRawSizeY);
    put(EditBitAllo, b.editBitAllo);
    put(EditBitStore, b.editBitStore);
    put(EditBitHigh, b.editBitHigh);
    put(EditRInterupt, b.editRInterupt);
    put(EditRSlope, b.editRSlope);
    put(EditRType, b.editRType);
    put(EditPixelSpacing, b.editPixelSpacing);
    put(EditFOV, b.editFOV);
    put(EditLLVL, b.editLLVL);
    put(EditULVL2, b.editULVL2);
    put(EditrawPosX, b.editRawPosX);
    put(EditrawPosY, b.editRawPosY);
    put(EditroiPosX, b.editRoiPosX);
    put(EditroiPosY, b.editRoiPosY);
    put(EditroiSizeX, b.editRoiSizeX);
    put(EditroiSizeY, b.editRoiSizeY);
    if (ScrollBox1->Label10->text() != qs(b.label10)) ScrollBox1->Label10->setText(qs(b.label10));
    CheckBoxSwp->setChecked(b.swap);
    CheckBoxSign->setChecked(b.sign);
    CheckBoxInvrt->setChecked(b.invert);
    CheckBoxRes->setChecked(b.resOn);
    ScrollBox1->Image0->setVisible(b.image0Visible);
    ScrollBox1->Image2->setVisible(b.image2Visible);
    measurement_ = b.measurement;
    {
        const QSignalBlocker block(EditMF2);
        put(EditMF2, b.editMF2);
    }
    // Last: its change handler may redraw from the other boxes.
    put(EditMF, b.editMF);
}

void TForm1::paintView(const Rendering& r) {
    const std::vector<std::uint8_t> view = composeView(r);
    ScrollBox1->showPicture(greyImage(view, kViewSize, kViewSize));

    // BackGnd1 keeps the rendered bitmap itself, before placement.
    BackGnd1 = QImage(r.width, r.height, QImage::Format_RGB888);
    for (int y = 0; y < r.height; ++y) {
        std::uint8_t* line = BackGnd1.scanLine(y);
        const std::uint8_t* grey = r.grey.data() + static_cast<std::size_t>(y) * r.width;
        for (int x = 0; x < r.width; ++x) line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = grey[x];
    }
}

void TForm1::redraw() {
    DisplayWrites writes;
    // EditMF2 is written with its signal blocked; the flag also keeps the
    // change handler from starting a redraw inside this one.
    redrawing_ = true;
    const auto applyWrites = [&] {
        if (writes.editHeader) put(EditHeader, *writes.editHeader);
        if (writes.editLLVL) put(EditLLVL, *writes.editLLVL);
        if (writes.editRawPosX) put(EditrawPosX, *writes.editRawPosX);
        if (writes.editRawPosY) put(EditrawPosY, *writes.editRawPosY);
        if (writes.editMF2) {
            const QSignalBlocker block(EditMF2);
            put(EditMF2, *writes.editMF2);
        }
        redrawing_ = false;
    };
    try {
        const Rendering r = redrawImage(store_, view_, displayInputs(readBoxes(), store_), writes);
        applyWrites();
        paintView(r);
    } catch (...) {
        applyWrites();
        throw;
    }
}

void TForm1::RedrawImage() {
    guarded(&dialogs_, [this] { redraw(); });
}

void TForm1::autoWindowAndRedraw() {
    const AutoWindowResult r = autoWindow(store_, autoWindowInputs(readBoxes(), store_));
    put(EditLLVL, r.editLLVL);
    put(EditULVL2, r.editULVL2);
    redraw();
}

bool TForm1::runLoadRoad(LoadRoad road, const QString& path) {
    // A file that cannot be read stops the road before anything changes.
    std::vector<std::uint8_t> bytes = readFileBytes(path.toStdString());
    const std::uint64_t fileSize = bytes.size();
    ViewerBoxes b = readBoxes();
    const LoadMode mode = RadioGroupMode->itemIndex() == 1 ? LoadMode::Dicom : LoadMode::Raw;
    // With the option on, the window boxes start empty so that what the
    // file names can be told from what was there before.
    const bool fileWindow = CheckBoxFileWL->isChecked();
    const std::string oldWidth = b.editLLVL, oldLevel = b.editULVL2;
    if (fileWindow) {
        b.editLLVL.clear();
        b.editULVL2.clear();
    }
    bool taken = false;
    const auto settleWindow = [&] {
        if (!fileWindow) return;
        taken = false;
        try {
            taken = !b.editLLVL.empty() && !b.editULVL2.empty() && parseInt(b.editLLVL) != 0;
            parseInt(b.editULVL2);
        } catch (const UserError&) {
            taken = false;
        }
        if (!taken) {
            b.editLLVL = oldWidth;
            b.editULVL2 = oldLevel;
        }
    };
    LoadRoadRun run(road, mode, path.toStdString(), std::move(bytes), dictionary());
    try {
        while (const auto q = run.next(b, store_, view_)) {
            writeBoxes(b);  // the boxes show what the road has done while it asks
            if (q->input) {
                QString proposal = qs(q->defaultText);
                if (q->id == LoadQuestionId::MatrixSize && CheckBoxSquareSize->isChecked()) {
                    if (const auto side = exactSquareSide(fileSize)) proposal = QStringLiteral("%1 %1").arg(*side);
                }
                run.answer(dialogs_.inputBox(QString(), qs(q->text), proposal).toStdString());
            } else {
                dialogs_.message(qs(q->text));
            }
        }
    } catch (const UserError&) {
        settleWindow();
        writeBoxes(b);
        throw;
    }
    settleWindow();
    writeBoxes(b);
    return taken;
}

void TForm1::BitBtn2Click() {
    guarded(&dialogs_, [this] {
        ViewerBoxes b = readBoxes();
        prepareLoadButton(b);
        writeBoxes(b);
        // No filter and no initial folder: any file, from the current folder.
        const QString path = dialogs_.openFileName(QString(), QString());
        if (path.isEmpty()) return;
        if (!runLoadRoad(LoadRoad::Load, path)) autoWindowAndRedraw();
        redraw();
        afterLoad();
    });
}

void TForm1::afterLoad() {
    // The NPS 1D window takes its pitch as FOV / width: a FOV from the file's
    // (0018,1100), or none at all, or one left from an earlier image would
    // give wrong frequencies. With a known pitch the FOV is width x pitch;
    // without one the window asks again rather than reuse a stale FOV.
    std::string fov;
    try {
        const double pitch = parseFloat(str(EditPixelSpacing));
        const std::int32_t width = parseInt(str(EditrawSizeX));
        if (pitch > 0 && width > 0) fov = formatFloat(static_cast<long double>(width) * pitch);
    } catch (const UserError&) {
    }
    if (!fov.empty()) {
        put(EditFOV, fov);
        measurement_.mtfEditFOV = fov;
    }
    measurement_.npsEditFOV = fov;
    emit loaded();

    // The frame shows the region that will be measured: the load reset the
    // boxes (to 256 about the centre), so the frame follows them.
    ScrollBox1->releaseRoiDrag();
    if (CheckBoxROI->isChecked())
        ScrollBox1->showRoiFrame(roiFrameFromBoxes(parseInt(str(EditroiPosX)), parseInt(str(EditroiPosY)),
                                                   parseInt(str(EditroiSizeX)), parseInt(str(EditroiSizeY)),
                                                   parseInt(str(EditMF2)) / 100.0));
    else
        ScrollBox1->hideRoiFrame();
}

void TForm1::FormDropFiles(const QStringList& paths) {
    if (paths.isEmpty()) return;
    guarded(&dialogs_, [&] {
        const bool fileWindow = runLoadRoad(LoadRoad::Drop, paths.last());
        // "Sign" is checked and the auto window runs with signed pixels. (The
        // check box's own handler would run the same auto window once more
        // with the same result; once is enough.)
        CheckBoxSign->setChecked(true);
        store_.signFlag = 1;
        if (fileWindow) redraw();
        else autoWindowAndRedraw();
        ViewerBoxes b = readBoxes();
        try {
            finishDropRoad(b, store_);
        } catch (const UserError&) {
            writeBoxes(b);
            throw;
        }
        writeBoxes(b);
        afterLoad();
    });
}

void TForm1::ButtonAutoWLClick() {
    guarded(&dialogs_, [this] { autoWindowAndRedraw(); });
}

void TForm1::ButtonDispClick() {
    guarded(&dialogs_, [this] {
        ScrollBox1->Label10->raise();
        redraw();
    });
}

void TForm1::CheckBoxInvrtClick() {
    ButtonDispClick();
}

void TForm1::CheckBoxSignClick() {
    guarded(&dialogs_, [this] {
        store_.signFlag = CheckBoxSign->isChecked() ? 1 : 0;
        autoWindowAndRedraw();
    });
}

void TForm1::ButtonRLClick() {
    guarded(&dialogs_, [this] {
        store_.headerSize = parseInt(str(EditHeader));
        flipLeftRight(store_);
        redraw();
    });
}

void TForm1::ButtonUDClick() {
    guarded(&dialogs_, [this] {
        store_.headerSize = parseInt(str(EditHeader));
        store_.matrixWidth = parseInt(str(EditrawSizeX));
        store_.matrixHeight = parseInt(str(EditrawSizeY));
        flipUpDown(store_);
        redraw();
    });
}

void TForm1::Image1DblClick() {
    guarded(&dialogs_, [this] {
        ClearLowInputs in;
        in.magnificationCode = parseInt(str(EditMF));
        // The ROI frame on the view.
        const RoiFrame& frame = ScrollBox1->roiFrame();
        in.frameLeft = frame.left;
        in.frameTop = frame.top;
        in.frameRight = frame.right;
        in.frameBottom = frame.bottom;
        in.intercept = parseInt(str(EditRInterupt));
        in.originX = parseInt(str(EditroiPosX));
        in.originY = parseInt(str(EditroiPosY));
        in.swap = CheckBoxSwp->isChecked();
        clearLowPixels(store_, in);
    });
}

void TForm1::ScrollBox1WindowDragged(int dx, int dy) {
    guarded(&dialogs_, [&] {
        try {
            const WindowDragStep step =
                windowDragStep(str(EditLLVL), str(EditULVL2), RadioGroupRange->itemIndex(), dx, dy);
            put(EditLLVL, step.editLLVL);
            put(EditULVL2, step.editULVL2);
            redraw();
        } catch (const UserError&) {
            // One message per failed drag, not one per mouse move.
            ScrollBox1->endWindowDrag();
            throw;
        }
    });
}

void TForm1::ScrollBox1RoiChanged(const RoiBoxValues& boxes) {
    put(EditroiPosX, std::to_string(boxes.posX));
    put(EditroiPosY, std::to_string(boxes.posY));
    if (boxes.sizeX) put(EditroiSizeX, std::to_string(*boxes.sizeX));
    if (boxes.sizeY) put(EditroiSizeY, std::to_string(*boxes.sizeY));
}

void TForm1::ScrollBox1RoiReleased() {
    // Unchecking and checking again draws the frame anew from the boxes.
    CheckBoxROI->setChecked(false);
    CheckBoxROI->setChecked(true);
}

void TForm1::ScrollBox1Panned(const PanGesture::Step& step) {
    guarded(&dialogs_, [&] {
        try {
            const double m = imagePixelsPerViewPixel(parseFloat(str(EditMF)), store_.matrixWidth);
            const auto centre =
                PanGesture::centreAfter(step, parseInt(str(EditrawPosX)), parseInt(str(EditrawPosY)), m);
            put(EditrawPosX, std::to_string(centre.x));
            put(EditrawPosY, std::to_string(centre.y));
            redraw();  // clamps the centre
        } catch (const UserError&) {
            ScrollBox1->releasePan();  // one message per failed pan
            throw;
        }
    });
}

void TForm1::ButtonDecMAgClick() {
    guarded(&dialogs_, [this] { EditMF->setText(QString::number(enlargeCode(parseInt(str(EditMF))))); });
}

void TForm1::ButtonIncMagClick() {
    guarded(&dialogs_, [this] { EditMF->setText(QString::number(reduceCode(parseInt(str(EditMF))))); });
}

void TForm1::FormMouseWheel(int delta) {
    guarded(&dialogs_, [&] { EditMF->setText(QString::number(wheelCode(parseInt(str(EditMF)), delta))); });
}

void TForm1::EditMFChange() {
    if (redrawing_) return;
    guarded(&dialogs_, [this] {
        const auto change = magnificationChanged(str(EditMF), RadioButtonZOOM->isChecked());
        if (!change) return;
        {
            const QSignalBlocker block(EditMF2);
            put(EditMF2, change->editMF2);
        }
        interaction_.zoomCode = change->zoomCode;
        if (change->redraw) redraw();
    });
}

namespace {

void setClipboardText(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

}  // namespace

void TForm1::clearGraphCounters() {
    std::fill(graph_.data.begin(), graph_.data.end(), 0);
}

void TForm1::PopupMenu1Click(std::int32_t size) {
    const std::string t = std::to_string(size);
    put(EditroiSizeX, t);
    put(EditroiSizeY, t);
}

void TForm1::CheckBoxROIClick() {
    guarded(&dialogs_, [this] {
        if (CheckBoxROI->isChecked()) {
            ScrollBox1->raisePicture();
            CheckBoxLine->setChecked(false);
            clearGraphCounters();
            const double s = parseInt(str(EditMF2)) / 100.0;  // view pixels per image pixel
            view_.viewScale = s;
            ScrollBox1->Label10->raise();
            redraw();
            ScrollBox1->showRoiFrame(roiFrameFromBoxes(parseInt(str(EditroiPosX)), parseInt(str(EditroiPosY)),
                                                       parseInt(str(EditroiSizeX)), parseInt(str(EditroiSizeY)), s));
            EditroiSizeX->setEnabled(false);
            EditroiSizeY->setEnabled(false);
        } else {
            ScrollBox1->hideRoiFrame();
            EditroiSizeX->setEnabled(true);
            EditroiSizeY->setEnabled(true);
            redraw();
        }
    });
    ScrollBox1->Label10->raise();
}

void TForm1::RadioButtonPANClick() {
    ScrollBox1->Label10->raise();
    if (!RadioButtonPAN->isChecked()) return;
    ScrollBox1->hideLineLayer();
    CheckBoxROI->setChecked(false);
    CheckBoxLine->setChecked(false);
}

void TForm1::CheckBoxLineClick() {
    clearGraphCounters();
    ScrollBox1->Label10->raise();
    if (!CheckBoxLine->isChecked()) {
        ScrollBox1->stopLine(RadioButtonPAN->isChecked());
        return;
    }
    if (!ScrollBox1->startLine(RadioButtonPAN->isChecked())) return;
    CheckBoxROI->setChecked(false);
    uncheck(RadioButtonPAN);
}

void TForm1::ScrollBox1ProfileTaken(const LineBox& box, LineOrientation orientation) {
    guarded(&dialogs_, [&] {
        // Image pixels per view pixel with the width the view was drawn with;
        // then the boxes as they stand.
        const double m = imagePixelsPerViewPixel(parseFloat(str(EditMF)), store_.matrixWidth);
        const std::int32_t centreX = parseInt(str(EditrawPosX));
        const std::int32_t centreY = parseInt(str(EditrawPosY));
        store_.matrixWidth = parseInt(str(EditrawSizeX));
        store_.matrixHeight = parseInt(str(EditrawSizeY));
        ProfileOptions options;
        options.intercept = parseInt(str(EditRInterupt));
        options.slope = parseFloat(str(EditRSlope));
        store_.headerSize = parseInt(str(EditHeader));
        options.decoding = {CheckBoxSwp->isChecked(), store_.signFlag == 1};
        options.resOn = CheckBoxRes->isChecked();
        const Profile profile =
            sampleProfile(store_, profileBoxFromView(box, orientation, m, centreX, centreY), options);
        profileToGraph(profile, graph_);
        setClipboardText(profile.text);
    });
}

void TForm1::ButtonStatClick() {
    guarded(&dialogs_, [this] {
        ReadViewState();
        store_.headerSize = parseInt(str(EditHeader));
        RoiStatsInputs in;
        in.left = view_.roiLeft;
        in.top = view_.roiTop;
        in.width = view_.roiWidth;
        in.height = view_.roiHeight;
        in.decoding = {CheckBoxSwp->isChecked(), store_.signFlag == 1};
        in.resOn = CheckBoxRes->isChecked();
        in.slope = store_.rescaleSlope;
        in.intercept = store_.rescaleIntercept;
        in.table = RadioButtonHist->isChecked()    ? RoiTable::Hist
                   : RadioButtonPixel->isChecked() ? RoiTable::Pixel
                                                   : RoiTable::None;
        RoiStats stats = roiStatistics(store_, in);
        put(EditHSBP, stats.averageText);
        put(EditVSBP, stats.sdText);
        if (stats.graph) graph_ = std::move(*stats.graph);
        if (stats.clipboardText) setClipboardText(*stats.clipboardText);
        if (!stats.message.empty()) dialogs_.message(qs(stats.message));
    });
}

void TForm1::ButtonSAVE_DICOMtagClick() {
    guarded(&dialogs_, [this] {
        const LoadMode mode = RadioGroupMode->itemIndex() == 1 ? LoadMode::Dicom : LoadMode::Raw;
        const auto chosen = dicom::saveAnonymous(
            store_.fileBytes(), store_.filePath, mode, dictionary(),
            [this](const std::string& defaultName) -> std::optional<std::string> {
                const QString path = dialogs_.saveFileName(QString(), qs(defaultName), QString());
                if (path.isEmpty()) return std::nullopt;
                return path.toStdString();
            });
        if (!chosen) return;
        store_.filePath = *chosen;
        put(EditPathFileName, *chosen);
        dialogs_.message(QString::fromLatin1(dicom::kSaveOkMessage));
    });
}

void TForm1::ButtonDeidentifyClick() {
    guarded(&dialogs_, [this] {
        if (store_.fileBytes().empty()) throw UserError(kDeidNothingLoaded);
        DeidentifyDialog ask(this);
        if (ask.exec() != QDialog::Accepted) return;
        const dicom::DeidentifyOptions options = ask.options();
        // Made before the name is asked: a file the de-identifier refuses
        // is reported without a dialog in between.
        dicom::DeidentifyResult result;
        {
            BusyCursor busy;
            const std::vector<std::uint8_t> secret = dicom::loadOrCreateDefaultSecret();
            result = dicom::deidentifyDicom(store_.fileBytes(), dictionary(), options, secret);
        }
        // The text left in the pixels is the user's to judge before a copy
        // leaves the hospital.
        for (const std::string& warning : result.warnings) dialogs_.message(qs(warning));
        const QString path = dialogs_.saveFileName(QString(), qs(dicom::deidDefaultName(store_.filePath)), QString());
        if (path.isEmpty()) return;
        // Replacing the loaded file would lose the only original.
        std::error_code ec;
        if (!store_.filePath.empty() && std::filesystem::equivalent(path.toStdString(), store_.filePath, ec))
            throw UserError(kDeidWouldReplaceInput);
        writeFileAtomically(path.toStdString(), result.bytes);
        if (!deidSummary_) deidSummary_ = new DeidentifySummary(this);
        deidSummary_->showSummary(path, dicom::formatDeidSummary(result));
    });
}

void TForm1::ButtonSaveBMPClick() {
    guarded(&dialogs_, [this] {
        // BackGnd1 holds the rendered bitmap as grey in all three channels.
        const int w = BackGnd1.width();
        const int h = BackGnd1.height();
        std::vector<std::uint8_t> grey(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* line = BackGnd1.constScanLine(y);
            for (int x = 0; x < w; ++x) grey[static_cast<std::size_t>(y) * w + x] = line[3 * x];
        }
        // Encoded before the dialog: a view that cannot be saved is refused
        // before anything is asked.
        const std::vector<std::uint8_t> bmp = encodeBmp24(grey, w, h);
        const QString path = dialogs_.saveFileName(QString(), qs(bmpDefaultName(store_.filePath)), QString());
        if (path.isEmpty()) return;
        writeFileAtomically(path.toStdString(), bmp);
        store_.filePath = path.toStdString();
        put(EditPathFileName, store_.filePath);
    });
}

void TForm1::ButtonSave512Click() {
    guarded(&dialogs_, [this] {
        RoiDumpInputs in;
        in.frame = ScrollBox1->roiFrame();
        in.roiPosX = parseInt(str(EditroiPosX));
        in.roiPosY = parseInt(str(EditroiPosY));
        store_.headerSize = parseInt(str(EditHeader));
        in.centreX = parseInt(str(EditrawPosX));
        in.centreY = parseInt(str(EditrawPosY));
        in.percent = parseInt(str(EditMF2));
        in.swap = CheckBoxSwp->isChecked();
        RoiDump dump;
        ReadViewState();
        if (in.percent == 0) throw UserError("Division by zero");
        const long double k = 100.0L / in.percent;
        if (store_.matrixWidth / k > 512 && store_.matrixHeight / k > 512) {
            dump = buildRoiDump(store_, in);
        } else {
            // An image that fits the view is drawn centred in it, so the view
            // position is no image position: dump the region the frame
            // covers, as the statistics and the measurements read it.
            dump.firstColumn = view_.roiLeft;
            dump.firstRow = view_.roiTop;
            dump.columns = view_.roiWidth;
            dump.rows = view_.roiHeight;
            dump.frameWidth = std::int64_t{in.frame.right} - in.frame.left + 1;
            dump.defaultName = std::to_string(view_.roiWidth) + " " + std::to_string(view_.roiHeight);
            dump.bytes = roiWords(store_, dump.firstColumn, dump.firstRow, dump.columns, dump.rows, in.swap);
        }
        put(EditHSBP, std::to_string(dump.frameWidth));
        const QString path = dialogs_.saveFileName(QString(), qs(dump.defaultName), QString());
        if (path.isEmpty()) return;
        writeFileAtomically(path.toStdString(), dump.bytes);
        store_.filePath = path.toStdString();
    });
}

void TForm1::Button4Click() {
    guarded(&dialogs_, [this] {
        store_.baseWidth = resetBaseWidth(str(EditrawSizeX));
        redraw();
    });
}

void TForm1::Button5Click() {
    guarded(&dialogs_, [this] {
        put(EditrawSizeY, modifiedHeightText(str(EditFileSize), str(EditHeader), str(EditrawSizeX)));
        redraw();
    });
}

void TForm1::Button6Click() {
    guarded(&dialogs_, [this] {
        put(EditHeader, headerFromSizeText(str(EditFileSize), str(EditrawSizeX), str(EditrawSizeY)));
        redraw();
    });
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) return;
    for (const QUrl& url : event->mimeData()->urls()) {
        if (url.isLocalFile()) {
            event->acceptProposedAction();
            return;
        }
    }
}

void TForm1::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    // Loaded once the drop has completed, so that the road's questions do
    // not hold the drag source waiting.
    QTimer::singleShot(0, this, [this, paths] { FormDropFiles(paths); });
}

void TForm1::wheelEvent(QWheelEvent* event) {
    // Wheel turns that no control under the pointer used (panels, buttons,
    // boxes) steer the magnification too.
    const int delta = event->angleDelta().y();
    if (delta == 0) {
        event->ignore();
        return;
    }
    event->accept();
    FormMouseWheel(delta);
}

void TForm1::StringGridDTagDblClick() {
    QRect g = StringGridDTag->geometry();
    if (g.height() == kGridSmallHeight) {
        g.setTop(kGridLargeTop);
        g.setHeight(kGridLargeHeight);
        StringGridDTag->setGeometry(g);
        StringGridDTag->raise();  // it covers the view while large
    } else {
        g.setTop(kGridSmallTop);
        g.setHeight(kGridSmallHeight);
        StringGridDTag->setGeometry(g);
    }
}

void TForm1::Image3Click() {
    if (peers_.form5) peers_.form5->exec();
}

void TForm1::BitBtn1Click() {
    BackGnd1 = QImage();
    BackGnd2 = QImage();
    store_.fileStream = {};
    close();
}

void TForm1::Button2Click() {
    if (!peers_.form4) return;
    peers_.form4->show();
    peers_.form4->raise();
}

void TForm1::UpDown1Click() {
    EditrawSizeX->setText(QString::number(nudgedWidth(UpDown1->value(), store_.baseWidth)));
    ScrollBox1->Label10->raise();
    RedrawImage();
}

void TForm1::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) emit closed();
}

}  // namespace kelo::app
