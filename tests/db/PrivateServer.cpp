#include "PrivateServer.h"

#include "platform/Clock.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

const bool asRoot = geteuid() == 0;

std::string UserOption() { return asRoot ? " --user=root" : ""; }

}  // namespace

TPrivateServer::TPrivateServer()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vireya-srv-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a folder for the private server");
    Dir = pattern;
    Socket = Dir + "/s.sock";
    const std::string install = "mariadb-install-db --no-defaults --datadir=" + Dir + "/data" +
                                UserOption() +
                                " --auth-root-authentication-method=normal --skip-test-db >" +
                                Dir + "/install.log 2>&1";
    if (std::system(install.c_str()) != 0)
        throw std::runtime_error("mariadb-install-db failed, see " + Dir + "/install.log");
    Start();
}

TPrivateServer::~TPrivateServer()
{
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(Dir, ignored);
}

void TPrivateServer::Start()
{
    std::vector<std::string> args = {"mariadbd",
                                     "--no-defaults",
                                     "--datadir=" + Dir + "/data",
                                     "--socket=" + Socket,
                                     "--skip-networking",
                                     "--skip-log-bin",
                                     "--innodb-buffer-pool-size=16M",
                                     "--log-error=" + Dir + "/error.log"};
    if (asRoot)
        args.push_back("--user=root");
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&Pid, "mariadbd", nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start mariadbd");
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
    throw std::runtime_error("the private server did not answer, see " + Dir + "/error.log");
}

void TPrivateServer::Stop()
{
    if (Pid <= 0)
        return;
    kill(Pid, SIGTERM);
    int status = 0;
    waitpid(Pid, &status, 0);
    Pid = -1;
}

void TPrivateServer::Configure(TSqlConnection& connection, const std::string& database) const
{
    SetConnectionParam(connection, "HostName", Socket);
    SetConnectionParam(connection, "User_Name", "root");
    SetConnectionParam(connection, "Password", "");
    SetConnectionParam(connection, "Database", database);
}
