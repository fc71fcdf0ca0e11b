// "orvctl dialup", run as the administrator runs it, against python-dbusmock's
// NetworkManager on a private bus.
#include "NetworkManagerMock.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orv::test {
namespace {

struct ToolRun {
    std::optional<int> exitCode;
    std::string output;
};

class OrvctlDialUp : public NetworkManagerTest {
protected:
    ToolRun orvctl(const std::vector<std::string>& args)
    {
        const char* bin = std::getenv("ORV_BIN_DIR");
        std::vector<std::string> argv{std::string(bin ? bin : ".") + "/orvctl", "dialup"};
        argv.insert(argv.end(), args.begin(), args.end());
        PeerProcess tool({.argv = argv, .environment = {"DBUS_SYSTEM_BUS_ADDRESS=" + nm->address()}});
        ToolRun run;
        run.exitCode = tool.waitForExit();
        run.output = tool.output();
        return run;
    }
};

TEST_F(OrvctlDialUp, ListsStatusDialAndHangUp)
{
    nm->addDevice("modem0");
    nm->addConnection("Orange GSM", "gsm");
    nm->addConnection("adsl line", "adsl");
    nm->addConnection("Wired", "802-3-ethernet");

    // In order: each step finds the line as the one before left it.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* output;
    } steps[] = {
        {{"list"}, 0, "adsl line\nOrange GSM\n"},
        {{"status", "Orange GSM"}, 1, "Orange GSM: not connected\n"},
        {{"dial", "Orange GSM"}, 0, "Connection request: Orange GSM\nConnecté !\n"},
        {{"status", "Orange GSM"}, 0, "Orange GSM: connected\n"},
        {{"dial", "Orange GSM"}, 0, "Connection already activated: Orange GSM\n"},
        {{"hangup", "Orange GSM"}, 0, "Déconnecté !\n"},
        {{"hangup", "Orange GSM"}, 0, "Not connected: Orange GSM\n"},
    };
    for (const auto& step : steps) {
        const ToolRun r = orvctl(step.args);
        EXPECT_EQ(r.exitCode, step.exitCode) << step.args[0] << ": " << r.output;
        EXPECT_EQ(r.output, step.output) << step.args[0];
    }
}

TEST_F(OrvctlDialUp, FailuresAndUsage)
{
    nm->addConnection("Orange GSM", "gsm");
    nm->activationFails("org.freedesktop.NetworkManager.Failed", "Modem is locked");
    ToolRun r = orvctl({"dial", "Orange GSM"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.output, "Connection request: Orange GSM\nError: 635 RAS: Erreur inconnue: Modem is locked\n");

    // Names compare exactly.
    for (const char* command : {"dial", "status"}) {
        r = orvctl({command, "orange gsm"});
        EXPECT_EQ(r.exitCode, 1) << command;
        EXPECT_EQ(r.output, "Error: 623 Cannot find the phone book entry. (orange gsm)\n") << command;
    }

    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"dial"}, {"list", "x"}, {"status", "a", "b"}, {"connect", "Orange GSM"}}) {
        r = orvctl(args);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.output.find("usage: orvctl dialup"), std::string::npos) << r.output;
    }
}

TEST(OrvctlDialUpWithoutNetworkManager, EmptyListAndNothingToDial)
{
    const char* bin = std::getenv("ORV_BIN_DIR");
    const std::string orvctl = std::string(bin ? bin : ".") + "/orvctl";
    // The tests' system bus address leads nowhere.
    PeerProcess list({.argv = {orvctl, "dialup", "list"}});
    EXPECT_EQ(list.waitForExit(), 0);
    EXPECT_EQ(list.output(), "");
    PeerProcess dial({.argv = {orvctl, "dialup", "dial", "Orange GSM"}});
    EXPECT_EQ(dial.waitForExit(), 1);
    EXPECT_EQ(dial.output(), "Error: 623 Cannot find the phone book entry. (Orange GSM)\n");
}

} // namespace
} // namespace orv::test
