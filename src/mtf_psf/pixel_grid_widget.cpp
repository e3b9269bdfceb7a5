/*
 * Shows a PixelGrid in a Qt table without copying it. PixelGridModel keeps only a pointer to the
 * grid and builds each cell's text and each header number when the view asks for it. PixelGridView
 * adds the window's text-grid addressing on top, where row 0 and column 0 are the headers and data
 * starts at (1, 1), by shifting the model's zero-based indices by one in both directions. Mouse
 * presses, moves and releases are passed to QTableView first and then reported as signals, so
 * listeners see the selection as the press already changed it.
 */
#include "mtf_psf/pixel_grid_widget.h"

#include <QHeaderView>
#include <QItemSelectionModel>

#include <algorithm>

namespace kelo::app {

void PixelGridModel::setGrid(const mtf_psf::PixelGrid* grid) {
    // Resetting around the pointer swap makes attached views drop their cached indices and sizes
    // before they read the new grid; changing grid_ without it could leave a view with indices
    // past the new grid's end.
    beginResetModel();
    grid_ = grid;
    endResetModel();
}

int PixelGridModel::rowCount(const QModelIndex& parent) const {
    // A negative width or height in the grid counts as zero rows or columns, so the view never
    // asks at() for a cell that does not exist.
    return parent.isValid() || grid_ == nullptr ? 0 : std::max(grid_->height, 0);
}

int PixelGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || grid_ == nullptr ? 0 : std::max(grid_->width, 0);
}

QVariant PixelGridModel::data(const QModelIndex& index, int role) const {
    if (grid_ == nullptr || !index.isValid()) return {};
    // Model indices start at 0 and PixelGrid::at starts at 1, so model cell (0, 0) shows grid cell
    // (1, 1).
    if (role == Qt::DisplayRole) return QString::number(grid_->at(index.column() + 1, index.row() + 1));
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant PixelGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (grid_ == nullptr || role != Qt::DisplayRole) return {};
    // Header section 0 is data column 1, whose image column is left, so section k shows left + k
    // (a 64-bit sum, so it cannot overflow int32). Example: left = 100 gives 100, 101, …
    return QString::number(orientation == Qt::Horizontal ? qint64{grid_->left} + section : qint64{grid_->top} + section);
}

Qt::ItemFlags PixelGridModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

PixelGridView::PixelGridView(QWidget* parent) : QTableView(parent) {
    setModel(&model_);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    // Fixed sizes: the view never measures the cells, so a 2048 x 2048 grid
    // opens as fast as a small one.
    horizontalHeader()->setMinimumSectionSize(8);
    verticalHeader()->setMinimumSectionSize(8);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setDefaultSectionSize(40);
    verticalHeader()->setDefaultSectionSize(14);
    QFont small = font();
    small.setPointSizeF(small.pointSizeF() * 0.8);
    setFont(small);
    horizontalHeader()->setFont(small);
    verticalHeader()->setFont(small);
}

void PixelGridView::setGrid(const mtf_psf::PixelGrid* grid) { model_.setGrid(grid); }

// colCount() and rowCount() add 1 for the header column and row. An empty or missing grid gives 1.
int PixelGridView::colCount() const { return model_.columnCount() + 1; }

int PixelGridView::rowCount() const { return model_.rowCount() + 1; }

QString PixelGridView::cells(int col, int row) const {
    if (col < 0 || row < 0 || col >= colCount() || row >= rowCount() || (col == 0 && row == 0)) return {};
    // Row 0 holds the column headers, so grid column col maps to header section col - 1. Column 0
    // works the same way for rows.
    if (row == 0) return model_.headerData(col - 1, Qt::Horizontal, Qt::DisplayRole).toString();
    if (col == 0) return model_.headerData(row - 1, Qt::Vertical, Qt::DisplayRole).toString();
    return model_.data(model_.index(row - 1, col - 1), Qt::DisplayRole).toString();
}

void PixelGridView::selectCells(const CellRect& rect) {
    // rect is in 1-based data cells. An index outside the model is invalid and leaves the
    // selection unchanged rather than being clipped.
    if (model_.rowCount() == 0 || model_.columnCount() == 0) return;
    const QModelIndex tl = model_.index(rect.top - 1, rect.left - 1);
    const QModelIndex br = model_.index(rect.bottom - 1, rect.right - 1);
    if (!tl.isValid() || !br.isValid()) return;
    selectionModel()->select(QItemSelection(tl, br), QItemSelectionModel::ClearAndSelect);
    // Moves the current cell to the top-left corner without touching the selection that was just
    // set.
    selectionModel()->setCurrentIndex(tl, QItemSelectionModel::NoUpdate);
}

PixelGridView::CellRect PixelGridView::selection() const {
    const QItemSelection sel = selectionModel()->selection();
    if (sel.isEmpty()) return {};
    // Starts from the first range and widens it to cover every other range, then converts back to
    // 1-based cells.
    CellRect r{sel.first().left() + 1, sel.first().top() + 1, sel.first().right() + 1, sel.first().bottom() + 1};
    for (const QItemSelectionRange& range : sel) {
        r.left = std::min(r.left, range.left() + 1);
        r.top = std::min(r.top, range.top() + 1);
        r.right = std::max(r.right, range.right() + 1);
        r.bottom = std::max(r.bottom, range.bottom() + 1);
    }
    return r;
}

void PixelGridView::mousePressEvent(QMouseEvent* event) {
    // The base handler runs first, so selection() already reflects this press when mouseDown is
    // emitted.
    QTableView::mousePressEvent(event);
    emit mouseDown();
}

void PixelGridView::mouseMoveEvent(QMouseEvent* event) {
    QTableView::mouseMoveEvent(event);
    emit mouseMove();
}

void PixelGridView::mouseReleaseEvent(QMouseEvent* event) {
    QTableView::mouseReleaseEvent(event);
    emit mouseUp();
}

}  // namespace kelo::app
