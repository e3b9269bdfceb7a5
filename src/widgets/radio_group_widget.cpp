/*
 * Builds a captioned group of radio buttons held in a QButtonGroup in which each button's id is
 * its index, so the checked id is the selected index and idClicked is passed on as clicked(index).
 * setItemIndex clears every button when the index is out of range. setColumns rebuilds the layout
 * as a grid and shrinks the buttons' font while the columns are wider than the group.
 */
#include "widgets/radio_group_widget.h"

#include <QBoxLayout>
#include <QGridLayout>

#include <algorithm>

namespace kelo::app {

RadioGroup::RadioGroup(const QString& caption, const QStringList& items, const QStringList& itemNames,
                       Qt::Orientation orientation, QWidget* parent)
    : QGroupBox(caption, parent) {
    auto* layout = new QBoxLayout(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight
                                                                : QBoxLayout::TopToBottom,
                                  this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(4);
    for (int i = 0; i < items.size(); ++i) {
        auto* b = new QRadioButton(items[i], this);
        if (i < itemNames.size()) b->setObjectName(itemNames[i]);
        // The id equals the position in buttons_, which itemIndex, setItemIndex and item rely on;
        // with none checked, checkedId gives -1.
        group_.addButton(b, i);
        buttons_ << b;
        layout->addWidget(b);
    }
    layout->addStretch(1);
    group_.setExclusive(true);
    connect(&group_, &QButtonGroup::idClicked, this, &RadioGroup::clicked);
}

int RadioGroup::itemIndex() const {
    return group_.checkedId();
}

void RadioGroup::setItemIndex(int index) {
    if (index >= 0 && index < count()) {
        buttons_[index]->setChecked(true);
        return;
    }
    // An exclusive group never unchecks its last checked button by itself.
    group_.setExclusive(false);
    for (auto* b : buttons_) b->setChecked(false);
    group_.setExclusive(true);
}

QRadioButton* RadioGroup::item(int index) const {
    return index >= 0 && index < count() ? buttons_[index] : nullptr;
}

void RadioGroup::setColumns(int columns) {
    if (columns < 1) return;
    // A widget holds one layout, so the box layout goes first; the buttons stay children of the
    // group and are placed again in the grid.
    delete layout();
    auto* grid = new QGridLayout(this);
    // Columns share the group's width: keep the margins narrow.
    const int margin = 2, spacing = 4;
    grid->setContentsMargins(margin, margin, margin, margin);
    grid->setHorizontalSpacing(spacing);
    grid->setVerticalSpacing(2);
    // Row by row: with 5 items in 2 columns, item 4 lands in row 2, column 0.
    for (int i = 0; i < count(); ++i) grid->addWidget(buttons_[i], i / columns, i % columns);

    // Items too wide to stand side by side in the group's width get a smaller
    // font, down to 80 % of the group's: clipped captions cannot be read.
    const auto needed = [&] {
        QList<int> widths(columns, 0);
        for (int i = 0; i < count(); ++i)
            widths[i % columns] = std::max(widths[i % columns], buttons_[i]->sizeHint().width());
        // Each column's widest button, plus the grid's margins, the spacing between columns and
        // the group's own left and right margins.
        int sum = 2 * margin + spacing * (columns - 1) + contentsMargins().left() + contentsMargins().right();
        for (int w : widths) sum += w;
        return sum;
    };
    QFont f = font();
    const bool points = f.pointSizeF() > 0;
    const qreal base = points ? f.pointSizeF() : f.pixelSize();
    qreal size = base;
    // Half a step at a time, while the grid is too wide and the next size stays at or above 80 %:
    // a 10 pt font stops at 8 pt at most. A width of 0 skips the shrinking.
    while (width() > 0 && needed() > width() && size - 0.5 >= base * 0.8) {
        size -= 0.5;
        if (points) f.setPointSizeF(size);
        else f.setPixelSize(static_cast<int>(size));
        for (QRadioButton* b : buttons_) b->setFont(f);
    }
}

}  // namespace kelo::app
