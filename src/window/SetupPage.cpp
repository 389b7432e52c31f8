/*
 * Builds the settings page at fixed geometry: a MySQL group, groups for two serial links, and the
 * averaging length with two start-up flags. ConfigToPage fills the widgets from the configuration,
 * and PageToConfig reads them back. PageToConfig parses every number before it assigns anything,
 * so a rejected page leaves the configuration untouched. The password field starts empty and is
 * written back only when the operator has typed into it.
 */
#include "window/SetupPage.h"

#include "config/Config.h"
#include "eventlog/OperatorDialogs.h"
#include "window/WindowStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>

#include <algorithm>
#include <optional>

using windowstyle::Q;
using windowstyle::S;

namespace {

// Password characters shown as "$".
class TDollarPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        // The style hint returns a character code, so every masked character is drawn as '$'.
        // Other hints go to the base style.
        if (hint == SH_LineEdit_PasswordCharacter)
            return '$';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// A decimal integer, blanks around it allowed.
std::optional<int> ToInteger(const QString& text)
{
    bool ok = false;
    // Base-10 parsing of the trimmed text. " 60 " gives 60, while "", "6O", "60.5" and values that
    // overflow int give nullopt.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

QLabel* Caption(QWidget* parent, const char* text, int x, int y, int width)
{
    auto* label = new QLabel(text, parent);
    label->setGeometry(x, y, width, 22);
    return label;
}

QLineEdit* Edit(QWidget* parent, int x, int y, int width)
{
    auto* edit = new QLineEdit(parent);
    edit->setGeometry(x, y, width, 24);
    return edit;
}

QComboBox* SpeedBox(QWidget* parent, int x, int y)
{
    auto* box = new QComboBox(parent);
    box->setEditable(true);
    // The box stays editable, so a speed missing from the list can still be typed. PageToConfig
    // checks only that the text is an integer.
    box->addItems(TSetupPage::SpeedList());
    box->setGeometry(x, y, 110, 24);
    return box;
}

QGroupBox* Group(QWidget* parent, const char* title, const QRect& r)
{
    auto* group = new QGroupBox(title, parent);
    group->setGeometry(r);
    return group;
}

}  // namespace

const QStringList& TSetupPage::SpeedList()
{
    // These strings are also the items of both speed boxes, so a stored speed outside this list
    // still shows through setCurrentText on the editable box.
    static const QStringList speeds = {"2400",  "4800",  "9600",  "14400", "19200",
                                       "33600", "38400", "57000", "57600", "115200"};
    return speeds;
}

TSetupPage::TSetupPage(QWidget* parent)
    : QWidget(parent)
{
    QGroupBox* mysql = Group(this, "MySQL:", {8, 6, 672, 150});
    Caption(mysql, "Адрес сервера:", 12, 26, 170);
    // Wide enough for a cluster's three nodes with their ports.
    EditMySQL_server_name = Edit(mysql, 190, 24, 465);
    EditMySQL_server_name->setToolTip("Сервер MySQL или несколько через запятую: адрес[:порт],адрес[:порт]");
    Caption(mysql, "Имя пользователя:", 12, 56, 170);
    EditMySQL_login = Edit(mysql, 190, 54, 250);
    Caption(mysql, "Пароль:", 12, 86, 170);
    EditMySQL_password = Edit(mysql, 190, 84, 250);
    EditMySQL_password->setEchoMode(QLineEdit::Password);
    // The style is parented to the edit so that it is deleted with it; setStyle itself does not
    // take ownership of the style.
    auto* dollar = new TDollarPasswordStyle;
    dollar->setParent(EditMySQL_password);
    EditMySQL_password->setStyle(dollar);
    CheckBoxAutoClean = new QCheckBox("Автоматически удалять данные", mysql);
    CheckBoxAutoClean->setGeometry(12, 116, 250, 24);
    Caption(mysql, "которым более", 268, 117, 112);
    EditDatabaseSize = Edit(mysql, 384, 116, 80);
    Caption(mysql, "суток", 472, 117, 60);

    QGroupBox* jumo = Group(this, "Связь с контроллерами JUMO, ИТМ22:", {8, 162, 672, 60});
    Caption(jumo, "Порт:", 12, 26, 60);
    EditJUMO_PortName = Edit(jumo, 80, 24, 300);
    Caption(jumo, "Скорость обмена:", 400, 26, 136);
    ComboBoxJUMO_Speed = SpeedBox(jumo, 545, 24);

    QGroupBox* trm = Group(this, "Связь с модулем ТРМ-202:", {8, 228, 672, 60});
    Caption(trm, "Порт:", 12, 26, 60);
    EditTRM_PortName = Edit(trm, 80, 24, 300);
    Caption(trm, "Скорость обмена:", 400, 26, 136);
    ComboBoxTRM_Speed = SpeedBox(trm, 545, 24);

    Caption(this, "Длина скользящего среднего:", 20, 302, 230);
    EditAvLen = Edit(this, 258, 300, 100);
    CheckBoxAutoStart = new QCheckBox("Автозапуск контроля аппаратуры", this);
    CheckBoxAutoStart->setGeometry(20, 334, 400, 24);
    CheckBoxAutoHide = new QCheckBox("Запуск в скрытом окне", this);
    CheckBoxAutoHide->setGeometry(20, 364, 400, 24);

    // Design values, shown until the configuration is on the page.
    EditMySQL_server_name->setText("127.0.0.1");
    EditDatabaseSize->setText("200");
    EditJUMO_PortName->setText("COM7");
    ComboBoxJUMO_Speed->setCurrentText("38400");
    EditTRM_PortName->setText("COM8");
    ComboBoxTRM_Speed->setCurrentText("38400");
    EditAvLen->setText("60");
}

void TSetupPage::ConfigToPage(const TConfig& config)
{
    EditMySQL_server_name->setText(Q(config.Comp));
    EditMySQL_login->setText(Q(config.Login));
    CheckBoxAutoClean->setChecked(config.AutoCleanFlag);
    EditDatabaseSize->setText(QString::number(config.DatabaseSize));
    EditJUMO_PortName->setText(Q(config.JUMO_PortName));
    // Moving the cursor to 0 keeps the start of a port name longer than the field in view.
    EditJUMO_PortName->setCursorPosition(0);
    ComboBoxJUMO_Speed->setCurrentText(QString::number(config.JUMO_PortSpeed));
    EditTRM_PortName->setText(Q(config.TRM_PortName));
    EditTRM_PortName->setCursorPosition(0);
    ComboBoxTRM_Speed->setCurrentText(QString::number(config.TRM_PortSpeed));
    EditAvLen->setText(QString::number(config.AverageLen));
    CheckBoxAutoStart->setChecked(config.AutoStart);
    CheckBoxAutoHide->setChecked(config.AutoHide);
}

bool TSetupPage::PageToConfig(TConfig& config)
{
    const auto averageLen = ToInteger(EditAvLen->text());
    const auto jumoSpeed = ToInteger(ComboBoxJUMO_Speed->currentText());
    const auto trmSpeed = ToInteger(ComboBoxTRM_Speed->currentText());
    const auto databaseSize = ToInteger(EditDatabaseSize->text());
    // All four numbers and the averaging length are checked before the first assignment, so one
    // bad field leaves the configuration unchanged.
    if (!averageLen || !jumoSpeed || !trmSpeed || !databaseSize || !TConfig::AverageLenAccepted(*averageLen)) {
        OperatorDialogs().Error("Ошибка", "Правильно вводите числа.");
        return false;
    }
    config.AutoCleanFlag = CheckBoxAutoClean->isChecked();
    // A size below TConfig::MinDatabaseSize is stored as that minimum, and the field is rewritten
    // to show it, so the page and the configuration agree.
    config.DatabaseSize = std::max(*databaseSize, TConfig::MinDatabaseSize);
    if (*databaseSize < TConfig::MinDatabaseSize)
        EditDatabaseSize->setText(QString::number(TConfig::MinDatabaseSize));
    config.Comp = S(EditMySQL_server_name->text());
    config.Login = S(EditMySQL_login->text());
    config.JUMO_PortName = S(EditJUMO_PortName->text());
    config.TRM_PortName = S(EditTRM_PortName->text());
    config.JUMO_PortSpeed = *jumoSpeed;
    config.TRM_PortSpeed = *trmSpeed;
    config.AverageLen = *averageLen;
    config.AutoStart = CheckBoxAutoStart->isChecked();
    config.AutoHide = CheckBoxAutoHide->isChecked();
    // ConfigToPage never fills this field, so an empty field means the stored password stays as it
    // is.
    if (!EditMySQL_password->text().isEmpty())
        config.Password = S(EditMySQL_password->text());
    return true;
}
