/*
 * Tells whether a source gives a first picture within a time limit. It opens an FfmpegSource and
 * reads until one picture comes, turning each failure into a short reason. A helper thread sets
 * one event, `expired`, when the limit passes or the caller's stop is set, and that event ends the
 * opening and every read alike.
 */
#include "SourceProbe.h"

#include "FfmpegSource.h"

#include "core/base/Clock.h"
#include "core/base/PollWait.h"
#include "core/base/StopEvent.h"
#include "core/settings/UrlPassword.h"

#include <thread>

namespace orv::scan {

using std::chrono::milliseconds;

bool probeSource(const std::string& source, milliseconds limit, const StopEvent& stop, std::string& reason,
                 const std::string& deviceDir)
{
    Clock& clock = systemClock();
    const milliseconds end = clock.steady() + limit;
    // The source's own waits may add up to more than the limit (opening,
    // then a network read): one deadline ends them all, as does the stop.
    StopEvent expired, done;
    // Waits on the caller's stop and on done, for at most the limit, then sets expired whichever
    // came first.
    std::thread deadline([&] {
        pollfd fds[2] = {{stop.fd(), POLLIN, 0}, {done.fd(), POLLIN, 0}};
        pollFor(fds, 2, limit);
        expired.signal();
    });
    // Runs on every return: done wakes the poll, so the join never waits out the rest of the
    // limit.
    struct Join {
        StopEvent& done;
        std::thread& thread;
        ~Join()
        {
            done.signal();
            thread.join();
        }
    } join{done, deadline};
    FfmpegSourceOptions options;
    options.name = source;
    options.openTimeout = limit;
    options.clock = &clock;
    options.stop = &expired;
    options.deviceDir = deviceDir;
    FfmpegSource camera(options);
    if (!camera.open(640, reason)) {
        // Expired without the caller's stop means the limit ran out.
        if (!stop.isSet() && expired.isSet())
            reason = "no answer";
        return false;
    }
    for (;;) {
        // Each read gets only what is left of the one deadline.
        const milliseconds left = end - clock.steady();
        if (left <= milliseconds(0)) {
            reason = "no picture came";
            return false;
        }
        SourceFrame frame;
        std::string why;
        switch (camera.read(frame, left, expired, why)) {
        case ReadStatus::Frame: return true;
        // A damaged picture is tried again while time remains.
        case ReadStatus::Skipped: continue;
        case ReadStatus::Timeout: reason = "no picture came"; return false;
        // Expired alone means the limit, not the caller, ended the read.
        case ReadStatus::Stopped: reason = stop.isSet() ? "stopped" : "no picture came"; return false;
        case ReadStatus::EndOfStream: reason = "the source ended before its first picture"; return false;
        case ReadStatus::Lost: reason = maskAddressPasswords(why.empty() ? "the camera failed" : why); return false;
        }
    }
}

} // namespace orv::scan
