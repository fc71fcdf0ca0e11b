#pragma once

#include "TrialController.h"
#include "core/base/StopEvent.h"

#include <thread>

namespace orv {

class Clock;
struct VersionCheckResult;

// The Upgrade page's check for a newer version: the address from the main
// settings file, the HTTP proxy of the page or the dial-up line, the
// download of the version file on a thread of its own (the dialog stays
// usable, "&Abort" ends it at once) and its outcome on the page.
class VersionCheck : public TrialController {
    Q_OBJECT
public:
    explicit VersionCheck(TFormOptions& form);
    // A running download is stopped and waited for.
    ~VersionCheck() override;

    // Posts no worker messages: its download reports straight to it.
    bool handleWorkerMessage(std::uint32_t, std::intptr_t, std::intptr_t) override { return false; }

    void BitBtnUpdateClick();
    void BitBtnCancelUpdateClick();
    // From the start of a download to its outcome.
    bool running() const { return m_running; }

    // The clock of the download's limits (tests); null: the system's.
    void setClock(Clock* clock) { m_clock = clock; }

signals:
    // The outcome is on the page; completed: the version file was read.
    void checkFinished(bool completed);

private:
    void finishCheck(const VersionCheckResult& result);

    Clock* m_clock = nullptr;
    StopEvent m_stop;
    std::thread m_download;
    bool m_starting = false; // in the connection step
    bool m_running = false;
    bool m_overConnectionStep = false; // not through the HTTP proxy
};

} // namespace orv
