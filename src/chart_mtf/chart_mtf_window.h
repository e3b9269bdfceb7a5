#pragma once

#include "chart_mtf/chart_mtf.h"
#include "viewer/analysis/analysis_planes.h"
#include "widgets/main_port.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>

class QDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class QTabWidget;
class QChart;
class QLineSeries;
class QScatterSeries;
class QXYSeries;

namespace kelo {
class ImageStore;
}

namespace kelo::app {

class Dialogs;
class PictureWidget;
class RadioGroup;
class ChartView;

// The chart-method MTF window: MTF from the image of a bar-pattern chart.
// The measurement itself is chart_mtf's core; the window reads its boxes,
// calls the steps and draws what they return over the reduced chart image.
class TForm9 : public QWidget {
    Q_OBJECT
public:
    explicit TForm9(QWidget* parent = nullptr);
    ~TForm9() override;

    // TForm1.Button3Click: the pixel-size question, Datamemory, then the
    // window is shown and start runs. A box that does not convert stops the
    // launch with its message; the window is not shown then.
    void launch(const MainPort& port);

    // Controls (objectName = member name).
    QLabel* Label1filenameF6 = nullptr;
    QLabel* Plus = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    PictureWidget* Image1 = nullptr;
    PictureWidget* Image2 = nullptr;
    QLabel* LabelWW = nullptr;
    QLabel* Labelwl = nullptr;
    QScrollBar* ScrollBarWW2 = nullptr;
    QScrollBar* ScrollBarWL2 = nullptr;
    QPushButton* Button2 = nullptr;
    QFrame* Panel111 = nullptr;
    QLabel* Label2 = nullptr;
    QPushButton* Button11 = nullptr;
    QPushButton* Button10 = nullptr;
    std::array<QFrame*, 4> colourKeys{};  // Panel5, Panel7, Panel8, Panel9
    QFrame* Panel1 = nullptr;
    QFrame* Panel2 = nullptr;
    QFrame* Panel3 = nullptr;
    QFrame* Panel4 = nullptr;
    QFrame* Panel6 = nullptr;
    QFrame* Panel10 = nullptr;
    QPushButton* Button4 = nullptr;
    RadioGroup* RadioGroup5 = nullptr;  // "Free", "set OK"
    QLabel* Label3 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button5 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Edit2 = nullptr;
    ChartView* Chart3View = nullptr;
    QChart* Chart3 = nullptr;
    QScatterSeries* Series1 = nullptr;
    ChartView* Chart1View = nullptr;
    QChart* Chart1 = nullptr;
    QLineSeries* Series2 = nullptr;
    QScatterSeries* Series3 = nullptr;
    ChartView* Chart2View = nullptr;
    QChart* Chart2 = nullptr;
    QLineSeries* Series4 = nullptr;
    QScatterSeries* Series5 = nullptr;
    QLineSeries* Series6 = nullptr;
    QScatterSeries* Series7 = nullptr;
    QScatterSeries* Series8 = nullptr;
    QLineSeries* Series9 = nullptr;
    ChartView* Chart4View = nullptr;
    QChart* Chart4 = nullptr;
    QLineSeries* Series10 = nullptr;
    QScatterSeries* Series11 = nullptr;
    QLabel* Label1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button1 = nullptr;
    RadioGroup* RadioGroup6 = nullptr;  // "on", "off"
    QPushButton* Button6 = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLabel* Label6 = nullptr;
    QPushButton* Button8 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QLabel* Label8 = nullptr;

    // Handlers and methods.
    void start();
    void Dipimage2();
    void ScrollBarWW2Change();
    void ScrollBarWL2Change();
    void Button2Click();
    void Button9Click();
    void Button3Click();
    void Button4Click();
    void RadioGroup5Click();
    void Button7Click();
    void Button5Click();
    void Button6Click();
    void Button1Click();
    void Button8Click();
    void RadioGroup6Click();
    void PlusClick();

    // State the tests look at.
    const chart_mtf::ChartMeasurement& measurement() const { return state_; }
    const AnalysisPlanes& planes() const { return planes_; }
    std::int16_t chartWW() const { return chartWW_; }
    std::int16_t chartWL() const { return chartWL_; }
    // The memo's text as written, CR LF line ends included.
    const std::string& memoText() const { return memoText_; }
    void setDialogs(Dialogs* dialogs) { port_.dialogs = dialogs; }
    // The credits box (TForm11) that a click on the title opens modally.
    void setCredits(QDialog* credits) { credits_ = credits; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void drawPolyline(const QColor& colour, std::initializer_list<chart_mtf::IPoint> points);
    void drawSquare(const QColor& colour, chart_mtf::IPoint c, int half);
    void drawCornersAndLines(const std::array<chart_mtf::IPoint, 4>& corners, bool manualOrder);
    void resetMarkers();
    void setMemo(const std::string& text);
    void plotGroups(const chart_mtf::GroupPlot& plot);

    MainPort port_;
    AnalysisPlanes planes_;
    chart_mtf::ChartMeasurement state_;
    QImage BMI;
    QImage BackGnd0;
    std::int16_t chartWW_ = 2473;
    std::int16_t chartWL_ = 1000;
    std::array<bool, 6> mousedown_{};  // markers 1..4 and 6 (index 4)
    std::array<bool, 6> panelma_{};
    QPoint downAt_;
    std::string memoText_;
    QDialog* credits_ = nullptr;
};

using ChartMtfWindow = TForm9;

}  // namespace kelo::app
