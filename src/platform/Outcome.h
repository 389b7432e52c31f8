#pragma once
#include <string>
#include <utility>

// What a command did: success, or a failure with its reason in the
// operator's words. The caller decides where the reason is shown; the layer
// that fails never opens a dialog itself.
class TOutcome {
public:
    static TOutcome Success() { return TOutcome(); }
    static TOutcome Failure(std::string reason) { return TOutcome(std::move(reason)); }

    bool Ok() const { return Reason_.empty(); }
    explicit operator bool() const { return Ok(); }
    // Empty on success.
    const std::string& Reason() const { return Reason_; }

private:
    TOutcome() = default;
    // An empty reason would read as success: a failure always says something.
    explicit TOutcome(std::string reason)
        : Reason_(reason.empty() ? std::string("неизвестная ошибка") : std::move(reason))
    {
    }

    std::string Reason_;
};
