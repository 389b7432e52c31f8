#include "window/ScreenSaver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>

namespace {

const char* const Service = "org.freedesktop.ScreenSaver";
const char* const Path = "/org/freedesktop/ScreenSaver";

bool ServicePresent()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(Service);
}

}  // namespace

void TScreenSaver::Wake()
{
    if (!ServicePresent())
        return;
    QDBusInterface screenSaver(Service, Path, Service, QDBusConnection::sessionBus());
    screenSaver.call("SimulateUserActivity");
    if (InhibitCookie)
        return;
    const QDBusReply<std::uint32_t> cookie =
        screenSaver.call("Inhibit", "vireya", "Сообщение службы приема ВИРЕЯ");
    if (cookie.isValid())
        InhibitCookie = cookie.value();
}

TScreenSaver::~TScreenSaver()
{
    if (!InhibitCookie || !ServicePresent())
        return;
    QDBusInterface screenSaver(Service, Path, Service, QDBusConnection::sessionBus());
    screenSaver.call("UnInhibit", *InhibitCookie);
}
