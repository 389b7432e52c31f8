/*
 * Runs one trend read at a time on a worker thread and hands the result back through a queued call
 * to Deliver on the object's own thread; Deliver joins the worker before it touches Result.
 */
#include "window/TrendReader.h"

TTrendReader::TTrendReader(TSqlConnection& connection, QObject* parent)
    : QObject(parent), Connection(connection)
{
}

TTrendReader::~TTrendReader()
{
    if (Worker.joinable())
        Worker.join();
}

void TTrendReader::Read(const TTrendRequest& request)
{
    if (!Running) {
        Start(request);
        return;
    }
    Next = request;
    Waiting = true;
}

void TTrendReader::Start(const TTrendRequest& request)
{
    Running = true;
    Worker = std::thread([this, request] {
        Result = ReadTrend(Connection, request);
        QMetaObject::invokeMethod(this, [this] { Deliver(); }, Qt::QueuedConnection);
    });
}

void TTrendReader::Deliver()
{
    Worker.join();
    Running = false;
    // A waiting request replaces the finished one, whose result is dropped without a signal.
    if (Waiting) {
        Waiting = false;
        Start(Next);
        return;
    }
    Q_EMIT Finished(Result);
}
