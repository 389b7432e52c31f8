#pragma once
#include <string>
#include <vector>

enum class TCheckStatus { Ok, Warning, Failed };

// One line of the commissioning report: what was checked, how it stands and
// why, in plain words.
struct TCheckLine {
    std::string Section;
    std::string Subject;
    TCheckStatus Status = TCheckStatus::Ok;
    std::string Text;
};

// The lines of `vireya --check` in the order checked, grouped in sections.
class TCheckReport {
public:
    explicit TCheckReport(std::string home);

    // The section the following lines belong to.
    void Begin(const std::string& section);
    void Ok(const std::string& subject, const std::string& text);
    void Warning(const std::string& subject, const std::string& text);
    void Failed(const std::string& subject, const std::string& text);
    void Add(TCheckStatus status, const std::string& subject, const std::string& text);

    const std::string& Home() const { return HomeDir; }
    const std::vector<TCheckLine>& Lines() const { return Items; }
    int Count(TCheckStatus status) const;
    // Nothing failed: the exit status is 0.
    bool Passed() const { return Count(TCheckStatus::Failed) == 0; }

private:
    std::string HomeDir;
    std::string Section;
    std::vector<TCheckLine> Items;
};

// "a, b, c": the names a report line lists.
std::string Joined(const std::vector<std::string>& items);

// A line per check under its section's heading, then the summary.
std::string ReportText(const TCheckReport& report);
// The same as one JSON object: home, passed, the counts and the checks.
std::string ReportJson(const TCheckReport& report);
