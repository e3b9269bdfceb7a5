#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QList>
#include <QRadioButton>
#include <QStringList>

namespace kelo::app {

// A captioned group of radio buttons with one selected item, read and set by
// index (0 = first item; -1 = none selected).
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    // itemNames become the buttons' objectNames.
    RadioGroup(const QString& caption, const QStringList& items, const QStringList& itemNames,
               Qt::Orientation orientation, QWidget* parent = nullptr);

    int count() const { return static_cast<int>(buttons_.size()); }
    int itemIndex() const;
    void setItemIndex(int index);
    QRadioButton* item(int index) const;
    // Lays the items out row by row in `columns` columns (1 = one column).
    void setColumns(int columns);

signals:
    // The user clicked item `index`.
    void clicked(int index);

private:
    QButtonGroup group_;
    QList<QRadioButton*> buttons_;
};

}  // namespace kelo::app
