#pragma once

#include "PeerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

typedef struct _GDBusConnection GDBusConnection;

namespace orv::test {

// A private D-Bus daemon standing in for the system bus, with (unless asked
// otherwise) python-dbusmock's NetworkManager on it. Every call blocks until
// the mock has answered, so its signals are on their way when it returns.
class NetworkManagerMock {
public:
    struct Connection {
        std::string path;
        std::string uuid;
    };

    // withNetworkManager false: the bus alone, as on a machine without it.
    explicit NetworkManagerMock(bool withNetworkManager = true);
    ~NetworkManagerMock();
    NetworkManagerMock(const NetworkManagerMock&) = delete;
    NetworkManagerMock& operator=(const NetworkManagerMock&) = delete;

    // What this machine lacks to run the mock (a skip reason), else empty.
    static std::string missingPrograms(bool withNetworkManager = true);

    // Empty when the daemon or the mock could not start (see problem()).
    const std::string& address() const { return m_address; }
    bool ready() const { return m_ready; }
    std::string problem() const;

    // A saved connection; extraSettings is GVariant text of more settings,
    // e.g. "'bluetooth': {'type': <'dun'>}", connectionKeys more keys of its
    // "connection" setting (NetworkManager's default is to connect
    // automatically).
    Connection addConnection(const std::string& id, const std::string& type, const std::string& extraSettings = {},
                             const std::string& connectionKeys = "'autoconnect': <false>");
    void removeConnection(const Connection& c);
    void renameConnection(const Connection& c, const std::string& id);
    // A device activations use; returns its object path.
    std::string addDevice(const std::string& name);
    // Brings the connection up as another program would (already activated).
    std::string activate(const Connection& c);

    // From now on an activation request creates an active connection
    // "/org/freedesktop/NetworkManager/ActiveConnection/dial" in state
    // activating on `device`, and the test moves it on.
    void activationStaysActivating(const std::string& device);
    // From now on an activation request is refused with this D-Bus error.
    void activationFails(const std::string& errorName, const std::string& message);
    // From now on a deactivation request is accepted and nothing happens.
    void deactivationNeverCompletes();

    static constexpr const char* kDialPath = "/org/freedesktop/NetworkManager/ActiveConnection/dial";
    // A device's state, with its reason, as NetworkManager reports it.
    void setDeviceState(const std::string& device, unsigned state, unsigned reason = 0);
    // An active connection's state, with its reason.
    void setActiveState(const std::string& active, unsigned state, unsigned reason = 0);

private:
    void call(const std::string& path, const std::string& interface, const std::string& method,
              const std::string& argsText, const char* argsType = nullptr, std::string* out = nullptr);
    void addMethod(const std::string& name, const std::string& inSig, const std::string& outSig,
                   const std::string& code);

    std::string m_dir;
    std::string m_address;
    std::unique_ptr<PeerProcess> m_bus;
    std::unique_ptr<PeerProcess> m_mock;
    GDBusConnection* m_connection = nullptr;
    bool m_ready = false;
    int m_nextUuid = 1;
};

// For its lifetime, PATH holds only a folder where "nm-connection-editor"
// records its arguments (installed) or where nothing is (not installed).
class FakeConnectionEditor {
public:
    explicit FakeConnectionEditor(bool installed = true);
    ~FakeConnectionEditor();
    FakeConnectionEditor(const FakeConnectionEditor&) = delete;
    FakeConnectionEditor& operator=(const FakeConnectionEditor&) = delete;

    // The arguments of its next run ("--edit UUID"), waited for a while;
    // empty when it did not run.
    std::string nextArguments();

private:
    std::string m_dir;
    std::string m_savedPath;
};

// Tests with NetworkManager's mock, started afresh for each (skipped when
// its programs are missing).
class NetworkManagerTest : public ::testing::Test {
protected:
    void SetUp() override;
    std::unique_ptr<NetworkManagerMock> nm;
};

} // namespace orv::test
