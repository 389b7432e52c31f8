#include "window/ControlPage.h"

#include "acquisition/ReceptionService.h"
#include "eventlog/OperatorDialogs.h"
#include "window/WindowStyle.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using windowstyle::Q;
using windowstyle::S;

TControlPage::TControlPage(TReceptionService& service, QWidget* parent)
    : QWidget(parent), Service(service)
{
    auto* timeLabel = new QLabel("Время установки задания:", this);
    timeLabel->setGeometry(16, 24, 440, 22);
    EditControlTime = new QLineEdit(Q(TSetpointTask::TView().TimeText), this);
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
    TSetpointTask::TView view;
    if (!Service.Setpoint.ShowSetpoint(view))
        return;
    EditControlTime->setText(Q(view.TimeText));
    EditPLSZ->setText(Q(view.ValueText));
}

void TControlPage::ButSetPLSZClick()
{
    try {
        const std::string error = Service.Setpoint.SetNewSetpoint(Service.SQLConnectionUser,
                                                                  S(EditPLSZ->text()));
        if (!error.empty())
            OperatorDialogs().Error("Ошибка", error);
    } catch (const ESqlError& e) {
        OperatorDialogs().Error("Ошибка", std::string("Задание не записано: ") + e.what());
    }
}
