// The service's link to a server that takes TLS connections only.
#include "Plant.h"
#include "TestCertificates.h"

#include <gtest/gtest.h>

#include <csignal>

namespace fs = std::filesystem;

namespace {

std::string CheckOutput(const fs::path& home)
{
    const TChildResult run = RunProcess({TServiceProcess::Program(), "--check", "--home", home.string()}, {}, 120000);
    return std::to_string(run.ExitCode) + "\n" + run.Out + run.Err;
}

class TlsLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeTestCertificates(Certs.Path());
        Plant.Server.Options = ServerTlsOptions(Certs.Path(), "right", true);
        Plant.Server.Stop();
        Plant.Server.Start();
    }

    TTempFolder Certs{"vireya_tls"};
    TPlant Plant{TPlant::DemoMap(1), TPlant::DemoMap(2)};
};

// Checked against the right CA the link is used and named with its protocol;
// a server whose certificate another CA signed is refused with the
// connector's reason, the rows wait in the spool, and the check fails.
TEST_F(TlsLink, VerifiedLinkStoresAndAServerOfAnotherCaIsRefused)
{
    Plant.MySql["Tls"] = "verify";
    Plant.MySql["TlsCa"] = (Certs.Path() / "right-ca.pem").string();
    Plant.Main["MaxWriteCount"] = "0";
    Plant.Start();
    ASSERT_TRUE(Plant.StateAdvances(30000)) << Plant.Service.LogText();
    EXPECT_TRUE(Plant.Service.Logged("Используется MySQL сервер " + Plant.Server.ServerKey() + " (TLSv1.3).")) << Plant.Service.LogText();
    const std::string verified = CheckOutput(Plant.Home.Path());
    EXPECT_NE(verified.find("encrypted (TLSv1.3), the server's certificate checked against"), std::string::npos) << verified;

    Plant.Server.Stop();
    Plant.Server.Options = ServerTlsOptions(Certs.Path(), "wrong", true);
    Plant.Server.Start();
    ASSERT_TRUE(WaitUntil([&] { return Plant.SpoolRows() > 0; }, 120000)) << Plant.Service.LogText();
    // The connector's own reason, once.
    EXPECT_TRUE(WaitUntil([&] { return Plant.Service.Logged("Подключение к MySQL серверу не удаётся: TLS/SSL error"); },
                          10000))
        << Plant.Service.LogText();
    EXPECT_FALSE(Plant.StateAdvances(3000));
    const std::string refused = CheckOutput(Plant.Home.Path());
    EXPECT_EQ(refused.rfind("1\n", 0), 0u) << refused;
    EXPECT_NE(refused.find("FAILED   server"), std::string::npos) << refused;
    EXPECT_NE(refused.find("TLS/SSL error"), std::string::npos) << refused;
}

// Without TLS the server refuses the service, and the log says why.
TEST_F(TlsLink, ClearTextIsRefusedAndLogged)
{
    Plant.MySql["Tls"] = "off";
    Plant.Start();
    ASSERT_TRUE(WaitUntil([&] { return Plant.Service.Logged("Не могу подключиться к MySQL cерверу."); }, 60000))
        << Plant.Service.LogText();
    // The server answers a plain link as it answers a wrong password; the
    // log names the link as the likely reason.
    EXPECT_TRUE(Plant.Service.Logged("Ответ при подключении: Access denied for user '" + Plant.Login() +
                                     "'@'localhost' (using password: YES) (the link was not encrypted, Tls=off: "
                                     "a server that requires TLS refuses it the same way)"))
        << Plant.Service.LogText();
}

}  // namespace
