#include "acquisition/ServiceLoader.h"

#include "acquisition/ConnectionKeys.h"
#include "acquisition/ServiceStorage.h"
#include "db/LoadSignals.h"
#include "db/SchemaUpgrade.h"
#include "db/ServerList.h"
#include "db/SqlValue.h"
#include "config/Cp1251.h"
#include "eventlog/DateTime.h"
#include "eventlog/Eventlog.h"
#include "platform/Beep.h"

#include <QTimer>

namespace {

constexpr int ThreadPollMs = 50;

}  // namespace

TServiceLoader::TServiceLoader(TConfig& config, TServiceStorage& storage, TSignalModel& signals)
    : IniFileName(IniFilePath())
    , Copy(storage.Spool.File().parent_path() / "layout.db")
    , Config(config)
    , Storage(storage)
    , Signals(signals)
{
}

TServiceLoader::~TServiceLoader()
{
    Cancel();
}

void TServiceLoader::Cancel()
{
    ++Generation;
    AttemptCancelled = true;
    if (PendingAttempt.valid())
        PendingAttempt.wait();
    AttemptCancelled = false;
}

bool TServiceLoader::ReadConfigFile()
{
    try {
        const TIniFile ini(IniFileName);
        if (ini.Failed())
            throw EIniFileError("файл " + IniFileName.string() +
                                " не читается (нет доступа или это не обычный файл)");
        try {
            Config.ReadKeys(ini);
        } catch (const EConvertError&) {
            // Every other key was read; the password's line stays as it is.
            ConfigRead = true;
            ReportUnreadableKeys();
            throw;
        }
        ConfigRead = true;
        ReportUnreadableKeys();
        ApplyToStorage();
        return true;
    } catch (const std::exception& e) {
        ReportLoadError(std::string("Ошибка в LoadConfig: ") + e.what());
    }
    return false;
}

void TServiceLoader::ApplyToStorage()
{
    Storage.Spool.SetCapacity(Config.SpoolDays * TSpool::RowsPerDay);
    for (TSqlConnection* connection : {&Storage.SQLConnectionUser, &Storage.SQLConnectionWork})
        ConfigureConnection(*connection, Config);
    // After a server restart the window's commands and editors work again
    // as soon as the server is back.
    Storage.SQLConnectionUser.SetReopenWhenLost(true);
}

// A load that fails the same way again (every second while it is repeated)
// is told once.
void TServiceLoader::ReportLoadError(const std::string& text)
{
    if (text == LastLoadError)
        return;
    LastLoadError = text;
    AddEvent(TEventLevel::Error, text);
}

void TServiceLoader::ReportUnreadableKeys()
{
    // The password's own failure is the load's error.
    for (const auto& [key, value] : Config.Unreadable)
        if (key != "MySQL/Password" && ReportedKeys.insert(key).second)
            AddEvent(TEventLevel::Warning,
                     "Значение " + key + " в файле настроек не читается: строка сохраняется как есть.");
    for (const std::string& reason : Config.Refused)
        if (ReportedKeys.insert(reason).second)
            AddEvent(TEventLevel::Warning, reason);
    // Not tried at all: the rest of the list is.
    for (const std::string& entry : ParseServerList(Config.Comp).Refused)
        if (const std::string text = "Неверный адрес сервера в Comp: " + entry; ReportedKeys.insert(text).second)
            AddEvent(TEventLevel::Error, text);
}

void TServiceLoader::Load(bool headless, std::function<void(bool connected)> done)
{
    Headless = headless;
    Done = std::move(done);
    Attempt(0, ++Generation);
}

void TServiceLoader::Attempt(int attempt, unsigned generation)
{
    if (generation != Generation)
        return;
    PendingAttempt = std::async(std::launch::async, [this] {
        try {
            Storage.SQLConnectionUser.Connect([this] { return !AttemptCancelled.load(); });
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    });
    AwaitAttempt(attempt, generation);
}

// The attempt's end is looked for from the event loop, which stays free
// meanwhile.
void TServiceLoader::AwaitAttempt(int attempt, unsigned generation)
{
    if (generation != Generation)
        return;
    if (PendingAttempt.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        QTimer::singleShot(ThreadPollMs, this, [this, attempt, generation] { AwaitAttempt(attempt, generation); });
        return;
    }
    Attempted(attempt, generation, PendingAttempt.get());
}

// Every failed attempt, the last one included, is followed by a pause; the
// pauses leave the event loop free.
void TServiceLoader::Attempted(int attempt, unsigned generation, const std::string& failure)
{
    if (generation != Generation)
        return;
    const bool connected = Storage.SQLConnectionUser.Connected();
    if (!connected) {
        platform::Beep();
        TellFailure(failure);
        if (attempt == 0 && FirstAttemptFailed)
            FirstAttemptFailed();
    }
    if (!connected && attempt + 1 < ConnectAttempts) {
        QTimer::singleShot(ConnectPauseMs, this, [this, attempt, generation] { Attempt(attempt + 1, generation); });
        return;
    }
    QTimer::singleShot(connected ? ConnectPauseMs : 2 * ConnectPauseMs, this,
                       [this, generation] { FinishWhenStopped(generation); });
}

// The server's or the connector's own words, at the first failed attempt: a
// hung server, a refused TLS link or login must be plain from the log long
// before the attempts end.
void TServiceLoader::TellFailure(const std::string& failure)
{
    if (failure.empty() || failure == LastConnectFailure)
        return;
    LastConnectFailure = failure;
    AddEvent(TEventLevel::Warning, "Ответ при подключении: " + failure);
}

// The set the worker threads read is replaced only once none runs: the end
// of the load waits for them.
void TServiceLoader::FinishWhenStopped(unsigned generation)
{
    if (generation != Generation)
        return;
    if (FromCopy()) {
        FinishBesideCopy();
        return;
    }
    if (ThreadsRunning && ThreadsRunning()) {
        QTimer::singleShot(ThreadPollMs, this, [this, generation] { FinishWhenStopped(generation); });
        return;
    }
    FinishLoad();
    if (Done)
        Done(Storage.SQLConnectionUser.Connected());
}

void TServiceLoader::FinishLoad()
{
    const bool connected = Storage.SQLConnectionUser.Connected();
    if (!connected && !Headless)
        Config.AutoStart = false;
    TellRoundEnd(connected);
    if (connected) {
        // The load's own journal row is dated by the server, too.
        Storage.ServerClock.Measure(Storage.SQLConnectionUser);
        try {
            UpgradeDatabase(Storage.SQLConnectionUser);
            if (const TOutcome loaded = ReloadSignals(); !loaded)
                AddEvent(TEventLevel::Error, "Ошибка в LoadConfig: " + loaded.Reason());
        } catch (const std::exception& e) {
            AddEvent(TEventLevel::Error, std::string("Ошибка в LoadConfig: ") + e.what());
        }
    }
    LastLoadError.clear();
    JournalLoad();
}

void TServiceLoader::TellRoundEnd(bool connected)
{
    if (connected) {
        AddEvent(TEventLevel::Info, "Подключение к MySQL произведено успешно.");
        LastConnectFailure.clear();
    } else if (!OutageTold) {
        // Repeated rounds of one outage are not told again.
        AddEvent(TEventLevel::Warning, "Не могу подключиться к MySQL cерверу.");
    }
    OutageTold = !connected;
}

void TServiceLoader::JournalLoad()
{
    if (!(Headless && LoadJournaled))
        Storage.Journal.WriteJournal("Программа контроля загружена.", "");
    LoadJournaled = true;
}

// The acquisition on the copy's set goes on through the round: the service
// compares the server's set with it once the server is back.
void TServiceLoader::FinishBesideCopy()
{
    const bool connected = Storage.SQLConnectionUser.Connected();
    TellRoundEnd(connected);
    if (Done)
        Done(connected);
}

TOutcome TServiceLoader::ReloadSignals()
{
    // The worker threads read the set without a lock: it is replaced only
    // while none runs.
    if (ThreadsRunning && ThreadsRunning())
        return TOutcome::Failure("потоки приема читают сигналы, набор не заменен");
    try {
        LoadSignals(Storage.SQLConnectionUser, Signals, NamesChanged);
    } catch (const std::exception& e) {
        return TOutcome::Failure(e.what());
    }
    StoreCopy();
    return TOutcome::Success();
}

// MIN_PLS and the schema version as the server holds them, with `signals`.
// Throws ESqlError.
TLayoutCopyContent TServiceLoader::LayoutOnServer(std::vector<TSignalSet> signals)
{
    TSqlConnection& connection = Storage.SQLConnectionUser;
    TLayoutCopyContent content;
    content.Signals = std::move(signals);
    const TSqlValue minPls = connection.SelectValue("select ConstVal as Rez from setup where ConstName='MIN_PLS'", "Rez");
    // No row yet: the control thread writes the program's value at its start.
    content.MinPls = IsNull(minPls) ? Signals.MinPLS.load() : SqlValueAsDouble(minPls);
    content.SchemaVersion = DatabaseVersion(connection).value_or(0);
    content.Moment = Now();
    content.Server = Config.Comp;
    content.Database = Config.Database;
    return content;
}

// The copy only helps a later start; the load it follows has succeeded
// whatever becomes of it.
void TServiceLoader::StoreCopy()
{
    CopyInUse.reset();
    try {
        Copy.Store(LayoutOnServer(Signals.SignalSet));
    } catch (const std::exception& e) {
        AddEvent(TEventLevel::Warning, std::string("Локальная копия сигналов не обновлена: ") + e.what());
    }
}

TOutcome TServiceLoader::LoadFromCopy(bool tellRefusal)
{
    std::optional<TLayoutCopyContent> copy = Copy.Load();
    std::string refusal;
    if (!copy)
        refusal = "локальной копии сигналов нет";
    else if (copy->Server != Config.Comp || copy->Database != Config.Database)
        refusal = "локальная копия сигналов сделана для сервера " + copy->Server + ", база " + copy->Database;
    else if (copy->Signals.empty())
        refusal = "в локальной копии нет сигналов";
    if (!refusal.empty()) {
        if (tellRefusal && refusal != LastCopyRefusal) {
            AddEvent(TEventLevel::Warning, "Сервер MySQL недоступен, прием ждет его: " + refusal + ".");
            LastCopyRefusal = refusal;
        }
        return TOutcome::Failure(refusal);
    }
    LastCopyRefusal.clear();
    InstallSignalSet(Signals, copy->Signals, NamesChanged);
    Signals.MinPLS.store(copy->MinPls);
    CopyInUse = std::move(copy);
    AddEvent(TEventLevel::Warning, "Сервер MySQL недоступен: " + CopyNote());
    // A start in the middle of its first round has not journaled its load
    // yet, and its acquisition's start row must follow that row.
    if (!LoadJournaled)
        JournalLoad();
    return TOutcome::Success();
}

bool TServiceLoader::CopyIsRecent()
{
    const std::optional<TLayoutCopyContent> copy = Copy.Load();
    return copy && Now() - copy->Moment < 1.0;
}

std::string TServiceLoader::CopyNote() const
{
    if (!CopyInUse)
        return {};
    return "сигналы загружены из локальной копии от " + FormatDateTime("dd.mm.yyyy hh:nn", CopyInUse->Moment);
}

bool TServiceLoader::ServerDiffersFromCopy()
{
    try {
        const TSignalLayout layout = ReadSignalLayout(Storage.SQLConnectionUser);
        const TLayoutCopyContent onServer = LayoutOnServer(layout.Records);
        if (layout.TooMany || layout.Derived || !layout.Uncalibrated.empty() || !onServer.SameLayout(*CopyInUse) ||
            onServer.SchemaVersion < UpgradedDatabaseVersion)
            return true;
        Copy.Store(onServer);
        CopyInUse.reset();
        return false;
    } catch (const std::exception& e) {
        AddEvent(TEventLevel::Warning, std::string("Сигналы на сервере не прочитаны: ") + e.what());
        return true;
    }
}

// Writing stops at the first error, but the keys written before it are still
// saved; the file is replaced in one step, so it is never left half written.
TOutcome TServiceLoader::SaveConfig()
{
    if (!ConfigRead)
        return TOutcome::Failure("файл настроек еще не прочитан, настройки не записаны");
    std::string failure;
    TIniFile ini(IniFileName);
    try {
        Config.WriteKeys(ini);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    try {
        ini.UpdateFile();
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure.empty())
        return TOutcome::Success();
    const std::string text = "Настройки не записаны в " + IniFileName.string() + ": " + failure;
    AddEvent(TEventLevel::Error, "Ошибка в SaveConfig: " + failure);
    return TOutcome::Failure(text);
}
