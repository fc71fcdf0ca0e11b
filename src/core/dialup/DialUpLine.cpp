#include "DialUpLine.h"

#include "core/settings/Settings.h"
#include "core/worker/LogDate.h"

#include <algorithm>
#include <cstdio>

namespace orv {

namespace {

using namespace std::chrono_literals;

// What sets the callers of the connection step apart.
struct CallerRules {
    const char* banner;
    const char* suffix;
    bool stopsCountdown; // and handles pending events before it looks
};

const CallerRules& rulesOf(DialUpCaller caller)
{
    static const CallerRules email{"--- Send E-mail --- ", " (E-mail)", true};
    static const CallerRules ftp{"--- Transfer by FTP --- ", " (FTP)", false};
    static const CallerRules version{"--- Check Version --- ", " (version)", true};
    switch (caller) {
    case DialUpCaller::Email:
        return email;
    case DialUpCaller::Ftp:
        return ftp;
    case DialUpCaller::Version:
        break;
    }
    return version;
}

// A duration in whole seconds as a time of day in the user's time format;
// a day or more has no time of day and keeps counting hours ("27:03:00").
std::string durationText(std::uint32_t ms)
{
    const unsigned s = ms / 1000;
    if (s < 24 * 3600)
        return formatUserTime(int(s / 3600), int(s / 60 % 60), int(s % 60));
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", s / 3600, (s / 60) % 60, s % 60);
    return text;
}

std::string errorText(int code, const std::string& text) { return std::to_string(code) + " " + text; }

// The core's wait hands the dial's notices over in slices, so that a
// deadline on the injected clock is seen without a stop.
constexpr std::chrono::milliseconds kWaitSlice = 250ms;

} // namespace

DialUpLine::Settings DialUpLine::settingsOf(const NetSettings& net)
{
    return Settings{net.type == 0, net.ras, net.disconnect, net.delay};
}

DialUpLine::DialUpLine(std::unique_ptr<TRas> ras, Clock& clock, LineSink sink)
    : m_ras(std::move(ras)), m_clock(clock), m_sink(std::move(sink))
{
    TRas& r = *m_ras;
    r.onError = [this](TRas&, int code, const std::string& text) { rasError(code, text); };
    r.onConnect = [this](TRas&) { rasConnect(); };
    r.onDisconnect = [this](TRas&) { rasDisconnect(); };
    r.onEvent = [this](TRas&, std::uint16_t, const std::string& status) { write(status, LineKind::Status); };
    r.onBusy = [this](TRas&) {
        m_dialling = true;
        if (onBusy)
            onBusy();
    };
    r.onReady = [this](TRas&) { m_dialling = false; };
    r.onEntriesChanged = [this](TRas&) {
        if (onEntriesChanged)
            onEntriesChanged();
    };
}

DialUpLine::~DialUpLine() = default;

void DialUpLine::setSettings(const Settings& settings)
{
    std::lock_guard lock(m_mutex);
    m_settings = settings;
    m_settings.delayMinutes = std::max(1, settings.delayMinutes);
    m_entry = m_settings.dialUp ? resolvedEntry() : m_settings.entry;
    std::lock_guard look(m_lookMutex);
    m_lookEntry = m_settings.dialUp ? m_entry : std::string();
}

void DialUpLine::setWaitHook(WaitHook hook)
{
    std::lock_guard lock(m_mutex);
    m_waitHook = std::move(hook);
}

void DialUpLine::write(const std::string& line, LineKind kind)
{
    if (m_sink)
        m_sink(line, kind);
}

std::uint32_t DialUpLine::tickNow() const
{
    // A 32-bit millisecond tick count, as the countdown compares them.
    return static_cast<std::uint32_t>(m_clock.steady().count());
}

std::string DialUpLine::resolvedEntry() const
{
    if (!m_settings.entry.empty())
        return m_settings.entry;
    // An empty name means the system's default entry. Never just the first
    // one listed: an unattended run would dial whatever came first (a VPN).
    // The dialog passes the entry its list shows, so it never gets here.
    return m_ras->defaultDialUpEntry();
}

void DialUpLine::seenConnected(const std::string& entry)
{
    if (m_connectedEntry == entry)
        return;
    m_connectedEntry = entry;
    m_connectStartTick = tickNow();
}

void DialUpLine::setCountdown(bool on)
{
    // Never while an Internet action may be using the line, even when
    // another one has just ended.
    m_countdown = on && m_actionsRunning == 0;
    if (onCountdown)
        onCountdown(m_countdown);
}

// --- the connection step --------------------------------------------------------------

bool DialUpLine::waitMore(std::chrono::milliseconds deadline)
{
    if (m_waitHook)
        return m_waitHook(false);
    if (m_ras->stopEvent().isSet())
        return false;
    const auto left = deadline - m_clock.steady();
    if (left <= 0ms)
        return false;
    m_ras->processEvents(std::min(left, kWaitSlice));
    return true;
}

bool DialUpLine::request(DialUpCaller caller, std::string& reason)
{
    std::lock_guard lock(m_mutex);
    const CallerRules& rules = rulesOf(caller);
    reason.clear();
    bool ok = true;
    // Another connection type, or no entry at all (an empty phone book):
    // the actions go on line without this step.
    const std::string e = m_settings.dialUp ? resolvedEntry() : std::string();
    if (!e.empty()) {
        m_entry = e;
        {
            std::lock_guard look(m_lookMutex);
            m_lookEntry = e;
        }
        if (rules.stopsCountdown)
            setCountdown(false);
        m_errorFlag = false;
        write(std::string());
        write(rules.banner + formatLogDate(m_clock.local(), userShortMonthNames()));
        // Without the dialog's hook every caller handles what is pending
        // first: a hang-up of the countdown whose notice still waits would
        // otherwise look like a dial under way, and the action would go on
        // line without one.
        if (m_waitHook) {
            if (rules.stopsCountdown)
                m_waitHook(true);
        } else {
            m_ras->dispatchEvents();
        }
        const std::string suffix = rules.suffix;
        if (m_ras->stopEvent().isSet()) {
            m_errorFlag = true;
            m_lastError = "stopped";
        } else if (m_ras->indexOfEntry(e) < 0) {
            // A name stored elsewhere or an entry removed since: never
            // another entry in its place.
            m_errorFlag = true;
            m_lastError = errorText(kRasEntryNotFound, dialUpErrorText(kRasEntryNotFound) + " (" + e + ")");
            write("Error: " + m_lastError);
        } else if (m_ras->isConnected(e)) {
            seenConnected(e);
            write("Connection already activated: " + e + suffix);
        } else if (!m_ras->isBusy()) {
            write("Connection request: " + e + suffix);
            m_ras->dial(e);
            if (m_ras->isBusy())
                m_dialOurs = e;
        }
        // The component's notices are handled meanwhile (and in the dialog
        // the user's clicks).
        const auto deadline = m_clock.steady() + kDialLimit;
        while (m_ras->isBusy() && !m_errorFlag)
            if (!waitMore(deadline))
                break;
        if (m_ras->isBusy() && !m_errorFlag) {
            if (m_ras->stopEvent().isSet()) {
                m_errorFlag = true;
                m_lastError = "stopped";
            } else {
                m_ras->reportError(kRasRequestTimeout);
            }
        }
        ok = !m_errorFlag;
    }
    if (!ok) {
        if (caller == DialUpCaller::Email)
            write("Error RAS");
        reason = "RAS Fail: " + m_lastError;
    }
    if (caller == DialUpCaller::Ftp)
        m_inactivityStartTick = tickNow();
    return ok;
}

void DialUpLine::stop() { m_ras->stopEvent().signal(); }

void DialUpLine::clearStop() { m_ras->stopEvent().clear(); }

bool DialUpLine::lineUp() const
{
    if (m_dialling)
        return true;
    std::string entry;
    {
        std::lock_guard look(m_lookMutex);
        entry = m_lookEntry;
    }
    // The backend answers from what the service last reported, from any
    // thread.
    return !entry.empty() && m_ras->indexOfConnection(entry) >= 0;
}

bool DialUpLine::dialOfOursUnderWay() const
{
    std::lock_guard lock(m_mutex);
    return m_dialOurs && m_ras->isBusy();
}

std::string DialUpLine::entry() const
{
    std::lock_guard lock(m_mutex);
    return m_entry;
}

void DialUpLine::dispatchEvents()
{
    std::lock_guard lock(m_mutex);
    m_ras->dispatchEvents();
}

// --- the component's events --------------------------------------------------------------

void DialUpLine::rasConnect()
{
    write("RAS connected: " + m_entry);
    m_lineUp = true;
    m_ours = m_entry;
    m_inactivityStartTick = tickNow();
    m_connectStartTick = tickNow();
    m_connectedEntry = m_entry;
    setCountdown(true);
    if (onConnected)
        onConnected();
}

void DialUpLine::rasDisconnect()
{
    write("RAS disconnected: " + m_entry);
    m_lineUp = false;
    m_ours.reset();
    m_dialOurs.reset();
    m_inactivityStartTick = 0;
    setCountdown(false);
    // A line never seen up (a failed dial) has no time.
    const std::uint32_t duration = m_errorFlag || !m_connectedEntry ? 0 : tickNow() - m_connectStartTick;
    m_connectedEntry.reset();
    write("Time: " + durationText(duration));
    if (onDisconnected)
        onDisconnected();
}

void DialUpLine::rasError(int code, const std::string& text)
{
    m_errorFlag = true;
    m_lastError = errorText(code, text);
    write("Error: " + m_lastError);
    rasDisconnect();
}

// --- the dialog's page and the inactivity rule -------------------------------------------

std::optional<bool> DialUpLine::lookAtEntry()
{
    std::lock_guard lock(m_mutex);
    if (m_ras->isBusy() || m_lineUp)
        return std::nullopt;
    const bool up = m_ras->isConnected(m_entry);
    if (up)
        seenConnected(m_entry);
    else if (m_connectedEntry == m_entry)
        m_connectedEntry.reset(); // went down elsewhere
    return up;
}

void DialUpLine::connectOrHangUp()
{
    std::lock_guard lock(m_mutex);
    if (m_ras->isConnected(m_entry)) {
        seenConnected(m_entry);
        m_ras->hangUp(m_entry);
    } else {
        m_errorFlag = false;
        m_ras->dial(m_entry);
    }
}

void DialUpLine::hangUpAtClose()
{
    std::lock_guard lock(m_mutex);
    if (m_ras->isConnected(m_entry)) {
        seenConnected(m_entry);
        m_ras->hangUp(m_entry);
    }
}

void DialUpLine::hangUpOurs()
{
    std::lock_guard lock(m_mutex);
    // A stop ended the requests; the hang-up waits for the line to go. The
    // stop is raised again afterwards, so that no request dials anew.
    const bool stopped = m_ras->stopEvent().isSet();
    m_ras->stopEvent().clear();
    // A line of ours that went down meanwhile says so first.
    m_ras->dispatchEvents();
    // Our dial still on its way: its outcome is awaited (bounded), or the
    // line would come up after we left and stay up.
    if (m_dialOurs && m_ras->isBusy()) {
        // Counted in slices: the component waits on its own clock.
        for (auto waited = 0ms; m_ras->isBusy() && waited < TRas::kHangUpLimit; waited += kWaitSlice)
            m_ras->processEvents(kWaitSlice);
        if (m_ras->isBusy())
            write("Error: the dial of " + *m_dialOurs + " is still under way; it is not hung up");
    }
    if (m_ours && m_ras->isConnected(*m_ours)) {
        seenConnected(*m_ours);
        m_ras->hangUp(*m_ours);
        m_ras->dispatchEvents();
    }
    if (stopped)
        m_ras->stopEvent().signal();
}

void DialUpLine::activityChanged(bool actionRunning)
{
    std::lock_guard lock(m_mutex);
    m_actionsRunning = std::max(0, m_actionsRunning + (actionRunning ? 1 : -1));
    if (!m_settings.dialUp)
        return;
    m_inactivityStartTick = tickNow();
    setCountdown(true);
}

void DialUpLine::restartInactivityCountdown()
{
    std::lock_guard lock(m_mutex);
    if (!m_settings.dialUp || !m_lineUp)
        return;
    m_inactivityStartTick = tickNow();
    setCountdown(true);
}

std::optional<int> DialUpLine::inactivityTick()
{
    // A request dialling on another thread holds the lock; an action is
    // starting then, which restarts the countdown anyway.
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock)
        return std::nullopt;
    m_ras->dispatchEvents();
    if (!m_settings.dialUp || !m_settings.disconnect || !m_countdown)
        return std::nullopt;
    const std::uint64_t limit = static_cast<std::uint64_t>(m_settings.delayMinutes) * 60000;
    const std::uint32_t elapsed = tickNow() - m_inactivityStartTick;
    const std::uint64_t percent = std::uint64_t{elapsed} * 100 / limit;
    std::optional<int> left;
    if (percent <= 100)
        left = 100 - static_cast<int>(percent);
    // The hang-up's notice then writes the disconnection. The dialog hangs
    // up the entry whoever brought it up; the scanner only its own line.
    if (elapsed > limit && m_ras->isConnected(m_entry) && (!m_onlyOurs || m_ours == m_entry)) {
        seenConnected(m_entry);
        m_ras->hangUp(m_entry);
    }
    return left;
}

} // namespace orv
