#pragma once

#include "mtf_psf/lsf_mtf.h"
#include "mtf_psf/pixel_grid.h"
#include "mtf_psf/pixel_grid_widget.h"
#include "widgets/main_port.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QChart;
class QCheckBox;
class QLabel;
class QLineEdit;
class QLineSeries;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QValueAxis;

namespace kelo {
class ImageStore;
struct ViewState;
}  // namespace kelo

namespace kelo::app {

class ChartView;
class Dialogs;
class RadioGroup;

// The MTF (PSF) window: slit MTF from the ROI's pixel grid. The launcher
// (the main window's "MTF (PSF)" button) copies the ROI into the grid;
// every calculation then works from the grid and the window's boxes, which
// are converted when the action starts. A box that does not convert, or a
// calculation that cannot be made, stops the action with a message; what it
// already showed stays.
class TForm2 : public QWidget {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    // The main window's "MTF (PSF)" button (TForm1.ButtonToTableClick):
    // reads the view state, copies the ROI into the grid, asks the pixel
    // size when the main window has none, fills this window's boxes and
    // shows the window. The port is kept for the window's later actions.
    void launch(const MainPort& port);

    // Another launcher took the pixel size the user typed (and the field of
    // view it worked out): this window shows them in Editdx and EditFOV.
    void pixelSizeAnswered(const QString& pitch, const std::optional<QString>& fov);

    // Handlers, named after their controls.
    void FormActivate();
    void ShowGridStatistics(int firstCol, int lastCol, int firstRow, int lastRow);
    void EditYLChange();
    void UpDown1Click();
    void RadioGroup1Click();
    void UPSampringClick();
    void ButtonCalMTFClick();
    void ButtonDrawGClick();
    void ButtonDrawDClick();
    void ButtonForm1Click();
    void ButtonMemoLSFClick();
    void ButtonToMemoMTFClick();
    void PageControl1Change(int index);
    void StringGrid1MouseDown();
    void StringGrid1MouseMove();
    void StringGrid1MouseUp();

    // Pages of PageControl1, in order.
    enum Page { PagePixelValue = 0, PageLsf = 1, PageChange = 2, PageMtf = 3 };

    const mtf_psf::MtfPsfState& state() const { return state_; }
    const mtf_psf::PixelGrid& grid() const { return grid_; }
    using Selection = PixelGridView::CellRect;
    const Selection& gridSelection() const { return gridSelection_; }

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;  // "PixelValue"
    QWidget* TabSheet2 = nullptr;  // "LSF"
    QWidget* TabSheet3 = nullptr;  // "change"
    QWidget* TabSheet4 = nullptr;  // "MTF"
    PixelGridView* StringGrid1 = nullptr;

    QLineEdit* EditAve = nullptr;
    QLineEdit* EditSD = nullptr;
    QLineEdit* EditMax = nullptr;
    QLineEdit* EditMin = nullptr;
    QLineEdit* EditWork2 = nullptr;  // "Max Signal X point"
    QLineEdit* EditWork1 = nullptr;  // "Max Signal Y point"
    QLineEdit* EditXMtrx = nullptr;
    QLineEdit* EditFOV = nullptr;
    RadioGroup* RadioGroup1 = nullptr;  // 0 "Pnt_X", 1 "Pnt_Y "
    QLineEdit* Editdx = nullptr;
    QLineEdit* Editdnd = nullptr;
    QLineEdit* EditGeta = nullptr;
    QLineEdit* EditYL = nullptr;
    QSpinBox* UpDown1 = nullptr;
    QCheckBox* UPSampring = nullptr;
    QLineEdit* EditWork4 = nullptr;  // "FWHM"
    QLineEdit* Edit1 = nullptr;      // "50%MTF"
    QLineEdit* Edit2 = nullptr;      // "10%MTF"

    ChartView* Chart1 = nullptr;
    QLineSeries* Series1 = nullptr;
    QLineEdit* EditLSFgnd = nullptr;
    QPlainTextEdit* MemoLSF = nullptr;
    QPushButton* ButtonMemoLSF = nullptr;

    ChartView* Chart3 = nullptr;
    QLineSeries* Series3 = nullptr;
    QLineSeries* Series4 = nullptr;
    QLineSeries* Series5 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;

    ChartView* Chart2 = nullptr;
    QLineSeries* Series2 = nullptr;
    QLineEdit* EditMTFgnd = nullptr;
    QPlainTextEdit* MemoMTF = nullptr;
    QPushButton* ButtonToMemoMTF = nullptr;

    // Internal triggers, never shown.
    QPushButton* ButtonCalMTF = nullptr;
    QPushButton* ButtonDrawG = nullptr;
    QPushButton* ButtonDrawD = nullptr;
    QPushButton* ButtonForm1 = nullptr;
    QLineEdit* EditMTF = nullptr;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void createCharts();


    // Questions and messages; while one is open the window's loss and
    // regain of activation is not an activation by the user.
    QString ask(const QString& caption, const QString& prompt, const QString& defaultText);
    void tell(const QString& text);
    Dialogs& dialogs();

    // One calculation (CalculateMtfX or CalculateMtfY with what follows it).
    void calculate();
    void plotCurve(const mtf_psf::Plot& plot, int page);
    void showChangeSeries();
    void selectAllCells();
    void setPitch(double pitch);
    void setLinesQuietly(int lines);
    std::string fileNameText() const;

    MainPort port_;
    std::unique_ptr<Dialogs> ownDialogs_;
    mtf_psf::PixelGrid grid_;
    mtf_psf::MtfPsfState state_;
    Selection gridSelection_;
    bool gridDragging_ = false;
    bool inOwnDialog_ = false;
    bool lostToOwnDialog_ = false;

    QValueAxis* lsfAxisX_ = nullptr;
    QValueAxis* lsfAxisY_ = nullptr;
    QValueAxis* mtfAxisX_ = nullptr;
    QValueAxis* mtfAxisY_ = nullptr;
    QValueAxis* changeAxisX_ = nullptr;
    QValueAxis* changeAxisY_ = nullptr;
};

using MtfPsfWindow = TForm2;

}  // namespace kelo::app
