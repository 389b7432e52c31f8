#pragma once
#include <QWidget>

class QLineEdit;
class QPushButton;
class TServiceControl;

// Page "Задания": the setpoint in force and the operator's new setpoint.
class TControlPage : public QWidget {
    Q_OBJECT
public:
    explicit TControlPage(TServiceControl& service, QWidget* parent = nullptr);

    // Shows the newest task taken, when it is newer than the one shown.
    void ShowSetpoint();

    QLineEdit* EditControlTime;
    QLineEdit* EditPLSZ;
    QPushButton* ButSetPLSZ;

private:
    void ButSetPLSZClick();

    TServiceControl& Service;
};
