#pragma once

#include "core/base/Clock.h"
#include "core/dialup/InternetLine.h"
#include "core/dialup/TRas.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orv {

struct NetSettings;

// The dial-up connection step of the Internet actions, over the dial-up
// component: the connection log's banners and lines, the wait for the
// dial, the inactivity countdown and the hang-ups. The dialog shows its
// lines on the connection page and drives it from its widgets; orvctl and
// the scanner run it as it is.
//
// Threads. The component's events run inside the calls of this class, under
// its lock, on the calling thread; calls from several threads (the
// scanner's actions) take turns, a second request waiting for the first
// one's dial. lineUp(), stop() and the flags never wait for the lock, and
// inactivityTick() gives up at once while a request holds it.
//
// An owner without the dialog's timer calls inactivityTick() once a second
// and dispatchEvents() when ras().eventFd() is readable (a line that went
// down by itself says so then); at its stop, stop() then hangUpOurs().
class DialUpLine : public InternetLine {
public:
    // How long the core's own wait lets a dial run; NetworkManager gives up
    // on an activation by itself well before.
    static constexpr std::chrono::milliseconds kDialLimit{5 * 60 * 1000};

    // What the step is asked to do (Orv_NET.DAT "Type", "RAS",
    // "Disconnect", "Delay").
    struct Settings {
        // The connection type is dial-up: without it the step does nothing.
        bool dialUp = false;
        // The entry; empty takes the system's default entry, else the first
        // one of the phone book.
        std::string entry;
        bool disconnect = true;
        int delayMinutes = 1;
    };
    static Settings settingsOf(const NetSettings& net);

    enum class LineKind {
        Line,
        // A progress text of the component (the dialog keeps its view short
        // before it adds one).
        Status,
    };
    using LineSink = std::function<void(const std::string& line, LineKind kind)>;

    // How the connection step lets the component's notices (and, in the
    // dialog, the user's clicks) in: pending true handles what is there
    // now; false waits for more and handles it, and answers false when the
    // wait must end (time limit, stop). Without one, the step waits on the
    // component itself, up to kDialLimit or a stop().
    using WaitHook = std::function<bool(bool pending)>;

    DialUpLine(std::unique_ptr<TRas> ras, Clock& clock, LineSink sink);
    ~DialUpLine() override;
    DialUpLine(const DialUpLine&) = delete;
    DialUpLine& operator=(const DialUpLine&) = delete;

    // The component, for what only its owner's thread does with it (the
    // entry list and editors of the dialog).
    TRas& ras() const { return *m_ras; }
    void setSettings(const Settings& settings);
    void setWaitHook(WaitHook hook);

    // InternetLine. request() also fails, with its reason, when the entry is
    // not in the phone book: another entry is never dialled in its place.
    bool request(DialUpCaller caller, std::string& reason) override;
    void activityChanged(bool actionRunning) override;
    void hangUpOurs() override;
    bool lineUp() const override;

    // The inactivity countdown hangs up only a line this program brought
    // up (the scanner); the dialog's hangs up the entry whoever did.
    void setHangUpOnlyOurs(bool only) { m_onlyOurs = only; }

    // Ends a request's wait at once (any thread); a request after it fails
    // until clearStop() (hangUpOurs() keeps it raised).
    void stop() override;
    void clearStop();

    // The entry (as the settings name it) is connected: its connection time
    // counts from the first look that found it up. Also forgets a line that
    // went down elsewhere. Nothing while a dial or our line is under way.
    std::optional<bool> lookAtEntry();
    // The Connect button: hangs the entry up when it is connected, dials it
    // otherwise.
    void connectOrHangUp();
    // The dialog closes: the entry is hung up when it is connected, whoever
    // brought it up.
    void hangUpAtClose();
    // An Internet step that stopped the countdown is over: it starts again
    // from full (only while our line is up).
    void restartInactivityCountdown();
    // Once a second while the countdown runs: the percentage of the
    // inactivity time left (nothing when "Disconnect" is off, or past the
    // limit); past the limit the entry is hung up.
    std::optional<int> inactivityTick();
    bool countdownRunning() const { return m_countdown.load(); }
    // Between our line's connect and disconnect notices.
    bool connectedByUs() const { return m_lineUp.load(); }
    // Our dial has not ended yet (a stop ended the wait for it).
    bool dialOfOursUnderWay() const;
    // The entry of the last request (or of the settings).
    std::string entry() const;
    // The last dial attempt reported an error.
    bool errorFlag() const { return m_errorFlag.load(); }

    // Fires the component's waiting reports (its eventFd() is readable).
    void dispatchEvents();

    // For the widgets, after the lines of the event are written.
    std::function<void()> onBusy;
    std::function<void()> onConnected;
    std::function<void()> onDisconnected;
    std::function<void()> onEntriesChanged;
    // The countdown starts (true) or stops.
    std::function<void(bool running)> onCountdown;

private:
    void write(const std::string& line, LineKind kind = LineKind::Line);
    std::uint32_t tickNow() const;
    // The entry the settings name, resolved; empty when there is none.
    std::string resolvedEntry() const;
    void seenConnected(const std::string& entry);
    void setCountdown(bool on);
    bool waitMore(std::chrono::milliseconds deadline);

    void rasConnect();
    void rasDisconnect();
    void rasError(int code, const std::string& text);

    std::unique_ptr<TRas> m_ras;
    Clock& m_clock;
    LineSink m_sink;
    WaitHook m_waitHook;
    mutable std::recursive_mutex m_mutex;

    Settings m_settings;
    std::string m_entry; // the entry of the lines: the resolved settings' one
    std::atomic<bool> m_errorFlag{false};
    std::string m_lastError; // "code text" of the last error
    std::uint32_t m_inactivityStartTick = 0;
    std::uint32_t m_connectStartTick = 0;
    std::optional<std::string> m_connectedEntry; // the entry m_connectStartTick is for
    std::atomic<bool> m_lineUp{false};           // between our connect and disconnect notices
    std::optional<std::string> m_ours;           // the entry our dial brought up
    std::optional<std::string> m_dialOurs;       // the entry of our dial, from its start
    std::atomic<bool> m_onlyOurs{false};
    int m_actionsRunning = 0;
    std::atomic<bool> m_countdown{false};

    // For lineUp() from other threads.
    mutable std::mutex m_lookMutex;
    std::string m_lookEntry;
    std::atomic<bool> m_dialling{false};
};

} // namespace orv
