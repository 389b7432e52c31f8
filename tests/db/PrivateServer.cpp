/*
 * Creates a MariaDB data directory in a temporary folder with mariadb-install-db, then runs
 * mariadbd, which listens only on a socket in that folder. Start returns once a probe connection
 * succeeds, and Stop sends SIGTERM and drops the process, so Stop followed by Start restarts the
 * server. The destructor calls Stop, and Configure points a connection at the socket as root.
 */
#include "PrivateServer.h"

#include "platform/Clock.h"

#include <csignal>
#include <stdexcept>
#include <unistd.h>

namespace {

constexpr int installTimeoutMs = 120000;
constexpr int stopTimeoutMs = 30000;

// mariadbd refuses to run as root unless told to; a temporary folder of its
// own keeps its scratch tables apart from other servers installing at once.
void AddCommonOptions(std::vector<std::string>& args, const std::filesystem::path& folder)
{
    args.push_back("--tmpdir=" + folder.string());
    if (geteuid() == 0)
        args.push_back("--user=root");
}

}  // namespace

TPrivateServer::TPrivateServer()
    : Socket((Folder.Path() / "s.sock").string())
{
    std::vector<std::string> install = {"mariadb-install-db", "--no-defaults",
                                        "--datadir=" + (Folder.Path() / "data").string(),
                                        "--auth-root-authentication-method=normal", "--skip-test-db"};
    AddCommonOptions(install, Folder.Path());
    // A nonzero exit aborts construction, so no server is started on a half-made data directory.
    const TChildResult result = RunProcess(install, {}, installTimeoutMs);
    if (result.ExitCode != 0)
        throw std::runtime_error("mariadb-install-db failed: " + result.Err);
    Start();
}

TPrivateServer::~TPrivateServer()
{
    Stop();
}

void TPrivateServer::Start()
{
    std::vector<std::string> args = {"mariadbd", "--no-defaults",
                                     "--datadir=" + (Folder.Path() / "data").string(),
                                     "--socket=" + Socket, "--skip-networking", "--skip-log-bin",
                                     "--innodb-buffer-pool-size=16M"};
    AddCommonOptions(args, Folder.Path());
    Server = std::make_unique<TChildProcess>(args);
    // Up to 300 probes 100 ms apart, about 30 s plus connect time, before giving up.
    for (int i = 0; i < 300; ++i) {
        TSqlConnection probe;
        Configure(probe, "");
        try {
            probe.Connect();
            return;
        } catch (const ESqlError&) {
            platform::Sleep(100);
        }
    }
    throw std::runtime_error("the private server did not answer");
}

void TPrivateServer::Stop()
{
    // Stop does nothing when no server runs, so a second call, or the destructor after an explicit
    // Stop, does no harm.
    if (!Server)
        return;
    Server->Kill(SIGTERM);
    Server->Wait(stopTimeoutMs);
    Server.reset();
}

void TPrivateServer::Configure(TSqlConnection& connection, const std::string& database) const
{
    SetConnectionParam(connection, "HostName", Socket);
    SetConnectionParam(connection, "User_Name", "root");
    SetConnectionParam(connection, "Password", "");
    SetConnectionParam(connection, "Database", database);
}
