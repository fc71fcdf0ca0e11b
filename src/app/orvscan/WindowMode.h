#pragma once

// orvscan with its window (a desktop session): the engine runs on a thread
// of its own, the window and the tray icon on the main one.

#include "gui/scanner/EngineHost.h"
#include "gui/scanner/SourceChooser.h"

#include <memory>
#include <string>

namespace orv {
class SingleInstance;
namespace scan {
class AlarmControl;
}
} // namespace orv

namespace orv::scan {

// A display to open a window on: DISPLAY or WAYLAND_DISPLAY is set.
bool displayAvailable();

// The refusal box of a second copy ("already in use"), shown before the
// running copy is asked to come to the front.
void showAlreadyInUse(int& argc, char** argv);

struct WindowModeSetup {
    // SIGINT and SIGTERM (blocked), or -1.
    int signalFd = -1;
    // The single-instance lock main took.
    std::unique_ptr<SingleInstance> lock;
    // command and frontRequest are set by the window mode.
    EngineHostSetup host;
    // orvsetup in the executables' folder.
    std::string setupProgram;
    // The looping alarm sound's control; may be null.
    AlarmControl* alarm = nullptr;
    // The source chooser's cameras and test; not offered when the camera
    // comes from the command line.
    SourceChooserServices chooser;
    bool sourceFixed = false;
    std::string paramFile;
};

// Runs until Quit, a signal or `orvctl scan stop`. The exit code.
int runWindowMode(int& argc, char** argv, WindowModeSetup setup);

} // namespace orv::scan
