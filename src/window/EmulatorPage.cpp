/*
 * Builds the emulator page. Each device switch forwards its click straight to the service's
 * TEmulator. The grid shows rows the service builds for it, with EmulGridMoment passed to
 * EmulatorRows on each refill and compared in ShowIfNewer. The accept button collects the typed
 * values and gives them to the emulator, whose non-empty result is shown as an error.
 */
#include "window/EmulatorPage.h"

#include "acquisition/Emulator.h"
#include "acquisition/ServiceControl.h"
#include "eventlog/OperatorDialogs.h"
#include "window/ValueGridView.h"
#include "window/WindowStyle.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>

using windowstyle::S;

namespace {

QCheckBox* Switch(QWidget* parent, const char* caption, int x, int width)
{
    auto* box = new QCheckBox(caption, parent);
    box->setGeometry(x, 8, width, 24);
    return box;
}

}  // namespace

TEmulatorPage::TEmulatorPage(TServiceControl& service, QWidget* parent)
    : QWidget(parent), Service(service), Emulator(service.EmulatorSwitches())
{
    CheckBoxEmulFlag = Switch(this, "Включить эмулятор", 8, 190);
    ButSetNewEmulVal = new QPushButton("Принять новые значения", this);
    ButSetNewEmulVal->setGeometry(200, 6, 210, 28);
    CheckBox_emul_JUMO = Switch(this, "JUMO", 420, 70);
    CheckBox_emul_TRM = Switch(this, "ТРМ202", 495, 85);
    CheckBox_emul_ITM = Switch(this, "ИТМ-22", 585, 90);
    StringGridEmulSet = new QTableWidget(this);
    StringGridEmulSet->setObjectName("StringGridEmulSet");
    SetUpValueGrid(*StringGridEmulSet);
    StringGridEmulSet->setGeometry(8, 40, 672, 375);

    // clicked, not toggled: only the operator's clicks reach the emulator, and setChecked calls do
    // not.
    connect(CheckBoxEmulFlag, &QCheckBox::clicked, this,
            [this](bool on) { Emulator.CheckBoxEmulFlagClick(on); });
    connect(CheckBox_emul_JUMO, &QCheckBox::clicked, this,
            [this](bool on) { Emulator.CheckBox_emul_JUMOClick(on); });
    connect(CheckBox_emul_TRM, &QCheckBox::clicked, this,
            [this](bool on) { Emulator.CheckBox_emul_TRMClick(on); });
    connect(CheckBox_emul_ITM, &QCheckBox::clicked, this,
            [this](bool on) { Emulator.CheckBox_emul_ITMClick(on); });
    connect(ButSetNewEmulVal, &QPushButton::clicked, this, &TEmulatorPage::ButSetNewEmulValClick);
}

void TEmulatorPage::ShowIfNewer(TDateTime emulMoment)
{
    if (emulMoment > Emulator.EmulGridMoment)
        Refill();
}

void TEmulatorPage::Refill()
{
    ShowValueGrid(*StringGridEmulSet, Service.EmulatorRows(Emulator.EmulGridMoment));
}

void TEmulatorPage::ButSetNewEmulValClick()
{
    std::vector<std::string> texts;
    // Rows 0 and 1 are skipped, the header and time rows a value grid begins with; column 1 holds
    // the values.
    for (int row = 2; row < StringGridEmulSet->rowCount(); ++row) {
        const QTableWidgetItem* item = StringGridEmulSet->item(row, 1);
        // An empty cell gives an empty text, so each text keeps the position of its row.
        texts.push_back(item ? S(item->text()) : std::string());
    }
    const std::string error = Emulator.ButSetNewEmulValClick(texts);
    if (!error.empty())
        OperatorDialogs().Error("Ошибка", error);
}
