/*
 * Drives TRas over the NetworkManager backend against a mock NetworkManager on a private bus, and
 * checks TRas's own rules on an inert backend. EventLog turns each callback into one text line, so
 * a test compares the exact sequence of reports. dial logs "busy" at once, but most later reports
 * reach the callbacks only while processEvents runs, which is why the fixture's pumpUntil keeps
 * calling it until a condition holds or ten seconds pass.
 */
#include "core/dialup/TRas.h"
#include "MissingPeer.h"
#include "core/platform/linux/NmDialUpBackend.h"

#include "InertDialUpBackend.h"
#include "ManualClock.h"
#include "NetworkManagerMock.h"

#include <NetworkManager.h>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace orv::test {
namespace {

using namespace std::chrono_literals;

// Every event of the component, in order, as one line each.
struct EventLog {
    explicit EventLog(TRas& ras)
    {
        ras.onBusy = [this](TRas&) { lines.push_back("busy"); };
        ras.onEvent = [this](TRas&, std::uint16_t v, const std::string& s) {
            lines.push_back("event " + std::to_string(v) + " " + s);
        };
        ras.onConnect = [this](TRas&) { lines.push_back("connect"); };
        ras.onDisconnect = [this](TRas&) { lines.push_back("disconnect"); };
        ras.onError = [this](TRas&, int code, const std::string& text) {
            lines.push_back("error " + std::to_string(code) + " " + text);
        };
        ras.onReady = [this](TRas&) { lines.push_back("ready"); };
        ras.onEntriesChanged = [this](TRas&) { lines.push_back("entries"); };
    }
    std::vector<std::string> lines;
};

class DialUp : public NetworkManagerTest {
protected:
    // The no-op deleter lets TRas share the global system clock without ever deleting it.
    TRas& open(std::shared_ptr<Clock> clock = std::shared_ptr<Clock>(&systemClock(), [](Clock*) {}))
    {
        ras = std::make_unique<TRas>(createNetworkManagerBackend(nm->address()), std::move(clock));
        log = std::make_unique<EventLog>(*ras);
        return *ras;
    }

    // Dispatches the component's reports until the test's condition holds.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
    {
        // The limit is on the real steady clock, so it holds even when TRas runs on a ManualClock.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            ras->processEvents(50ms);
        }
        return true;
    }
    bool pumpEvents(std::size_t count)
    {
        return pumpUntil([&] { return log->lines.size() >= count; });
    }
    // The phone book as the backend reports it (it follows NetworkManager's
    // signals on its own thread).
    bool entriesBecome(std::size_t count)
    {
        // The backend follows the bus on its own thread, so the entry count is polled rather than
        // read once.
        return pumpUntil([&] { return ras->enumEntries() == static_cast<int>(count); });
    }

    // A dial that stays on its way up on `modem` until the test moves it.
    TRas& openWithStagedDial()
    {
        modem = nm->addDevice("modem0");
        nm->addConnection("Orange GSM", "gsm");
        // Any activation on this device stays activating until the test sets its states.
        nm->activationStaysActivating(modem);
        TRas& r = open();
        EXPECT_TRUE(entriesBecome(1));
        return r;
    }

    // An entry dialled and up (the mock brings a line up at once).
    TRas& openConnected()
    {
        nm->addDevice("modem0");
        nm->addConnection("Orange GSM", "gsm");
        TRas& r = open();
        EXPECT_TRUE(entriesBecome(1));
        r.dial("Orange GSM");
        EXPECT_TRUE(pumpUntil([&] { return !r.isBusy(); }));
        // The mock brings the line up at once: busy, state 8192 with its text, connect, then
        // ready.
        EXPECT_EQ(log->lines, (std::vector<std::string>{"busy", "event 8192 Connecté !", "connect", "ready"}));
        EXPECT_TRUE(r.isConnected("Orange GSM"));
        log->lines.clear();
        return r;
    }

    std::string modem;
    std::unique_ptr<TRas> ras;
    std::unique_ptr<EventLog> log;
};

TEST_F(DialUp, PhoneBookHoldsTheOnDemandKindsSortedAndNamesCompareExactly)
{
    nm->addConnection("Orange GSM", "gsm");
    nm->addConnection("cdma link", "cdma");
    nm->addConnection("DSL Box", "pppoe");
    nm->addConnection("work", "pppoe");
    nm->addConnection("Work", "pppoe");
    nm->addConnection("phone DUN", "bluetooth", "'bluetooth': {'type': <'dun'>}");
    nm->addConnection("phone PAN", "bluetooth", "'bluetooth': {'type': <'panu'>}");
    nm->addConnection("adsl line", "adsl");
    nm->addConnection("Office VPN", "vpn", "'vpn': {'service-type': <'org.freedesktop.NetworkManager.openvpn'>}");
    nm->addConnection("wg0", "wireguard");
    nm->addConnection("Wired", "802-3-ethernet");
    nm->addConnection("Cafe", "802-11-wireless");
    TRas& r = open();
    // Nine of twelve: ethernet, wireless and the bluetooth PAN connection are not dial-up kinds.
    ASSERT_TRUE(entriesBecome(9));
    // Ordered without regard to case, with "Work" before "work" where only case differs.
    EXPECT_EQ(r.listEntries(), (std::vector<std::string>{"adsl line", "cdma link", "DSL Box", "Office VPN",
                                                          "Orange GSM", "phone DUN", "wg0", "Work", "work"}));
    EXPECT_EQ(r.indexOfEntry("Orange GSM"), 4);
    // Lookups compare exactly, so a case change or a non-dial-up kind gives -1.
    EXPECT_EQ(r.indexOfEntry("orange gsm"), -1);
    EXPECT_EQ(r.indexOfEntry("work"), 8);
    EXPECT_EQ(r.indexOfEntry("Wired"), -1);
    EXPECT_EQ(r.enumConnections(), 0);
    EXPECT_FALSE(r.isConnected("Orange GSM"));
}

TEST_F(DialUp, DefaultEntryIsTheOnDemandOneThatConnectsByItself)
{
    nm->addConnection("Manual", "gsm");
    TRas& r = open();
    ASSERT_TRUE(entriesBecome(1));
    // A dial-up entry that does not connect by itself is never the default.
    EXPECT_EQ(r.defaultDialUpEntry(), "");
    // No device yet, so the mock does not bring them up on its own.
    nm->addConnection("Auto", "pppoe", {}, "'autoconnect': <true>");
    nm->addConnection("Preferred", "gsm", {}, "'autoconnect': <true>, 'autoconnect-priority': <5>");
    nm->addConnection("Cable", "802-3-ethernet", {}, "'autoconnect': <true>, 'autoconnect-priority': <9>");
    ASSERT_TRUE(entriesBecome(3));
    // Among the dial-up entries, the one with the highest priority wins; the wired one's higher
    // priority does not count because it is not in the phone book.
    EXPECT_EQ(r.defaultDialUpEntry(), "Preferred");
}

TEST_F(DialUp, DialGoesThroughTheDeviceStatesToConnected)
{
    TRas& r = openWithStagedDial();

    r.dial("Orange GSM");
    EXPECT_TRUE(r.isBusy());
    ASSERT_EQ(log->lines, std::vector<std::string>{"busy"});
    // One step at a time, each seen before the next, so the order is NM's.
    std::size_t expected = 1;
    // Each state is pumped before the next is set, so the logged order is the order NetworkManager
    // went through.
    for (unsigned state : {NM_DEVICE_STATE_PREPARE, NM_DEVICE_STATE_CONFIG, NM_DEVICE_STATE_NEED_AUTH,
                           NM_DEVICE_STATE_IP_CONFIG}) {
        nm->setDeviceState(modem, state);
        ASSERT_TRUE(pumpEvents(++expected)) << state;
    }
    nm->setDeviceState(modem, NM_DEVICE_STATE_ACTIVATED);
    nm->setActiveState(NetworkManagerMock::kDialPath, NM_ACTIVE_CONNECTION_STATE_ACTIVATED);
    ASSERT_TRUE(pumpUntil([&] { return !r.isBusy(); }));
    EXPECT_EQ(log->lines, (std::vector<std::string>{
                              "busy",
                              "event 0 Ouverture du port de communication...",
                              "event 2 Connection...",
                              "event 5 Authentification en cours...",
                              "event 10 Phase de projection amorçée...",
                              "event 8192 Connecté !",
                              "connect",
                              "ready",
                          }));
    EXPECT_TRUE(r.isConnected("Orange GSM"));
    EXPECT_EQ(r.indexOfConnection("Orange GSM"), 0);
}

TEST_F(DialUp, DialThatFailsReportsTheMappedErrorAndNoConnect)
{
    TRas& r = openWithStagedDial();

    r.dial("Orange GSM");
    nm->setDeviceState(modem, NM_DEVICE_STATE_PREPARE);
    ASSERT_TRUE(pumpEvents(2));
    // A failed device with a busy modem gives 676 and neither connect nor disconnect.
    nm->setDeviceState(modem, NM_DEVICE_STATE_FAILED, NM_DEVICE_STATE_REASON_MODEM_BUSY);
    nm->setActiveState(NetworkManagerMock::kDialPath, NM_ACTIVE_CONNECTION_STATE_DEACTIVATED,
                       NM_ACTIVE_CONNECTION_STATE_REASON_DEVICE_DISCONNECTED);
    ASSERT_TRUE(pumpUntil([&] { return !r.isBusy(); }));
    EXPECT_EQ(log->lines, (std::vector<std::string>{
                              "busy",
                              "event 0 Ouverture du port de communication...",
                              "error 676 The line is busy.",
                              "ready",
                          }));
    EXPECT_FALSE(r.isConnected("Orange GSM"));
}

TEST_F(DialUp, RefusedActivationIsAnErrorWithNetworkManagersReason)
{
    nm->addConnection("Orange GSM", "gsm");
    TRas& r = open();
    ASSERT_TRUE(entriesBecome(1));
    const struct {
        const char* error;
        const char* message;
        const char* line;
    } rows[] = {
        {"org.freedesktop.NetworkManager.UnknownDevice", "No suitable device found",
         "error 633 The port is already in use or is not configured for Remote Access dial out."},
        {"org.freedesktop.NetworkManager.Failed", "Something broke", "error 635 RAS: Erreur inconnue: Something broke"},
    };
    for (const auto& row : rows) {
        nm->activationFails(row.error, row.message);
        log->lines.clear();
        r.dial("Orange GSM");
        ASSERT_TRUE(pumpUntil([&] { return !r.isBusy(); })) << row.error;
        EXPECT_EQ(log->lines, (std::vector<std::string>{"busy", row.line, "ready"}));
    }
}

TEST_F(DialUp, HangUpWaitsForTheLineThenNotifiesThroughTheQueue)
{
    TRas& r = openConnected();
    // Returns only once the line is released, while the disconnect notices stay queued until
    // events are processed.
    r.hangUp("Orange GSM");
    // Released by now, and still busy until its notice is handled.
    EXPECT_FALSE(r.isConnected("Orange GSM"));
    EXPECT_EQ(r.indexOfConnection("Orange GSM"), -1);
    EXPECT_TRUE(r.isBusy());
    EXPECT_TRUE(log->lines.empty());
    ASSERT_TRUE(pumpUntil([&] { return !r.isBusy(); }));
    EXPECT_EQ(log->lines, (std::vector<std::string>{"event 8193 Déconnecté !", "disconnect", "ready"}));
}

TEST_F(DialUp, HangUpOfALineBroughtUpElsewhere)
{
    nm->addDevice("modem0");
    const auto c = nm->addConnection("Orange GSM", "gsm");
    TRas& r = open();
    nm->activate(c);
    ASSERT_TRUE(pumpUntil([&] { return r.isConnected("Orange GSM"); }));
    r.hangUp("Orange GSM");
    ASSERT_TRUE(pumpUntil([&] { return !r.isBusy(); }));
    EXPECT_EQ(log->lines, (std::vector<std::string>{"event 8193 Déconnecté !", "disconnect", "ready"}));
}

TEST_F(DialUp, HangUpThatNeverCompletesEndsWithAnErrorAfterTheBound)
{
    nm->addDevice("modem0");
    const auto c = nm->addConnection("Orange GSM", "gsm");
    nm->deactivationNeverCompletes();
    // The hang-up bound runs on this clock, so it ends when the manual clock moves past it and not
    // after real time.
    auto clock = std::make_shared<ManualClock>();
    TRas& r = open(clock);
    nm->activate(c);
    ASSERT_TRUE(pumpUntil([&] { return r.isConnected("Orange GSM"); }));

    const auto before = clock->steady();
    const auto started = std::chrono::steady_clock::now();
    r.hangUp("Orange GSM");
    EXPECT_GE(clock->steady() - before, TRas::kHangUpLimit);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // Past the bound: a timeout error and ready, no disconnect, and the line stays up.
    EXPECT_EQ(log->lines, (std::vector<std::string>{"error 638 The request has timed out.", "ready"}));
    EXPECT_FALSE(r.isBusy());
    EXPECT_TRUE(r.isConnected("Orange GSM"));
}

TEST_F(DialUp, StopEventEndsTheHangUpWaitAtOnce)
{
    nm->addDevice("modem0");
    const auto c = nm->addConnection("Orange GSM", "gsm");
    nm->deactivationNeverCompletes();
    TRas& r = open();
    nm->activate(c);
    ASSERT_TRUE(pumpUntil([&] { return r.isConnected("Orange GSM"); }));
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        r.stopEvent().signal();
    });
    const auto started = std::chrono::steady_clock::now();
    r.hangUp("Orange GSM");
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // A stop ends the wait with only ready, no error and no disconnect.
    EXPECT_EQ(log->lines, std::vector<std::string>{"ready"});
}

TEST_F(DialUp, DialDoesNothingForConnectedBusyDisabledOrUnknownEntries)
{
    nm->addDevice("modem0");
    const auto connected = nm->addConnection("Connected", "gsm");
    nm->addConnection("Orange GSM", "gsm");
    TRas& r = open();
    ASSERT_TRUE(entriesBecome(2));
    nm->activate(connected);
    ASSERT_TRUE(pumpUntil([&] { return r.isConnected("Connected"); }));
    // From here an activation on the modem stays on its way, so the busy dial below never
    // completes.
    nm->activationStaysActivating("/org/freedesktop/NetworkManager/Devices/modem0");

    // A connected entry, a name in the wrong case, an unknown name, and any call while disabled.
    const std::vector<std::function<void()>> ignored = {
        [&] { r.dial("Connected"); },
        [&] { r.dial("orange gsm"); },
        [&] { r.dial("Nowhere"); },
        [&] {
            r.setEnabled(false);
            r.dial("Orange GSM");
            r.hangUp("Connected");
            EXPECT_EQ(r.editEntry("Orange GSM"), std::nullopt);
            r.setEnabled(true);
        },
    };
    for (const auto& attempt : ignored) {
        attempt();
        r.processEvents(100ms);
        EXPECT_TRUE(log->lines.empty()) << log->lines.front();
        EXPECT_FALSE(r.isBusy());
    }
    // Busy: a second dial, a hang-up and the editor wait.
    r.dial("Orange GSM");
    r.dial("Orange GSM");
    r.hangUp("Connected");
    EXPECT_EQ(r.editEntry("Orange GSM"), std::nullopt);
    r.processEvents(100ms);
    EXPECT_EQ(log->lines, std::vector<std::string>{"busy"});
    EXPECT_TRUE(r.isConnected("Connected"));
}

TEST_F(DialUp, ALineThatDropsAfterConnectingEndsAsDisconnected)
{
    TRas& r = openConnected();
    // Another program takes it down.
    nm->setActiveState("/org/freedesktop/NetworkManager/ActiveConnection/0", NM_ACTIVE_CONNECTION_STATE_DEACTIVATED,
                       NM_ACTIVE_CONNECTION_STATE_REASON_USER_DISCONNECTED);
    ASSERT_TRUE(pumpEvents(3));
    EXPECT_EQ(log->lines, (std::vector<std::string>{"event 8193 Déconnecté !", "disconnect", "ready"}));
    EXPECT_FALSE(r.isConnected("Orange GSM"));
}

TEST_F(DialUp, PhoneBookChangesAreReported)
{
    const auto first = nm->addConnection("First", "gsm");
    TRas& r = open();
    ASSERT_TRUE(entriesBecome(1));
    nm->addConnection("Second", "pppoe");
    ASSERT_TRUE(pumpUntil([&] { return r.listEntries() == std::vector<std::string>{"First", "Second"}; }));
    nm->renameConnection(first, "Third");
    ASSERT_TRUE(pumpUntil([&] { return r.listEntries() == std::vector<std::string>{"Second", "Third"}; }));
    nm->removeConnection(first);
    ASSERT_TRUE(pumpUntil([&] { return r.listEntries() == std::vector<std::string>{"Second"}; }));
    // Only the kind of each report is checked, not how many there are.
    ASSERT_TRUE(pumpUntil([&] { return !log->lines.empty(); }));
    for (const auto& line : log->lines)
        EXPECT_EQ(line, "entries");
}

TEST_F(DialUp, EditorsOfTheDesktopStartOnTheirOwn)
{
    const auto c = nm->addConnection("Orange GSM", "gsm");
    TRas& r = open();
    ASSERT_TRUE(entriesBecome(1));

    {
        FakeConnectionEditor editor;
        EXPECT_EQ(r.editEntry("Orange GSM"), EditorStart::Started);
        // Editing passes the entry's uuid, not its name.
        EXPECT_EQ(editor.nextArguments(), "--edit " + c.uuid);
        EXPECT_EQ(r.createEntry(), EditorStart::Started);
        EXPECT_EQ(editor.nextArguments(), "--create");
        // Creating needs no usable entry: an empty phone book disables the rest.
        r.setEnabled(false);
        EXPECT_EQ(r.createEntry(), EditorStart::Started);
        EXPECT_EQ(editor.nextArguments(), "--create");
        r.setEnabled(true);
    }
    // Built with false, no editor can start, so both calls report NoEditor.
    FakeConnectionEditor none(false);
    EXPECT_EQ(r.editEntry("Orange GSM"), EditorStart::NoEditor);
    EXPECT_EQ(r.createEntry(), EditorStart::NoEditor);
    EXPECT_TRUE(log->lines.empty());
}

// Without NetworkManager (no service on the bus, or no bus at all): an
// empty phone book, quickly, and nothing to dial.
TEST(DialUpWithoutNetworkManager, EmptyPhoneBookAtOnce)
{
    if (const std::string missing = NetworkManagerMock::missingPrograms(false); !missing.empty())
        ORV_SKIP_MISSING() << missing;
    NetworkManagerMock bus(false);
    ASSERT_TRUE(bus.ready()) << bus.problem();
    // Once a bus with no NetworkManager on it, once an address with no bus at all.
    for (const std::string& address : {bus.address(), std::string("unix:path=/nonexistent/orv-no-bus")}) {
        const auto started = std::chrono::steady_clock::now();
        TRas r(createNetworkManagerBackend(address));
        EventLog log(r);
        // Construction must not hang waiting for a service that is not there.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 2s) << address;
        EXPECT_EQ(r.enumEntries(), 0);
        EXPECT_TRUE(r.listEntries().empty());
        EXPECT_EQ(r.defaultDialUpEntry(), "");
        EXPECT_FALSE(r.isConnected("Orange GSM"));
        r.dial("Orange GSM");
        r.hangUp("Orange GSM");
        r.processEvents(100ms);
        EXPECT_TRUE(log.lines.empty());
    }
}

// The component's own rules, on a backend with nothing in it.
TEST(TRasRules, ReportErrorAndStatusTexts)
{
    TRas r(std::make_unique<InertDialUpBackend>());
    EventLog log(r);
    // Code 0 is no error: false and nothing logged; every other code returns true.
    EXPECT_FALSE(r.reportError(0));
    EXPECT_TRUE(log.lines.empty());
    // Codes with no known text all become 635 with the generic text.
    for (int code : {635, 599, 722, -1})
        EXPECT_TRUE(r.reportError(code));
    EXPECT_TRUE(r.reportError(676));
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "error 635 RAS: Erreur inconnue",
                             "error 635 RAS: Erreur inconnue",
                             "error 635 RAS: Erreur inconnue",
                             "error 635 RAS: Erreur inconnue",
                             "error 676 The line is busy.",
                         }));

    EXPECT_EQ(TRas::rasStatusText(0), "Ouverture du port de communication...");
    EXPECT_EQ(TRas::rasStatusText(21), "Ouverture de session réseau (W95)");
    EXPECT_EQ(TRas::rasStatusText(0x1003), "Le mot de passe n'est plus valide");
    EXPECT_EQ(TRas::rasStatusText(0x2000), "Connecté !");
    EXPECT_EQ(TRas::rasStatusText(0x2001), "Déconnecté !");
    // Each value lies just past the end of a known range, or in the gap between ranges.
    for (std::uint16_t unknown : {22, 0x0FFF, 0x1004, 0x2002, 0xFFFF})
        EXPECT_EQ(TRas::rasStatusText(unknown), "Statut inexistant") << unknown;
    EXPECT_TRUE(r.enabled());
    EXPECT_FALSE(r.isBusy());
}

} // namespace
} // namespace orv::test
