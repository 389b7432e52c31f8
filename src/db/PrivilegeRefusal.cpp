/*
 * Sorts server error codes into privilege refusals and logs each distinct refusal text once per
 * process, keeping the texts seen in a set that only grows.
 */
#include "db/PrivilegeRefusal.h"

#include "eventlog/Eventlog.h"

#include <mysqld_error.h>

#include <mutex>
#include <set>

bool PrivilegeRefused(unsigned code)
{
    return code == ER_TABLEACCESS_DENIED_ERROR || code == ER_COLUMNACCESS_DENIED_ERROR ||
           code == ER_DBACCESS_DENIED_ERROR || code == ER_SPECIFIC_ACCESS_DENIED_ERROR;
}

void NoteRefusal(const std::string& serverMessage)
{
    static std::mutex lock;
    static std::set<std::string> told;
    {
        std::lock_guard guard(lock);
        if (!told.insert(serverMessage).second)
            return;
    }
    // Logging runs outside the lock. The text is already recorded, so no other thread logs it
    // again.
    AddEvent(TEventLevel::Error, "*** Сервер отказал в правах: " + serverMessage + " (см. README, учётная запись службы) ***");
}
