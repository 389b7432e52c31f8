/*
 * Builds a page of two radio buttons that choose between instant and averaged values, above a
 * read-only value grid. Frame reports which button is checked, and ShowRows passes the rows it is
 * given to the shared grid helpers.
 */
#include "window/PuStatePage.h"

#include "window/ValueGridView.h"

#include <QRadioButton>
#include <QTableWidget>

TPuStatePage::TPuStatePage(QWidget* parent)
    : QWidget(parent)
{
    RadioButtonInst = new QRadioButton("Мгновенное", this);
    RadioButtonInst->setGeometry(16, 8, 200, 24);
    RadioButtonInst->setChecked(true);
    RadioButtonAvg = new QRadioButton("Усредненное", this);
    RadioButtonAvg->setGeometry(230, 8, 200, 24);
    StringGridPAF = new QTableWidget(this);
    StringGridPAF->setObjectName("StringGridPAF");
    SetUpValueGrid(*StringGridPAF);
    StringGridPAF->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGridPAF->setGeometry(16, 40, 440, 375);
}

TPuFrame TPuStatePage::Frame() const
{
    // Instant starts checked, and the two buttons share this parent, so exactly one is checked;
    // anything but Instant reads as Averaged.
    return RadioButtonInst->isChecked() ? TPuFrame::Instant : TPuFrame::Averaged;
}

void TPuStatePage::ShowRows(const TValueGridRows& rows)
{
    ShowValueGrid(*StringGridPAF, rows);
}
