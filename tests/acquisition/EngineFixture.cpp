/*
 * Gives each test a service on its own test database. The constructor opens the user connection
 * and loads the signal set; helpers write the ini file, run start-up, and read query results back
 * through the database's admin connection. Every wait goes through RunEventsUntil, which processes
 * Qt events on the test thread between checks, so timers living there keep serving worker threads.
 */
#include "EngineFixture.h"

#include "config/ConfigCipher.h"
#include "db/LoadSignals.h"
#include "db/SqlText.h"
#include "eventlog/Utils.h"

#include "WaitUntil.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEngineFixture::TEngineFixture(bool demo, const TServiceOptions& options)
    : TServiceFixture(options), Db(demo)
{
    // Configure must precede Connect, and LoadSignals needs the open connection.
    Db.Configure(Parts.Storage.SQLConnectionUser);
    Parts.Storage.SQLConnectionUser.Connect();
    LoadSignals(Parts.Storage.SQLConnectionUser, Parts.Signals);
}

void TEngineFixture::PutServerIni()
{
    // The password is written encrypted, as the loader reads it.
    PutIni("[MySQL]\nStartTime=0\nComp=" + TTestDatabase::ServerAddress() + "\nLogin=" +
           TTestDatabase::User() + "\nPassword=" + EncryptPassword(TTestDatabase::Password()) +
           "\nDatabase=" + Db.Name() + "\n");
}

void TEngineFixture::LoadAsAtStart()
{
    PutServerIni();
    Service.StartUp();
    ASSERT_TRUE(RunEventsUntil([&] { return Service.SettingsLoaded(); }, 30000));
}

bool TEngineFixture::RunEventsUntil(const std::function<bool()>& done, int timeoutMs)
{
    return WaitUntil(
        [&] {
            // Events are processed for up to 50 ms before each check of `done`.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            return done();
        },
        timeoutMs, 10);
}

void TEngineFixture::RunAsControlThread(const std::function<void()>& body)
{
    // Atomic because the control thread writes it while the test thread polls it; join still waits
    // if the body outlives the 30 s.
    std::atomic<bool> finished{false};
    std::thread control([&] {
        body();
        finished = true;
    });
    RunEventsUntil([&] { return finished.load(); }, 30000);
    control.join();
}

void TEngineFixture::ConnectWork()
{
    Db.Configure(Parts.Storage.SQLConnectionWork);
    Parts.Storage.SQLConnectionWork.Connect();
}

bool TEngineFixture::StopAndWait()
{
    // RequestStop only asks; threads end while events are served.
    Parts.Acquisition.RequestStop();
    return RunEventsUntil([&] { return !Parts.Acquisition.ThreadsRunning(); }, 10000);
}

namespace {

// Strings come back verbatim, datetimes as yyyy-mm-dd hh:nn:ss, null as "NULL", and any other
// value as an SQL-formatted number.
std::string AsText(const TSqlValue& value)
{
    if (const auto* text = std::get_if<std::string>(&value))
        return *text;
    if (const auto* moment = std::get_if<TSqlDateTime>(&value))
        return FormatDateTime("yyyy-mm-dd hh:nn:ss", moment->Value);
    return IsNull(value) ? "NULL" : FloatToSqlStr(SqlValueAsDouble(value));
}

}  // namespace

std::vector<std::string> TEngineFixture::Texts(const std::string& sql)
{
    std::vector<std::string> texts;
    const TSqlTable table = Db.Admin().Query(sql);
    for (const auto& row : table.Rows)
        texts.push_back(AsText(row.at(0)));
    return texts;
}

double TEngineFixture::Number(const std::string& sql)
{
    // The query must name its result column Rez.
    return SqlValueAsDouble(Db.Admin().SelectValue(sql, "Rez"));
}

std::vector<std::string> TEngineFixture::JournalRows()
{
    // Each row reads "text | kind", with a null kind shown as NULL; NPP orders rows with the same
    // moment.
    return Texts("select concat(MessageText, ' | ', ifnull(MessageKind, 'NULL')) from control_log "
                 "order by RecMoment, NPP");
}

std::string ServiceRow(const std::string& text)
{
    return text + " | СЛУЖБА ПРИЕМА";
}
