/*
 * Puts the dial-up backend on NetworkManager's libnm client. All GLib and libnm work runs on a
 * private thread with its own main context. The constructor starts that thread, which connects to
 * the system bus or a given address, builds an NMClient asynchronously, and wakes the waiting
 * constructor once started. From then on, signal handlers call refresh() to rebuild the entry and
 * connection lists under a mutex, and the owner's query methods copy those lists. dial() and
 * hangUp() post work to the thread. A dial is followed through a Dial record until it ends or is
 * dropped, and its active connection and devices report states to the listener.
 */
#include "NmDialUpBackend.h"

#include "NmDialUpStates.h"
#include "core/platform/Spawn.h"

#include <gio/gio.h>
// Its declarations lack C linkage; glib comes first so that it is not
// included inside the block.
extern "C" {
#include <nm-errors.h>
}
#include <NetworkManager.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace orv {

namespace {

// These two values go to the listener's dialState when a followed dial connects or its connection
// ends, beside the states nm::dialStateOfDevice and nm::dialStateOfVpn give.
constexpr std::uint16_t kConnected = 0x2000;
constexpr std::uint16_t kDisconnected = 0x2001;

// The kinds of saved connection a user brings up on demand.
bool isDialUpType(const char* type, NMConnection* connection)
{
    // A null type, as when NetworkManager gives a connection no type, never counts.
    if (!type)
        return false;
    for (const char* kind : {NM_SETTING_GSM_SETTING_NAME, NM_SETTING_CDMA_SETTING_NAME, NM_SETTING_PPPOE_SETTING_NAME,
                             NM_SETTING_ADSL_SETTING_NAME, NM_SETTING_VPN_SETTING_NAME,
                             NM_SETTING_WIREGUARD_SETTING_NAME})
        if (g_strcmp0(type, kind) == 0)
            return true;
    // Bluetooth only as a dial-up networking (DUN) link, not as a PAN.
    if (g_strcmp0(type, NM_SETTING_BLUETOOTH_SETTING_NAME) == 0 && connection) {
        // The Bluetooth check needs the connection's settings. Without a connection, a Bluetooth
        // type is rejected.
        NMSettingBluetooth* bt = nm_connection_get_setting_bluetooth(connection);
        return bt && g_strcmp0(nm_setting_bluetooth_get_connection_type(bt), NM_SETTING_BLUETOOTH_TYPE_DUN) == 0;
    }
    return false;
}

bool isDialUpConnection(NMConnection* connection)
{
    return connection && isDialUpType(nm_connection_get_connection_type(connection), connection);
}

bool isDialUpActive(NMActiveConnection* active)
{
    NMRemoteConnection* remote = nm_active_connection_get_connection(active);
    // The active connection's settings object may be missing; the type test then runs without it,
    // so Bluetooth is rejected.
    return isDialUpType(nm_active_connection_get_connection_type(active),
                        remote ? NM_CONNECTION(remote) : nullptr);
}

std::string errorMessage(GError* error)
{
    if (!error)
        return {};
    // Remote D-Bus errors carry the error name in front of their text. Stripping it leaves just
    // the message for the user.
    if (g_dbus_error_is_remote_error(error))
        g_dbus_error_strip_remote_error(error);
    return error->message ? error->message : "";
}

// A refusal of NetworkManager's as a remote-access error.
nm::DialFailure managerFailure(GError* error)
{
    static constexpr struct {
        int nm;
        int ras;
    } kCodes[] = {
        {NM_MANAGER_ERROR_UNKNOWN_CONNECTION, kRasEntryNotFound},
        {NM_MANAGER_ERROR_UNKNOWN_DEVICE, kRasPortNotAvailable},
        {NM_MANAGER_ERROR_CONNECTION_NOT_AVAILABLE, kRasPortNotAvailable},
        {NM_MANAGER_ERROR_PERMISSION_DENIED, kRasNoDialInPermission},
        {NM_MANAGER_ERROR_CONNECTION_NOT_ACTIVE, kRasPortNotConnected},
    };
    // Only the NM_MANAGER_ERROR codes in the table are mapped. Any other error, a null one
    // included, becomes kRasUnknown with the error's text.
    if (error && error->domain == NM_MANAGER_ERROR)
        for (const auto& c : kCodes)
            if (error->code == c.nm)
                return {c.ras, dialUpErrorText(c.ras)};
    return {kRasUnknown, dialUpUnknownErrorText(errorMessage(error))};
}

// The editors tried in turn: NetworkManager's own, then the desktops'
// network settings (which open on their list rather than on one entry).
std::vector<std::vector<std::string>> editorCommands(const std::string& uuid)
{
    std::vector<std::vector<std::string>> commands;
    // An empty uuid asks the connection editor for a new entry rather than an existing one.
    if (uuid.empty())
        commands.push_back({"nm-connection-editor", "--create"});
    else
        commands.push_back({"nm-connection-editor", "--edit", uuid});
    commands.push_back({"gnome-control-center", "network"});
    commands.push_back({"kcmshell6", "kcm_networkmanagement"});
    commands.push_back({"kcmshell5", "kcm_networkmanagement"});
    return commands;
}

EditorStart startEditor(const std::string& uuid)
{
    for (const auto& argv : editorCommands(uuid)) {
        SpawnRequest request;
        request.argv = argv;
        request.searchPath = true;
        // The search path is used, so each command is found by name. The next one is tried only
        // when the previous one does not exist.
        const SpawnResult result = spawnProcess(request);
        if (result.ok()) {
            // The started editor is reaped in the background; the caller does not wait for it to
            // close.
            reapInBackground(result.pid);
            return EditorStart::Started;
        }
        // ENOENT means this program is not installed, so the next is tried. Any other failure
        // stops the search and reports Failed.
        if (result.error != ENOENT)
            return EditorStart::Failed;
    }
    return EditorStart::NoEditor;
}

class NmDialUpBackend final : public DialUpBackend {
public:
    NmDialUpBackend(std::string busAddress, std::chrono::milliseconds startWait);
    ~NmDialUpBackend() override;

    // The listener pointer is atomic because the backend thread reads it while the owner may set
    // it.
    void setListener(Listener* listener) override { m_listener = listener; }
    std::vector<DialUpEntry> entries() const override;
    std::vector<DialUpConnection> connections() const override;
    std::string defaultDialUpEntry() const override;
    void dial(const std::string& name) override;
    void hangUp(const std::string& name) override;
    EditorStart editEntry(const std::string& name) override;
    EditorStart createEntry() override { return startEditor({}); }

private:
    // The dial this backend follows: from the activation request to the end
    // of the connection it brought up.
    struct Dial {
        // Signal handlers on the active connection and devices get only the Dial as data. This
        // pointer leads them back to the backend.
        NmDialUpBackend* backend = nullptr;
        // The number of this dial, matched against the one carried by the activation request, so
        // that an answer meant for an earlier dial is ignored.
        unsigned serial = 0;
        NMActiveConnection* active = nullptr; // a reference of ours
        std::vector<NMDevice*> devices;       // references of ours
        // The last state sent to the listener, so that a repeated state is not sent again.
        std::optional<std::uint16_t> lastState;
        // Set once the active connection reached ACTIVATED. After that, device states are ignored,
        // and the end is reported as a disconnection rather than a failure.
        bool connected = false;
        // The reason of the last FAILED device state, kept for endDial's failure report.
        std::uint32_t deviceReason = NM_DEVICE_STATE_REASON_NONE;
    };

    // --- backend thread --------------------------------------------------------
    void run();
    void post(std::function<void()> work);
    void markStarted();
    static void onBusReady(GObject* source, GAsyncResult* result, gpointer self);
    static void onClientReady(GObject* source, GAsyncResult* result, gpointer self);
    void attachClient();
    void detachClient();
    void followConnection(NMRemoteConnection* connection);
    void followActive(NMActiveConnection* active);
    void refresh();

    void startDial(const std::string& name);
    static void onActivated(GObject* source, GAsyncResult* result, gpointer request);
    void followDial(NMActiveConnection* active);
    void followDialDevices();
    void dialDeviceState(NMDevice* device, std::uint32_t state, std::uint32_t reason);
    void dialActiveState();
    void reportDialState(std::uint16_t state);
    void endDial(std::optional<std::uint32_t> activeReason);
    void dropDial();

    void startHangUp(const std::string& name);
    static void onDeactivated(GObject* source, GAsyncResult* result, gpointer self);

    Listener* listener() const { return m_listener.load(); }

    std::string m_busAddress;
    std::atomic<Listener*> m_listener{nullptr};

    // What the owner reads.
    mutable std::mutex m_mutex;
    std::condition_variable m_startedChanged;
    // Set once the backend thread finished starting, whether or not it reached NetworkManager. The
    // constructor waits on it.
    bool m_started = false;
    std::vector<DialUpEntry> m_entries;
    std::vector<DialUpConnection> m_connections;

    // The backend thread's own.
    GMainContext* m_context = nullptr;
    GMainLoop* m_loop = nullptr;
    GCancellable* m_cancel = nullptr;
    GDBusConnection* m_bus = nullptr;
    NMClient* m_client = nullptr;
    std::unique_ptr<Dial> m_dial;
    // Grows with each dial started, so each Dial gets a new serial.
    unsigned m_dialSerial = 0;
    std::thread m_thread;
};

NmDialUpBackend::NmDialUpBackend(std::string busAddress, std::chrono::milliseconds startWait)
    : m_busAddress(std::move(busAddress))
{
    m_context = g_main_context_new();
    m_loop = g_main_loop_new(m_context, FALSE);
    m_cancel = g_cancellable_new();
    m_thread = std::thread([this] { run(); });
    std::unique_lock lock(m_mutex);
    // The wait is bounded by startWait. On timeout the constructor returns anyway, and the lists
    // stay empty until the thread's first refresh fills them.
    m_startedChanged.wait_for(lock, startWait, [this] { return m_started; });
}

NmDialUpBackend::~NmDialUpBackend()
{
    // Cancelling first makes pending requests finish as cancelled. The quit is posted so that it
    // runs on the backend thread. The thread is joined before the cancellable, loop and context it
    // uses are released.
    g_cancellable_cancel(m_cancel);
    post([this] { g_main_loop_quit(m_loop); });
    m_thread.join();
    g_object_unref(m_cancel);
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

void NmDialUpBackend::post(std::function<void()> work)
{
    // An idle source rather than g_main_context_invoke(), which would run
    // the work on the caller's thread when the context is free.
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // The callback runs the work once and removes the source. The destroy function deletes the
    // heap copy of the work, so it is freed even when the source is destroyed before running.
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(work)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, m_context);
    g_source_unref(source);
}

void NmDialUpBackend::markStarted()
{
    {
        std::lock_guard lock(m_mutex);
        m_started = true;
    }
    m_startedChanged.notify_all();
}

void NmDialUpBackend::run()
{
    // Making m_context this thread's default means the asynchronous GIO and libnm calls made here
    // deliver their callbacks to it, inside g_main_loop_run below.
    g_main_context_push_thread_default(m_context);
    GError* error = nullptr;
    // An empty address means the system bus's address is looked up. A given one is copied so that
    // it can be freed like the looked-up one.
    gchar* address = m_busAddress.empty() ? g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, m_cancel, &error)
                                          : g_strdup(m_busAddress.c_str());
    if (address) {
        // The connection authenticates as a client and registers with the message bus, as a bus
        // connection must. onBusReady receives the result.
        g_dbus_connection_new_for_address(
            address,
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, m_cancel, &NmDialUpBackend::onBusReady, this);
        g_free(address);
    } else {
        g_clear_error(&error);
        // With no bus address there is nothing to wait for. The backend starts with empty lists.
        markStarted();
    }

    g_main_loop_run(m_loop);

    // Handlers come off before the client is released. The bus is closed before its last reference
    // goes.
    detachClient();
    g_clear_object(&m_client);
    if (m_bus)
        g_dbus_connection_close(m_bus, nullptr, nullptr, nullptr);
    g_clear_object(&m_bus);
    // Let the cancelled requests finish, so that none calls back later.
    for (int i = 0; i < 1000 && g_main_context_pending(m_context); ++i)
        g_main_context_iteration(m_context, FALSE);
    g_main_context_pop_thread_default(m_context);
}

void NmDialUpBackend::onBusReady(GObject*, GAsyncResult* result, gpointer data)
{
    auto* self = static_cast<NmDialUpBackend*>(data);
    GError* error = nullptr;
    GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &error);
    // A bus that arrives after shutdown began is released rather than used.
    if (bus && g_cancellable_is_cancelled(self->m_cancel))
        g_clear_object(&bus);
    if (!bus) {
        // No system bus (a container, a minimal server): an empty phone book.
        g_clear_error(&error);
        self->markStarted();
        return;
    }
    self->m_bus = bus;
    // The NMClient is built asynchronously on this bus. onClientReady gets it, or an error.
    g_async_initable_new_async(NM_TYPE_CLIENT, G_PRIORITY_DEFAULT, self->m_cancel, &NmDialUpBackend::onClientReady,
                               self, NM_CLIENT_DBUS_CONNECTION, bus, nullptr);
}

void NmDialUpBackend::onClientReady(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* self = static_cast<NmDialUpBackend*>(data);
    GError* error = nullptr;
    // The finish call hands over a new reference, which becomes m_client or is released below.
    GObject* client = g_async_initable_new_finish(G_ASYNC_INITABLE(source), result, &error);
    // Finished while the backend shuts down: too late to be used.
    if (client && g_cancellable_is_cancelled(self->m_cancel))
        g_clear_object(&client);
    if (client) {
        self->m_client = NM_CLIENT(client);
        self->attachClient();
        self->refresh();
    }
    g_clear_error(&error);
    // The constructor is woken in every outcome: with a client, with an error, or cancelled.
    self->markStarted();
}

void NmDialUpBackend::attachClient()
{
    // NetworkManager starting or stopping changes what refresh() lists, so it rebuilds.
    g_signal_connect(m_client, "notify::" NM_CLIENT_NM_RUNNING,
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                         static_cast<NmDialUpBackend*>(self)->refresh();
                     }),
                     this);
    g_signal_connect(m_client, NM_CLIENT_CONNECTION_ADDED,
                     G_CALLBACK(+[](NMClient*, NMRemoteConnection* connection, gpointer self) {
                         auto* backend = static_cast<NmDialUpBackend*>(self);
                         backend->followConnection(connection);
                         backend->refresh();
                     }),
                     this);
    g_signal_connect(m_client, NM_CLIENT_CONNECTION_REMOVED,
                     G_CALLBACK(+[](NMClient*, NMRemoteConnection* connection, gpointer self) {
                         // The removed connection loses the handler followConnection gave it,
                         // which carries this backend as data.
                         g_signal_handlers_disconnect_by_data(connection, self);
                         static_cast<NmDialUpBackend*>(self)->refresh();
                     }),
                     this);
    g_signal_connect(m_client, NM_CLIENT_ACTIVE_CONNECTION_ADDED,
                     G_CALLBACK(+[](NMClient*, NMActiveConnection* active, gpointer self) {
                         auto* backend = static_cast<NmDialUpBackend*>(self);
                         backend->followActive(active);
                         backend->refresh();
                     }),
                     this);
    g_signal_connect(m_client, NM_CLIENT_ACTIVE_CONNECTION_REMOVED,
                     G_CALLBACK(+[](NMClient*, NMActiveConnection* active, gpointer self) {
                         auto* backend = static_cast<NmDialUpBackend*>(self);
                         // The handlers followActive gave it are removed first. The dial's own
                         // handlers carry the Dial as data and are removed by endDial's dropDial.
                         g_signal_handlers_disconnect_by_data(active, self);
                         backend->refresh();
                         // When the followed dial's connection disappears, the dial ends with the
                         // connection's state reason.
                         if (backend->m_dial && backend->m_dial->active == active)
                             backend->endDial(nm_active_connection_get_state_reason(active));
                     }),
                     this);
    // Connections present at attach time are followed here. Later ones are followed through the
    // added signals above.
    const GPtrArray* connections = nm_client_get_connections(m_client);
    for (guint i = 0; i < connections->len; ++i)
        followConnection(NM_REMOTE_CONNECTION(connections->pdata[i]));
    const GPtrArray* actives = nm_client_get_active_connections(m_client);
    for (guint i = 0; i < actives->len; ++i)
        followActive(NM_ACTIVE_CONNECTION(actives->pdata[i]));
}

void NmDialUpBackend::detachClient()
{
    // The dial is dropped first, since its handlers are connected with the Dial as data and are
    // not found by the disconnects below.
    dropDial();
    if (!m_client)
        return;
    const GPtrArray* connections = nm_client_get_connections(m_client);
    for (guint i = 0; i < connections->len; ++i)
        g_signal_handlers_disconnect_by_data(connections->pdata[i], this);
    const GPtrArray* actives = nm_client_get_active_connections(m_client);
    for (guint i = 0; i < actives->len; ++i)
        g_signal_handlers_disconnect_by_data(actives->pdata[i], this);
    g_signal_handlers_disconnect_by_data(m_client, this);
}

void NmDialUpBackend::followConnection(NMRemoteConnection* connection)
{
    // A renamed or retyped entry changes the list.
    g_signal_connect(connection, NM_CONNECTION_CHANGED, G_CALLBACK(+[](NMConnection*, gpointer self) {
                         static_cast<NmDialUpBackend*>(self)->refresh();
                     }),
                     this);
}

void NmDialUpBackend::followActive(NMActiveConnection* active)
{
    g_signal_connect(active, "notify::" NM_ACTIVE_CONNECTION_STATE,
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) {
                         static_cast<NmDialUpBackend*>(self)->refresh();
                     }),
                     this);
}

void NmDialUpBackend::refresh()
{
    std::vector<DialUpEntry> entries;
    std::vector<DialUpConnection> connections;
    // When NetworkManager is not running, both lists become empty. The listener hears of it when
    // they were not empty before.
    if (m_client && nm_client_get_nm_running(m_client)) {
        const GPtrArray* all = nm_client_get_connections(m_client);
        for (guint i = 0; i < all->len; ++i) {
            auto* connection = NM_CONNECTION(all->pdata[i]);
            const char* id = nm_connection_get_id(connection);
            // Entries without a name are left out, since dial() finds entries by name.
            if (!isDialUpConnection(connection) || !id || !*id)
                continue;
            DialUpEntry entry;
            entry.name = id;
            entry.id = nm_connection_get_uuid(connection) ? nm_connection_get_uuid(connection) : "";
            if (NMSettingConnection* s = nm_connection_get_setting_connection(connection)) {
                entry.autoConnect = nm_setting_connection_get_autoconnect(s);
                entry.autoConnectPriority = nm_setting_connection_get_autoconnect_priority(s);
            }
            entries.push_back(std::move(entry));
        }
        // Sorted as the list shows them; a name twice (NetworkManager allows
        // it) stands for its first connection.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const DialUpEntry& a, const DialUpEntry& b) { return dialUpNameLess(a.name, b.name); });
        // std::unique keeps the first of equal neighbours, and the stable sort keeps
        // NetworkManager's order among equal names. So a repeated name keeps its first
        // connection's uuid and settings.
        entries.erase(std::unique(entries.begin(), entries.end(),
                                  [](const DialUpEntry& a, const DialUpEntry& b) { return a.name == b.name; }),
                      entries.end());

        const GPtrArray* actives = nm_client_get_active_connections(m_client);
        for (guint i = 0; i < actives->len; ++i) {
            auto* active = NM_ACTIVE_CONNECTION(actives->pdata[i]);
            const char* id = nm_active_connection_get_id(active);
            if (!id || !isDialUpActive(active))
                continue;
            const NMActiveConnectionState state = nm_active_connection_get_state(active);
            // Deactivated connections are left out. Every other state is listed, and only
            // ACTIVATED is flagged as up.
            if (state == NM_ACTIVE_CONNECTION_STATE_DEACTIVATED)
                continue;
            connections.push_back({id, state == NM_ACTIVE_CONNECTION_STATE_ACTIVATED});
        }
    }
    bool entriesChanged = false;
    bool connectionsChanged = false;
    {
        std::lock_guard lock(m_mutex);
        // Changes are measured before the move. The listener is called after the lock is released,
        // so it may call entries() or connections() without deadlock.
        entriesChanged = entries != m_entries;
        connectionsChanged = connections != m_connections;
        m_entries = std::move(entries);
        m_connections = std::move(connections);
    }
    if (Listener* l = listener()) {
        if (entriesChanged)
            l->entriesChanged();
        if (connectionsChanged)
            l->connectionsChanged();
    }
}

// --- dialling ---------------------------------------------------------------------

void NmDialUpBackend::dial(const std::string& name)
{
    // The name is captured by value, since the caller's string may be gone when the posted work
    // runs.
    post([this, name] { startDial(name); });
}

void NmDialUpBackend::startDial(const std::string& name)
{
    // A new dial replaces any dial being followed, and the listener hears nothing more about the
    // old one.
    dropDial();
    Listener* l = listener();
    if (!m_client || !nm_client_get_nm_running(m_client)) {
        if (l)
            l->dialFailed(kRasUnknown, dialUpUnknownErrorText("NetworkManager is not running"));
        return;
    }
    NMConnection* found = nullptr;
    const GPtrArray* all = nm_client_get_connections(m_client);
    for (guint i = 0; i < all->len && !found; ++i) {
        auto* connection = NM_CONNECTION(all->pdata[i]);
        // The first dial-up connection with exactly this name is used, matching the first-wins
        // rule of refresh().
        if (isDialUpConnection(connection) && g_strcmp0(nm_connection_get_id(connection), name.c_str()) == 0)
            found = connection;
    }
    if (!found) {
        if (l)
            l->dialFailed(kRasEntryNotFound, dialUpErrorText(kRasEntryNotFound));
        return;
    }
    m_dial = std::make_unique<Dial>();
    m_dial->backend = this;
    m_dial->serial = ++m_dialSerial;
    // The request outlives nothing: it carries the dial's serial, and a dial
    // dropped meanwhile does not take the answer.
    auto* request = new std::pair<NmDialUpBackend*, unsigned>(this, m_dial->serial);
    // No device or specific object is given, so NetworkManager picks them. The request is freed by
    // onActivated.
    nm_client_activate_connection_async(m_client, found, nullptr, nullptr, m_cancel, &NmDialUpBackend::onActivated,
                                        request);
}

void NmDialUpBackend::onActivated(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* request = static_cast<std::pair<NmDialUpBackend*, unsigned>*>(data);
    NmDialUpBackend* self = request->first;
    const unsigned serial = request->second;
    delete request;
    GError* error = nullptr;
    NMActiveConnection* active = nm_client_activate_connection_finish(NM_CLIENT(source), result, &error);
    // The answer counts only for the dial still being followed and while not shutting down.
    // Otherwise the returned reference and any error are released and nothing is reported.
    const bool current = self->m_dial && self->m_dial->serial == serial && !g_cancellable_is_cancelled(self->m_cancel);
    if (!current) {
        g_clear_object(&active);
        g_clear_error(&error);
        return;
    }
    if (!active) {
        const nm::DialFailure failure = managerFailure(error);
        g_clear_error(&error);
        // A refused activation ends the dial before the listener hears the mapped failure.
        self->m_dial.reset();
        if (Listener* l = self->listener())
            l->dialFailed(failure.code, failure.text);
        return;
    }
    // The reference returned by the finish call is kept in the Dial and released by dropDial.
    self->followDial(active);
}

void NmDialUpBackend::followDial(NMActiveConnection* active)
{
    Dial* d = m_dial.get();
    d->active = active;
    // These handlers carry the Dial as data, so dropDial disconnects exactly these and no others
    // on the same object.
    g_signal_connect(active, "notify::" NM_ACTIVE_CONNECTION_STATE,
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer dial) {
                         auto* backend = static_cast<Dial*>(dial)->backend;
                         backend->refresh();
                         backend->dialActiveState();
                     }),
                     d);
    g_signal_connect(active, "notify::" NM_ACTIVE_CONNECTION_DEVICES,
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer dial) {
                         static_cast<Dial*>(dial)->backend->followDialDevices();
                     }),
                     d);
    // A VPN also reports its own VPN state. Only the states nm::dialStateOfVpn maps are passed on.
    if (NM_IS_VPN_CONNECTION(active)) {
        g_signal_connect(active, "notify::" NM_VPN_CONNECTION_VPN_STATE,
                         G_CALLBACK(+[](GObject* object, GParamSpec*, gpointer dial) {
                             const auto state = nm_vpn_connection_get_vpn_state(NM_VPN_CONNECTION(object));
                             if (const auto ras = nm::dialStateOfVpn(state))
                                 static_cast<Dial*>(dial)->backend->reportDialState(*ras);
                         }),
                         d);
    }
    // The current devices and state are read at once, since any change made before the handlers
    // were connected sends no notification.
    followDialDevices();
    refresh();
    dialActiveState();
}

void NmDialUpBackend::followDialDevices()
{
    Dial* d = m_dial.get();
    if (!d || !d->active)
        return;
    const GPtrArray* devices = nm_active_connection_get_devices(d->active);
    for (guint i = 0; i < devices->len; ++i) {
        auto* device = NM_DEVICE(devices->pdata[i]);
        // The devices property notifies on any change to the list, so devices already followed are
        // skipped. Each device is followed once.
        if (std::find(d->devices.begin(), d->devices.end(), device) != d->devices.end())
            continue;
        // A reference is kept so that the device stays valid until dropDial disconnects and
        // releases it.
        d->devices.push_back(NM_DEVICE(g_object_ref(device)));
        g_signal_connect(device, "state-changed",
                         G_CALLBACK(+[](NMDevice* dev, guint state, guint, guint reason, gpointer dial) {
                             static_cast<Dial*>(dial)->backend->dialDeviceState(dev, state, reason);
                         }),
                         d);
        // The steps the device went through before we looked are gone; its
        // present one still tells where the dial is.
        dialDeviceState(device, nm_device_get_state(device), nm_device_get_state_reason(device));
    }
}

void NmDialUpBackend::dialDeviceState(NMDevice*, std::uint32_t state, std::uint32_t reason)
{
    Dial* d = m_dial.get();
    // Once the dial is connected, device steps no longer matter.
    if (!d || d->connected)
        return;
    if (state == NM_DEVICE_STATE_FAILED) {
        // A FAILED device sends no state. Its reason is kept for the failure endDial reports.
        d->deviceReason = reason;
        return;
    }
    if (const auto ras = nm::dialStateOfDevice(state))
        reportDialState(*ras);
}

void NmDialUpBackend::dialActiveState()
{
    Dial* d = m_dial.get();
    if (!d || !d->active)
        return;
    switch (nm_active_connection_get_state(d->active)) {
    case NM_ACTIVE_CONNECTION_STATE_ACTIVATED:
        // ACTIVATED may be seen more than once, but the connected state is sent only the first
        // time.
        if (!d->connected) {
            d->connected = true;
            reportDialState(kConnected);
        }
        break;
    case NM_ACTIVE_CONNECTION_STATE_DEACTIVATED:
        // A DEACTIVATED connection ends the dial with its state reason, whether it had connected
        // or not.
        endDial(nm_active_connection_get_state_reason(d->active));
        break;
    default:
        break;
    }
}

void NmDialUpBackend::reportDialState(std::uint16_t state)
{
    Dial* d = m_dial.get();
    // A state equal to the last one sent is dropped, for example when the device and the VPN map
    // to the same value.
    if (!d || d->lastState == state)
        return;
    d->lastState = state;
    if (Listener* l = listener())
        l->dialState(state);
}

void NmDialUpBackend::endDial(std::optional<std::uint32_t> activeReason)
{
    Dial* d = m_dial.get();
    if (!d)
        return;
    // Both values are read before dropDial destroys the Dial.
    const bool connected = d->connected;
    const std::uint32_t deviceReason = d->deviceReason;
    dropDial();
    Listener* l = listener();
    if (!l)
        return;
    if (connected) {
        l->dialState(kDisconnected);
        return;
    }
    // The failure combines the last device reason with the connection's reason. A missing
    // connection reason counts as UNKNOWN.
    const nm::DialFailure failure =
        nm::dialFailure(deviceReason, activeReason.value_or(NM_ACTIVE_CONNECTION_STATE_REASON_UNKNOWN));
    l->dialFailed(failure.code, failure.text);
}

void NmDialUpBackend::dropDial()
{
    if (!m_dial)
        return;
    // m_dial is emptied first, so that nothing reached from the handlers sees a half-released
    // dial. The Dial is deleted when d leaves scope.
    std::unique_ptr<Dial> d = std::move(m_dial);
    for (NMDevice* device : d->devices) {
        g_signal_handlers_disconnect_by_data(device, d.get());
        g_object_unref(device);
    }
    if (d->active) {
        g_signal_handlers_disconnect_by_data(d->active, d.get());
        g_object_unref(d->active);
    }
}

// --- hanging up ---------------------------------------------------------------------

void NmDialUpBackend::hangUp(const std::string& name)
{
    post([this, name] { startHangUp(name); });
}

void NmDialUpBackend::startHangUp(const std::string& name)
{
    if (!m_client)
        return;
    const GPtrArray* actives = nm_client_get_active_connections(m_client);
    for (guint i = 0; i < actives->len; ++i) {
        auto* active = NM_ACTIVE_CONNECTION(actives->pdata[i]);
        if (!isDialUpActive(active) || g_strcmp0(nm_active_connection_get_id(active), name.c_str()) != 0)
            continue;
        // Its end is the hang-up's, which its caller reports.
        if (m_dial && m_dial->active == active)
            dropDial();
        // Every active dial-up connection with this name is deactivated. A followed dial among
        // them was dropped first, so its end is left to the hang-up's caller rather than reported
        // as the dial's end.
        nm_client_deactivate_connection_async(m_client, active, m_cancel, &NmDialUpBackend::onDeactivated, this);
    }
}

void NmDialUpBackend::onDeactivated(GObject* source, GAsyncResult* result, gpointer data)
{
    auto* self = static_cast<NmDialUpBackend*>(data);
    GError* error = nullptr;
    if (nm_client_deactivate_connection_finish(NM_CLIENT(source), result, &error))
        return;
    // Gone meanwhile: that is what was asked for.
    const bool gone = g_error_matches(error, NM_MANAGER_ERROR, NM_MANAGER_ERROR_CONNECTION_NOT_ACTIVE);
    const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    const nm::DialFailure failure = managerFailure(error);
    g_clear_error(&error);
    if (gone || cancelled)
        return;
    if (Listener* l = self->listener())
        l->hangUpFailed(failure.code, failure.text);
}

// --- queries and editors -------------------------------------------------------------

std::vector<DialUpEntry> NmDialUpBackend::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

std::vector<DialUpConnection> NmDialUpBackend::connections() const
{
    std::lock_guard lock(m_mutex);
    return m_connections;
}

std::string NmDialUpBackend::defaultDialUpEntry() const
{
    // The entry NetworkManager would bring up by itself: the highest
    // autoconnect priority, then the first in list order.
    std::lock_guard lock(m_mutex);
    const DialUpEntry* best = nullptr;
    // Only entries set to connect automatically count. A strictly greater priority is needed to
    // replace the best, so among equal priorities the first in list order wins. With no such entry
    // the result is empty.
    for (const DialUpEntry& e : m_entries)
        if (e.autoConnect && (!best || e.autoConnectPriority > best->autoConnectPriority))
            best = &e;
    return best ? best->name : std::string();
}

EditorStart NmDialUpBackend::editEntry(const std::string& name)
{
    std::string uuid;
    {
        std::lock_guard lock(m_mutex);
        for (const DialUpEntry& e : m_entries)
            if (e.name == name)
                uuid = e.id;
    }
    // A name not in the list starts no editor and reports Failed.
    if (uuid.empty())
        return EditorStart::Failed;
    return startEditor(uuid);
}

} // namespace

std::unique_ptr<DialUpBackend> createNetworkManagerBackend(const std::string& busAddress,
                                                           std::chrono::milliseconds startWait)
{
    return std::make_unique<NmDialUpBackend>(busAddress, startWait);
}

std::unique_ptr<DialUpBackend> createSystemDialUpBackend() { return createNetworkManagerBackend(); }

} // namespace orv
