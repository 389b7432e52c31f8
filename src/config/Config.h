#pragma once
#include "config/IniFile.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// The settings of the service, each member named after its INI key and set
// to the key's default. Numbers and flags are atomic because worker threads
// read them while the GUI thread may change them; the texts belong to the GUI
// thread, and a worker thread gets its own copy when it starts.
class TConfig {
public:
    // section main
    std::atomic<int> MaxWriteCount{5};
    std::string JUMO_PortName = "COM7";
    std::atomic<int> JUMO_PortSpeed{57600};
    std::atomic<int> JUMO_device_num{1};
    std::atomic<int> ITM_device_num{2};
    std::string TRM_PortName = "COM8";
    std::atomic<int> TRM_PortSpeed{57600};
    std::atomic<int> TRM_device_num{1};
    std::atomic<int> AverageLen{DefaultAverageLen};
    std::atomic<bool> AutoStart{false};
    std::atomic<bool> ShowEmulTab{false};
    std::atomic<bool> AutoHide{false};
    std::atomic<bool> SaveLogFlag{true};
    // Days the daily log files are kept; 0 keeps them all. Never written.
    std::atomic<int> LogKeepDays{DefaultLogKeepDays};

    // section MySQL
    std::atomic<bool> AutoCleanFlag{true};
    std::atomic<int> DatabaseSize{240};
    std::string Login = "root";
    std::string Comp = "127.0.0.1";
    std::string Password;  // plain text; the file holds it enciphered
    std::atomic<int> Version{5};
    // The database of this plant, so that several plants share one server.
    // Read, never written back; a name refused at the load keeps the default.
    static constexpr const char* DefaultDatabase = "vireya";
    std::string Database = DefaultDatabase;
    // TLS to the server: "off", "on" (encrypted, the server's certificate
    // not checked) or "verify" (checked against TlsCa and the host name), and
    // the files of the CA and of an optional client certificate. Read, never
    // written back.
    std::string Tls = "off";
    std::string TlsCa;
    std::string TlsCert;
    std::string TlsKey;
    // Read by the program entry alone and never written back.
    static constexpr std::size_t MaxServiceName = 99;
    std::string ServiceName = "mysql";
    std::atomic<int> StartTime{10};
    // Days of minute rows the spool keeps through a database outage; read,
    // never written back.
    std::atomic<int> SpoolDays{DefaultSpoolDays};

    // The least age of data kept, in days.
    static constexpr int MinDatabaseSize = 60;
    // One day of cycles: a longer window per signal would exhaust the memory.
    static constexpr int MaxAverageLen = 86400;
    static constexpr int DefaultAverageLen = 60;
    static constexpr int DefaultSpoolDays = 60;
    static constexpr int MaxSpoolDays = 3650;
    // One rule for the file and the settings page: a length the moving
    // average cannot use (below 1) is its own to refuse.
    static constexpr bool AverageLenAccepted(int n) { return n <= MaxAverageLen; }

    static constexpr int DefaultLogKeepDays = 90;

    // LogKeepDays of the file; a value below 0 keeps all, as 0 does.
    static int ReadLogKeepDays(const TIniFile& ini);

    // Reads the keys in their fixed order, a missing or malformed one keeping
    // the member's value (Password: empty), and deciphers the password. A
    // stored password that cannot be decoded throws EConvertError once every
    // other key has been read; the member keeps its previous value.
    void ReadKeys(const TIniFile& ini);
    // ServiceName and StartTime, which only the program entry reads.
    void ReadEntryKeys(const TIniFile& ini);
    // Writes the keys in their fixed order, the password freshly enciphered.
    // A key whose stored text could not be read keeps its line as it stood
    // while its member holds the value it kept then. An error throws; the
    // keys written before it stay written.
    void WriteKeys(TIniFile& ini) const;

    // "section/key" of each key whose stored text could not be read at the
    // last ReadKeys, with the member's value as text then.
    std::map<std::string, std::string> Unreadable;

    // Why a key's value was refused at the last ReadKeys and what is used in
    // its place, one sentence per key for the event log.
    std::vector<std::string> Refused;

    // A name the server takes as a plain identifier: 1 to 64 letters, digits,
    // "_" or "$", not digits alone (the server would read a number).
    static bool DatabaseNameAccepted(const std::string& name);
    static bool TlsModeAccepted(const std::string& mode);

    // Stores `plain` enciphered as the password key.
    static void WritePassword(TIniFile& ini, const std::string& plain);

private:
    void Read(const TIniFile& ini, const std::string& section, const char* key, std::atomic<int>& member);
    void Read(const TIniFile& ini, const std::string& section, const char* key, std::atomic<bool>& member);
    void Read(const TIniFile& ini, const std::string& section, const char* key, std::string& member);
    void ReadConnectionKeys(const TIniFile& ini);
    bool KeepsLine(const std::string& section, const char* key, const std::string& value) const;
    void Write(TIniFile& ini, const std::string& section, const char* key, int value) const;
    void Write(TIniFile& ini, const std::string& section, const char* key, bool value) const;
};

// The INI file of the service: vireya.INI in the home folder.
std::filesystem::path IniFilePath();
