/*
 * Gives a cell a combo box editor filled from a fixed list and moves the cell's value into and out
 * of it, either as its position in the list or as its text, as chosen at construction.
 */
#include "window/ChoiceDelegate.h"

#include <QComboBox>

TChoiceDelegate::TChoiceDelegate(QStringList choices, TValue value, QObject* parent)
    : QStyledItemDelegate(parent), Choices(std::move(choices)), Value(value)
{
}

QWidget* TChoiceDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                       const QModelIndex&) const
{
    auto* box = new QComboBox(parent);
    box->addItems(Choices);
    return box;
}

void TChoiceDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = static_cast<QComboBox*>(editor);
    if (Value == TValue::Index) {
        box->setCurrentIndex(index.data(Qt::EditRole).toInt());
        return;
    }
    const QString current = index.data(Qt::EditRole).toString();
    // A text not in the list is appended, so setCurrentText can select it and writing back returns
    // the same text.
    if (box->findText(current) < 0)
        box->addItem(current);
    box->setCurrentText(current);
}

void TChoiceDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                   const QModelIndex& index) const
{
    auto* box = static_cast<QComboBox*>(editor);
    model->setData(index, Value == TValue::Index ? QVariant(box->currentIndex()) : QVariant(box->currentText()),
                   Qt::EditRole);
}
