#pragma once
#include "db/SqlWork.h"

#include <string>

class TSignalModel;

// Named constants of table setup, read through the SELECT requests of the
// work queue: control thread only.

// True and `value` set when the row exists and its value was read; otherwise
// false and `value` untouched.
bool ReadSetupConst(TSqlWork& work, const std::string& name, double& value);

// Makes `value` and the stored constant agree: the stored value wins; when
// the server says there is no such row, one with the current `value` is
// queued. False (nothing changed) when the row cannot be read.
bool SyncSetupConst(TSqlWork& work, const std::string& name, double& value);

// MIN_PLS into the model's MinPLS.
bool LoadSetupConstants(TSqlWork& work, TSignalModel& model);
