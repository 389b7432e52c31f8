/*
 * Dispatch looks up a fixed table of actions by command and state, and Refusal gives the
 * operator's text for a refused pair. State derives the current state from the object's own flags
 * plus the thread and stop status the caller passes in. The remaining methods move the load flags
 * forward and hold the single remembered start.
 */
#include "acquisition/LifeCycle.h"

#include <array>
#include <cstddef>

namespace {

// These must equal the counts of TServiceState and TCommand enumerators, because Dispatch indexes
// the table by their underlying values.
constexpr std::size_t StateCount = 6;
constexpr std::size_t CommandCount = 5;
using A = TAction;

// Rows: commands in the order of TCommand. Columns: NotLoaded, Loading,
// Ready, Running, Stopping, Ended.
constexpr std::array<std::array<TAction, StateCount>, CommandCount> Table{{
    {A::Remember, A::Remember, A::Carry, A::Nothing, A::Remember, A::Refuse},  // Start
    {A::Forget, A::Forget, A::Forget, A::Carry, A::Forget, A::Refuse},         // Stop
    {A::Refuse, A::Refuse, A::Carry, A::Carry, A::Carry, A::Refuse},           // ApplyCalibration
    {A::Refuse, A::Carry, A::Carry, A::Carry, A::Carry, A::Refuse},            // Settings, once shown
    {A::Carry, A::Carry, A::Carry, A::Carry, A::Carry, A::Nothing},            // Exit
}};

}  // namespace

TAction TLifeCycle::Dispatch(TCommand command, TServiceState state)
{
    return Table[static_cast<std::size_t>(command)][static_cast<std::size_t>(state)];
}

std::string TLifeCycle::Refusal(TCommand command, TServiceState state)
{
    // Ended is checked first, since the table refuses every command there. In other states only
    // ApplyCalibration and Settings are refused, so the third text is for Settings.
    if (state == TServiceState::Ended)
        return "Программа завершает работу, команда не выполнена.";
    if (command == TCommand::ApplyCalibration)
        return "Программа еще загружается, калибровки не применены.";
    return "Программа еще загружается, настройки не приняты.";
}

TServiceState TLifeCycle::State(bool threadsRunning, bool stopAsked) const
{
    // The checks run in priority order. For example, loaded once with threads running and a stop
    // asked gives Stopping.
    if (Over)
        return TServiceState::Ended;
    if (Loading)
        return TServiceState::Loading;
    if (!LoadedOnce)
        return TServiceState::NotLoaded;
    if (!threadsRunning)
        return TServiceState::Ready;
    return stopAsked ? TServiceState::Stopping : TServiceState::Running;
}

void TLifeCycle::LoadEnded()
{
    Loading = false;
    LoadedOnce = true;
}

void TLifeCycle::MarkLoaded()
{
    LoadEnded();
    Shown = true;
    // Setting the tick to the last step makes NextStartupStep return 0 from here on.
    StartupTick = LastStartupStep;
}

bool TLifeCycle::TakeRememberedStart()
{
    const bool remembered = StartRemembered;
    StartRemembered = false;
    return remembered;
}
