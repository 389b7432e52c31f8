#pragma once
#include "EngineFixture.h"
#include "WindowFixture.h"

#include "window/WindowShell.h"

// The window over a service on the demo plant's database of the test's own,
// the user connection open and the signal set loaded as the start-up leaves
// them; the event ring keeps what the test did.
class TWindowDbFixture : public TGuiApplication, public TErrorWindowsHolder, public TEngineFixture {
public:
    TWindowDbFixture();
    ~TWindowDbFixture();
    TFormMain& Form() { return Shell->Form(); }

    std::unique_ptr<TWindowShell> Shell;
};
