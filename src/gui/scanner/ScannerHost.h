#pragma once

// What the scanner's window needs of the running scanner: its state, the
// user's commands, and the hand-off to the options dialog (the two programs
// share the single-instance lock, so the scanner lets go of it while the
// dialog runs). The real one runs the engine on a thread of its own
// (EngineHost); tests give the window a fake.

#include "core/scan/ScanEngine.h"
#include "core/settings/Settings.h"

#include <string>

namespace orv {

class ScannerHost {
public:
    virtual ~ScannerHost() = default;

    virtual scan::ScanStatus status() const = 0;
    virtual void start() = 0;
    virtual void pause() = 0;
    // The settings of the present run.
    virtual const AllSettings& settings() const = 0;
    // Given every analysed picture (on the engine's thread), from now on
    // and in every later run.
    virtual void setPreviewFeed(scan::PreviewFeed feed) = 0;

    // Stops the engine and lets go of the single-instance lock (keepLock:
    // only the engine stops, the camera is free and no other scanner can
    // start meanwhile).
    virtual void release(bool keepLock = false) = 0;
    // Takes the lock back, reloads the settings and runs again. False with
    // a reason when the lock is held by another program.
    virtual bool resume(std::string& reason) = 0;
    virtual bool running() const = 0;
};

} // namespace orv
