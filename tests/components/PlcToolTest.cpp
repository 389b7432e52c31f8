/*
 * Runs the vireya-plc tool as a child process against a scripted slave on a port, then checks the
 * exit code, stdout, stderr and the requests the slave received. Each test scripts the slave's
 * answer with Expect before calling Run. A good exchange exits 0 and prints the answer. A link
 * failure exits 1 with the link's status text on stderr. A malformed command line exits 2 with the
 * usage text and sends nothing.
 */
#include "ChildProcess.h"
#include "LinkPeer.h"

#include <gtest/gtest.h>

namespace {

class PlcTool : public ::testing::Test {
protected:
    TChildResult Run(std::vector<std::string> args)
    {
        // VIREYA_PLC becomes the program path and argv[0], so each case lists only the options.
        args.insert(args.begin(), VIREYA_PLC);
        return RunProcess(args);
    }

    // One slave serves every Run in a test, so each exchange needs its own Expect beforehand.
    TScriptedSlave peer;
};

TEST_F(PlcTool, VisionExchangePrintsTheDataPart)
{
    peer.Expect(AnswerLine("/A01RW0001CB"));
    auto result = Run({"--port", peer.PortPath(), "--vision", "RW000001"});
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    // Only the data part of the answer is printed, not the whole answer line.
    EXPECT_EQ(result.Out, "0001\n");

    // Unit 26 is 1A on the wire.
    peer.Expect(AnswerLine("/A1ARW0001DC"));
    result = Run({"--port", peer.PortPath(), "--speed", "115200", "--vision", "--unit", "26", "RW000001"});
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    // Both requests are recorded in order, each ending in a carriage return; the first, with no
    // --unit, carries unit 01.
    EXPECT_EQ(Received(peer), (std::vector<std::string>{"/01RW0000012B\r", "/1ARW0000013C\r"}));
}

TEST_F(PlcTool, DconExchangePrintsTheAnswerLine)
{
    peer.Expect(AnswerLine("!017E0A"));
    const auto result = Run({"--dcon", "--port", peer.PortPath(), "$012"});
    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Out, "!017E0A\n");
    EXPECT_EQ(Received(peer), std::vector<std::string>{"$012\r"});
}

TEST_F(PlcTool, FailedExchangesExitWithOneAndTheLinksStatus)
{
    struct Case {
        std::vector<std::string> Args;
        TSlaveScript Script;
        std::string Error;
    };
    const std::string port = peer.PortPath();
    // The cases in order: an answer failing its check, no answer at all, an overlong answer, a
    // request too long to send, a port that cannot be opened, and an unsupported speed.
    const Case cases[] = {
        {{"--port", port, "--vision", "RW000001"}, AnswerLine("/A01RW0001"), "CRC check error."},
        {{"--port", port, "--vision", "RW000001"}, {}, "Не удалось принять блок информации."},
        {{"--port", port, "--dcon", "$012"}, Answer(Repeat('x', 10000)), "Неожиданно длинный ответ."},
        {{"--port", port, "--vision", std::string(100, 'R')}, {}, "Не удалось послать блок информации."},
        {{"--port", "/dev/vireya-no-such-port", "--dcon", "$012"}, {}, "Не могу открыть COM-порт."},
        {{"--port", port, "--speed", "12345", "--dcon", "$012"}, {}, "неправильной скоростью"},
    };
    for (const auto& c : cases) {
        peer.Expect(c.Script);
        const auto result = Run(c.Args);
        EXPECT_EQ(result.ExitCode, 1) << result.Err;
        // A substring match is used because stderr may carry more than the status text.
        EXPECT_NE(result.Err.find(c.Error), std::string::npos) << result.Err;
        EXPECT_EQ(result.Out, "");
    }
}

TEST_F(PlcTool, BadCommandLinesExitWithTwo)
{
    const std::string port = peer.PortPath();
    // These are rejected before any exchange: no options, no port, no protocol, both protocols,
    // --unit with --dcon, a unit above 255 or not a number, a speed that is not a number, two
    // commands, no command, an option the tool does not take, and --port with no value.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--vision", "RW000001"},
        {"--port", port, "RW000001"},
        {"--port", port, "--vision", "--dcon", "RW000001"},
        {"--port", port, "--dcon", "--unit", "2", "$012"},
        {"--port", port, "--vision", "--unit", "256", "RW000001"},
        {"--port", port, "--vision", "--unit", "x", "RW000001"},
        {"--port", port, "--speed", "fast", "--dcon", "$012"},
        {"--port", port, "--dcon", "$012", "$013"},
        {"--port", port, "--dcon"},
        {"--port", port, "--dcon", "--verbose", "$012"},
        {"--port"},
    };
    for (const auto& args : cases) {
        const auto result = Run(args);
        EXPECT_EQ(result.ExitCode, 2) << ::testing::PrintToString(args);
        EXPECT_NE(result.Err.find("usage: vireya-plc"), std::string::npos) << ::testing::PrintToString(args);
    }
    // None of the rejected command lines reached the slave.
    EXPECT_TRUE(peer.Requests().empty());
    // --help is the one case that prints usage to stdout and exits 0.
    const auto help = Run({"--help"});
    EXPECT_EQ(help.ExitCode, 0);
    EXPECT_NE(help.Out.find("--dcon COMMAND"), std::string::npos);
}

}  // namespace
