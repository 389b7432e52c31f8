#pragma once
#include "ServiceFixture.h"
#include "TestDatabase.h"

#include <functional>
#include <string>
#include <vector>

// A service on a fresh database of its own (the demo plant when asked) with
// the user connection open and the signal set loaded, as the start-up
// sequence leaves it. The test thread plays the GUI thread: it runs the SQL
// timers whenever it waits for a worker.
class TEngineFixture : public TServiceFixture {
public:
    explicit TEngineFixture(bool demo, const TServiceOptions& options = {});

    // The start-up sequence over a file that names the test server, until
    // the load has ended and its settings are shown.
    void LoadAsAtStart();
    // vireya.INI naming the test server, with the database of the test.
    void PutServerIni();

    // Lets the GUI timers run until `done` holds or `timeoutMs` has passed.
    bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs = 5000);
    // Runs `body` on a thread of its own, as the control thread would, while
    // the GUI timers serve its requests.
    void RunAsControlThread(const std::function<void()>& body);
    // Connects the work connection to the test database.
    void ConnectWork();
    // Stops the acquisition and serves the threads until all three have ended;
    // false when one still runs after ten seconds.
    bool StopAndWait();

    // The first column of every row of `sql` as text (numbers as SQL writes
    // them, "NULL" for null), on the database's own connection.
    std::vector<std::string> Texts(const std::string& sql);
    double Number(const std::string& sql);
    // Text and kind of every journal row, oldest first.
    std::vector<std::string> JournalRows();

    TTestDatabase Db;
};

// The text of a journal row of the service's own kind.
std::string ServiceRow(const std::string& text);
