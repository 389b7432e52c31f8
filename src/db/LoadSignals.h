#pragma once
#include "db/SqlConnection.h"
#include "signals/SignalModel.h"

#include <functional>
#include <string>
#include <vector>

// Receives the names of a freshly loaded set in index order (the signal
// choice list of the calibration page).
using TSignalNamesListener = std::function<void(const std::vector<std::string>& names)>;

// Loads the signal set and the calibration tables from the database over the
// user connection; an empty `signal` table is first filled with a set derived
// from the columns of pu_data, and a signal without calibration rows gets the
// pass-through table (0, 0), (100, 100), written to kalibr as well.
// A failing statement raises (ESqlError) and leaves the previous set in place;
// more than 100 signals log "### Слишком много сигналов ###" and keep it too.
// Runs only while the control and bus threads are stopped.
void LoadSignals(TSqlConnection& userConnection, TSignalModel& model,
                 const TSignalNamesListener& namesChanged = {});

// Installs `records` as the model's signal set (a set loaded elsewhere, the
// local copy) and tells their names. Same rule as LoadSignals: only while
// the worker threads are stopped.
void InstallSignalSet(TSignalModel& model, std::vector<TSignalSet> records,
                      const TSignalNamesListener& namesChanged = {});

// The signal set as the next load builds it, read without writing anything.
struct TSignalLayout {
    // Rows of `signal`.
    int Rows = 0;
    // More than 100 signals: the load keeps the set it had, so Records is empty.
    bool TooMany = false;
    // `signal` is empty: the records are derived from the columns of pu_data,
    // and the load writes them into `signal`.
    bool Derived = false;
    // With their calibration tables.
    std::vector<TSignalSet> Records;
    // Signals without rows in kalibr: they translate through the pass-through
    // table, which the load writes into kalibr.
    std::vector<std::string> Uncalibrated;
};
TSignalLayout ReadSignalLayout(TSqlConnection& connection);

// The default records for the pu_data column names (RecMoment left out).
std::vector<TSignalSet> DeriveSignalSet(const std::vector<std::string>& names);

// The statement that writes a derived record into `signal`.
std::string SignalInsertSql(const TSignalSet& signal);

// The statement that writes one calibration point into kalibr.
std::string CalibrPointInsertSql(const std::string& signalName, double aVal, double fVal);
