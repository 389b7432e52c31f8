#pragma once
#include "db/SqlConnection.h"

#include <string>
#include <sys/types.h>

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
    std::string Dir;
    std::string Socket;
    pid_t Pid = -1;
};
