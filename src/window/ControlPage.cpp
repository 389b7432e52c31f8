/*
 * Shows the setpoint time and value read from the service and passes the operator's typed setpoint
 * to it. The time field is read-only. The value field is both display and input, so each time
 * LastSetpoint returns true, ShowSetpoint overwrites what is typed there.
 */
#include "window/ControlPage.h"

#include "acquisition/ServiceControl.h"
#include "eventlog/OperatorDialogs.h"
#include "window/WindowStyle.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using windowstyle::Q;
using windowstyle::S;

TControlPage::TControlPage(TServiceControl& service, QWidget* parent)
    : QWidget(parent), Service(service)
{
    auto* timeLabel = new QLabel("Время установки задания:", this);
    timeLabel->setGeometry(16, 24, 440, 22);
    EditControlTime = new QLineEdit(Q(NoSetpointTimeText), this);
    EditControlTime->setReadOnly(true);
    EditControlTime->setGeometry(460, 22, 210, 26);
    auto* valueLabel = new QLabel("Заданная плотность магнетитовой суспензии:", this);
    valueLabel->setGeometry(16, 64, 440, 22);
    EditPLSZ = new QLineEdit(this);
    EditPLSZ->setGeometry(460, 62, 210, 26);
    ButSetPLSZ = new QPushButton("Установить", this);
    ButSetPLSZ->setGeometry(460, 104, 210, 30);
    connect(ButSetPLSZ, &QPushButton::clicked, this, &TControlPage::ButSetPLSZClick);
}

void TControlPage::ShowSetpoint()
{
    std::string timeText;
    std::string valueText;
    // When LastSetpoint returns false both fields keep their text, the initial NoSetpointTimeText
    // included.
    if (!Service.LastSetpoint(timeText, valueText))
        return;
    EditControlTime->setText(Q(timeText));
    EditPLSZ->setText(Q(valueText));
}

void TControlPage::ButSetPLSZClick()
{
    // The text goes to the service as typed; its outcome's reason is shown on failure.
    if (const TOutcome given = Service.SetSetpoint(S(EditPLSZ->text())); !given)
        OperatorDialogs().Error("Ошибка", given.Reason());
}
