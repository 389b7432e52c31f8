#pragma once
#include "eventlog/DateTime.h"

#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <string>

class QLabel;
class QPushButton;
class TScreenSaver;

// A small always-on-top window that puts one event before the operator: its
// time at the top, its text in large letters, a button to close it. Closing
// only hides it; while visible it is brought to the front every 10 s.
class TShowErrorForm : public QWidget {
    Q_OBJECT
public:
    TShowErrorForm(TScreenSaver& screenSaver, QWidget* parent = nullptr);

    // Fills the window with the event and shows it without waiting; navy, or
    // red when kind bit 7 is set.
    void ShowEvent(const std::string& text, TDateTime time, std::int32_t kind);

    // "dd mmm yyyy в hh:nn:ss" with the month abbreviation of the locale.
    static QString EventTimeText(TDateTime time);

    QLabel* Label2;
    QLabel* Label3;
    QPushButton* ButHide;
    QTimer Timer1;

Q_SIGNALS:
    // The window was hidden by its button or by a close request.
    void Hidden();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void HideForm();

    TScreenSaver& ScreenSaver;
    bool Placed = false;
};
