#pragma once
#include "window/TrendData.h"

#include <QObject>

#include <thread>

class TSqlConnection;

// Reads trends on a thread of its own, one request at a time, so that the
// window never waits for the server. A request made while one runs waits
// for it and replaces any other waiting one; only the newest read is
// delivered. Finished comes on the GUI thread. Destruction waits for a read
// that runs (the server's read time-out bounds it).
class TTrendReader : public QObject {
    Q_OBJECT
public:
    explicit TTrendReader(TSqlConnection& connection, QObject* parent = nullptr);
    ~TTrendReader() override;

    void Read(const TTrendRequest& request);
    bool Busy() const { return Running; }

Q_SIGNALS:
    void Finished(const TTrendData& data);

private:
    void Start(const TTrendRequest& request);
    void Deliver();

    TSqlConnection& Connection;
    std::thread Worker;
    bool Running = false;
    bool Waiting = false;
    TTrendRequest Next;
    // Written by the worker, read after it was joined.
    TTrendData Result;
};
