#pragma once

#include "core/base/Clock.h"
#include "core/base/StopEvent.h"
#include "core/platform/DialUpBackend.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orv {

class TRas;

using TRasErrorEvent = std::function<void(TRas& sender, int error, const std::string& errorMsg)>;
using TRasEvent = std::function<void(TRas& sender, std::uint16_t value, const std::string& status)>;
using TRasNotifyEvent = std::function<void(TRas& sender)>;

// The dial-up component: the system's phone book, whether an entry is
// connected, an asynchronous dial with its progress, a hang-up that waits
// for the line to go, and the desktop's editors for the entries.
//
// Threads. Everything but stopEvent() and the queries of the phone book and
// the connections (which the backend answers from any thread) belongs to
// the owner's thread, and so do the events: the backend's reports wait in
// a queue, in the order the system sent them, until the owner runs
// dispatchEvents() (an event loop watches eventFd(); processEvents() waits
// and dispatches for owners without one). The component never keeps a
// connection of its own: every operation looks the entry up by name, and
// names compare exactly (case included).
class TRas : private DialUpBackend::Listener {
public:
    // The state codes of a connection that is up and of one that went down.
    static constexpr std::uint16_t kConnected = 0x2000;
    static constexpr std::uint16_t kDisconnected = 0x2001;
    // How long hangUp() waits for the line to go before it reports an error.
    static constexpr std::chrono::milliseconds kHangUpLimit{10000};

    // The system's backend on the system clock.
    TRas();
    explicit TRas(std::unique_ptr<DialUpBackend> backend,
                  std::shared_ptr<Clock> clock = std::shared_ptr<Clock>(&systemClock(), [](Clock*) {}));
    ~TRas() override;
    TRas(const TRas&) = delete;
    TRas& operator=(const TRas&) = delete;

    // --- properties, in their published order -------------------------------
    // When false, dial, hang-up and the entry editor do nothing.
    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    // A dial or a hang-up is under way.
    bool isBusy() const { return m_busy; }

    // --- events, in their published order -----------------------------------
    TRasErrorEvent onError;
    TRasNotifyEvent onConnect;
    TRasNotifyEvent onDisconnect;
    TRasEvent onEvent;
    TRasNotifyEvent onBusy;
    TRasNotifyEvent onReady;
    // The phone book changed (an entry added, renamed or removed).
    TRasNotifyEvent onEntriesChanged;

    // --- operations ----------------------------------------------------------
    int enumEntries() const;
    std::vector<std::string> listEntries() const;
    int indexOfEntry(const std::string& name) const;
    int enumConnections() const;
    int indexOfConnection(const std::string& name) const;
    bool isConnected(const std::string& name) const;
    void dial(const std::string& name);
    void hangUp(const std::string& name);
    // Nothing when the entry cannot be edited now (disabled, busy, not in
    // the phone book); otherwise how the start of the editor went.
    std::optional<EditorStart> editEntry(const std::string& name);
    EditorStart createEntry();
    // Fires onError with the code (635 when outside 600..721) and its text;
    // false, and nothing fired, for code 0.
    bool reportError(int code);
    static std::string rasStatusText(std::uint16_t state);
    // The entry the system brings up by itself, else empty.
    std::string defaultDialUpEntry() const { return m_backend->defaultDialUpEntry(); }

    // --- the owner's side of the queue ---------------------------------------
    // Readable while reports wait to be dispatched.
    int eventFd() const { return m_pending.fd(); }
    // Fires the waiting reports' events, in order.
    void dispatchEvents();
    // Waits up to timeout for reports (or the stop event) and dispatches
    // them; true when something was dispatched.
    bool processEvents(std::chrono::milliseconds timeout);
    // Raised from any thread, ends hangUp()'s and processEvents()' waits at
    // once; stays raised until cleared.
    StopEvent& stopEvent() { return m_stop; }

private:
    struct Report {
        enum Kind { State, Error, Entries } kind;
        std::uint16_t state = 0;
        int code = 0;
        std::string text;
    };

    // DialUpBackend::Listener, on the backend's thread.
    void dialState(std::uint16_t state) override;
    void dialFailed(int code, const std::string& text) override;
    void hangUpFailed(int code, const std::string& text) override;
    void entriesChanged() override;
    void connectionsChanged() override;

    void queue(Report report);
    void handle(const Report& report);
    void fireError(int code, const std::string& text);
    void becomeReady();
    void fire(const TRasNotifyEvent& event);

    std::shared_ptr<Clock> m_clock;
    bool m_enabled = true;
    bool m_busy = false;

    StopEvent m_stop;
    StopEvent m_pending; // raised while m_reports is not empty
    StopEvent m_wake;    // the connections changed, or a hang-up was refused
    std::mutex m_mutex;
    std::deque<Report> m_reports;
    std::optional<Report> m_hangUpRefusal;

    // Last: it reports into the members above until it is gone.
    std::unique_ptr<DialUpBackend> m_backend;
};

} // namespace orv
