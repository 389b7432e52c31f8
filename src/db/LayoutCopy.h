#pragma once
#include "eventlog/DateTime.h"
#include "signals/SignalSet.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

// What the acquisition needs from the database, as the last successful load
// found it, and where and when it came from.
struct TLayoutCopyContent {
    // In index order; a record the rows did not fill keeps an empty name.
    std::vector<TSignalSet> Signals;
    double MinPls = 0;
    // BaseVer of setup; 0 when the database had none.
    double SchemaVersion = 0;
    TDateTime Moment = 0;
    // The server list and database of the configuration it was loaded with.
    std::string Server;
    std::string Database;

    // Layout and calibration: what a reload would change.
    bool SameLayout(const TLayoutCopyContent& other) const;
};

// The local copy of the last loaded layout: an SQLite file of its own in the
// home folder, replaced whole in one transaction, so a crash leaves the old
// copy. A damaged file is moved aside. Failures are told in the event log
// once until the next success; no exception leaves the class. GUI thread.
class TLayoutCopy {
public:
    // `readOnly`: a look that changes nothing, not even a damaged file.
    explicit TLayoutCopy(std::filesystem::path file, bool readOnly = false);
    ~TLayoutCopy();
    TLayoutCopy(const TLayoutCopy&) = delete;
    TLayoutCopy& operator=(const TLayoutCopy&) = delete;

    const std::filesystem::path& File() const { return Path; }

    bool Store(const TLayoutCopyContent& content);
    // None when there is no copy, or it cannot be read.
    std::optional<TLayoutCopyContent> Load();
    // Why the last store or load failed; empty after a success.
    const std::string& Failure() const { return LastTrouble; }

private:
    void Open();
    void Close();
    // Runs `body`; a failure is told (Trouble) and gives false.
    bool Guarded(const std::function<void()>& body);
    void Trouble(int code, const std::string& what);

    const std::filesystem::path Path;
    const bool ReadOnly;
    sqlite3* Db = nullptr;
    std::string LastTrouble;
};
