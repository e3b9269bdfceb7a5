#pragma once

#include "mtf_psf/pixel_grid.h"

#include <QAbstractTableModel>
#include <QTableView>

namespace kelo::app {

// A read-only table model over the pixel grid's numbers: one item per data
// cell, its text made when the view asks for it. Header row and column give
// the image column and row numbers.
class PixelGridModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // `grid` must outlive the model or be replaced before it goes.
    void setGrid(const mtf_psf::PixelGrid* grid);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    const mtf_psf::PixelGrid* grid_ = nullptr;
};

// The window's grid of pixel values, addressed like a text grid with one
// fixed row and column: cells(col, row), column first, row 0 and column 0
// the headers, data cells from (1, 1). Cells cannot be edited; a
// rectangular range can be selected. Sized for any ROI: nothing is made per
// cell.
class PixelGridView : public QTableView {
    Q_OBJECT
public:
    explicit PixelGridView(QWidget* parent = nullptr);

    // Shows `grid` (not owned; see PixelGridModel::setGrid).
    void setGrid(const mtf_psf::PixelGrid* grid);

    // Counts include the fixed row and column.
    int colCount() const;
    int rowCount() const;
    // The text a cell shows; empty outside the grid and in the corner.
    QString cells(int col, int row) const;

    // A rectangle of data cells, inclusive.
    struct CellRect {
        int left = 0;
        int top = 0;
        int right = 0;
        int bottom = 0;
        friend bool operator==(const CellRect&, const CellRect&) = default;
    };
    void selectCells(const CellRect& rect);
    // The bounding rectangle of the selection; all zero when nothing is
    // selected.
    CellRect selection() const;

signals:
    void mouseDown();
    void mouseMove();
    void mouseUp();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    PixelGridModel model_;
};

}  // namespace kelo::app
