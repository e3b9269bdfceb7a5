#pragma once

#include "viewer/dicom/dictionary.h"
#include "viewer/graph_data.h"
#include "viewer/image_loader.h"
#include "viewer/image_store.h"
#include "viewer/line_profile.h"
#include "viewer/roi_geometry.h"
#include "viewer/view_state.h"

#include <QImage>
#include <QMainWindow>
#include <QStringList>

#include <optional>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QTabWidget;

namespace kelo::app {

class DeidentifySummary;
class Dialogs;
class ImageView;
class PictureWidget;
class RadioGroup;
class StringGrid;
class TForm4;
class TForm5;

// The main window: owns the loaded image (image store), the view and ROI
// working copies, the data dictionary and the graph data, and hands them by
// reference to the windows that read them. Its controls are public members
// named as the handlers and the other windows refer to them; each control's
// objectName is its member name.
class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // The windows the main window opens itself (the graph and the about
    // box); the window set fills them in once every window exists. The
    // measurement windows' buttons are wired by the window set.
    struct Peers {
        TForm4* form4 = nullptr;
        TForm5* form5 = nullptr;
    };

    explicit TForm1(Dialogs& dialogs, QWidget* parent = nullptr);
    ~TForm1() override;

    void setPeers(const Peers& peers) { peers_ = peers; }
    const Peers& peers() const { return peers_; }

    ImageStore& store() { return store_; }
    ViewState& view() { return view_; }
    GraphData& graphData() { return graph_; }
    const GraphData& graphData() const { return graph_; }
    // Built at start, before any file can be loaded.
    const dicom::Dictionary& dictionary() const { return *dictionary_; }
    Dialogs& dialogs() { return dialogs_; }

    // The texts of the boxes the view state is read from.
    ViewBoxTexts viewBoxTexts() const;
    // Refreshes the view and ROI working copies from the boxes; throws
    // UserError on a text that does not convert (earlier steps keep their
    // values).
    void ReadViewState();

    // Renders the 512 x 512 view from the image store into Image1. A box
    // that does not convert is reported through the dialogs and the view
    // keeps its previous picture; it never throws.
    void RedrawImage();

    // The boxes of the MTF (PSF) and NPS 1D windows that a load fills
    // (Editdx, EditFOV), kept here until those windows have their boxes.
    const MeasurementBoxes& measurementBoxes() const { return measurement_; }

    // The main window's boxes as texts, and writing them back (EditMF last,
    // EditMF2 without its change handler).
    ViewerBoxes readBoxes() const;
    void writeBoxes(ViewerBoxes& boxes);

    // State of the view interaction that the start-up resets (the view's
    // own gestures are ImageView's).
    struct Interaction {
        int zoomCode = 0;  // the last magnification code taken by EditMF's change handler
    };
    const Interaction& interaction() const { return interaction_; }

    // Off-screen bitmaps of the view layers (BackGnd1 receives the rendered
    // view).
    QImage BackGnd0;
    QImage BackGnd1;
    QImage BackGnd2;

    // Top and tool bar.
    QLineEdit* EditPathFileName = nullptr;
    QFrame* Panel1 = nullptr;
    QRadioButton* RadioButtonPAN = nullptr;
    QRadioButton* RadioButtonZOOM = nullptr;
    QPushButton* ButtonIncMag = nullptr;
    QLineEdit* EditMF = nullptr;
    QLineEdit* EditMF2 = nullptr;
    QPushButton* ButtonDecMAg = nullptr;
    PictureWidget* Image3 = nullptr;
    QCheckBox* CheckBoxLine = nullptr;
    QLabel* LabelLine = nullptr;

    // The view: its layers (Image0, Image1, Image2, Shape1, Label10) and
    // its mouse handling.
    ImageView* ScrollBox1 = nullptr;

    // Bottom panel.
    QFrame* Panel4 = nullptr;
    QLineEdit* EditrawPosX = nullptr;
    QLineEdit* EditrawPosY = nullptr;
    QLineEdit* EditroiPosX = nullptr;
    QLineEdit* EditroiPosY = nullptr;
    QLineEdit* EditroiSizeX = nullptr;
    QLineEdit* EditroiSizeY = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QPushButton* Button2 = nullptr;
    QCheckBox* CheckBoxROI = nullptr;
    QRadioButton* RadioButtonPixel = nullptr;
    QRadioButton* RadioButtonHist = nullptr;
    QPushButton* ButtonStat = nullptr;
    QLineEdit* EditHSBP = nullptr;
    QLineEdit* EditVSBP = nullptr;

    QPlainTextEdit* Memo1 = nullptr;

    // Page control: "info", "I＆O", "processing".
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QWidget* TabSheet3 = nullptr;
    RadioGroup* RadioGroupMode = nullptr;  // 0 "16bit(raw)", 1 "DICOM"
    QLineEdit* EditFileName = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* EditFileSize = nullptr;
    QLineEdit* EditHeader = nullptr;
    QLineEdit* EditrawSizeX = nullptr;
    QLineEdit* EditrawSizeY = nullptr;
    QSpinBox* UpDown1 = nullptr;
    QCheckBox* CheckBoxSwp = nullptr;
    QCheckBox* CheckBoxSign = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    QLineEdit* EditBitAllo = nullptr;
    QLineEdit* EditBitStore = nullptr;
    QLineEdit* EditBitHigh = nullptr;
    QLineEdit* EditRInterupt = nullptr;
    QLineEdit* EditRSlope = nullptr;
    QLineEdit* EditRType = nullptr;
    QCheckBox* CheckBoxRes = nullptr;
    QPushButton* ButtonUD = nullptr;
    QPushButton* ButtonRL = nullptr;
    QLineEdit* EditPixelSpacing = nullptr;
    QLineEdit* EditFOV = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* ButtonSAVE_DICOMtag = nullptr;
    QPushButton* ButtonDeidentify = nullptr;  // "De-identify"
    QPushButton* ButtonSaveBMP = nullptr;
    QPushButton* ButtonSaveROI = nullptr;
    // Options on "I＆O", both off at start: take the file's window centre and
    // width instead of the auto window; propose n x n for a raw file of
    // exactly n² 16-bit words.
    QCheckBox* CheckBoxFileWL = nullptr;
    QCheckBox* CheckBoxSquareSize = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* DRC = nullptr;

    // Measurement buttons.
    QFrame* Panel5 = nullptr;
    QPushButton* ButtonToTable = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* ButtonCalWS = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* ButtonEdgeMtf = nullptr;  // in Panel2's free lower part

    // Window and level.
    QFrame* Panel2 = nullptr;
    QLineEdit* EditLLVL = nullptr;
    QLineEdit* EditULVL2 = nullptr;
    QPushButton* ButtonDisp = nullptr;
    RadioGroup* RadioGroupRange = nullptr;  // 0 "1", 1 "3", 2 "10", 3 "30"
    QCheckBox* CheckBoxInvrt = nullptr;
    QPushButton* ButtonAutoWL = nullptr;

    // Data element list; row 0 is the header row (see StringGrid).
    StringGrid* StringGridDTag = nullptr;

    // Handlers.
    void StringGridDTagDblClick();
    void Image3Click();
    void BitBtn1Click();
    void Button2Click();
    void UpDown1Click();

    // Loading: the "Load" button and files dropped on the window (the last
    // file named counts).
    void BitBtn2Click();
    void FormDropFiles(const QStringList& paths);

    // Display and window/level.
    void ButtonAutoWLClick();
    void ButtonDispClick();
    void CheckBoxInvrtClick();
    void CheckBoxSignClick();
    void ButtonUDClick();
    void ButtonRLClick();
    void Image1DblClick();
    void ButtonDecMAgClick();  // "+"
    void ButtonIncMagClick();  // "-"
    void FormMouseWheel(int delta);
    void EditMFChange();  // EditMF and EditMF2

    // ROI, pan and the line tool: the check boxes, and what the view
    // reports (its gestures are ImageView's).
    void PopupMenu1Click(std::int32_t size);  // an item of the ROI size menu
    void CheckBoxROIClick();
    void RadioButtonPANClick();
    void CheckBoxLineClick();
    void ScrollBox1RoiChanged(const RoiBoxValues& boxes);
    void ScrollBox1RoiReleased();
    void ScrollBox1Panned(const PanGesture::Step& step);
    void ScrollBox1WindowDragged(int dx, int dy);
    void ScrollBox1ProfileTaken(const LineBox& box, LineOrientation orientation);

    // "Ave/SD".
    void ButtonStatClick();

    // Exports and the raw-geometry corrections.
    void ButtonSAVE_DICOMtagClick();  // "Save_Anonymous"
    // "De-identify": the options dialog, then a de-identified copy of the
    // loaded file's own bytes under a name the user chooses.
    void ButtonDeidentifyClick();
    void ButtonSaveBMPClick();
    void ButtonSave512Click();        // "SaveROIarea(raw)"
    // After a load: the field of view from the pitch, in every window that
    // divides it by the width, and the ROI frame rebuilt from the boxes.
    void afterLoad();
    void Button4Click();              // "Reset"
    void Button5Click();              // "modify"
    void Button6Click();              // "Header"

signals:
    // The main window has closed; the program ends.
    void closed();
    // A load has finished: measurementBoxes() hold its field of view.
    void loaded();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    // main_window_layout.cpp: every control with its name, caption, default
    // and place.
    void createControls();
    void connectHandlers();
    void FormCreate();


    // The throwing forms used inside other actions, so that a failure stops
    // the whole action as it would stop the handler.
    void redraw();
    void autoWindowAndRedraw();
    // True when the file's own window width and level were taken (the
    // "use the file's window" option is on and the file names both).
    bool runLoadRoad(LoadRoad road, const QString& path);
    void paintView(const Rendering& r);
    void clearGraphCounters();

    Dialogs& dialogs_;
    Peers peers_;
    DeidentifySummary* deidSummary_ = nullptr;  // made on the first "De-identify"
    ImageStore store_;
    ViewState view_;
    GraphData graph_;
    std::optional<dicom::Dictionary> dictionary_;
    Interaction interaction_;
    MeasurementBoxes measurement_;
    bool redrawing_ = false;
};

using MainWindow = TForm1;

}  // namespace kelo::app
