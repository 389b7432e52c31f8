/*
 * Collects check results as lines, each tagged with the section last named by Begin. It renders
 * them either as aligned text, with a heading per section and a summary, or as an indented JSON
 * document. Both renderers use the same status words and count statuses with the same linear
 * Count.
 */
#include "shell/CheckReport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <algorithm>

namespace {

// A value outside the three enumerators gets an empty word.
const char* StatusWord(TCheckStatus status)
{
    switch (status) {
    case TCheckStatus::Ok: return "ok";
    case TCheckStatus::Warning: return "warning";
    case TCheckStatus::Failed: return "FAILED";
    }
    return "";
}

// Pads to `width` characters (UTF-8 letters count once).
std::string Padded(const std::string& text, std::size_t width)
{
    // Counts every byte that is not a UTF-8 continuation byte, so "Ошибка" is 12 bytes but 6
    // letters and gets width minus 6 spaces. Text at or past the width still gets one space, which
    // keeps it apart from the next column.
    const auto letters = static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    return text + std::string(width > letters ? width - letters : 1, ' ');
}

// Subjects are key, table, port and signal names; a longer one pushes its text on.
constexpr std::size_t SubjectWidth = 18;

std::string Plural(int n, const char* one, const char* many)
{
    // Plural(1, "warning", "warnings") gives "1 warning"; any other count, such as 0 or 2, takes
    // the plural form.
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

TCheckReport::TCheckReport(std::string home)
    : HomeDir(std::move(home))
{
}

void TCheckReport::Begin(const std::string& section)
{
    Section = section;
}

void TCheckReport::Ok(const std::string& subject, const std::string& text)
{
    Add(TCheckStatus::Ok, subject, text);
}

void TCheckReport::Warning(const std::string& subject, const std::string& text)
{
    Add(TCheckStatus::Warning, subject, text);
}

void TCheckReport::Failed(const std::string& subject, const std::string& text)
{
    Add(TCheckStatus::Failed, subject, text);
}

void TCheckReport::Add(TCheckStatus status, const std::string& subject, const std::string& text)
{
    // Each line takes the section current at this call; lines added before any Begin carry an
    // empty section.
    Items.push_back({Section, subject, status, text});
}

int TCheckReport::Count(TCheckStatus status) const
{
    // Scans every line, so Passed and each summary figure each cost a pass over the report.
    return static_cast<int>(std::count_if(Items.begin(), Items.end(),
                                          [&](const TCheckLine& line) { return line.Status == status; }));
}

std::string Joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const auto& item : items)
        text += (text.empty() ? "" : ", ") + item;
    return text;
}

std::string ReportText(const TCheckReport& report)
{
    std::string text = "vireya --check: home folder " + report.Home() + "\n";
    std::string section;
    for (const auto& line : report.Lines()) {
        // A heading is written only when the section differs from the previous line's. Lines with
        // an empty section at the start get no heading, and a section resumed after another gets
        // its heading again.
        if (line.Section != section) {
            section = line.Section;
            text += "\n" + section + "\n";
        }
        // Each line is two spaces, the status word padded to 9 columns, the subject padded to
        // SubjectWidth, then the text.
        text += "  " + Padded(StatusWord(line.Status), 9) + Padded(line.Subject, SubjectWidth) + line.Text + "\n";
    }
    text += "\nsummary: " + std::to_string(report.Count(TCheckStatus::Ok)) + " ok, " +
            Plural(report.Count(TCheckStatus::Warning), "warning", "warnings") + ", " +
            std::to_string(report.Count(TCheckStatus::Failed)) + " FAILED\n";
    return text;
}

std::string ReportJson(const TCheckReport& report)
{
    QJsonArray checks;
    for (const auto& line : report.Lines())
        checks.append(QJsonObject{{"section", Q(line.Section)},
                                  {"subject", Q(line.Subject)},
                                  {"status", StatusWord(line.Status)},
                                  {"text", Q(line.Text)}});
    const QJsonObject root{{"home", Q(report.Home())},
                           {"passed", report.Passed()},
                           {"ok", report.Count(TCheckStatus::Ok)},
                           {"warnings", report.Count(TCheckStatus::Warning)},
                           {"failed", report.Count(TCheckStatus::Failed)},
                           {"checks", checks}};
    return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}
