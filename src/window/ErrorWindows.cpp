/*
 * Sends each alert either to the one shared error form or to a new form of its own, placed at a
 * random spot around a fixed point.
 */
#include "window/ErrorWindows.h"

TErrorWindows::TErrorWindows(QWidget* owner)
    : Owner(owner), SharedForm(ScreenSaver)
{
}

void TErrorWindows::ShowEvent(const std::string& text, TDateTime time, std::int32_t kind,
                              bool ownWindow)
{
    if (!ownWindow) {
        SharedForm.ShowEvent(text, time, kind);
        return;
    }
    auto* form = new TShowErrorForm(ScreenSaver, Owner);
    QObject::connect(form, &TShowErrorForm::Hidden, form, &QObject::deleteLater);
    form->ShowEvent(text, time, kind);
    // Normal offsets with deviations of 25 and 15 keep the windows near that point without
    // stacking them exactly.
    std::normal_distribution<double> left(320, 25), top(200, 15);
    form->move(static_cast<int>(left(Random)), static_cast<int>(top(Random)));
}
