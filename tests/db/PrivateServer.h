#pragma once
#include "ChildProcess.h"
#include "TempFolder.h"
#include "db/SqlConnection.h"

#include <memory>
#include <string>

// A MariaDB server of one test's own, in a fresh temporary data folder, so that
// the test may stop and restart it without disturbing the server every other
// test shares. Reached through its socket as root without a password.
class TPrivateServer {
public:
    TPrivateServer();
    ~TPrivateServer();
    TPrivateServer(const TPrivateServer&) = delete;
    TPrivateServer& operator=(const TPrivateServer&) = delete;

    void Start();
    void Stop();
    void Configure(TSqlConnection& connection, const std::string& database) const;

private:
    TTempFolder Folder{"vireya_server"};
    const std::string Socket;
    std::unique_ptr<TChildProcess> Server;
};
