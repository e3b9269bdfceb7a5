#include "app/main_window.h"
#include "app/main_window_layout.h"

#include "app/artwork.h"
#include "widgets/dialogs.h"
#include "widgets/radio_group_widget.h"
#include "widgets/string_grid_widget.h"
#include "widgets/view_layer_widget.h"
#include "widgets/window_support.h"
#include "app/graph_window.h"
#include "app/about_window.h"
#include "widgets/form_controls.h"
#include "util/error.h"
#include "util/file_io.h"
#include "util/numbers.h"
#include "viewer/dicom/anonymize.h"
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
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>

namespace kelo::app {

namespace {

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
    connect(Image1, &PictureWidget::doubleClicked, this, &TForm1::Image1DblClick);
    // Files dropped anywhere on the window load: the boxes and the memo take
    // no drops of their own (a line edit would paste the file's URL).
    for (QLineEdit* e : findChildren<QLineEdit*>()) e->setAcceptDrops(false);
    Memo1->setAcceptDrops(false);
    // The wheel over the view steers the magnification whichever layer is
    // under the pointer; the scroll area would otherwise take the turn.
    for (QWidget* w : {static_cast<QWidget*>(Image0), static_cast<QWidget*>(Image1), static_cast<QWidget*>(Image2),
                       static_cast<QWidget*>(Shape1), ScrollBox1->widget(), ScrollBox1->viewport()})
        w->installEventFilter(this);
    connect(Image1, &ViewLayer::mouseDown, this,
            [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) { Image1MouseDown(b, p); });
    connect(Image1, &ViewLayer::mouseMove, this,
            [this](Qt::MouseButtons b, Qt::KeyboardModifiers, QPoint p) { Image1MouseMove(b, p); });
    connect(Image1, &ViewLayer::mouseUp, this,
            [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) { Image1MouseUp(b, p); });
    // The line layer and the start-up picture share the line tool's
    // handlers. The right-button window drag works there too: the line layer
    // covers Image1 while it is shown.
    for (PictureWidget* layer : {Image0, Image2}) {
        connect(layer, &ViewLayer::mouseDown, this,
                [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) { Image2MouseDown(b, p); });
        connect(layer, &ViewLayer::mouseMove, this,
                [this](Qt::MouseButtons b, Qt::KeyboardModifiers, QPoint p) { Image2MouseMove(b, p); });
        connect(layer, &ViewLayer::mouseUp, this,
                [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) { Image2MouseUp(b, p); });
    }
    connect(Shape1, &ViewLayer::mouseDown, this,
            [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) { Shape1MouseDown(b, p); });
    connect(Shape1, &ViewLayer::mouseMove, this,
            [this](Qt::MouseButtons b, Qt::KeyboardModifiers, QPoint p) { Shape1MouseMove(b, p); });
    connect(Shape1, &ViewLayer::mouseUp, this,
            [this](Qt::MouseButton b, Qt::KeyboardModifiers, QPoint p) { Shape1MouseUp(b, p); });

    for (QAction* a : PopupMenu1->actions())
        connect(a, &QAction::triggered, this, [this, a] { PopupMenu1Click(a->text().toInt()); });
    // "ROI" and "Line" run their handlers whenever their state changes, also
    // when another handler unchecks them.
    connect(CheckBoxROI, &QCheckBox::toggled, this, &TForm1::CheckBoxROIClick);
    connect(CheckBoxLine, &QCheckBox::toggled, this, &TForm1::CheckBoxLineClick);
    connect(RadioButtonPAN, &QRadioButton::clicked, this, &TForm1::RadioButtonPANClick);
    connect(ButtonStat, &QPushButton::clicked, this, &TForm1::ButtonStatClick);
    connect(ButtonSAVE_DICOMtag, &QPushButton::clicked, this, &TForm1::ButtonSAVE_DICOMtagClick);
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
    Image0->drawBitmap({0, 0}, BackGnd0);
    Image1->drawBitmap({0, 0}, BackGnd1);
    Image2->drawBitmap({0, 0}, BackGnd2);
    // 7. Fixed size: the window is not resizable.
    setFixedSize(865, 742);
    move(51, 20);
    // 8.
    interaction_.roiTopLeftHeld = false;
    interaction_.roiBottomRightHeld = false;
    interaction_.roiFrameMoving = false;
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
    // 13. The ROI frame.
    Shape1->hide();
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
    b.label10 = Label10->text().toStdString();
    b.swap = CheckBoxSwp->isChecked();
    b.sign = CheckBoxSign->isChecked();
    b.invert = CheckBoxInvrt->isChecked();
    b.resOn = CheckBoxRes->isChecked();
    b.image0Visible = !Image0->isHidden();
    b.image2Visible = !Image2->isHidden();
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
    if (Label10->text() != qs(b.label10)) Label10->setText(qs(b.label10));
    CheckBoxSwp->setChecked(b.swap);
    CheckBoxSign->setChecked(b.sign);
    CheckBoxInvrt->setChecked(b.invert);
    CheckBoxRes->setChecked(b.resOn);
    Image0->setVisible(b.image0Visible);
    Image2->setVisible(b.image2Visible);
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
    const QImage picture = greyImage(view, kViewSize, kViewSize);
    Image1->setGeometry(0, 0, kViewSize, kViewSize);
    viewPicture_ = picture;
    paintRoiOverlay();
    Image1->show();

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

void TForm1::runLoadRoad(LoadRoad road, const QString& path) {
    // A file that cannot be read stops the road before anything changes.
    std::vector<std::uint8_t> bytes = readFileBytes(path.toStdString());
    ViewerBoxes b = readBoxes();
    const LoadMode mode = RadioGroupMode->itemIndex() == 1 ? LoadMode::Dicom : LoadMode::Raw;
    LoadRoadRun run(road, mode, path.toStdString(), std::move(bytes), dictionary());
    try {
        while (const auto q = run.next(b, store_, view_)) {
            writeBoxes(b);  // the boxes show what the road has done while it asks
            if (q->input)
                run.answer(dialogs_.inputBox(QString(), qs(q->text), qs(q->defaultText)).toStdString());
            else
                dialogs_.message(qs(q->text));
        }
    } catch (const UserError&) {
        writeBoxes(b);
        throw;
    }
    writeBoxes(b);
}

void TForm1::BitBtn2Click() {
    guarded(&dialogs_, [this] {
        ViewerBoxes b = readBoxes();
        prepareLoadButton(b);
        writeBoxes(b);
        // No filter and no initial folder: any file, from the current folder.
        const QString path = dialogs_.openFileName(QString(), QString());
        if (path.isEmpty()) return;
        runLoadRoad(LoadRoad::Load, path);
        autoWindowAndRedraw();
        redraw();
    });
}

void TForm1::FormDropFiles(const QStringList& paths) {
    if (paths.isEmpty()) return;
    guarded(&dialogs_, [&] {
        runLoadRoad(LoadRoad::Drop, paths.last());
        // "Sign" is checked and the auto window runs with signed pixels. (The
        // check box's own handler would run the same auto window once more
        // with the same result; once is enough.)
        CheckBoxSign->setChecked(true);
        store_.signFlag = 1;
        autoWindowAndRedraw();
        ViewerBoxes b = readBoxes();
        try {
            finishDropRoad(b, store_);
        } catch (const UserError&) {
            writeBoxes(b);
            throw;
        }
        writeBoxes(b);
    });
}

void TForm1::ButtonAutoWLClick() {
    guarded(&dialogs_, [this] { autoWindowAndRedraw(); });
}

void TForm1::ButtonDispClick() {
    guarded(&dialogs_, [this] {
        Label10->raise();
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
        in.frameLeft = roiFrame_.left;
        in.frameTop = roiFrame_.top;
        in.frameRight = roiFrame_.right;
        in.frameBottom = roiFrame_.bottom;
        in.intercept = parseInt(str(EditRInterupt));
        in.originX = parseInt(str(EditroiPosX));
        in.originY = parseInt(str(EditroiPosY));
        in.swap = CheckBoxSwp->isChecked();
        clearLowPixels(store_, in);
    });
}

void TForm1::Image1MouseDown(Qt::MouseButton button, QPoint pos) {
    if (button == Qt::RightButton) {
        windowDragging_ = true;
        dragLast_ = pos;
        return;
    }
    if (button != Qt::LeftButton) return;
    if (CheckBoxROI->isChecked()) {
        roiDrag_.press(roiFrame_, pos.x(), pos.y());
        interaction_.roiTopLeftHeld = roiDrag_.grip() == RoiGrip::TopLeft;
        interaction_.roiBottomRightHeld = roiDrag_.grip() == RoiGrip::BottomRight;
        interaction_.roiFrameMoving = roiDrag_.grip() == RoiGrip::Frame;
    } else if (RadioButtonPAN->isChecked()) {
        pan_.press(pos.x(), pos.y());
    }
}

void TForm1::Image1MouseMove(Qt::MouseButtons buttons, QPoint pos) {
    if (windowDragging_) {
        // A release that went elsewhere (to a message box) ends the drag too.
        if (!(buttons & Qt::RightButton)) {
            windowDragging_ = false;
            return;
        }
        guarded(&dialogs_, [&] {
            try {
                const WindowDragStep step = windowDragStep(str(EditLLVL), str(EditULVL2),
                                                           RadioGroupRange->itemIndex(), pos.x() - dragLast_.x(),
                                                           pos.y() - dragLast_.y());
                put(EditLLVL, step.editLLVL);
                put(EditULVL2, step.editULVL2);
                redraw();
                dragLast_ = pos;
            } catch (const UserError&) {
                // One message per failed drag, not one per mouse move.
                windowDragging_ = false;
                throw;
            }
        });
        return;
    }
    if (!(buttons & Qt::LeftButton)) {
        // The left release went elsewhere: nothing stays held.
        roiDrag_.release();
        pan_.release();
        return;
    }
    if (CheckBoxROI->isChecked() && roiDrag_.grip() != RoiGrip::None) {
        guarded(&dialogs_, [&] {
            const auto update = roiDrag_.move(pos.x(), pos.y());
            if (!update) return;
            if (update->boxes.sizeX) roiFrame_ = update->frame;  // a corner drag takes the frame along
            roiFocus_ = update->frame;
            paintRoiOverlay();
            put(EditroiPosX, std::to_string(update->boxes.posX));
            put(EditroiPosY, std::to_string(update->boxes.posY));
            if (update->boxes.sizeX) put(EditroiSizeX, std::to_string(*update->boxes.sizeX));
            if (update->boxes.sizeY) put(EditroiSizeY, std::to_string(*update->boxes.sizeY));
        });
        return;
    }
    if (pan_.active()) {
        guarded(&dialogs_, [&] {
            try {
                const double m = imagePixelsPerViewPixel(parseFloat(str(EditMF)), store_.matrixWidth);
                const auto centre = pan_.move(pos.x(), pos.y(), parseInt(str(EditrawPosX)),
                                              parseInt(str(EditrawPosY)), m);
                if (!centre) return;
                put(EditrawPosX, std::to_string(centre->x));
                put(EditrawPosY, std::to_string(centre->y));
                redraw();  // clamps the centre
            } catch (const UserError&) {
                pan_.release();  // one message per failed pan
                throw;
            }
        });
    }
}

void TForm1::Image1MouseUp(Qt::MouseButton button, QPoint) {
    if (button == Qt::RightButton) {
        windowDragging_ = false;
        return;
    }
    if (button != Qt::LeftButton) return;
    pan_.release();
    if (!CheckBoxROI->isChecked()) return;
    roiDrag_.release();
    interaction_.roiTopLeftHeld = false;
    interaction_.roiBottomRightHeld = false;
    interaction_.roiFrameMoving = false;
    // Unchecking and checking again draws the frame anew from the boxes.
    CheckBoxROI->setChecked(false);
    CheckBoxROI->setChecked(true);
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

// Frame coordinates may lie far outside the view; drawing needs them only up
// to just beyond its edges.
int clampToView(std::int32_t v) {
    return static_cast<int>(std::clamp<std::int32_t>(v, -16, kViewSize + 16));
}

QRect frameRect(const RoiFrame& f) {
    const int l = clampToView(std::min(f.left, f.right));
    const int r = clampToView(std::max(f.left, f.right));
    const int t = clampToView(std::min(f.top, f.bottom));
    const int b = clampToView(std::max(f.top, f.bottom));
    return QRect(l, t, r - l, b - t);  // an outline drawn through columns l..r and rows t..b
}

// The dotted focus frame: every other pixel of the outline inverted, so it
// shows on any grey.
void invertDottedFrame(QImage& image, const RoiFrame& f) {
    const QRect r = frameRect(f);
    const auto flip = [&image](int x, int y) {
        if (x < 0 || y < 0 || x >= image.width() || y >= image.height() || ((x + y) & 1)) return;
        image.setPixel(x, y, image.pixel(x, y) ^ 0x00FFFFFFu);
    };
    for (int x = r.left(); x <= r.left() + r.width(); ++x) {
        flip(x, r.top());
        if (r.height() > 0) flip(x, r.top() + r.height());
    }
    for (int y = r.top() + 1; y < r.top() + r.height(); ++y) {
        flip(r.left(), y);
        if (r.width() > 0) flip(r.left() + r.width(), y);
    }
}

void setClipboardText(const std::string& text) {
    QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

}  // namespace

void TForm1::paintRoiOverlay() {
    if (viewPicture_.isNull()) return;
    QImage canvas = viewPicture_;
    if (roiFocus_) invertDottedFrame(canvas, *roiFocus_);
    if (roiShown_) {
        QPainter p(&canvas);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::red, 3));
        p.drawRect(frameRect(*roiShown_));
        p.setPen(QPen(Qt::yellow, 1));
        p.drawRect(frameRect(*roiShown_));
    }
    Image1->setPicture(canvas);
}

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
            Image1->raise();
            CheckBoxLine->setChecked(false);
            clearGraphCounters();
            const double s = parseInt(str(EditMF2)) / 100.0;  // view pixels per image pixel
            view_.viewScale = s;
            Label10->raise();
            redraw();
            const RoiFrame frame = roiFrameFromBoxes(parseInt(str(EditroiPosX)), parseInt(str(EditroiPosY)),
                                                     parseInt(str(EditroiSizeX)), parseInt(str(EditroiSizeY)), s);
            roiFrame_ = frame;
            roiFocus_ = frame;
            roiShown_ = frame;
            paintRoiOverlay();
            EditroiSizeX->setEnabled(false);
            EditroiSizeY->setEnabled(false);
        } else {
            roiFocus_.reset();
            roiShown_.reset();
            roiDrag_.release();
            paintRoiOverlay();
            EditroiSizeX->setEnabled(true);
            EditroiSizeY->setEnabled(true);
            redraw();
        }
    });
    Label10->raise();
}

void TForm1::RadioButtonPANClick() {
    Label10->raise();
    if (!RadioButtonPAN->isChecked()) return;
    Image1->setEnabled(true);
    Image2->hide();
    Image2->setEnabled(false);
    CheckBoxROI->setChecked(false);
    CheckBoxLine->setChecked(false);
}

void TForm1::paintLineLayer(bool withDiagonal) {
    QImage& canvas = Image2->canvas();
    if (canvas.size() != QSize(kViewSize, kViewSize))
        canvas = QImage(kViewSize, kViewSize, QImage::Format_ARGB32_Premultiplied);
    // The layer's white is its transparent colour.
    canvas.fill(Qt::transparent);
    if (withDiagonal) {
        QPainter p(&canvas);
        p.setPen(QPen(Qt::red, linePenWidth_));
        const ViewLine l = line_.diagonal();
        p.drawLine(l.x0, l.y0, l.x1, l.y1);
    }
    Image2->update();
}

void TForm1::showLineBox() {
    const LineBox& b = line_.box();
    Shape1->setGeometry(b.left, b.top, b.width, b.height);
    LabelLine->setText(qs(line_.labelText()));
}

void TForm1::CheckBoxLineClick() {
    clearGraphCounters();
    Label10->raise();
    if (!CheckBoxLine->isChecked()) {
        line_.setChecked(false, RadioButtonPAN->isChecked());
        LabelLine->setText(QString());
        Image1->raise();
        return;
    }
    if (!line_.setChecked(true, RadioButtonPAN->isChecked())) return;
    Image2->show();
    Image2->setEnabled(true);
    Image2->raise();
    CheckBoxROI->setChecked(false);
    uncheck(RadioButtonPAN);
    LabelLine->setText(qs(line_.labelText()));
    paintLineLayer(false);
    Shape1->show();
}

void TForm1::Image2MouseDown(Qt::MouseButton button, QPoint pos) {
    if (button == Qt::RightButton) {
        Image1MouseDown(button, pos);
        return;
    }
    if (button != Qt::LeftButton) return;
    const bool started = line_.state() == LineState::DrawStar;
    if (!line_.layerPress(pos.x(), pos.y())) return;
    if (started) linePenWidth_ = 1;
    showLineBox();
    // A fresh line shows nothing until the pointer moves; a re-anchored one
    // is drawn from its fixed end at once.
    paintLineLayer(!started);
}

void TForm1::Image2MouseMove(Qt::MouseButtons buttons, QPoint pos) {
    if (windowDragging_) {
        Image1MouseMove(buttons, pos);
        return;
    }
    if (!(buttons & Qt::LeftButton) || !line_.pressed()) return;
    if (!line_.layerMove(pos.x(), pos.y())) return;
    showLineBox();
    paintLineLayer(true);
}

void TForm1::Image2MouseUp(Qt::MouseButton button, QPoint pos) {
    if (button == Qt::RightButton) {
        Image1MouseUp(button, pos);
        return;
    }
    if (button != Qt::LeftButton || line_.state() == LineState::Off) return;
    line_.layerRelease();
    LabelLine->setText(qs(line_.labelText()));
    Shape1->raise();
    clearGraphCounters();
}

void TForm1::Shape1MouseDown(Qt::MouseButton button, QPoint) {
    if (button == Qt::LeftButton) line_.boxPress();
}

void TForm1::Shape1MouseMove(Qt::MouseButtons, QPoint pos) {
    if (!line_.boxMove(pos.x(), pos.y(), CheckBoxLine->isChecked())) return;
    linePenWidth_ = 3;
    showLineBox();
    paintLineLayer(true);
}

void TForm1::Shape1MouseUp(Qt::MouseButton button, QPoint) {
    if (line_.state() == LineState::Off) return;
    const bool profile = line_.boxRelease(button == Qt::LeftButton);
    Image2->raise();
    paintLineLayer(true);
    LabelLine->setText(qs(line_.labelText()));
    if (profile) guarded(&dialogs_, [this] { takeProfile(); });
}

void TForm1::takeProfile() {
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
        sampleProfile(store_, profileBoxFromView(line_.box(), line_.orientation(), m, centreX, centreY), options);
    profileToGraph(profile, graph_);
    setClipboardText(profile.text);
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
        in.frame = roiFrame_;
        in.roiPosX = parseInt(str(EditroiPosX));
        in.roiPosY = parseInt(str(EditroiPosY));
        store_.headerSize = parseInt(str(EditHeader));
        in.centreX = parseInt(str(EditrawPosX));
        in.centreY = parseInt(str(EditrawPosY));
        in.percent = parseInt(str(EditMF2));
        in.swap = CheckBoxSwp->isChecked();
        const RoiDump dump = buildRoiDump(store_, in);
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

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent*>(event));
        return event->isAccepted();
    }
    return QMainWindow::eventFilter(watched, event);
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
    Label10->raise();
    RedrawImage();
}

void TForm1::closeEvent(QCloseEvent* event) {
    QMainWindow::closeEvent(event);
    if (event->isAccepted()) emit closed();
}

}  // namespace kelo::app
