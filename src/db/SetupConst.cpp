#include "db/SetupConst.h"

#include "db/SqlText.h"
#include "eventlog/Utils.h"
#include "signals/SignalModel.h"

namespace {

enum class TConstState { Read, Missing, Unreadable };

// Tells a row the server reported absent apart from one that could not be
// read: only the first may be created from the program's value, or a slow
// server at start would have the stored constant overwritten.
TConstState ReadConst(TSqlWork& work, const std::string& name, double& value)
{
    const std::string condition = "where ConstName=" + SqlQuote(name);
    TSqlValue count;
    const bool counted = work.SelectValue("select count(*) Rez from setup " + condition, count);
    if (!counted)
        return TConstState::Unreadable;
    if (SqlValueAsDouble(count) <= 0)
        return TConstState::Missing;
    TSqlValue stored;
    if (!work.SelectValue("select ConstVal as Rez from setup " + condition, stored) || IsNull(stored))
        return TConstState::Unreadable;
    value = SqlValueAsDouble(stored);
    return TConstState::Read;
}

}  // namespace

bool ReadSetupConst(TSqlWork& work, const std::string& name, double& value)
{
    return ReadConst(work, name, value) == TConstState::Read;
}

bool SyncSetupConst(TSqlWork& work, const std::string& name, double& value)
{
    try {
        switch (ReadConst(work, name, value)) {
        case TConstState::Read:
            return true;
        case TConstState::Missing:
            work.QueueSQL("replace into setup (ConstName, ConstVal, Comment) VALUES (" +
                          SqlQuote(name) + ", " + FloatToSqlStr(value) + ", '')");
            return true;
        case TConstState::Unreadable:
            break;
        }
    } catch (const std::exception&) {
    }
    return false;
}

bool LoadSetupConstants(TSqlWork& work, TSignalModel& model)
{
    double minPls = model.MinPLS.load(std::memory_order_relaxed);
    const bool ok = SyncSetupConst(work, "MIN_PLS", minPls);
    model.MinPLS.store(minPls, std::memory_order_relaxed);
    return ok;
}
