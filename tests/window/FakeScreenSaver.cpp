/*
 * Starts a private dbus-daemon and serves a counting fake of the desktop screen-saver interface on
 * it. TSessionBus runs the daemon through sh so that the address it prints lands in a temporary
 * file, polls until a whole line is there, and exports it as this process's session bus. The host
 * must be built after the bus, from its address. On destruction the host drops its bus connection
 * before stopping the thread that runs the fake.
 */
#include "FakeScreenSaver.h"

#include "TempFolder.h"
#include "WaitUntil.h"

#include <QDBusConnection>

#include <csignal>
#include <stdexcept>

namespace {

const char* const FakeConnection = "vireya-test-screensaver";

}  // namespace

TSessionBus::TSessionBus()
{
    // Static, so every bus in the process shares one folder and the address file is overwritten by
    // each new daemon.
    static TTempFolder folder("vireya_dbus");
    const auto addressFile = folder.Path() / "address";
    Daemon = std::make_unique<TChildProcess>(std::vector<std::string>{
        "sh", "-c", "exec dbus-daemon --session --nofork --print-address > " + addressFile.string()});
    if (!WaitUntil([&] { return ReadFileText(addressFile).find('\n') != std::string::npos; }, 10000))
        throw std::runtime_error("dbus-daemon did not start (package dbus-daemon)");
    BusAddress = ReadFileText(addressFile);
    // The newline is cut so the address can go into the environment and to Qt as it is.
    BusAddress.erase(BusAddress.find('\n'));
    qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray::fromStdString(BusAddress));
}

TSessionBus::~TSessionBus()
{
    Daemon->Kill(SIGTERM);
    Daemon->Wait(5000);
}

TFakeScreenSaverHost::TFakeScreenSaverHost(const std::string& busAddress)
{
    Thread.start();
    Fake.moveToThread(&Thread);
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(busAddress), FakeConnection);
    if (!bus.registerObject("/org/freedesktop/ScreenSaver", &Fake, QDBusConnection::ExportAllSlots) ||
        !bus.registerService("org.freedesktop.ScreenSaver"))
        throw std::runtime_error("cannot serve the fake screen saver");
}

TFakeScreenSaverHost::~TFakeScreenSaverHost()
{
    QDBusConnection::disconnectFromBus(FakeConnection);
    Thread.quit();
    Thread.wait();
}
