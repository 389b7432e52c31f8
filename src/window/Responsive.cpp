/*
 * Alternates non-input event rounds of up to 20 ms with 20 ms sleeps, testing `done` after each
 * round, so it is tested at least once even when timeoutMs is zero.
 */
#include "window/Responsive.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

bool WaitWithEvents(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        if (done())
            return true;
        if (clock.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(20);
    }
}
