#include "widgets/radio_group_widget.h"

#include <QBoxLayout>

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

}  // namespace kelo::app
