// The service's link to a server that takes TLS connections only.
#include "Plant.h"

#include <gtest/gtest.h>

#include <csignal>

namespace fs = std::filesystem;

namespace {

// Two CAs, and a certificate for 127.0.0.1 from each: the server's own and
// one that a server in its place could show.
void MakeCertificates(const fs::path& dir)
{
    const std::string script = R"(set -e
cd ")" + dir.string() + R"("
for ca in right wrong; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=vireya test CA $ca" \
    -keyout $ca-ca.key -out $ca-ca.pem 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout $ca-server.key -out $ca-server.csr 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\n' > san.ext
  openssl x509 -req -in $ca-server.csr -CA $ca-ca.pem -CAkey $ca-ca.key -CAcreateserial -days 2 \
    -extfile san.ext -out $ca-server.pem 2>/dev/null
done
)";
    const TChildResult made = RunProcess({"bash", "-c", script});
    ASSERT_EQ(made.ExitCode, 0) << made.Err;
}

std::vector<std::string> ServerTls(const fs::path& dir, const std::string& ca)
{
    return {"--ssl-ca=" + (dir / (ca + "-ca.pem")).string(), "--ssl-cert=" + (dir / (ca + "-server.pem")).string(),
            "--ssl-key=" + (dir / (ca + "-server.key")).string(), "--require-secure-transport=ON"};
}

std::string CheckOutput(const fs::path& home)
{
    const TChildResult run = RunProcess({TServiceProcess::Program(), "--check", "--home", home.string()}, {}, 120000);
    return std::to_string(run.ExitCode) + "\n" + run.Out + run.Err;
}

class TlsLink : public ::testing::Test {
protected:
    void SetUp() override
    {
        MakeCertificates(Certs.Path());
        Plant.Server.Options = ServerTls(Certs.Path(), "right");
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
    Plant.Server.Options = ServerTls(Certs.Path(), "wrong");
    Plant.Server.Start();
    ASSERT_TRUE(WaitUntil([&] { return Plant.SpoolRows() > 0; }, 120000)) << Plant.Service.LogText();
    EXPECT_TRUE(Plant.Service.Logged("certificate")) << Plant.Service.LogText();
    EXPECT_FALSE(Plant.StateAdvances(3000));
    const std::string refused = CheckOutput(Plant.Home.Path());
    EXPECT_EQ(refused.rfind("1\n", 0), 0u) << refused;
    EXPECT_NE(refused.find("FAILED   server"), std::string::npos) << refused;
    EXPECT_NE(refused.find("certificate"), std::string::npos) << refused;
}

// Without TLS the server refuses the service, and the log says why.
TEST_F(TlsLink, ClearTextIsRefusedAndLogged)
{
    Plant.MySql["Tls"] = "off";
    Plant.Start();
    ASSERT_TRUE(WaitUntil([&] { return Plant.Service.Logged("Не могу подключиться к MySQL cерверу."); }, 60000))
        << Plant.Service.LogText();
    EXPECT_TRUE(Plant.Service.Logged("Ответ при подключении: Connections using insecure transport are prohibited"))
        << Plant.Service.LogText();
}

}  // namespace
