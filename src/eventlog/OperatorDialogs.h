#pragma once
#include <string>

// Every operator box of the service goes through this interface. The window
// shows real message boxes on the GUI thread (a call from a worker thread is
// posted and does not block); headless runs and tests log the text instead.
// The icon of a yes/no question: the exit asks, the calibration apply warns.
enum class TQuestionIcon { Question, Warning };

class TOperatorDialogs {
public:
    virtual ~TOperatorDialogs() = default;
    // Returns true for "Yes"; "No" is the default button. Implementations that
    // cannot ask return false.
    virtual bool Question(const std::string& caption, const std::string& text,
                          TQuestionIcon icon = TQuestionIcon::Question) = 0;
    virtual void Error(const std::string& caption, const std::string& text) = 0;
    virtual void Warning(const std::string& caption, const std::string& text) = 0;
};

// Adds each text to the event log (kind 0) and answers "No".
class TEventLogDialogs : public TOperatorDialogs {
public:
    bool Question(const std::string& caption, const std::string& text,
                  TQuestionIcon icon = TQuestionIcon::Question) override;
    void Error(const std::string& caption, const std::string& text) override;
    void Warning(const std::string& caption, const std::string& text) override;
};

// The process-wide dialogs; a TEventLogDialogs until the window installs its own.
TOperatorDialogs& OperatorDialogs();
void SetOperatorDialogs(TOperatorDialogs* dialogs);
