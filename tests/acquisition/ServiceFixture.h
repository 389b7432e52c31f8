#pragma once
#include "acquisition/ReceptionService.h"
#include "acquisition/ServiceParts.h"

#include "TempFolder.h"

#include <QCoreApplication>

#include <filesystem>
#include <string>
#include <vector>

// A service over parts of its own in a home folder of its own, the event ring
// emptied before and read after, the load's pauses shortened and its beeps
// counted.
class TServiceFixture {
public:
    explicit TServiceFixture(const TServiceOptions& options = {});
    ~TServiceFixture();

    void PutIni(const std::string& content) const;
    // Reads the file and runs the load's connection attempts and its end, as
    // the start-up sequence does; false when the file or the server failed.
    bool LoadConfig();
    std::string IniText() const;
    // One tick of the update timer as the start-up sequence takes it (a load
    // round it begins is run to its end); the events it logged.
    std::vector<std::string> Tick();
    // The load's two lines for a server it could not reach: the server's or
    // connector's own answer, then the failure.
    static bool ToldNoServer(const std::vector<std::string>& events);
    // Takes every event waiting in the ring.
    static std::vector<std::string> TakeEvents();

    TTempFolder HomeFolder{"vireya_service"};
    std::filesystem::path Home;
    TServiceParts Parts;
    TReceptionService Service;
    static int Beeps;
};
