#pragma once

#include <string>

namespace orv {

// Who asks for the dial-up line before going on line: each caller has its
// own banner, suffix and failure texts in the connection log.
enum class DialUpCaller { Email, Ftp, Version };

// The line the Internet actions go out on. The dialog, orvctl and the
// scanner share one implementation of the connection step; the scanner's
// alarm actions only see this interface.
class InternetLine {
public:
    virtual ~InternetLine() = default;

    // The connection step before an Internet action: nothing to do when the
    // connection is not dial-up; otherwise finds the selected entry up or
    // dials it, writing the connection log's banner and lines, and blocks
    // until the dial ended (or a stop). False: the line is not there, and
    // reason says why ("RAS Fail: ...").
    virtual bool request(DialUpCaller caller, std::string& reason) = 0;
    // An Internet action started or ended: the inactivity countdown starts
    // again from full, and never runs while an action uses the line.
    virtual void activityChanged(bool actionRunning) = 0;
    // Hangs the entry up when this program brought it up (at stop).
    virtual void hangUpOurs() = 0;
    // The dial-up line is up now (the shared-modem rule asks it).
    virtual bool lineUp() const = 0;
    // Ends a request's wait for the dial at once, and fails the requests
    // after it (the scanner stops). Any thread.
    virtual void stop() {}
};

} // namespace orv
