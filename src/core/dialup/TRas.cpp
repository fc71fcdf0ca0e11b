/*
 * Adapts a dial-up backend to the component's event model. The backend's listener calls, which may
 * come from its own thread, only queue reports under m_mutex and raise m_pending; dispatchEvents()
 * later turns them into the on… callbacks on the caller's thread. dial() and hangUp() are refused
 * while busy, and busy ends in becomeReady() when a connect, disconnect or error report is
 * handled. hangUp() instead blocks until the connection disappears, the backend refuses, a stop
 * comes or kHangUpLimit passes.
 */
#include "TRas.h"

#include "core/base/PollWait.h"

#include <algorithm>

namespace orv {

namespace {

// The progress texts of a dial, fixed in the component.
struct StatusText {
    std::uint16_t state;
    const char* text;
};

// Searched linearly by rasStatusText(); an unlisted state gets the fallback text, and only
// kConnected and kDisconnected also end the busy state in handle().
constexpr StatusText kStatusTexts[] = {
    {0, "Ouverture du port de communication..."},
    {1, "Port de communication ouvert."},
    {2, "Connection..."},
    {3, "Périphérique connecté"},
    {4, "Tous les périphériques sont connectés"},
    {5, "Authentification en cours..."},
    {6, "Notification d'authentification"},
    {7, "Nouvelle tentative d'authentification"},
    {8, "Le serveur a demandé un numéro de rappel"},
    {9, "Demande de changement de mot de passe"},
    {10, "Phase de projection amorçée..."},
    {11, "Calcul de la vitesse de la ligne..."},
    {12, "Authentification en cours de validation..."},
    {13, "Nouvelle authentification en cours (pour le rappel automatique)"},
    {14, "Authentification réussie"},
    {15, "La ligne va être coupée pour attendre le Rappel automatique"},
    {16, "Attente de réinitialisation modem pour le Rappel automatique"},
    {17, "Attente du Rappel automatique"},
    {18, "Projection réussie"},
    {19, "Authentification en cours... (W95)"},
    {20, "Rappel automatique réussi (W95)"},
    {21, "Ouverture de session réseau (W95)"},
    {0x1000, "Phase interactive..."},
    {0x1001, "Réessaye l'authentification"},
    {0x1002, "Numéro de rappel demandé"},
    {0x1003, "Le mot de passe n'est plus valide"},
    {TRas::kConnected, "Connecté !"},
    {TRas::kDisconnected, "Déconnecté !"},
};

} // namespace

TRas::TRas() : TRas(createSystemDialUpBackend()) {}

TRas::TRas(std::unique_ptr<DialUpBackend> backend, std::shared_ptr<Clock> clock)
    : m_clock(std::move(clock)), m_backend(std::move(backend))
{
    // From here the backend may report at any time; those calls only queue or signal under
    // m_mutex.
    m_backend->setListener(this);
}

TRas::~TRas()
{
    // Its thread reports into this object: it goes first.
    m_backend.reset();
}

std::string TRas::rasStatusText(std::uint16_t state)
{
    for (const StatusText& s : kStatusTexts)
        if (s.state == state)
            return s.text;
    return "Statut inexistant";
}

// --- queries ------------------------------------------------------------------------

int TRas::enumEntries() const { return static_cast<int>(m_backend->entries().size()); }

std::vector<std::string> TRas::listEntries() const
{
    std::vector<std::string> names;
    for (const DialUpEntry& e : m_backend->entries())
        names.push_back(e.name);
    return names;
}

int TRas::indexOfEntry(const std::string& name) const
{
    const auto entries = m_backend->entries();
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const DialUpEntry& e) { return e.name == name; });
    return it == entries.end() ? -1 : static_cast<int>(it - entries.begin());
}

int TRas::enumConnections() const { return static_cast<int>(m_backend->connections().size()); }

int TRas::indexOfConnection(const std::string& name) const
{
    const auto connections = m_backend->connections();
    const auto it = std::find_if(connections.begin(), connections.end(),
                                 [&](const DialUpConnection& c) { return c.name == name; });
    return it == connections.end() ? -1 : static_cast<int>(it - connections.begin());
}

// Unlike indexOfConnection(), a listed connection counts only with its connected flag set.
bool TRas::isConnected(const std::string& name) const
{
    const auto connections = m_backend->connections();
    return std::any_of(connections.begin(), connections.end(),
                       [&](const DialUpConnection& c) { return c.name == name && c.connected; });
}

// --- dial and hang-up ----------------------------------------------------------------

void TRas::dial(const std::string& name)
{
    // Dropped silently when disabled, busy, for an unknown entry or for one already among the
    // connections; otherwise busy is set and onBusy fired before the backend starts.
    if (!m_enabled || m_busy || indexOfEntry(name) < 0 || indexOfConnection(name) >= 0)
        return;
    m_busy = true;
    fire(onBusy);
    m_backend->dial(name);
}

void TRas::hangUp(const std::string& name)
{
    // Busy stays set for the whole blocking wait below, and a refusal left from an earlier hang-up
    // is discarded first.
    if (!m_enabled || m_busy || indexOfConnection(name) < 0)
        return;
    m_busy = true;
    {
        std::lock_guard lock(m_mutex);
        m_hangUpRefusal.reset();
    }
    m_backend->hangUp(name);

    // Blocks until the line is released, as the dial-up service does; the
    // bound keeps a deactivation that never completes from hanging us.
    const auto deadline = m_clock->steady() + kHangUpLimit;
    for (;;) {
        // Cleared before the checks, so a change or refusal signalled after them still ends the
        // sleep instead of being lost.
        m_wake.clear();
        std::optional<Report> refusal;
        {
            std::lock_guard lock(m_mutex);
            refusal.swap(m_hangUpRefusal);
        }
        if (refusal) {
            fireError(refusal->code, refusal->text);
            becomeReady();
            return;
        }
        // Busy is left set here: the queued kDisconnected report, once dispatched, fires
        // onDisconnect and then becomeReady().
        if (indexOfConnection(name) < 0) {
            // Its notice comes through the queue, like the service's own.
            queue({Report::State, kDisconnected, 0, {}});
            return;
        }
        if (m_stop.isSet()) {
            becomeReady();
            return;
        }
        const auto left = deadline - m_clock->steady();
        if (left <= std::chrono::milliseconds(0)) {
            reportError(kRasRequestTimeout);
            becomeReady();
            return;
        }
        // The sleep's wait polls the wake and stop events, so connectionsChanged(), hangUpFailed()
        // or a stop cut it short and the loop checks again.
        m_clock->sleep(left, [this](std::chrono::milliseconds d) {
            pollfd fds[2] = {{m_wake.fd(), POLLIN, 0}, {m_stop.fd(), POLLIN, 0}};
            return pollFor(fds, 2, d) > 0;
        });
    }
}

// --- entries -------------------------------------------------------------------------

std::optional<EditorStart> TRas::editEntry(const std::string& name)
{
    if (!m_enabled || m_busy || indexOfEntry(name) < 0)
        return std::nullopt;
    return m_backend->editEntry(name);
}

// Also with the component disabled: an empty phone book disables it, and
// its first entry must still be creatable.
EditorStart TRas::createEntry() { return m_backend->createEntry(); }

bool TRas::reportError(int code)
{
    if (code == 0)
        return false;
    // Zero fires nothing and returns false; any code outside 600..721, such as 800, is reported as
    // kRasUnknown, while 678 keeps its own text.
    if (code < 600 || code > 721)
        code = kRasUnknown;
    fireError(code, dialUpErrorText(code));
    return true;
}

// --- reports -----------------------------------------------------------------------------

void TRas::dialState(std::uint16_t state) { queue({Report::State, state, 0, {}}); }

void TRas::dialFailed(int code, const std::string& text) { queue({Report::Error, 0, code, text}); }

void TRas::hangUpFailed(int code, const std::string& text)
{
    {
        std::lock_guard lock(m_mutex);
        // Not queued: the blocked hangUp() swaps it out and fires the error itself.
        m_hangUpRefusal = Report{Report::Error, 0, code, text};
    }
    m_wake.signal();
}

void TRas::entriesChanged()
{
    {
        // Only the last waiting report is checked, so an Entries report followed by others still
        // lets a new one in.
        std::lock_guard lock(m_mutex);
        // One waiting refresh is as good as several.
        if (!m_reports.empty() && m_reports.back().kind == Report::Entries)
            return;
    }
    queue({Report::Entries, 0, 0, {}});
}

void TRas::connectionsChanged() { m_wake.signal(); }

void TRas::queue(Report report)
{
    std::lock_guard lock(m_mutex);
    m_reports.push_back(std::move(report));
    // Raised with each report and cleared only when dispatchEvents() finds the queue empty, so a
    // poll on it stays readable while any report waits.
    m_pending.signal();
}

void TRas::dispatchEvents()
{
    for (;;) {
        Report report;
        {
            std::lock_guard lock(m_mutex);
            if (m_reports.empty()) {
                // Cleared under the lock queue() takes, so a report added after this check raises
                // it again and is not missed.
                m_pending.clear();
                return;
            }
            report = std::move(m_reports.front());
            m_reports.pop_front();
        }
        // Outside the lock, so callbacks run without m_mutex held and the backend can keep
        // queuing.
        handle(report);
    }
}

bool TRas::processEvents(std::chrono::milliseconds timeout)
{
    pollfd fds[2] = {{m_pending.fd(), POLLIN, 0}, {m_stop.fd(), POLLIN, 0}};
    // No dispatch on a timeout, or when only the stop event woke the poll.
    if (pollFor(fds, 2, timeout) <= 0 || !m_pending.isSet())
        return false;
    dispatchEvents();
    return true;
}

void TRas::handle(const Report& report)
{
    switch (report.kind) {
    case Report::Error:
        fireError(report.code, report.text);
        becomeReady();
        break;
    case Report::State:
        if (onEvent)
            onEvent(*this, report.state, rasStatusText(report.state));
        // onEvent sees every state first; connect and disconnect then fire their callback before
        // busy ends.
        if (report.state == kConnected) {
            fire(onConnect);
            becomeReady();
        } else if (report.state == kDisconnected) {
            fire(onDisconnect);
            becomeReady();
        }
        break;
    case Report::Entries:
        fire(onEntriesChanged);
        break;
    }
}

void TRas::fireError(int code, const std::string& text)
{
    if (onError)
        onError(*this, code, text);
}

void TRas::becomeReady()
{
    // Cleared before onReady fires, so its handler may dial again.
    m_busy = false;
    fire(onReady);
}

void TRas::fire(const TRasNotifyEvent& event)
{
    if (event)
        event(*this);
}

} // namespace orv
