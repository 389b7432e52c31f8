#pragma once
#include "eventlog/Eventlog.h"
#include "window/ScreenSaver.h"
#include "window/ShowErrorForm.h"

#include <random>

// The alert sink of the event drain: the one shared error window, refilled
// by each event, and windows of their own for events that ask for one
// (placed near (320, 200), freed once closed).
class TErrorWindows : public TEventAlertSink {
public:
    // Made before the service, which takes it as its alert sink; the main
    // window becomes the owner of the windows of their own once it exists.
    explicit TErrorWindows(QWidget* owner = nullptr);
    void SetOwner(QWidget* owner) { Owner = owner; }

    void ShowEvent(const std::string& text, TDateTime time, std::int32_t kind,
                   bool ownWindow) override;

    TShowErrorForm& Shared() { return SharedForm; }

private:
    QWidget* Owner;
    TScreenSaver ScreenSaver;
    TShowErrorForm SharedForm;
    std::mt19937 Random{std::random_device{}()};
};
