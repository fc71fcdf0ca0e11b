/*
 * Starts a private D-Bus daemon in a fresh temporary folder, connects to it with GDBus and, unless
 * told otherwise, runs python-dbusmock's NetworkManager template on it as the system bus, polling
 * until the mock's settings object answers. Only then is ready() true, and every later request
 * goes through call(), which parses GVariant text into arguments, waits for the reply and turns
 * any error into a non-fatal test failure. addMethod() replaces a mock method with Python code,
 * which is how the activation and deactivation behaviours are scripted. FakeConnectionEditor swaps
 * PATH for a folder holding a recording shell script and puts PATH back on destruction.
 */
#include "NetworkManagerMock.h"
#include "MissingPeer.h"

#include <gio/gio.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace orv::test {

namespace {

using namespace std::chrono_literals;

constexpr const char* kService = "org.freedesktop.NetworkManager";
constexpr const char* kManager = "/org/freedesktop/NetworkManager";
constexpr const char* kManagerInterface = "org.freedesktop.NetworkManager";
constexpr const char* kSettings = "/org/freedesktop/NetworkManager/Settings";
constexpr const char* kMockInterface = "org.freedesktop.DBus.Mock";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// A string as GVariant text, quotes and backslashes escaped.
std::string quoted(const std::string& s)
{
    // The sink turns the new floating reference into an owned one, so the single unref below frees
    // the value.
    GVariant* v = g_variant_ref_sink(g_variant_new_string(s.c_str()));
    // The printed text carries its own quotes and escapes, so callers paste it straight into
    // larger GVariant text without quoting it again.
    gchar* text = g_variant_print(v, FALSE);
    std::string out = text;
    g_free(text);
    g_variant_unref(v);
    return out;
}

// A string as a Python literal for the mock's method code.
std::string pythonString(const std::string& s)
{
    // Example: a'b becomes 'a\'b', and a backslash is doubled the same way.
    std::string out = "'";
    for (char c : s) {
        if (c == '\\' || c == '\'')
            out += '\\';
        out += c;
    }
    return out + "'";
}

} // namespace

std::string NetworkManagerMock::missingPrograms(bool withNetworkManager)
{
    // The daemon is needed in both modes; Python only when the NetworkManager mock will run.
    if (!programAvailable("dbus-daemon"))
        return "dbus-daemon not installed";
    if (withNetworkManager && !programAvailable(testPython()))
        return testPython() + " not installed";
    return {};
}

FakeConnectionEditor::FakeConnectionEditor(bool installed)
{
    char templ[] = "/tmp/orv-editor-XXXXXX";
    // When the folder cannot be made, the constructor returns before PATH is changed.
    if (!::mkdtemp(templ))
        return;
    m_dir = templ;
    if (installed) {
        const std::string record = m_dir + "/args";
        const std::string script = m_dir + "/nm-connection-editor";
        // The script writes to a .tmp file and then renames it, so nextArguments() never reads a
        // half-written record; its own PATH line is needed because the outer PATH holds only the
        // temporary folder.
        std::ofstream(script) << "#!/bin/sh\nPATH=/usr/bin:/bin\necho \"$@\" > " << record << ".tmp && mv " << record
                              << ".tmp " << record << "\n";
        // owner_all includes execute permission, which lets the shell run the script as a command.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    const char* path = std::getenv("PATH");
    m_savedPath = path ? path : "";
    ::setenv("PATH", m_dir.c_str(), 1);
}

FakeConnectionEditor::~FakeConnectionEditor()
{
    ::setenv("PATH", m_savedPath.c_str(), 1);
    std::error_code ec;
    std::filesystem::remove_all(m_dir, ec);
}

std::string FakeConnectionEditor::nextArguments()
{
    const std::string record = m_dir + "/args";
    // Waits at most 500 × 10 ms, about five seconds; when no record appears, getline on the failed
    // stream leaves the result empty.
    for (int i = 0; i < 500 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(10ms);
    std::ifstream in(record);
    std::string line;
    std::getline(in, line);
    std::error_code ec;
    // Removing the record makes the next call wait for a new run instead of reading this one
    // again.
    std::filesystem::remove(record, ec);
    return line;
}

void NetworkManagerTest::SetUp()
{
    if (const std::string missing = NetworkManagerMock::missingPrograms(); !missing.empty())
        ORV_SKIP_MISSING() << missing;
    nm = std::make_unique<NetworkManagerMock>();
    // A failed assertion in SetUp stops the test, and the message shows the daemon's and the
    // mock's output.
    ASSERT_TRUE(nm->ready()) << nm->problem();
}

NetworkManagerMock::NetworkManagerMock(bool withNetworkManager)
{
    char templ[] = "/tmp/orv-nm-XXXXXX";
    if (!::mkdtemp(templ))
        return;
    m_dir = templ;
    const std::string address = "unix:path=" + m_dir + "/bus";
    // --print-address=1 writes the address to standard output once the daemon listens, which is
    // what waitForOutput waits for.
    m_bus = std::make_unique<PeerProcess>(PeerProcess::Options{
        .argv = {"dbus-daemon", "--session", "--nofork", "--address=" + address, "--print-address=1"}});
    if (!m_bus->started() || !m_bus->waitForOutput("unix:path=", 10s))
        return;
    GError* error = nullptr;
    // Authenticating as a client and registering as a bus connection makes this a normal
    // participant on the private bus.
    m_connection = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!m_connection) {
        g_clear_error(&error);
        return;
    }
    // The address is set only after the connection works, so it stays empty on any earlier
    // failure.
    m_address = address;
    if (!withNetworkManager) {
        m_ready = true;
        return;
    }
    // dbusmock's -s puts the mock on the system bus, and the environment points that bus at the
    // private daemon.
    m_mock = std::make_unique<PeerProcess>(PeerProcess::Options{
        .argv = {testPython(), "-m", "dbusmock", "--template", "networkmanager", "-s"},
        .environment = {"DBUS_SYSTEM_BUS_ADDRESS=" + address}});
    // Ready once its settings object answers.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // Polling stops when the mock exits or after 20 s, leaving m_ready false; NO_AUTO_START makes
    // each attempt fail fast until the mock owns the service name.
    while (m_mock->running() && std::chrono::steady_clock::now() < deadline) {
        GVariant* reply = g_dbus_connection_call_sync(m_connection, kService, kSettings,
                                                      "org.freedesktop.NetworkManager.Settings", "ListConnections",
                                                      nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000,
                                                      nullptr, nullptr);
        if (reply) {
            g_variant_unref(reply);
            m_ready = true;
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
}

// The connection is closed before the mock and the bus stop, the mock before the bus it is
// connected to, and the folder with the bus socket goes last.
NetworkManagerMock::~NetworkManagerMock()
{
    if (m_connection) {
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    m_mock.reset();
    m_bus.reset();
    if (!m_dir.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
}

std::string NetworkManagerMock::problem() const
{
    // The processes' output is the most useful clue when the daemon or the mock did not come up.
    std::string text = "bus: " + (m_bus ? m_bus->output() : std::string("not started"));
    if (m_mock)
        text += "\nmock: " + m_mock->output();
    return text;
}

void NetworkManagerMock::call(const std::string& path, const std::string& interface, const std::string& method,
                              const std::string& argsText, const char* argsType, std::string* out)
{
    GError* error = nullptr;
    GVariant* args = nullptr;
    if (!argsText.empty()) {
        // A null type lets the parser infer it from the text; with "(a{sa{sv}})" the text must fit
        // exactly that tuple.
        args = g_variant_parse(argsType ? G_VARIANT_TYPE(argsType) : nullptr, argsText.c_str(), nullptr, nullptr,
                               &error);
        if (!args) {
            // The failure is recorded but the test goes on, and *out keeps whatever it held
            // before.
            ADD_FAILURE() << "bad arguments " << argsText << ": " << error->message;
            g_clear_error(&error);
            return;
        }
    }
    GVariant* reply = g_dbus_connection_call_sync(m_connection, kService, path.c_str(), interface.c_str(),
                                                  method.c_str(), args, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000,
                                                  nullptr, &error);
    if (!reply) {
        ADD_FAILURE() << method << " on " << path << ": " << error->message;
        g_clear_error(&error);
        return;
    }
    // Only a first reply value that is a string or an object path is copied; any other reply
    // leaves *out untouched.
    if (out && g_variant_n_children(reply) > 0) {
        GVariant* first = g_variant_get_child_value(reply, 0);
        if (g_variant_is_of_type(first, G_VARIANT_TYPE_STRING) ||
            g_variant_is_of_type(first, G_VARIANT_TYPE_OBJECT_PATH))
            *out = g_variant_get_string(first, nullptr);
        g_variant_unref(first);
    }
    g_variant_unref(reply);
}

NetworkManagerMock::Connection NetworkManagerMock::addConnection(const std::string& id, const std::string& type,
                                                                 const std::string& extraSettings,
                                                                 const std::string& connectionKeys)
{
    char uuid[40];
    // The counter is zero-padded to twelve digits: the first connection gets
    // 00000000-0000-4000-8000-000000000001, and each later one of this mock the next number.
    std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012d", m_nextUuid++);
    // For id home, type ethernet and the default keys the result is ({'connection': {'id':
    // <'home'>, 'type': <'ethernet'>, 'uuid': <'…'>, 'autoconnect': <false>}},), the trailing
    // comma making a one-element tuple.
    std::string settings = "({'connection': {'id': <" + quoted(id) + ">, 'type': <" + quoted(type) + ">, 'uuid': <'" +
                           uuid + "'>";
    if (!connectionKeys.empty())
        settings += ", " + connectionKeys;
    settings += "}";
    if (!extraSettings.empty())
        settings += ", " + extraSettings;
    settings += "},)";
    Connection c;
    c.uuid = uuid;
    // The reply's object path becomes c.path; it stays empty when the call fails.
    call(kSettings, "org.freedesktop.NetworkManager.Settings", "AddConnection", settings, "(a{sa{sv}})", &c.path);
    return c;
}

void NetworkManagerMock::removeConnection(const Connection& c)
{
    // Empty argument text sends the call without parameters.
    call(c.path, "org.freedesktop.NetworkManager.Settings.Connection", "Delete", {});
}

void NetworkManagerMock::renameConnection(const Connection& c, const std::string& id)
{
    call(c.path, "org.freedesktop.NetworkManager.Settings.Connection", "Update",
         "({'connection': {'id': <" + quoted(id) + ">}},)", "(a{sa{sv}})");
}

std::string NetworkManagerMock::addDevice(const std::string& name)
{
    std::string path;
    // The one name is passed as both of the first two string arguments.
    call(kManager, kMockInterface, "AddEthernetDevice", "(" + quoted(name) + ", " + quoted(name) + ", 30)", "(ssi)",
         &path);
    return path;
}

std::string NetworkManagerMock::activate(const Connection& c)
{
    std::string path;
    // The device and the specific object are given as '/', and the reply is the new active
    // connection's path.
    call(kManager, kManagerInterface, "ActivateConnection", "('" + c.path + "', '/', '/')", "(ooo)", &path);
    return path;
}

void NetworkManagerMock::addMethod(const std::string& name, const std::string& inSig, const std::string& outSig,
                                   const std::string& code)
{
    // The replaced method lives on the manager object under the NetworkManager interface, so the
    // component's own calls reach the Python code.
    call(kManager, kMockInterface, "AddMethod",
         "(" + quoted(kManagerInterface) + ", " + quoted(name) + ", " + quoted(inSig) + ", " + quoted(outSig) + ", " +
             quoted(code) + ")",
         "(sssss)");
}

void NetworkManagerMock::activationStaysActivating(const std::string& device)
{
    // The code gets the call's arguments as args and returns the value it assigns to ret; the name
    // 'dial' gives the path kDialPath.
    addMethod("ActivateConnection", "ooo", "o",
              "path = self.AddActiveConnection([], args[0], args[2], 'dial', 1)\n"
              "objects[path].Set('org.freedesktop.NetworkManager.Connection.Active', 'Devices', "
              "dbus.Array([dbus.ObjectPath(" +
                  pythonString(device) +
                  ")], signature='o'))\n"
                  "ret = path");
}

void NetworkManagerMock::activationFails(const std::string& errorName, const std::string& message)
{
    // Raising the exception makes the D-Bus call return that error name and message instead of a
    // reply.
    addMethod("ActivateConnection", "ooo", "o",
              "raise dbus.exceptions.DBusException(" + pythonString(message) + ", name=" + pythonString(errorName) +
                  ")");
}

// Empty code with no output signature accepts the call and changes nothing.
void NetworkManagerMock::deactivationNeverCompletes() { addMethod("DeactivateConnection", "o", "", ""); }

void NetworkManagerMock::setDeviceState(const std::string& device, unsigned state, unsigned reason)
{
    const std::string s = std::to_string(state);
    // StateReason is set before State, so when State changes, the reason property already holds
    // the new pair.
    call(device, kProperties, "Set",
         "('org.freedesktop.NetworkManager.Device', 'StateReason', <(uint32 " + s + ", uint32 " +
             std::to_string(reason) + ")>)",
         "(ssv)");
    call(device, kProperties, "Set", "('org.freedesktop.NetworkManager.Device', 'State', <uint32 " + s + ">)",
         "(ssv)");
}

void NetworkManagerMock::setActiveState(const std::string& active, unsigned state, unsigned reason)
{
    const std::string s = std::to_string(state);
    // NetworkManager tells the reason only in its signal.
    call(active, kMockInterface, "EmitSignal",
         "('org.freedesktop.NetworkManager.Connection.Active', 'StateChanged', 'uu', [<uint32 " + s + ">, <uint32 " +
             std::to_string(reason) + ">])",
         "(sssav)");
    // The signal with both values goes out before the State property is set.
    call(active, kProperties, "Set",
         "('org.freedesktop.NetworkManager.Connection.Active', 'State', <uint32 " + s + ">)", "(ssv)");
}

} // namespace orv::test
