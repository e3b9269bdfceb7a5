#pragma once

#include "drc/drc.h"
#include "widgets/main_port.h"

#include <QImage>
#include <QString>
#include <QWidget>

#include <cstdint>

class QChart;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QLineSeries;
class QPushButton;
class QScrollBar;
class QValueAxis;

namespace kelo {
class ImageStore;
}

namespace kelo::app {

class ChartView;
class Dialogs;
class PictureWidget;

// The dynamic range compression window: unsharp-mask compression of the
// loaded image, tried on a reduced preview and written as a new file.
// "1." blurs the preview into the mask ("blurred image"), "2." sets the
// upper and lower levels and their factors, "3." ("finalizing") processes
// the full-resolution image the same way and saves it with the original
// header and trailing bytes.
class TForm12 : public QWidget {
    Q_OBJECT
public:
    explicit TForm12(QWidget* parent = nullptr);
    ~TForm12() override;

    // The main window's "DRC" button (TForm1.DRCClick): decodes and reduces
    // the loaded image (DataDR), shows the window and runs start. A box
    // that does not convert, or a matrix the file does not hold, is reported
    // and the window is not shown.
    void DRCClick(const MainPort& port);

    // Controls (objectName = member name).
    PictureWidget* Image2 = nullptr;
    QScrollBar* ScrollBarWW2 = nullptr;
    QScrollBar* ScrollBarWL2 = nullptr;
    QLabel* LWW = nullptr;
    QLabel* LWL = nullptr;
    QCheckBox* CheckBoxInvrt2 = nullptr;
    QPushButton* Oimage = nullptr;
    QLineEdit* masize = nullptr;
    QPushButton* blurred = nullptr;
    QLineEdit* Mipv = nullptr;
    QLineEdit* Mapv = nullptr;
    ChartView* Chart2View = nullptr;
    QChart* Chart2 = nullptr;
    QLineSeries* Series2 = nullptr;
    ChartView* Chart1View = nullptr;
    QChart* Chart1 = nullptr;
    QLineSeries* Series1 = nullptr;
    QScrollBar* Ulevel = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* FactU = nullptr;
    QScrollBar* Llevel = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* FactL = nullptr;
    QPushButton* Savedata = nullptr;
    QLabel* Label9 = nullptr;

    // The preview's drawing bitmap and the empty one drawn under it.
    QImage BMI;
    QImage BackGnd0;

    // Handlers and methods. Those that read a box throw UserError when its
    // text does not convert; the handlers connected to the controls report
    // it and stop.
    void FormCreate();
    void start();
    void Dipimage5();
    void ScrollBarWW2Change();
    void ScrollBarWL2Change();
    void hist();
    void hist2();
    void histgraph(const drc::Histogram& h);
    void histgraph2(const drc::Histogram& h);
    void blurredClick();
    void LPF(std::int32_t maskRadius);
    void UlevelChange();
    void LlevelChange();
    void subtra();
    void OimageClick();
    void LastP();
    void SavedataClick();

    // State the tests look at.
    const drc::DrcState& state() const { return state_; }
    std::int32_t drcWW() const { return drcWW_; }
    std::int32_t drcWL() const { return drcWL_; }

private:
    void createControls();
    void report(const QString& message);
    void fillSeries(QLineSeries* series, QChart* chart, const drc::Histogram& h);
    // The image the window was opened on, checked against the boxes before
    // the full-resolution run.
    void checkSameImage(std::int32_t width, std::int32_t height, std::int32_t header) const;

    MainPort port_;
    drc::DrcState state_;
    std::int32_t drcWW_ = 2473;  // DrcWW: ScrollBarWW2's position
    std::int32_t drcWL_ = 1000;  // DrcWL: ScrollBarWL2's position
};

using DrcWindow = TForm12;

}  // namespace kelo::app
