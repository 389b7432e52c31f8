#pragma once
#include "config/IniFile.h"

#include <atomic>
#include <filesystem>
#include <string>

// The settings of the service, each member named after its INI key and set
// to the key's default. Numbers and flags are atomic because worker threads
// read them while the GUI thread may change them; the texts are read only on
// the GUI thread or when the threads start.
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
    // Read by the program entry alone and never written back.
    static constexpr std::size_t MaxServiceName = 99;
    std::string ServiceName = "mysql";
    std::atomic<int> StartTime{10};

    // The least age of data kept, in days.
    static constexpr int MinDatabaseSize = 60;
    // One day of cycles: a longer window per signal would exhaust the memory.
    static constexpr int MaxAverageLen = 86400;
    static constexpr int DefaultAverageLen = 60;
    static constexpr int DefaultLogKeepDays = 90;

    // LogKeepDays of the file; a value below 0 keeps all, as 0 does.
    static int ReadLogKeepDays(const TIniFile& ini);

    // Reads the keys in their fixed order, a missing or malformed one keeping
    // the member's value (Password: empty), and deciphers the password. A
    // stored password that cannot be decoded throws EConvertError; the keys
    // read before it keep their new values.
    void ReadKeys(const TIniFile& ini);
    // ServiceName and StartTime, which only the program entry reads.
    void ReadEntryKeys(const TIniFile& ini);
    // Writes the keys in their fixed order, the password freshly enciphered.
    // An error throws; the keys written before it stay written.
    void WriteKeys(TIniFile& ini) const;

    // Stores `plain` enciphered as the password key.
    static void WritePassword(TIniFile& ini, const std::string& plain);
};

// The INI file of the service: vireya.INI in the home folder.
std::filesystem::path IniFilePath();
