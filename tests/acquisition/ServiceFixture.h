#pragma once
#include "acquisition/ReceptionService.h"

#include "TempFolder.h"

#include <QCoreApplication>

#include <filesystem>
#include <string>
#include <vector>

// A service with its own home folder, the event ring emptied before and read
// after, and the pauses and beeps of LoadConfig counted instead of waited.
class TServiceFixture {
public:
    explicit TServiceFixture(const TServiceOptions& options = {});
    ~TServiceFixture();

    void PutIni(const std::string& content) const;
    std::string IniText() const;
    // Takes every event waiting in the ring.
    static std::vector<std::string> TakeEvents();

    TTempFolder HomeFolder{"vireya_service"};
    std::filesystem::path Home;
    TReceptionService Service;
    static std::vector<std::uint32_t> Sleeps;
    static int Beeps;
};
