#pragma once
#include "TempFolder.h"

#include "db/Spool.h"
#include "db/SqlConnection.h"
#include "db/SqlWork.h"

#include <string>

// A work queue with its spool in a folder of its own, on a connection the
// test configures and opens.
struct TSpooledWork {
    explicit TSpooledWork(const std::string& folder) : Home(folder) {}

    TTempFolder Home;
    TSqlConnection Connection;
    TSpool Spool{Home.Path() / "spool.db"};
    TSqlWork Work{Connection, &Spool};
};
