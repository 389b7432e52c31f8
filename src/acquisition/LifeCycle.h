#pragma once
#include "acquisition/ServiceSnapshot.h"

#include <string>

// The commands the window and the shell give the service.
enum class TCommand { Start, Stop, ApplyCalibration, Settings, Exit };

// What a command does in a state.
enum class TAction {
    Carry,     // carried out now
    Remember,  // a start kept until the load or the threads have ended
    Forget,    // a stop where nothing runs: a remembered start is dropped
    Nothing,   // already done
    Refuse,    // not possible in this state; the refusal says why
};

// The service's place in its life and the one remembered start. The state
// follows the load, the exit and the worker threads; every command is
// dispatched through one table of states.
class TLifeCycle {
public:
    // The state table: every command answers for every state.
    static TAction Dispatch(TCommand command, TServiceState state);
    // Why `command` is refused in `state`, in the operator's words.
    static std::string Refusal(TCommand command, TServiceState state);

    TServiceState State(bool threadsRunning, bool stopAsked) const;

    void LoadBegun() { Loading = true; }
    // A load ended for good: reached the server, or is not to be repeated.
    void LoadEnded();
    // The settings page shows the file's values.
    void SettingsShown() { Shown = true; }
    bool WereSettingsShown() const { return Shown; }
    void Ended() { Over = true; }
    bool IsEnded() const { return Over; }

    // The start-up sequence: the step the next tick runs (1 to the last),
    // 0 once it has run out.
    int NextStartupStep() { return StartupTick < LastStartupStep ? ++StartupTick : 0; }
    // The next tick runs `step` again.
    void RepeatFrom(int step) { StartupTick = step - 1; }
    // Loaded by the caller's own means (a fixture that opened the connection
    // and loaded the signals itself): the sequence is over.
    void MarkLoaded();
    static constexpr int LastStartupStep = 9;

    void RememberStart() { StartRemembered = true; }
    void ForgetStart() { StartRemembered = false; }
    // The remembered start, taken once (cleared by the call).
    bool TakeRememberedStart();

private:
    bool Loading = false;
    bool LoadedOnce = false;
    bool Shown = false;
    bool Over = false;
    bool StartRemembered = false;
    int StartupTick = 0;
};
