/*
 * Drives one run of the service against a plant whose registers hold constants, so every stored
 * value can be compared exactly. The single test calls the phase checks in a fixed order on one
 * service process. Each phase assumes the service still runs after the one before, and the silent
 * regulator is resumed before the stop. The SIGTERM phase ends the run. Values are compared one
 * column at a time through Mismatches, and many checks poll through WaitUntil up to a deadline
 * rather than sleep.
 */
#include "Plant.h"
#include "StillPlant.h"

#include "config/ConfigCipher.h"
#include "config/IniFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The averages of constants are the constants; G_1T1 is not averaged, and
// RAB and RN follow from PLS above MIN_PLS and TNK23 above 0.
const std::map<std::string, double> StillMinute = {
    {"PLS", 2.2}, {"TNK23", 15}, {"AR1", 40}, {"G2", 40}, {"G23", 55},
    {"G41", 100}, {"T1", 45},    {"T2", 30},  {"RAB", 1}, {"RN", 1}};

const char* const AutoStartEvent = "->> Автозапуск контроля аппаратуры <<--";
const char* const ServiceKind = "СЛУЖБА ПРИЕМА";
// The server evaluates this and truncates its clock to the minute, e.g. 10:42:37 becomes 10:42:00,
// which is the stamp of the current minute's row.
const char* const CurrentMinute = "date_format(now(), '%Y-%m-%d %H:%i:00')";

class ServiceRun : public ::testing::Test {
protected:
    // Columns of the row selected by `from` that differ from `expected`.
    std::vector<std::string> Mismatches(const std::string& from,
                                        const std::map<std::string, double>& expected)
    {
        std::vector<std::string> wrong;
        for (const auto& [column, value] : expected) {
            // One query per column; a missing row gives empty text, which is listed as e.g. "PLS="
            // and counted as a mismatch.
            const std::string text = Plant.Text("select " + column + " " + from);
            if (text.empty() || std::fabs(std::stod(text) - value) > 1e-9)
                wrong.push_back(column + "=" + text);
        }
        return wrong;
    }

    void ExpectValuesFlowAfterTheAutomaticStart();
    void ExpectOneRowPerMinuteReplacedEveryCycle();
    void ExpectStartRecorded();
    void ExpectSecondInstanceChangesNothing();
    void ExpectSetpointWrittenAndJournaled();
    void ExpectSilentRegulatorStopsStoringUntilItAnswers();
    void ExpectSigtermEndsCleanly();

    // Built from the still register maps, whose values StillState and StillMinute expect.
    TPlant Plant{StillLine1, StillLine2};
};

void ServiceRun::ExpectValuesFlowAfterTheAutomaticStart()
{
    ASSERT_TRUE(WaitUntil([&] { return Plant.Service.Logged(AutoStartEvent); }, 30000))
        << Plant.Service.LogText();
    // Timed from the start event, so the 5500 ms bound allows the 5000 ms wait plus slack.
    const auto started = std::chrono::steady_clock::now();
    const std::string from = "from last_state";
    EXPECT_TRUE(WaitUntil([&] { return Mismatches(from, StillState).empty(); }, 5000))
        << ::testing::PrintToString(Mismatches(from, StillState));
    EXPECT_LE(std::chrono::steady_clock::now() - started, 5500ms);

    // Stored every second: the server stamps each update, so three and a half
    // seconds show at least three moments.
    std::set<std::string> moments;
    // The predicate always returns false, so the wait runs its full 3500 ms, and each call records
    // the stamp stored at that moment.
    WaitUntil([&] {
        moments.insert(Plant.StateMoment());
        return false;
    }, 3500, 200);
    EXPECT_GE(moments.size(), 3u) << ::testing::PrintToString(moments);
}

void ServiceRun::ExpectOneRowPerMinuteReplacedEveryCycle()
{
    // Clear of a minute's end, so that the row checked stays the current one.
    ASSERT_TRUE(WaitUntil([&] { return Plant.Number("select second(now())") < 50; }, 15000));
    // The wait above ensures the check starts below second 50, so the two 3000 ms waits end by
    // second 56 and both look at the same minute's row.
    const std::string row = "from pu_data where RecMoment = " + std::string(CurrentMinute);
    EXPECT_TRUE(WaitUntil([&] { return Mismatches(row, StillMinute).empty(); }, 3000))
        << ::testing::PrintToString(Mismatches(row, StillMinute));
    // Replacing the row leaves it holding PLS -1, so the next wait passes only once the service
    // writes the whole row again.
    Plant.Db().Execute("replace into pu_data (RecMoment, PLS) values (" + std::string(CurrentMinute) +
                       ", -1)");
    EXPECT_TRUE(WaitUntil([&] { return Mismatches(row, StillMinute).empty(); }, 3000))
        << "the current minute's row was not replaced: "
        << ::testing::PrintToString(Mismatches(row, StillMinute));
    EXPECT_EQ(Plant.Number("select count(*) from pu_data where second(RecMoment) <> 0"), 0);
    EXPECT_LE(Plant.Number("select count(*) from pu_data"), 2);
}

void ServiceRun::ExpectStartRecorded()
{
    const auto journal = Plant.Journal();
    const std::vector<std::string> start = {"Программа контроля загружена.|",
                                            ">>> Запуск потока управления. <<<|" + std::string(ServiceKind)};
    // The size check keeps std::equal from reading past a shorter journal.
    EXPECT_TRUE(journal.size() >= 2 && std::equal(start.begin(), start.end(), journal.begin()))
        << ::testing::PrintToString(journal);
    EXPECT_TRUE(InOrder(Plant.Service.LogText(), {"--> Запуск программы <---",
                                                  "Подключение к MySQL произведено успешно.",
                                                  AutoStartEvent}))
        << Plant.Service.LogText();
}

void ServiceRun::ExpectSecondInstanceChangesNothing()
{
    const std::filesystem::path ini = Plant.Home.Path() / "vireya.INI";
    // These snapshots are taken before the second instance runs, so any write it makes shows up as
    // a difference.
    const std::string iniBefore = ReadFileText(ini);
    const std::size_t journalBefore = Plant.Journal().size();

    const auto started = std::chrono::steady_clock::now();
    const TChildResult second = Plant.Service.RunSecondInstance(10000);
    EXPECT_FALSE(second.TimedOut);
    EXPECT_EQ(second.ExitCode, 0);
    // The second instance must give up within 2 s, not wait out the 10000 ms limit.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(second.Out, "");
    EXPECT_NE(second.Err.find("another instance"), std::string::npos) << second.Err;

    // Gives any late write by the second instance time to land before the comparisons.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(ReadFileText(ini), iniBefore);
    EXPECT_EQ(Plant.Journal().size(), journalBefore);
    // Exactly one start line, that of the first run, shows that the second instance logged no
    // program start.
    EXPECT_EQ(Plant.Service.CountLogged("--> Запуск программы <---"), 1);
    EXPECT_TRUE(Plant.Service.Running());
}

void ServiceRun::ExpectSetpointWrittenAndJournaled()
{
    // With MaxWriteCount set to 2 by the test, three writes of the setpoint are expected, waited
    // for up to 3 * 1000 + 5000 = 8000 ms.
    const int passes = std::stoi(Plant.Main["MaxWriteCount"]) + 1;
    Plant.InsertSetpointAsOperator(1.65);
    EXPECT_TRUE(WaitUntil([&] { return static_cast<int>(Plant.SetpointWrites().size()) >= passes; },
                          passes * 1000 + 5000));
    // A further pass would come within a second.
    std::this_thread::sleep_for(2500ms);
    const auto writes = Plant.SetpointWrites();
    // Exactly passes writes; a higher count means the service kept writing past MaxWriteCount.
    EXPECT_EQ(static_cast<int>(writes.size()), passes) << Plant.Line1.Writes();
    for (double w : writes)
        EXPECT_NEAR(w, 1.65, 1e-6) << Plant.Line1.Writes();

    const auto journal = Plant.Journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "Новое задание: Плотность=1.65|operator@localhost"),
              journal.end())
        << ::testing::PrintToString(journal);
    // The newest minute row carries the new setpoint, not the 1.8 that register 61 held at the
    // start.
    EXPECT_NEAR(Plant.Number("select _PLSZ from pu_data order by RecMoment desc limit 1"), 1.65, 1e-9);
}

void ServiceRun::ExpectSilentRegulatorStopsStoringUntilItAnswers()
{
    Plant.Line2.SignalSimulator(SIGSTOP);
    // Five seconds without a good read, plus the pass and the cycle in progress.
    std::this_thread::sleep_for(7s);
    const std::string stopped = Plant.StateMoment();
    // Marks every minute row, so any row the service writes afterwards would show a PLS other than
    // -1.
    Plant.Db().Execute("update pu_data set PLS = -1");
    std::this_thread::sleep_for(3s);
    // Neither last_state nor pu_data changes in these 3 s, which shows that storing has stopped
    // while T1 fails to read.
    EXPECT_EQ(Plant.StateMoment(), stopped);
    EXPECT_EQ(Plant.Number("select count(*) from pu_data where PLS <> -1"), 0);
    EXPECT_TRUE(Plant.Service.Logged("Сбой чтения сигнала T1"));

    // SIGCONT resumes the simulator; storing must restart and write a row with the still PLS of
    // 2.2 again.
    Plant.Line2.SignalSimulator(SIGCONT);
    EXPECT_TRUE(Plant.StateAdvances(6000));
    EXPECT_TRUE(WaitUntil([&] { return Plant.Number("select count(*) from pu_data where abs(PLS - 2.2) < 1e-9") > 0; },
                          3000));
}

void ServiceRun::ExpectSigtermEndsCleanly()
{
    // Acquisition must be live, so the stop below ends a working run.
    ASSERT_TRUE(Plant.StateAdvances(3000)) << "acquisition is not running";
    const auto started = std::chrono::steady_clock::now();
    const TChildResult end = Plant.Service.Stop(SIGTERM, 10000);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_FALSE(end.TimedOut);
    EXPECT_EQ(end.ExitCode, 0) << end.Err;

    // Saved: keys the test never wrote are there, the password enciphered
    // anew, and what the program never writes is kept.
    const TIniFile ini(Plant.Home.Path() / "vireya.INI");
    EXPECT_EQ(ini.ReadInteger("main", "AverageLen", 0), 60);
    EXPECT_EQ(ini.ReadInteger("MySQL", "Version", 0), 5);
    EXPECT_EQ(DecryptPassword(ini.ReadString("MySQL", "Password", "")), TPlant::ServicePassword);
    EXPECT_EQ(ini.ReadInteger("MySQL", "StartTime", -1), 0);

    const auto journal = Plant.Journal();
    ASSERT_GE(journal.size(), 2u);
    // The last two journal rows, taken with end() - 2 after the size assert, must be the shutdown
    // row and the thread-stop row.
    EXPECT_EQ(std::vector<std::string>(journal.end() - 2, journal.end()),
              (std::vector<std::string>{"...Завершение работы перед выгрузкой Windows...|",
                                        "<<< Поток управления остановлен. >>>|" + std::string(ServiceKind)}));
    EXPECT_TRUE(Plant.Service.Logged("--> Завершение работы перед выгрузкой Windows <---"));
}

// One run of the service goes through its whole life: the automatic start,
// values and records, a second instance, a setpoint from another client, a
// silent device and the stop by SIGTERM.
TEST_F(ServiceRun, FromAutomaticStartToSigterm)
{
    // Set before Start so the service runs with it; ExpectSetpointWrittenAndJournaled reads it
    // back to count the passes.
    Plant.Main["MaxWriteCount"] = "2";
    Plant.Start();
    ExpectValuesFlowAfterTheAutomaticStart();
    ExpectOneRowPerMinuteReplacedEveryCycle();
    ExpectStartRecorded();
    ExpectSecondInstanceChangesNothing();
    ExpectSetpointWrittenAndJournaled();
    ExpectSilentRegulatorStopsStoringUntilItAnswers();
    // Runs last because it ends the service that the other phases need running.
    ExpectSigtermEndsCleanly();
}

}  // namespace
