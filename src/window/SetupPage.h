#pragma once
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class TConfig;

// Page "Настройки": the configuration members the operator may change.
class TSetupPage : public QWidget {
    Q_OBJECT
public:
    explicit TSetupPage(QWidget* parent = nullptr);

    // The members on the page; the password field is never filled.
    void ConfigToPage(const TConfig& config);
    // The page into the members; false, after the message box and with
    // nothing changed, when a number is malformed or out of range.
    bool PageToConfig(TConfig& config);

    // The speeds offered; any typed integer is accepted as well.
    static const QStringList& SpeedList();

    QLineEdit* EditMySQL_server_name;
    QLineEdit* EditMySQL_login;
    QLineEdit* EditMySQL_password;
    QCheckBox* CheckBoxAutoClean;
    QLineEdit* EditDatabaseSize;
    QLineEdit* EditJUMO_PortName;
    QComboBox* ComboBoxJUMO_Speed;
    QLineEdit* EditTRM_PortName;
    QComboBox* ComboBoxTRM_Speed;
    QLineEdit* EditAvLen;
    QCheckBox* CheckBoxAutoStart;
    QCheckBox* CheckBoxAutoHide;
};
