#pragma once

#include "nps2d/nps2d.h"
#include "viewer/analysis/analysis_planes.h"
#include "widgets/main_port.h"

#include <QImage>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class QSpinBox;
class QTabWidget;

class QChart;
class QLineSeries;
class QLogValueAxis;
class QScatterSeries;
class QValueAxis;

namespace kelo {
class ImageStore;
struct ViewState;
}  // namespace kelo

namespace kelo::app {

class ChartView;
class Dialogs;
class PictureWidget;
class RadioGroup;

// The NPS 2D window ("NPS 2D 20150212"): 256 x 256 segments of a 768 or 256
// region around the ROI centre, a polynomial surface removed from each, the
// 2-D spectrum reduced to a horizontal and a vertical profile. The window
// owns the analysis planes its launcher copies; "Cal" works on them.
class TForm10 : public QWidget {
    Q_OBJECT
public:
    explicit TForm10(QWidget* parent = nullptr);
    ~TForm10() override;

    // The main window's "NPS 2D 256 or 768" (TForm1.Button1Click): the two
    // pixel-size questions, the auto window, the 768 or 256 region, DataDR,
    // then the window is shown and started. A box that does not convert, or
    // a region that does not lie inside the image, is reported and the
    // window is not shown.
    void launch(const MainPort& port);

    // Controls (objectName = member name).
    QLineEdit* EditROIX = nullptr;
    QLineEdit* EditROIY = nullptr;
    QLineEdit* EditFOV = nullptr;
    QLineEdit* EditXMtrx = nullptr;
    QLineEdit* EditSgmntX = nullptr;
    QLineEdit* EditSgmntY = nullptr;
    QLineEdit* EditShftX = nullptr;
    QLineEdit* EditShftY = nullptr;
    QLineEdit* EditNSgmnt = nullptr;
    QLineEdit* EditNSgmnt2 = nullptr;
    RadioGroup* Modality = nullptr;  // "normal", "LinearSystem", "nonLinearSystem", "Xconstant"
    QLineEdit* Edit1 = nullptr;      // characteristic slope
    QLineEdit* Edit2 = nullptr;      // constant factor
    QPushButton* ButtonCal = nullptr;
    QPushButton* ButtonClr = nullptr;
    QSpinBox* UpDown1 = nullptr;
    QLineEdit* jisuu = nullptr;  // polynomial order
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheetProfile = nullptr;
    QWidget* TabSheetWS = nullptr;  // "NNPS"
    PictureWidget* Image2 = nullptr;  // 512 view
    QScrollBar* ScrollBarWW2 = nullptr;
    QScrollBar* ScrollBarWL2 = nullptr;
    QLabel* LabelWW = nullptr;
    QLabel* Labelwl = nullptr;
    PictureWidget* Image1 = nullptr;  // segment view
    QScrollBar* ScrollBar1 = nullptr;
    QScrollBar* ScrollBar2 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label13 = nullptr;
    ChartView* Chart2View = nullptr;
    QChart* Chart2 = nullptr;
    QScatterSeries* Series3 = nullptr;  // trend, blue points
    QLineSeries* Series2 = nullptr;     // data, red line
    QValueAxis* Chart2Left = nullptr;
    QValueAxis* Chart2Bottom = nullptr;
    QLineEdit* Edit3 = nullptr;  // segments still to do
    QCheckBox* TestRun = nullptr;
    RadioGroup* Clipborddata = nullptr;  // "original data", "Trend-Corrected data", "Background Trend data"
    QFrame* testrunb = nullptr;
    QCheckBox* conform1 = nullptr;
    ChartView* Chart1View = nullptr;
    QChart* Chart1 = nullptr;
    QLineSeries* Series1 = nullptr;  // horizontal profile, blue
    QLineSeries* Series4 = nullptr;  // vertical profile, red
    QLogValueAxis* Chart1Left = nullptr;
    QValueAxis* Chart1Bottom = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    PictureWidget* Image3 = nullptr;

    // Handlers and methods.
    void FormCreate();
    void FormActivate();
    void start();
    void Dipimage3();
    void Dipimage4();
    void ButtonCalClick();
    void ScrollBarWW2Change();
    void ScrollBarWL2Change();
    void ScrollBar1Change();
    void ScrollBar2Change();
    void UpDown1Changing(int position);

    // State the tests look at.
    const AnalysisPlanes& planes() const { return planes_; }
    const nps2d::Nps2dState& state() const { return state_; }
    bool smallRegion() const { return planes_.npsSmallRegion == 1; }
    std::int32_t npsViewWW() const { return npsViewWW_; }
    std::int32_t npsViewWL() const { return npsViewWL_; }
    std::int32_t npsSegWW() const { return npsSegWW_; }
    std::int32_t npsSegWL() const { return npsSegWL_; }
    // The last report written into Memo1, CR LF line ends included.
    const std::string& memoText() const { return memoText_; }
    // The outlines last drawn on Image2.
    const nps2d::Outline& regionOutlineDrawn() const { return regionOutline_; }
    const nps2d::Outline& segmentOutlineDrawn() const { return segmentOutline_; }
    // Was testrunb yellow during the last calculation.
    bool testRunShown() const { return testRunShown_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    void drawIllustration();
    void calculate();
    void afterDetrend(const nps2d::Nps2dState& s, bool testRun);
    void drawOutline(const nps2d::Outline& o, const QColor& colour);
    void report(const QString& message);


    MainPort port_;
    AnalysisPlanes planes_;
    std::int32_t imageWidth_ = 0;   // the image the planes were copied from
    std::int32_t imageHeight_ = 0;
    nps2d::Nps2dState state_;
    std::int32_t npsViewWW_ = 2473;
    std::int32_t npsViewWL_ = 1000;
    std::int32_t npsSegWW_ = 2473;
    std::int32_t npsSegWL_ = 1000;
    std::string memoText_;
    nps2d::Outline regionOutline_;
    nps2d::Outline segmentOutline_;
    bool testRunShown_ = false;
};

using Nps2dWindow = TForm10;

}  // namespace kelo::app
