#pragma once
#include "eventlog/DateTime.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TIniDataSet;
class TIniFile;

// One named field of a data set's current record, with its text cached.
class TIniField {
public:
    TIniField(TIniDataSet& owner, std::string name);

    const std::string& GetFieldName() const { return Name; }
    std::string GetString() const { return Value; }
    // With a record open: caches the text and writes it into the record's
    // file; false when nothing was written.
    bool SetString(const std::string& value);
    // Reloads the text from the current record; false without one.
    bool Refresh();
    double GetAsFloat() const;
    bool SetAsFloat(double x);
    int GetAsInteger() const;
    bool SetAsInteger(int n);
    bool GetAsBool() const;
    bool SetAsBool(bool b);
    TDateTime GetAsDateTime() const;
    // Changes the cached text only; the file keeps what it holds.
    void SetAsDateTime(TDateTime t);

private:
    friend class TIniDataSet;
    void Load(const TIniFile& file);

    TIniDataSet& Owner;
    std::string Name;
    std::string Value;
};

// Time-stamped records of named text fields in a tree of INI files: one file
// per table and day (RootDir/yyyy_mm_dd.TRD/TableName.TRD), or per table,
// day and hour (TableName14.TRD). A file's section "Header" holds
// RecordCount and the record times R0, R1, ... as day counts in general
// number form; section "R" n holds record n's fields (all of FieldList but
// the first, which names the record time). Times are read back with a point
// or a comma as the decimal separator, whatever the locale.
//
// Opening loads the times of every record of the table (within the range
// when RangeIsOn), file by file in name order, so records appended in time
// order are visited in time order. A record is taken only from the file its
// time names, so tables whose names share a beginning never mix. Failures
// return false; the Part's message boxes go through the operator dialogs.
// One thread at a time.
class TIniDataSet {
public:
    static constexpr std::size_t MaxFields = 50;

    TIniDataSet();
    ~TIniDataSet();
    TIniDataSet(const TIniDataSet&) = delete;
    TIniDataSet& operator=(const TIniDataSet&) = delete;

    bool GetActive() const { return Active; }
    void SetActive(bool active);
    const std::string& GetRootDir() const { return RootDir; }
    void SetRootDir(const std::string& dir) { RootDir = dir; }
    const std::string& GetTableName() const { return TableName; }
    void SetTableName(const std::string& name) { TableName = name; }
    const std::string& GetFileExt() const { return FileExt; }
    void SetFileExt(const std::string& ext) { FileExt = ext; }
    bool GetDayToDir() const { return DayToDir; }
    void SetDayToDir(bool on) { DayToDir = on; }
    bool GetHourToFile() const { return HourToFile; }
    void SetHourToFile(bool on) { HourToFile = on; }
    // When false, Append refuses a time already loaded.
    bool GetAppendMode() const { return AppendMode; }
    void SetAppendMode(bool on) { AppendMode = on; }
    // The range takes effect at the next opening; SetRange reopens at once.
    TDateTime GetRangeMin() const { return RangeMin; }
    void SetRangeMin(TDateTime t) { RangeMin = t; }
    TDateTime GetRangeMax() const { return RangeMax; }
    void SetRangeMax(TDateTime t) { RangeMax = t; }
    bool GetRangeIsOn() const { return RangeIsOn; }
    void SetRangeIsOn(bool on) { RangeIsOn = on; }
    const std::vector<std::string>& GetFieldList() const { return FieldList; }
    // At most 50 names; a longer list is refused.
    void SetFieldList(const std::vector<std::string>& names);
    bool GetDinamicFieldList() const { return DinamicFieldList; }
    void SetDinamicFieldList(bool on) { DinamicFieldList = on; }
    int GetRecordCount() const { return static_cast<int>(RecordList.size()); }
    int GetRecordNumber() const { return RecordNumber; }
    int GetLocalRecordCount() const { return LocalRecordCount; }
    int GetLocalRecordNumber() const { return LocalRecordNumber; }
    // The time texts of the loaded records, in load order.
    const std::vector<std::string>& GetRecordList() const { return RecordList; }
    TDateTime GetRecordTime() const { return RecordTime; }

    // Adds an empty record at t and makes it the current one.
    bool Append(TDateTime t);
    bool First();
    bool Last();
    bool Next();
    bool Prior();
    bool GotoRecordNumber(int k);
    bool SetRange(TDateTime min, TDateTime max);
    bool CancelRange();
    bool ReloadRecord();
    bool Refresh() { return ReloadRecord(); }
    // Deletes nothing: true when the set is open with records.
    bool Delete() const;

    TIniField* FieldByName(const std::string& name);
    bool SetFieldValByName(const std::string& name, const std::string& value);
    std::string GetFieldValByName(const std::string& name);

    std::string FolderNameByTime(TDateTime t) const;
    std::string FileNameByTime(TDateTime t) const;
    // A number with a point or a comma as decimal separator; 0 when it is none.
    static double StringToDouble(const std::string& text);

private:
    friend class TIniField;
    void Open();
    void Close();
    void ReloadRecordList(const std::filesystem::path& dir, bool clear);
    void LoadFile(const std::filesystem::path& file);
    bool FolderInRange(const std::string& name) const;
    bool InRange(TDateTime t) const;
    int DetectLocalRecordNumber(const TIniFile& file) const;
    int SearchKeys(const TIniFile& file, int count, const std::string& x) const;
    bool WriteField(const std::string& name, const std::string& value);
    void CreateFields();
    void RefreshFields(const TIniFile& file);

    bool Active = false;
    std::string RootDir;
    std::string TableName;
    std::string FileExt = ".TRD";
    bool DayToDir = true;
    bool HourToFile = true;
    bool AppendMode = true;
    TDateTime RangeMin = 0;
    TDateTime RangeMax = 0;
    bool RangeIsOn = false;
    std::vector<std::string> FieldList{"RecordTime"};
    bool DinamicFieldList = false;
    std::vector<std::string> RecordList;
    int RecordNumber = 0;
    int LocalRecordCount = 0;
    int LocalRecordNumber = -1;
    TDateTime RecordTime = 0;
    std::optional<std::filesystem::path> CurrentFile;
    std::string SectionName;
    std::vector<std::unique_ptr<TIniField>> Fields;
};
