/*
 * Lays out the calibration page with fixed geometry and wires its controls to a TCalibrationModel
 * on the service's user connection. Choosing a signal first asks the model whether an added point
 * is still incomplete. If one is, the old signal stays selected. Apply asks for confirmation and
 * checks again for an incomplete point. It then disables its button and asks the service to apply;
 * the service's CalibrationApplied signal enables the button again and reports a failure.
 */
#include "window/CalibrationPage.h"

#include "acquisition/ServiceControl.h"
#include "eventlog/OperatorDialogs.h"
#include "window/CalibrationModel.h"
#include "window/Responsive.h"
#include "window/WindowStyle.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

using windowstyle::Q;
using windowstyle::S;

namespace {

QPushButton* Button(QWidget* parent, const char* caption, int y)
{
    auto* button = new QPushButton(caption, parent);
    // All buttons share x and size; only the vertical position differs.
    button->setGeometry(480, y, 190, 32);
    return button;
}

}  // namespace

TCalibrationPage::TCalibrationPage(TServiceControl& service, QWidget* parent)
    : QWidget(parent), Service(service)
{
    auto* nameLabel = new QLabel("Название сигнала:", this);
    nameLabel->setGeometry(16, 12, 170, 24);
    ComboBoxSignal = new QComboBox(this);
    ComboBoxSignal->setGeometry(190, 10, 250, 26);
    auto* valueTitle = new QLabel("Значение", this);
    valueTitle->setAlignment(Qt::AlignCenter);
    valueTitle->setFrameShape(QFrame::Panel);
    valueTitle->setGeometry(16, 48, 424, 24);
    Model = new TCalibrationModel(Service.UserConnection(), this);
    GridPoints = new QTableView(this);
    GridPoints->setObjectName("GridPoints");
    GridPoints->setModel(Model);
    GridPoints->verticalHeader()->hide();
    GridPoints->verticalHeader()->setDefaultSectionSize(22);
    GridPoints->horizontalHeader()->setDefaultSectionSize(200);
    GridPoints->horizontalHeader()->setFont(windowstyle::CourierBold(13));
    GridPoints->setSelectionMode(QAbstractItemView::SingleSelection);
    GridPoints->setGeometry(16, 72, 424, 340);
    ButAdd = Button(this, "Добавить", 72);
    ButDelete = Button(this, "Удалить", 114);
    ButApply = Button(this, "Применить", 380);
    // Stays disabled until SetSignalNames gives at least one name.
    setEnabled(false);

    connect(&Service, &TServiceControl::CalibrationApplied, this, &TCalibrationPage::ApplyEnded);
    // activated comes only from the operator's choice, so the setCurrentIndex and setCurrentText
    // calls in ChooseSignal do not start it again.
    connect(ComboBoxSignal, &QComboBox::activated, this, &TCalibrationPage::ChooseSignal);
    connect(ButAdd, &QPushButton::clicked, this, [this] {
        // The new point is the last row; making it current puts the operator's typing there.
        if (Model->AddPoint())
            GridPoints->setCurrentIndex(Model->index(Model->rowCount() - 1, 0));
    });
    connect(ButDelete, &QPushButton::clicked, this,
            [this] { Model->DeletePoint(GridPoints->currentIndex().row()); });
    connect(ButApply, &QPushButton::clicked, this, &TCalibrationPage::ButApplyClick);
}

void TCalibrationPage::SetSignalNames(const std::vector<std::string>& names)
{
    ComboBoxSignal->clear();
    for (const auto& name : names)
        ComboBoxSignal->addItem(Q(name));
    setEnabled(!names.empty());
    // While the page is hidden, loading the first signal is left to showEvent.
    if (isVisible() && !names.empty())
        ChooseSignal(0);
}

void TCalibrationPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each showing reads the first signal's points again; an incomplete added point blocks this as
    // in ChooseSignal.
    if (ComboBoxSignal->count() > 0)
        ChooseSignal(0);
}

// A point still waiting for a value is kept, with the signal it belongs to,
// until the operator completes or deletes it.
void TCalibrationPage::ChooseSignal(int index)
{
    if (!Model->PostPending()) {
        // The operator's pick has already changed the box, so the text goes back to the signal
        // whose point is pending.
        ComboBoxSignal->setCurrentText(Q(Model->SignalName()));
        return;
    }
    // Set explicitly, because SetSignalNames and showEvent call this with index 0 whatever the box
    // shows.
    ComboBoxSignal->setCurrentIndex(index);
    Model->SetSignal(S(ComboBoxSignal->itemText(index)));
}

void TCalibrationPage::ButApplyClick()
{
    if (!OperatorDialogs().Question("Калибровки",
                                    "Для применения настроек понадобиться перезапуск\n"
                                    "потока контроля аппаратуры.\n"
                                    "   Применить изменение настроек?",
                                    TQuestionIcon::Warning))
        return;
    // Checked after the confirmation, so an incomplete point stops the apply with a message.
    if (!Model->PostPending())
        return;
    // Disabled so that a second apply cannot start before CalibrationApplied arrives.
    ButApply->setEnabled(false);
    Service.ApplyCalibration();
}

void TCalibrationPage::ApplyEnded(const TOutcome& outcome)
{
    ButApply->setEnabled(true);
    if (!outcome)
        OperatorDialogs().Error("Калибровки", outcome.Reason());
}
