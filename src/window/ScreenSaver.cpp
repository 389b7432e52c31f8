/*
 * Talks to the desktop screen-saver service over a private, named D-Bus connection that is opened
 * at the first use. Wake simulates user activity on every call and asks for an inhibit cookie
 * until one is granted. The destructor hands a held cookie back and closes the connection. Putting
 * the object's address in the connection name keeps two instances off each other's connection.
 */
#include "window/ScreenSaver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>

namespace {

const char* const Service = "org.freedesktop.ScreenSaver";
const char* const Path = "/org/freedesktop/ScreenSaver";

}  // namespace

TScreenSaver::TScreenSaver()
    : ConnectionName(QStringLiteral("vireya-screensaver-%1").arg(reinterpret_cast<quintptr>(this)))
{
}

QDBusConnection TScreenSaver::Bus()
{
    // Later calls reuse the named connection, even one that never connected, so a missing bus is
    // not tried again.
    if (ConnectTried)
        return QDBusConnection(ConnectionName);
    ConnectTried = true;
    // The address is read here, not once per process, so the bus is the
    // one of the session the program now belongs to.
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    return address.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, ConnectionName)
                             : QDBusConnection::connectToBus(QString::fromUtf8(address), ConnectionName);
}

bool TScreenSaver::ServicePresent()
{
    const QDBusConnection bus = Bus();
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(Service);
}

void TScreenSaver::Wake()
{
    if (!ServicePresent())
        return;
    QDBusInterface screenSaver(Service, Path, Service, Bus());
    screenSaver.call("SimulateUserActivity");
    // One inhibition lasts until the object is destroyed, so once a cookie is held only the
    // activity is simulated again.
    if (InhibitCookie)
        return;
    const QDBusReply<std::uint32_t> cookie =
        screenSaver.call("Inhibit", "vireya", "Сообщение службы приема ВИРЕЯ");
    if (cookie.isValid())
        InhibitCookie = cookie.value();
}

TScreenSaver::~TScreenSaver()
{
    // A held cookie is handed back only while the service is still registered.
    if (InhibitCookie && ServicePresent()) {
        QDBusInterface screenSaver(Service, Path, Service, Bus());
        screenSaver.call("UnInhibit", *InhibitCookie);
    }
    if (ConnectTried)
        QDBusConnection::disconnectFromBus(ConnectionName);
}
