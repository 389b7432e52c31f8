/*
 * Fills a two-column QTableWidget from rows of text and reuses its cell items. Cell makes an item
 * only where none exists yet, and marks the first two rows and the first column as fixed cells
 * with the button background. ShowValueGrid writes a cell's text only when it differs.
 */
#include "window/ValueGridView.h"

#include "window/WindowStyle.h"

#include <QHeaderView>
#include <QTableWidget>

using windowstyle::Q;

namespace {

bool IsFixed(int row, int column)
{
    // Rows 0 and 1 and column 0 are fixed. For example, (3,0) and (1,1) are fixed and (3,1) is
    // not.
    return row < 2 || column == 0;
}

QTableWidgetItem* Cell(QTableWidget& grid, int row, int column)
{
    QTableWidgetItem* item = grid.item(row, column);
    if (item)
        return item;
    item = new QTableWidgetItem;
    if (IsFixed(row, column)) {
        // Fixed cells are only enabled, so they cannot be selected or edited.
        item->setFlags(Qt::ItemIsEnabled);
        item->setBackground(grid.palette().button());
    }
    grid.setItem(row, column, item);
    return item;
}

}  // namespace

void SetUpValueGrid(QTableWidget& grid)
{
    grid.setColumnCount(2);
    grid.horizontalHeader()->hide();
    grid.verticalHeader()->hide();
    grid.horizontalHeader()->setDefaultSectionSize(200);
    grid.verticalHeader()->setDefaultSectionSize(22);
}

void ShowValueGrid(QTableWidget& grid, const TValueGridRows& rows)
{
    // An empty row set leaves the grid as it was; it does not clear it.
    if (rows.empty())
        return;
    const int count = static_cast<int>(rows.size());
    // The row count changes only when it differs, so the items already in place are kept and Cell
    // finds them again.
    if (grid.rowCount() != count)
        grid.setRowCount(count);
    for (int r = 0; r < count; ++r)
        for (int c = 0; c < 2; ++c) {
            const QString text = Q(rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]);
            QTableWidgetItem* item = Cell(grid, r, c);
            // Only changed text is written, so unchanged values redraw nothing.
            if (item->text() != text)
                item->setText(text);
        }
}
