#pragma once

#include "nps1d/nps1d.h"
#include "nps1d/nps1d_plot.h"
#include "widgets/main_port.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

class QChart;
class QLineSeries;
class QLogValueAxis;
class QValueAxis;

namespace kelo {
class ImageStore;
struct ViewState;
}  // namespace kelo

namespace kelo::app {

class Dialogs;
class PictureWidget;
class RadioGroup;
class ChartView;

// The NPS 1D window ("1D_NPS"): strips and segments of the ROI of a
// flat-field image, trend removal, the spectrum and its lists. Its edit
// boxes are the primary copy of the parameters; "Cal" reads them afresh and
// reads the pixels from the loaded file at that moment.
class TForm3 : public QWidget {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
    ~TForm3() override;

    // The main window's "NPS 1D" button: asks the pixel size when the main
    // window has none, reads the view state, loads the launcher's parameters
    // when the region size changed, and shows the window. A text that does
    // not convert is reported and the window is not shown.
    void launch(const MainPort& port);
    // A load in the main window set the field of view (empty when no pitch
    // is known): it replaces the box's, which belonged to the image before.
    void fieldOfViewLoaded(const QString& fov);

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
    QLineEdit* EditC = nullptr;
    QPushButton* ButtonLoad = nullptr;
    RadioGroup* RadioGroupXY = nullptr;  // 0 "X", 1 "Y"
    QCheckBox* CheckBoxTrnd = nullptr;   // "X trend"
    QLineEdit* EditN = nullptr;
    QCheckBox* CheckBoxTrnd1 = nullptr;  // "Y trend"
    QLineEdit* EditN1 = nullptr;
    QPushButton* ButtonClr = nullptr;
    QPushButton* ButtonCal = nullptr;
    RadioGroup* Modality = nullptr;  // "normal", "LinearSystem", "nonLinearSystem", "Xconstant"
    QLineEdit* Edit1 = nullptr;      // characteristic slope
    QLineEdit* Edit2 = nullptr;      // constant factor
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheetProfile = nullptr;
    QWidget* TabSheetNps = nullptr;
    PictureWidget* ImagePrfl = nullptr;
    PictureWidget* ImageWS = nullptr;
    ChartView* Chart1View = nullptr;
    QChart* Chart1 = nullptr;
    QLineSeries* Series1 = nullptr;
    QLineSeries* Series2 = nullptr;  // "Smooth": the smoothed curve beside Series1
    QLogValueAxis* Chart1Left = nullptr;
    QValueAxis* Chart1Bottom = nullptr;
    QPlainTextEdit* MemoWS = nullptr;
    QPushButton* ButtonResult = nullptr;
    QPushButton* ButtonSmooth = nullptr;
    QLineEdit* Editgnd = nullptr;

    // Handlers.
    void FormCreate();
    void FormActivate();
    void ButtonLoadClick();
    void ButtonClrClick();
    void RadioGroupXYClick();
    void ButtonCalClick();
    void ButtonResultClick();
    void ButtonSmoothClick();

    // Drawing of the two pictures and the chart.
    void DrawProfile(std::span<const double> profile);
    void DrawWS();
    void graph();

    // State the tests look at.
    std::int32_t calcCount() const { return calcCount_; }
    const std::optional<nps1d::Nps1dResult>& result() const { return result_; }
    const nps1d::ProfilePlotState& profilePlot() const { return profilePlot_; }
    const nps1d::SpectrumPlotState& spectrumPlot() const { return spectrumPlot_; }
    // The last list written into MemoWS, CR LF line ends included.
    const std::string& memoText() const { return memoText_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void createControls();
    void calculate();
    Dialogs* dialogs() const { return port_.dialogs; }
    void report(const QString& message);

    MainPort port_;
    std::optional<QString> takenFov_;
    int directionIndex_ = 0;      // the "X/Y Direction" item last chosen
    std::int32_t calcCount_ = 0;  // Nps1dCalcCount
    std::optional<nps1d::Nps1dResult> result_;
    nps1d::ProfilePlotState profilePlot_;
    nps1d::SpectrumPlotState spectrumPlot_;
    std::string memoText_;
};

using Nps1dWindow = TForm3;

}  // namespace kelo::app
