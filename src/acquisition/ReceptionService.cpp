#include "acquisition/ReceptionService.h"

#include <atomic>

namespace {
std::atomic<TReceptionService*> instance{nullptr};
}

TReceptionService::TReceptionService(QObject* parent)
    : QObject(parent)
{
    instance.store(this, std::memory_order_release);
    TimerGetLog.setInterval(250);
    connect(&TimerGetLog, &QTimer::timeout, this, &TReceptionService::TimerGetLogTimer);
    TimerGetLog.start();
}

TReceptionService::~TReceptionService()
{
    instance.store(nullptr, std::memory_order_release);
}

TReceptionService* TReceptionService::Instance()
{
    return instance.load(std::memory_order_acquire);
}

void TReceptionService::TimerGetLogTimer()
{
    if (!LogStarted)
        return;
    ::TimerGetLogTimer(EventFIFO(), SaveLogEnabled(), AlertSink);
}

bool TReceptionService::SaveLogEnabled() const
{
    return true;
}
