/*
 * Implements a grid whose row 0 is the table's horizontal header and whose rows 1.. are table rows
 * shifted by one, so reads and writes check inside() and then pick the header item or item(row -
 * 1, col). The constructor fixes header and row sizes, makes the grid read-only with single
 * selection, and gives column 0 of each data row an item in the button colour that can be neither
 * selected nor edited. Double clicks on cells and on header sections both emit dblClick.
 */
#include "widgets/string_grid_widget.h"

#include <QHeaderView>

namespace kelo::app {

StringGrid::StringGrid(int colCount, int rowCount, QWidget* parent)
    : QTableWidget(rowCount > 0 ? rowCount - 1 : 0, colCount, parent) {
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The header otherwise raises every column to a font-dependent minimum,
    // so the widths the windows give would change with the installed fonts.
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    horizontalHeader()->setHighlightSections(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setWordWrap(false);
    // Every column gets an empty header item, so setCells on row 0 always has one to write into.
    for (int c = 0; c < colCount; ++c) setHorizontalHeaderItem(c, new QTableWidgetItem(QString()));
    if (colCount > 0) {
        for (int r = 0; r < QTableWidget::rowCount(); ++r) {
            auto* fixed = new QTableWidgetItem;
            fixed->setBackground(palette().button());
            fixed->setFlags(Qt::ItemIsEnabled);
            setItem(r, 0, fixed);
        }
    }
    connect(horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, [this](int) { emit dblClick(); });
}

bool StringGrid::inside(int col, int row) const {
    return col >= 0 && col < gridColCount() && row >= 0 && row < gridRowCount();
}

QString StringGrid::cells(int col, int row) const {
    if (!inside(col, row)) return QString();
    const QTableWidgetItem* it = row == 0 ? horizontalHeaderItem(col) : item(row - 1, col);
    return it ? it->text() : QString();
}

void StringGrid::setCells(int col, int row, const QString& text) {
    if (!inside(col, row)) return;
    if (row == 0) {
        horizontalHeaderItem(col)->setText(text);
        return;
    }
    QTableWidgetItem* it = item(row - 1, col);
    // Data cells outside column 0 start with no item; the first write creates it.
    if (!it) {
        it = new QTableWidgetItem;
        setItem(row - 1, col, it);
    }
    it->setText(text);
}

void StringGrid::setColWidths(std::initializer_list<int> widths) {
    int c = 0;
    for (int w : widths) {
        // Widths beyond the column count are ignored; a shorter list leaves the remaining columns
        // as they were.
        if (c >= columnCount()) break;
        setColumnWidth(c++, w);
    }
}

void StringGrid::setRowHeights(int height) {
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(height);
    // The header row takes the same height, so rowHeightOf(0) matches the data rows.
    horizontalHeader()->setFixedHeight(height);
}

int StringGrid::rowHeightOf(int row) const {
    if (row == 0) return horizontalHeader()->height();
    // Grid row r reads table row r - 1; rows past the end read 0.
    return row < gridRowCount() ? rowHeight(row - 1) : 0;
}

void StringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    // The table handles the event first, then the signal goes out; header double clicks reach
    // dblClick through the constructor's connection.
    QTableWidget::mouseDoubleClickEvent(event);
    emit dblClick();
}

}  // namespace kelo::app
