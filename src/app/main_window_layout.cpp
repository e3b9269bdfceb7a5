/*
 * Builds every control of the main window at fixed pixel positions on a central client widget. The
 * path box sits at the top, with the tool bar, the 512 x 512 view and the ROI and statistics panel
 * stacked below it. The summary memo, the three tab pages and the window/level and measurement
 * panels sit on the right, and the data element list spans the bottom. The window font and a black
 * palette are set first so that children inherit them. The two local helpers then give panels,
 * memo, tabs and grid the toolkit's own colours back. Controls are stored in members whose names
 * the rest of the class uses.
 */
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

namespace kelo::app {

namespace {

// Panels and pages keep the toolkit's own colours on the black window.
void useStandardColours(QWidget* w) {
    // The application palette holds the toolkit's colours, unaffected by the black palette set on
    // the window.
    const QPalette standard = QApplication::palette();
    QPalette p = w->palette();
    // All three colour groups are copied, so a panel stays readable when the window is inactive or
    // the widget is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setBrush(group, QPalette::Window, standard.brush(group, QPalette::Window));
        p.setBrush(group, QPalette::WindowText, standard.brush(group, QPalette::WindowText));
    }
    w->setPalette(p);
    // Without auto-fill the widget paints no background of its own, and the parent's black would
    // show through behind the restored text colour.
    w->setAutoFillBackground(true);
}

// A raised, styled frame carrying the standard colours; it is the parent of the controls placed
// inside it, so their geometry is relative to the frame.
QFrame* panel(QWidget* parent, const char* name, QRect geometry) {
    auto* f = named(new QFrame(parent), name, geometry);
    f->setFrameShape(QFrame::StyledPanel);
    f->setFrameShadow(QFrame::Raised);
    useStandardColours(f);
    return f;
}

}  // namespace

// The window's design: every control with its name, caption, default and
// place. The start-up state that is not a design value is set by FormCreate.
void TForm1::createControls() {
    // The family list is a fallback chain: the first installed font is used. The fixed 12-pixel
    // size keeps text matched to the fixed pixel geometry below.
    QFont font;
    font.setFamilies({QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic"), QStringLiteral("Sans Serif")});
    font.setPixelSize(12);
    setFont(font);

    // Children inherit this palette, so the window background and plain captions are black and
    // white unless useStandardColours restores a widget.
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::WindowText, Qt::white);
    setPalette(black);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Form1Client"));
    // Auto-fill makes the client paint the black window colour over the whole central area.
    client->setAutoFillBackground(true);
    setCentralWidget(client);

    EditPathFileName = edit(client, "EditPathFileName", {4, 2, 512, 20}, QStringLiteral("FileName"));

    // Tool bar.
    Panel1 = panel(client, "Panel1", {4, 24, 512, 28});
    RadioButtonPAN = radio(Panel1, "RadioButtonPAN", {6, 4, 52, 20}, QStringLiteral("PAN"));
    RadioButtonZOOM = radio(Panel1, "RadioButtonZOOM", {60, 4, 62, 20}, QStringLiteral("ZOOM"));
    ButtonIncMag = button(Panel1, "ButtonIncMag", {128, 3, 24, 22}, QStringLiteral("-"));
    // EditMF keeps the factor as 1 but stays hidden. EditMF2 occupies the same rectangle and shows
    // it as a percentage (1 as 100), followed by the "%" caption.
    EditMF = edit(Panel1, "EditMF", {156, 4, 44, 20}, QStringLiteral("1"));
    EditMF->hide();
    EditMF2 = edit(Panel1, "EditMF2", {156, 4, 44, 20}, QStringLiteral("100"));
    caption(Panel1, {202, 4, 14, 20}, QStringLiteral("%"));
    ButtonDecMAg = button(Panel1, "ButtonDecMAg", {218, 3, 24, 22}, QStringLiteral("+"));
    Image3 = named(new PictureWidget(Panel1), "Image3", {252, 2, 24, 24});
    // The icon is asked for at 24 x 24, the widget's own size; the pointing cursor and tool tip
    // mark it as clickable.
    Image3->setPicture(aboutIcon(QSize(24, 24)));
    Image3->setCursor(Qt::PointingHandCursor);
    Image3->setToolTip(QStringLiteral("About KE-LO"));
    CheckBoxLine = check(Panel1, "CheckBoxLine", {290, 4, 56, 20}, QStringLiteral("Line"));
    // No text at creation; it is filled in later.
    LabelLine = named(new QLabel(Panel1), "LabelLine", {350, 4, 60, 20});

    // The 512 x 512 view and its layers (ImageView makes them).
    ScrollBox1 = named(new ImageView(&dialogs_, client), "ScrollBox1", {4, 54, 512, 512});
    // ImageView creates its layers itself; Image0 is one of them and gets a start-up picture of
    // the view's full 512 x 512 size.
    ScrollBox1->Image0->setPicture(startupPicture(QSize(512, 512)));

    // Bottom panel: view centre, ROI and statistics.
    Panel4 = panel(client, "Panel4", {4, 568, 512, 51});
    // Captions are not kept as members: nothing reads or changes them after creation.
    caption(Panel4, {4, 3, 72, 20}, QStringLiteral("ImageCenter"));
    EditrawPosX = edit(Panel4, "EditrawPosX", {78, 3, 42, 20}, QStringLiteral("0"));
    EditrawPosY = edit(Panel4, "EditrawPosY", {122, 3, 42, 20}, QStringLiteral("0"));
    caption(Panel4, {170, 3, 64, 20}, QStringLiteral("ROI Center"));
    // The ROI centre starts at 256, 256, half of the 512-pixel view side, and the size boxes below
    // start at 256 x 256.
    EditroiPosX = edit(Panel4, "EditroiPosX", {236, 3, 38, 20}, QStringLiteral("256"));
    EditroiPosY = edit(Panel4, "EditroiPosY", {276, 3, 38, 20}, QStringLiteral("256"));
    Button2 = button(Panel4, "Button2", {322, 2, 52, 22}, QStringLiteral("Graph"));
    CheckBoxROI = check(Panel4, "CheckBoxROI", {380, 4, 48, 18}, QStringLiteral("ROI"));
    ButtonStat = button(Panel4, "ButtonStat", {432, 2, 74, 22}, QStringLiteral("Ave/SD"));
    caption(Panel4, {4, 27, 70, 20}, QStringLiteral("ROI Size"));
    EditroiSizeX = edit(Panel4, "EditroiSizeX", {78, 27, 42, 20}, QStringLiteral("256"));
    EditroiSizeY = edit(Panel4, "EditroiSizeY", {122, 27, 42, 20}, QStringLiteral("256"));
    RadioButtonPixel = radio(Panel4, "RadioButtonPixel", {172, 27, 52, 20}, QStringLiteral("Pixel"));
    // Pixel is the checked choice at start; Hist is the alternative in the same panel.
    RadioButtonPixel->setChecked(true);
    RadioButtonHist = radio(Panel4, "RadioButtonHist", {226, 27, 48, 20}, QStringLiteral("Hist"));
    // The average and SD boxes have no caption beside them, so their tool tips name them.
    EditHSBP = edit(Panel4, "EditHSBP", {278, 27, 112, 20});
    EditHSBP->setToolTip(QStringLiteral("Average"));
    EditVSBP = edit(Panel4, "EditVSBP", {394, 27, 112, 20});
    EditVSBP->setToolTip(QStringLiteral("SD"));

    // ROI sizes offered on the ROI width box.
    PopupMenu1 = new QMenu(EditroiSizeX);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // Each size becomes an action named after it, for example "PopupMenu1Size512", so it can be
    // found by object name.
    for (const char* size : {"32", "64", "128", "256", "512", "1024", "2048"}) {
        QAction* a = PopupMenu1->addAction(QString::fromLatin1(size));
        a->setObjectName(QStringLiteral("PopupMenu1Size") + QString::fromLatin1(size));
    }
    // A custom policy replaces the line edit's own context menu. The requested position is in the
    // box's coordinates and is mapped to the screen before the menu pops up.
    EditroiSizeX->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(EditroiSizeX, &QWidget::customContextMenuRequested, this,
            [this](QPoint pos) { PopupMenu1->popup(EditroiSizeX->mapToGlobal(pos)); });

    // Right top: the summary memo.
    Memo1 = named(new QPlainTextEdit(client), "Memo1", {520, 2, 341, 128});
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // With the vertical scroll bar always shown, the text area's width does not change as lines
    // are added.
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    useStandardColours(Memo1);

    // Page control.
    PageControl1 = named(new QTabWidget(client), "PageControl1", {520, 132, 341, 300});
    useStandardColours(PageControl1);
    // The pages are created without a parent; addTab reparents them to the tab widget. The order
    // of the addTab calls fixes their indices 0, 1 and 2.
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(TabSheet1, QStringLiteral("info"));
    PageControl1->addTab(TabSheet2, QStringLiteral("I＆O"));
    PageControl1->addTab(TabSheet3, QStringLiteral("processing"));

    // Page "info": file, matrix, decoding and rescale.
    QWidget* info = TabSheet1;
    // Captions and object names are parallel lists: item i gets the i-th caption and the i-th
    // name.
    RadioGroupMode = named(new RadioGroup(QStringLiteral("Mode"), {QStringLiteral("16bit(raw)"), QStringLiteral("DICOM")},
                                          {QStringLiteral("RadioGroupModeRaw"), QStringLiteral("RadioGroupModeDicom")},
                                          Qt::Horizontal, info),
                           "RadioGroupMode", {4, 2, 170, 40});
    EditFileName = edit(info, "EditFileName", {180, 16, 150, 20});
    caption(info, {4, 44, 160, 14}, QStringLiteral("Transfer Syntax"));
    Edit1 = edit(info, "Edit1", {4, 58, 326, 20});
    caption(info, {4, 82, 80, 14}, QStringLiteral("FileSize"));
    caption(info, {88, 82, 80, 14}, QStringLiteral("HeaderSize"));
    caption(info, {172, 82, 110, 14}, QStringLiteral("MatrixSize x     y"));
    EditFileSize = edit(info, "EditFileSize", {4, 96, 80, 20}, QStringLiteral("0"));
    EditHeader = edit(info, "EditHeader", {88, 96, 80, 20}, QStringLiteral("0"));
    EditrawSizeX = edit(info, "EditrawSizeX", {172, 96, 50, 20}, QStringLiteral("0"));
    EditrawSizeY = edit(info, "EditrawSizeY", {224, 96, 50, 20}, QStringLiteral("0"));
    UpDown1 = named(new QSpinBox(info), "UpDown1", {276, 96, 56, 20});
    // The box accepts 0 to 10000 and starts at the middle value, 5000.
    UpDown1->setRange(0, 10000);
    UpDown1->setValue(5000);
    // Typed digits count once, when the box is left; the arrows at once.
    UpDown1->setKeyboardTracking(false);
    CheckBoxSwp = check(info, "CheckBoxSwp", {4, 120, 56, 20}, QStringLiteral("Swap"));
    CheckBoxSign = check(info, "CheckBoxSign", {62, 120, 56, 20}, QStringLiteral("Sign"));
    Button4 = button(info, "Button4", {120, 119, 68, 22}, QStringLiteral("Reset"));
    Button5 = button(info, "Button5", {190, 119, 68, 22}, QStringLiteral("modify"));
    Button6 = button(info, "Button6", {260, 119, 70, 22}, QStringLiteral("Header"));
    caption(info, {4, 146, 80, 14}, QStringLiteral("BitAllocated"));
    caption(info, {88, 146, 80, 14}, QStringLiteral("BitStored"));
    caption(info, {172, 146, 80, 14}, QStringLiteral("HighBit"));
    EditBitAllo = edit(info, "EditBitAllo", {4, 160, 80, 20});
    EditBitStore = edit(info, "EditBitStore", {88, 160, 80, 20});
    EditBitHigh = edit(info, "EditBitHigh", {172, 160, 80, 20});
    ButtonUD = button(info, "ButtonUD", {258, 159, 36, 22}, QStringLiteral("U/D"));
    ButtonRL = button(info, "ButtonRL", {296, 159, 36, 22}, QStringLiteral("R/L"));
    caption(info, {4, 184, 80, 14}, QStringLiteral("Res.Intercept"));
    caption(info, {88, 184, 80, 14}, QStringLiteral("Res.Slope"));
    caption(info, {172, 184, 80, 14}, QStringLiteral("Res.Type"));
    // Intercept 0 and slope 1 start the rescale as the identity.
    EditRInterupt = edit(info, "EditRInterupt", {4, 198, 80, 20}, QStringLiteral("0"));
    EditRSlope = edit(info, "EditRSlope", {88, 198, 80, 20}, QStringLiteral("1"));
    EditRType = edit(info, "EditRType", {172, 198, 80, 20});
    CheckBoxRes = check(info, "CheckBoxRes", {258, 198, 74, 20}, QStringLiteral("Res.On"));
    caption(info, {4, 222, 80, 14}, QStringLiteral("PixelSpacing"));
    caption(info, {88, 222, 80, 14}, QStringLiteral("FOV"));
    EditPixelSpacing = edit(info, "EditPixelSpacing", {4, 236, 80, 20}, QStringLiteral("0"));
    EditFOV = edit(info, "EditFOV", {88, 236, 80, 20}, QStringLiteral("0"));

    // Page "I＆O": load, exports, close.
    QWidget* io = TabSheet2;
    BitBtn2 = button(io, "BitBtn2", {8, 8, 160, 28}, QStringLiteral("Load"));
    // The Load and Close buttons take standard icons from the current style, not from image files.
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    ButtonSAVE_DICOMtag = button(io, "ButtonSAVE_DICOMtag", {8, 44, 160, 28}, QStringLiteral("Save_Anonymous"));
    ButtonDeidentify = button(io, "ButtonDeidentify", {172, 44, 156, 28}, QStringLiteral("De-identify"));
    ButtonSaveBMP = button(io, "ButtonSaveBMP", {8, 80, 160, 28}, QStringLiteral("SaveBMP"));
    ButtonSaveROI = button(io, "ButtonSaveROI", {8, 116, 160, 28}, QStringLiteral("SaveROIarea(raw)"));
    CheckBoxFileWL = named(new QCheckBox(QStringLiteral("use the file's window centre/width on load"), io),
                           "CheckBoxFileWL", {8, 148, 325, 20});
    // The caption holds a line break, so this check box is 30 pixels high, not 20, and BitBtn1
    // starts at 200 below it.
    CheckBoxSquareSize = named(new QCheckBox(QStringLiteral("propose width x height from the file size when\n"
                                                            "it is an exact square of 16-bit words"),
                                             io),
                               "CheckBoxSquareSize", {8, 168, 325, 30});
    BitBtn1 = button(io, "BitBtn1", {8, 200, 160, 28}, QStringLiteral("Close"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));

    // Page "processing".
    DRC = button(TabSheet3, "DRC", {8, 8, 160, 28}, QStringLiteral("DRC"));

    // Window and level.
    Panel2 = panel(client, "Panel2", {520, 434, 176, 185});
    caption(Panel2, {6, 4, 160, 14}, QStringLiteral("W.Width/Level"));
    EditLLVL = edit(Panel2, "EditLLVL", {6, 20, 52, 20}, QStringLiteral("2"));
    EditULVL2 = edit(Panel2, "EditULVL2", {62, 20, 52, 20}, QStringLiteral("0"));
    ButtonDisp = button(Panel2, "ButtonDisp", {118, 19, 52, 22}, QStringLiteral("Disp"));
    RadioGroupRange = named(new RadioGroup(QStringLiteral("Range"),
                                           {QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("10"), QStringLiteral("30")},
                                           {QStringLiteral("RadioGroupRange1"), QStringLiteral("RadioGroupRange3"),
                                            QStringLiteral("RadioGroupRange10"), QStringLiteral("RadioGroupRange30")},
                                           Qt::Horizontal, Panel2),
                            "RadioGroupRange", {6, 48, 164, 42});
    // Index 1 selects the second item, "3".
    RadioGroupRange->setItemIndex(1);
    CheckBoxInvrt = check(Panel2, "CheckBoxInvrt", {6, 100, 70, 20}, QStringLiteral("Invert"));
    ButtonAutoWL = button(Panel2, "ButtonAutoWL", {84, 98, 86, 24}, QStringLiteral("AutoW"));
    // The edge MTF's button sits in the panel's free lower part, level with
    // the measurement buttons beside it (their panel is full).
    ButtonEdgeMtf = button(Panel2, "ButtonEdgeMtf", {6, 138, 164, 38}, QStringLiteral("Edge MTF"));

    // Measurement windows.
    Panel5 = panel(client, "Panel5", {700, 434, 161, 185});
    {
        // Panel5 drops to an 11-pixel font so its longest caption fits the 153-pixel buttons; the
        // buttons inherit it.
        QFont f = Panel5->font();
        f.setPixelSize(11);
        Panel5->setFont(f);
    }
    // The four buttons are 38 high at 44-pixel steps (6, 50, 94, 138), so the last one ends at 176
    // inside the 185-pixel panel.
    ButtonToTable = button(Panel5, "ButtonToTable", {4, 6, 153, 38}, QStringLiteral("MTF (PSF)"));
    Button3 = button(Panel5, "Button3", {4, 50, 153, 38}, QStringLiteral("MTF Chart Method (DR,CR)"));
    ButtonCalWS = button(Panel5, "ButtonCalWS", {4, 94, 153, 38}, QStringLiteral("NPS 1D"));
    Button1 = button(Panel5, "Button1", {4, 138, 153, 38}, QStringLiteral("NPS 2D 256 or 768"));
    Button1->setToolTip(QStringLiteral(
        "ROI Sizeを768（CTは256）にしてROIをチェックし測定場所を確定したら、Ave/SDをクリックし、NPS_2Dをクリックしてください。"));

    // Index 1 of the mode group selects "DICOM" as the start-up mode.
    RadioGroupMode->setItemIndex(1);

    // Data element list.
    StringGridDTag = named(new StringGrid(7, 500, client), "StringGridDTag",
                           {2, kGridSmallTop, 861, kGridSmallHeight});
    {
        QFont small = StringGridDTag->font();
        small.setPixelSize(11);
        // The header takes the smaller font as well, so the column captions match the cells.
        StringGridDTag->setFont(small);
        StringGridDTag->horizontalHeader()->setFont(small);
    }
    // Seven widths, one per column given to the grid above. They add up to 812 pixels, leaving 49
    // of the grid's 861 for the row header and scroll bar.
    StringGridDTag->setColWidths({24, 36, 35, 33, 50, 296, 338});
    // 16-pixel rows fit the 11-pixel font.
    StringGridDTag->setRowHeights(16);
    useStandardColours(StringGridDTag);
}

}  // namespace kelo::app
