#include "Plant.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A configuration or database the service must live with.
struct TBadInput {
    std::string Name;
    std::function<void(TPlant&)> Prepare;
    // Texts the day's log must hold.
    std::vector<std::string> Events;
    // Whether the cycles still pass and store the state.
    bool Stores;
    std::function<void(TPlant&)> Check = [](TPlant&) {};
};

void PortsThatDoNotExist(TPlant& plant)
{
    plant.Main["JUMO_PortName"] = "/dev/vireya-none-1";
    plant.Main["TRM_PortName"] = "/dev/vireya-none-2";
}

void HundredAndOneSignals(TPlant& plant)
{
    const int demoRows = static_cast<int>(plant.Number("select count(*) from `signal`"));
    for (int i = demoRows; i < 101; ++i)
        plant.Db().Execute("insert into `signal` values ('V120', 'X" + std::to_string(i) +
                           "', 1, 0, 0, 0, 0, 'READ')");
}

void OneWriteForANewTask(TPlant& plant)
{
    ASSERT_TRUE(WaitUntil([&] { return !plant.StateMoment().empty(); }, 10000));
    plant.InsertSetpointAsOperator(1.6);
    EXPECT_TRUE(WaitUntil([&] { return !plant.SetpointWrites().empty(); }, 6000));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(plant.SetpointWrites(), std::vector<double>{1.60000002});
}

const TBadInput Cases[] = {
    {"PortsThatDoNotExist", PortsThatDoNotExist,
     {"JUMO: Не могу подключить порт /dev/vireya-none-1", "TRM: Не могу подключить порт /dev/vireya-none-2"},
     false},
    {"SpeedNotInTheList", [](TPlant& p) { p.Main["JUMO_PortSpeed"] = "57000"; },
     {"Фатальная ошибка!: Попытка соединения с неправильной скоростью!", "JUMO: Не могу подключить порт "},
     false},
    {"AverageLenZero", [](TPlant& p) { p.Main["AverageLen"] = "0"; },
     {"Ошибка: Нельзя устанавливать размер среднего менше чем 2."}, true},
    {"MaxWriteCountBelowZero", [](TPlant& p) { p.Main["MaxWriteCount"] = "-1"; }, {}, true,
     OneWriteForANewTask},
    // The layout is made from the columns of pu_data; most of its made-up
    // registers are not on the devices.
    {"EmptySignalTable", [](TPlant& p) { p.Db().Execute("delete from `signal`"); },
     {"Сбой чтения сигнала TNK23"}, true,
     [](TPlant& p) { EXPECT_EQ(p.Number("select count(*) from `signal`"), 12); }},
    {"HundredAndOneSignals", HundredAndOneSignals, {"### Слишком много сигналов ###"}, false},
    // The start probe fails: no control thread at all.
    {"NoPuData", [](TPlant& p) { p.Db().Execute("drop table pu_data"); },
     {"->> Автозапуск контроля аппаратуры <<--"}, false,
     [](TPlant& p) {
         for (const auto& row : p.Journal())
             EXPECT_EQ(row.find("Запуск потока управления"), std::string::npos) << row;
     }},
};

void PrintTo(const TBadInput& input, std::ostream* out)
{
    *out << input.Name;
}

class BadInput : public ::testing::TestWithParam<TBadInput> {};

// Each input gives its events and keeps the service alive, idle between its
// passes, and able to stop on SIGTERM.
TEST_P(BadInput, GivesItsEventsWithoutCrashHangOrBusyLoop)
{
    const TBadInput& input = GetParam();
    TPlant plant(TPlant::DemoMap(1), TPlant::DemoMap(2));
    input.Prepare(plant);
    plant.Start();
    ASSERT_TRUE(WaitUntil([&] { return plant.Service.Logged("->> Автозапуск контроля аппаратуры <<--"); },
                          30000))
        << plant.Service.LogText();
    for (const auto& event : input.Events)
        EXPECT_TRUE(WaitUntil([&] { return plant.Service.Logged(event); }, 5000))
            << event << "\n" << plant.Service.LogText();

    // A few cycles: enough to store, and to show a loop that never waits.
    const double cpuBefore = plant.Service.CpuSeconds();
    std::this_thread::sleep_for(5s);
    EXPECT_LT(plant.Service.CpuSeconds() - cpuBefore, 1.25);
    EXPECT_TRUE(plant.Service.Running());
    EXPECT_EQ(plant.Number("select count(*) from last_state where RecMoment is not null") > 0, input.Stores)
        << plant.Service.LogText();
    input.Check(plant);

    const auto started = std::chrono::steady_clock::now();
    const TChildResult end = plant.Service.Stop(SIGTERM, 10000);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_EQ(end.ExitCode, 0) << end.Err;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInput, ::testing::ValuesIn(Cases),
                         [](const auto& testCase) { return testCase.param.Name; });

}  // namespace
