#pragma once
#include "TempFolder.h"
#include "eventlog/OperatorDialogs.h"

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

// Records the boxes the code under test would show; installed for the life
// of the object.
class TRecordingDialogs : public TOperatorDialogs {
public:
    struct TBox {
        std::string Caption, Text;
        bool operator==(const TBox&) const = default;
    };

    TRecordingDialogs() { SetOperatorDialogs(this); }
    ~TRecordingDialogs() override { SetOperatorDialogs(nullptr); }

    bool Question(const std::string& caption, const std::string& text,
                  TQuestionIcon icon = TQuestionIcon::Question) override;
    void Error(const std::string& caption, const std::string& text) override;
    void Warning(const std::string& caption, const std::string& text) override;
    std::vector<TBox> Boxes() const;

private:
    mutable std::mutex Lock;
    std::vector<TBox> Shown;
};

// Temporary folders are named per process; this makes each one's name its own.
std::string UniqueFolderName(const std::string& prefix);

// A fresh home folder (for port time-out files), removed at the end.
class TTempHome {
public:
    TTempHome();
    const std::filesystem::path& Path() const { return Dir.Path(); }
    void WriteFile(const std::string& name, const std::string& text) const;

private:
    TTempFolder Dir;
};
