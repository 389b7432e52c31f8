/*
 * Builds the signal-layout page: a grid over TSignalTableModel on the user connection, plus a red
 * error label placed over the rows area. BusName is edited with a choice of bus names stored as
 * text. Kind is edited with a choice of kind names stored as the index 0 to 3. Reload re-reads the
 * model and shows the label only when the read failed.
 */
#include "window/SignalLayoutPage.h"

#include "db/SqlConnection.h"
#include "window/ChoiceDelegate.h"
#include "window/SignalTableModel.h"
#include "window/WindowStyle.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>

namespace {

// Every column fits the page, so the first one is always in view.
constexpr int ColumnWidths[] = {75, 120, 90, 60, 75, 80, 80, 90};

}  // namespace

TSignalLayoutPage::TSignalLayoutPage(TSqlConnection& userConnection, QWidget* parent)
    : QWidget(parent)
{
    Model = new TSignalTableModel(userConnection, this);
    Grid = new QTableView(this);
    Grid->setObjectName("GridSignal");
    Grid->setModel(Model);
    Grid->setFont(windowstyle::CourierBold(12));
    Grid->verticalHeader()->hide();
    Grid->verticalHeader()->setDefaultSectionSize(22);
    Grid->horizontalHeader()->setFont(windowstyle::CourierBold(12));
    Grid->horizontalHeader()->setFixedHeight(56);
    Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    // BusName keeps the chosen text, while Kind keeps the list index, which is the stored 0 to 3
    // that data() maps back to a name.
    Grid->setItemDelegateForColumn(
        TSignalTableModel::ColBusName,
        new TChoiceDelegate(TSignalTableModel::BusNames(), TChoiceDelegate::TValue::Text, Grid));
    Grid->setItemDelegateForColumn(
        TSignalTableModel::ColKind,
        new TChoiceDelegate(TSignalTableModel::KindNames(), TChoiceDelegate::TValue::Index, Grid));
    // The widths add up to 670, within the grid's 682, which is why the horizontal scroll bar can
    // stay off.
    for (int c = 0; c < TSignalTableModel::ColumnCount; ++c)
        Grid->setColumnWidth(c, ColumnWidths[c]);
    Grid->setGeometry(4, 4, 682, 412);
    // Below the header, where the rows would be.
    LabelError = new QLabel(this);
    LabelError->setGeometry(12, 70, 666, 60);
    LabelError->setWordWrap(true);
    LabelError->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    windowstyle::SetTextColor(*LabelError, windowstyle::Red());
    LabelError->hide();
}

void TSignalLayoutPage::Reload()
{
    const TOutcome read = Model->Reload();
    LabelError->setText(QString::fromStdString(read.Reason()));
    // On a failed read the model has just been reset to no rows, so the label covers an otherwise
    // empty grid.
    LabelError->setVisible(!read);
}
