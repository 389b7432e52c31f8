#pragma once
#include "eventlog/OperatorDialogs.h"

#include <QObject>

// The operator boxes as message boxes. On the GUI thread a box is modal and
// answers; a call from another thread posts the box to the GUI thread and
// returns at once (a question then answers "No"), so no worker ever waits
// for the operator.
class TWindowDialogs : public TOperatorDialogs {
public:
    bool Question(const std::string& caption, const std::string& text,
                  TQuestionIcon icon = TQuestionIcon::Question) override;
    void Error(const std::string& caption, const std::string& text) override;
    void Warning(const std::string& caption, const std::string& text) override;
};
