/*
 * Turns SIGINT, SIGTERM and SIGHUP into a clean exit of the Qt loop through a pipe. The
 * constructor makes a non-blocking pipe and watches its read end with a QSocketNotifier; only then
 * does it install the handler. The destructor restores the default actions before closing the
 * pipe. The pipe ends live at file scope so the plain handler can reach them, which allows one
 * instance at a time.
 */
#include "shell/QuitOnSignals.h"

#include <QCoreApplication>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace {

int signalPipe[2] = {-1, -1};
constexpr int quitSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int signal)
{
    // write may change errno, and the handler can interrupt any code that is about to read it.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // On a full non-blocking pipe the write fails instead of blocking; a byte already waiting is
    // enough to quit.
    [[maybe_unused]] const ssize_t n = write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void Install(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // System calls the signal interrupts elsewhere are resumed rather than failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (int s : quitSignals)
        sigaction(s, &action, nullptr);
}

}  // namespace

TQuitOnSignals::TQuitOnSignals()
{
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot create the signal pipe");
    Notifier = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(Notifier.get(), &QSocketNotifier::activated, [] {
        unsigned char buffer[16];
        // All waiting bytes are drained so the notifier does not fire again; once the pipe is
        // empty, read returns -1 and the loop ends.
        while (read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        // exit(), not quit(): quit() first asks the windows to close, and the
        // main window refuses (its close box only minimises).
        QCoreApplication::exit(0);
    });
    // The handler is installed last, so it never writes to a pipe end that is still -1.
    Install(OnSignal);
}

TQuitOnSignals::~TQuitOnSignals()
{
    // The handler goes first, so no signal writes into the pipe while it is being closed.
    Install(SIG_DFL);
    Notifier.reset();
    close(signalPipe[0]);
    close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
}
