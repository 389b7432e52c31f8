#pragma once
#include <QStringList>
#include <QStyledItemDelegate>

// A drop-down editor over a fixed list. By text: the cell's text is chosen,
// and a stored text that is not in the list is offered too, so that opening
// the editor never changes a value. By index: the cell holds the position.
class TChoiceDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class TValue { Text, Index };

    TChoiceDelegate(QStringList choices, TValue value, QObject* parent = nullptr);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    QStringList Choices;
    TValue Value;
};
