#pragma once

#include <QTableWidget>

#include <initializer_list>

namespace kelo::app {

// A text grid with one fixed row and one fixed column, addressed the way the
// windows were laid out: cells(col, row), column first, with row 0 the fixed
// header row and rows 1.. the data rows. Row 0 is the table's horizontal
// header (so it stays in view while the data rows scroll); grid row r >= 1
// is table row r - 1. Column 0 is the fixed column, drawn in the header
// colour. Cells outside the grid read as empty and ignore writes.
class StringGrid : public QTableWidget {
    Q_OBJECT
public:
    StringGrid(int colCount, int rowCount, QWidget* parent = nullptr);

    // Counts include the fixed row.
    int gridColCount() const { return columnCount(); }
    int gridRowCount() const { return rowCount() + 1; }

    QString cells(int col, int row) const;
    void setCells(int col, int row, const QString& text);

    void setColWidths(std::initializer_list<int> widths);
    int colWidth(int col) const { return columnWidth(col); }
    // Height of every row, the fixed row included.
    void setRowHeights(int height);
    int rowHeightOf(int row) const;

signals:
    // A double click anywhere on the grid, the fixed row included.
    void dblClick();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool inside(int col, int row) const;
};

}  // namespace kelo::app
