#pragma once

// The five alarm actions over the dialog's trial workers, not in test mode.

#include "AlarmAction.h"
#include "core/settings/Settings.h"
#include "core/settings/SettingsFileSet.h"

#include <memory>

namespace orv {
class Clock;
class InternetLine;
class SoundOutput;
} // namespace orv

namespace orv::scan {

// What the runners are made with. The settings are the scanner's, read once
// at its start.
struct AlarmRunnerSetup {
    SettingsFileSet files;
    AllSettings settings;
    // The e-mail and FTP actions ask it for the line before they go on line
    // (the dial-up step); nullptr: no such step.
    InternetLine* line = nullptr;
    // The sound action's output; it must outlive the runner.
    SoundOutput* sound = nullptr;
    // The workers' clock (pauses, time-outs, log dates); nullptr: the
    // system's. It must outlive the runner.
    Clock* clock = nullptr;
};

// The runner of one kind. Each run builds the kind's worker from the
// settings as the trial does (IsTest false), writes its activity log when
// "Log" is ticked, and reports the worker's own reason when it fails.
//
// - Sound: "Wav" or the built-in sound, once or looped ("Loop") until
//   stop(); the request's pictures are not used.
// - Program: Orv_PROG.DAT's program; "%f" in its parameters is the newest
//   picture (the request's first).
// - E-mail: the message file's text, the request's pictures attached when
//   "Files" is ticked; a camera trouble is added to the subject.
// - FTP: the request's pictures as IMAGE01.jpg ... and the send file.
// - Fax: the page with the request's pictures to every number.
std::unique_ptr<AlarmRunner> makeAlarmRunner(AlarmKind kind, const AlarmRunnerSetup& setup);

} // namespace orv::scan
