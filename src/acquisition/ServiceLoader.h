#pragma once
#include "config/Config.h"
#include "db/LayoutCopy.h"
#include "platform/Outcome.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <set>
#include <string>
#include <vector>

class TServiceStorage;
class TSignalModel;

// Reads the configuration file, runs the start-up connection attempts, the
// schema upgrade and the signal load, and writes the file back. GUI thread;
// each connection attempt runs on a thread of its own, so that a server that
// hangs never holds the event loop (its timers feed the watchdog and answer
// SIGTERM).
class TServiceLoader : public QObject {
public:
    using TNamesChanged = std::function<void(const std::vector<std::string>& names)>;

    TServiceLoader(TConfig& config, TServiceStorage& storage, TSignalModel& signals);
    ~TServiceLoader() override;

    // Told after every load of the signal set, with the signals' names.
    void OnNamesChanged(TNamesChanged namesChanged) { NamesChanged = std::move(namesChanged); }
    // Whether a worker thread reads the signal set now.
    void OnThreadsRunning(std::function<bool()> threadsRunning) { ThreadsRunning = std::move(threadsRunning); }
    // Told when a load's first attempt fails, the round going on meanwhile.
    void OnFirstAttemptFailed(std::function<void()> failed) { FirstAttemptFailed = std::move(failed); }

    static constexpr int ConnectAttempts = 16;
    // The pause between two attempts and after the last failed one; tests
    // shorten it.
    std::uint32_t ConnectPauseMs = 1000;

    // vireya.INI in the home folder.
    std::filesystem::path IniFileName;

    // The file's keys into Config and the connections' parameters; false
    // (told once) when the file cannot be read or its password not decoded.
    bool ReadConfigFile();
    // The connection attempts, one per pause from the event loop, then the
    // load's end; `done` is called with whether the server answered.
    // `headless`: the load row is journaled at the first load only.
    void Load(bool headless, std::function<void(bool connected)> done);
    // Ends a load in progress without calling its `done`; waits at most for
    // the server an attempt is trying.
    void Cancel();
    // Loads the signal set on the user connection and tells its names;
    // refused while a worker thread reads the set.
    TOutcome ReloadSignals();
    // Writes Config into the file, keeping every line it does not own;
    // refused before the file has been read.
    TOutcome SaveConfig();
    bool FileRead() const { return ConfigRead; }

    // The last loaded layout, kept beside the spool for a start while the
    // server is away.
    TLayoutCopy Copy;
    // The signal set from the copy, for a start without the server; a
    // failure says why the service waits for the server instead, told once
    // when `tellRefusal` (a service that waits for the server).
    TOutcome LoadFromCopy(bool tellRefusal);
    // A copy made within the last day, which a start need not wait a round for.
    bool CopyIsRecent();
    // The signal set in use came from the copy, not from a server.
    bool FromCopy() const { return CopyInUse.has_value(); }
    // Since the load from the copy, "when", as the operator reads it.
    std::string CopyNote() const;
    // The server is back while the set from the copy is in use: whether the
    // server's layout differs from it. The copy is renewed when it does not.
    bool ServerDiffersFromCopy();

private:
    // The file's spool size and server into the storage.
    void ApplyToStorage();
    void Attempt(int attempt, unsigned generation);
    void Attempted(int attempt, unsigned generation, const std::string& failure);
    void TellFailure(const std::string& failure);
    void AwaitAttempt(int attempt, unsigned generation);
    void FinishWhenStopped(unsigned generation);
    void FinishLoad();
    void FinishBesideCopy();
    void JournalLoad();
    void TellRoundEnd(bool connected);
    void ReportLoadError(const std::string& text);
    void ReportUnreadableKeys();
    TLayoutCopyContent LayoutOnServer(std::vector<TSignalSet> signals);
    void StoreCopy();

    TConfig& Config;
    TServiceStorage& Storage;
    TSignalModel& Signals;
    TNamesChanged NamesChanged;
    std::function<bool()> ThreadsRunning;
    std::function<void(bool)> Done;
    std::function<void()> FirstAttemptFailed;
    unsigned Generation = 0;
    bool Headless = false;
    bool LoadJournaled = false;
    bool ConfigRead = false;
    std::string LastLoadError;
    // Why the last connection attempt failed, as told: the reason is told
    // once per outage, and again only when it changes; the end of a round
    // without a server once per outage.
    std::string LastConnectFailure;
    bool OutageTold = false;
    std::set<std::string> ReportedKeys;
    std::optional<TLayoutCopyContent> CopyInUse;
    std::string LastCopyRefusal;
    std::future<std::string> PendingAttempt;
    std::atomic<bool> AttemptCancelled{false};
};
