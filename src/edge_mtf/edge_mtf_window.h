#pragma once

#include "edge_mtf/edge_mtf.h"
#include "widgets/main_port.h"
#include "widgets/measured_mtf.h"

#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QPlainTextEdit;
class QPushButton;
class QValueAxis;

namespace kelo::app {

class ChartView;
class Dialogs;
class RadioGroup;

// The ROI's pixels as a grey picture scaled to fit, with the fitted edge
// drawn over it.
class EdgeRoiView : public QWidget {
    Q_OBJECT
public:
    explicit EdgeRoiView(QWidget* parent = nullptr);

    // `picture` is the ROI at one pixel per image pixel; the line is given
    // by two points in ROI pixel coordinates (pixel centres at integers).
    void setPicture(const QImage& picture, QPointF lineFrom, QPointF lineTo);
    const QImage& picture() const { return picture_; }
    QLineF line() const { return QLineF(from_, to_); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage picture_;
    QPointF from_, to_;
};

// The "Edge MTF" window: the slanted-edge MTF of the main window's ROI.
// "Calc" reads the ROI from the main window's boxes and this window's
// pixel size, bin and window at that moment; a refused measurement shows
// its message and leaves the previous result on screen.
class TForm13 : public QWidget {
    Q_OBJECT
public:
    explicit TForm13(QWidget* parent = nullptr);
    ~TForm13() override;

    // The main window's "Edge MTF" button: keeps the port, asks the pixel
    // size when the main window has none, shows the ROI and the window.
    void launch(const MainPort& port);

    // Where the slit and bar-chart MTFs to overlay come from (may be null).
    void setMeasuredMtfs(const MeasuredMtfs* measured);

    void ButtonCalcClick();
    void ButtonCopyClick();
    // Redraws the MTF chart with the overlays the boxes ask for.
    void showOverlays();

    // The last accepted measurement and its list.
    const std::optional<edge_mtf::EdgeMtfResult>& result() const { return result_; }
    const std::string& listText() const { return list_; }

    QLineEdit* EditRoi = nullptr;     // "cx cy w h", shown only
    QLineEdit* Editdx = nullptr;      // pixel size, mm
    QLineEdit* EditBin = nullptr;     // bin width, pixels
    RadioGroup* RadioGroupWindow = nullptr;  // 0 "none", 1 "hann"
    QCheckBox* CheckBoxSlit = nullptr;
    QCheckBox* CheckBoxChart = nullptr;
    QPushButton* ButtonCalc = nullptr;
    QPushButton* ButtonCopy = nullptr;
    QLineEdit* EditAngle = nullptr;
    QLineEdit* Edit50 = nullptr;
    QLineEdit* Edit10 = nullptr;
    QLabel* LabelWarnings = nullptr;
    QPlainTextEdit* MemoList = nullptr;

    EdgeRoiView* ImageRoi = nullptr;
    ChartView* ChartEsf = nullptr;
    ChartView* ChartLsf = nullptr;
    ChartView* ChartMtf = nullptr;
    QLineSeries* SeriesEsf = nullptr;
    QLineSeries* SeriesLsf = nullptr;
    QLineSeries* SeriesMtf = nullptr;
    QLineSeries* SeriesSlit = nullptr;
    QLineSeries* SeriesChart = nullptr;

private:
    void createControls();
    ChartView* makeChart(const char* name, const QString& title, QLineSeries* series, QValueAxis*& x, QValueAxis*& y,
                         const QString& xTitle, const QString& yTitle);
    Dialogs* dialogs();
    void showResult(const edge_mtf::EdgeMtfResult& r, const edge_mtf::EdgeRoi& roi, const QImage& picture);
    QImage roiPicture(const edge_mtf::EdgeRoi& roi, PixelDecoding decoding) const;

    MainPort port_;
    std::unique_ptr<Dialogs> ownDialogs_;
    const MeasuredMtfs* measured_ = nullptr;
    std::optional<edge_mtf::EdgeMtfResult> result_;
    std::string list_;

    QValueAxis* esfX_ = nullptr;
    QValueAxis* esfY_ = nullptr;
    QValueAxis* lsfX_ = nullptr;
    QValueAxis* lsfY_ = nullptr;
    QValueAxis* mtfX_ = nullptr;
    QValueAxis* mtfY_ = nullptr;
};

using EdgeMtfWindow = TForm13;

}  // namespace kelo::app
