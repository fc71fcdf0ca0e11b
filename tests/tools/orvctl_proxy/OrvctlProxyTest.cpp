// "orvctl proxy", run in the environment and desktop a user has.
#include "NetworkManagerMock.h"
#include "MissingPeer.h"
#include "TempDir.h"
#include "ToolRun.h"
#include "core/platform/linux/GnomeProxy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace orv {
namespace {

using test::runOrvctl;
using test::TempDir;
using test::ToolRun;

std::string report(const std::string& source, const std::string& server, const std::string& bypass,
                   const std::string& ftp, const std::string& ftpPort, const std::string& http,
                   const std::string& httpPort)
{
    return "Source=" + source + "\nEnabled=" + (server.empty() ? "0" : "1") + "\nProxyServer=" + server +
           "\nBypass=" + bypass + "\nFtpHost=" + ftp + "\nFtpPort=" + ftpPort + "\nHttpHost=" + http +
           "\nHttpPort=" + httpPort + "\nDefaultDialUpEntry=\n";
}

TEST(OrvctlProxy, PrintsWhatTheEnvironmentSays)
{
    const struct {
        std::vector<std::string> environment;
        std::string expected;
    } cases[] = {
        {{}, report("none", "", "", "", "", "", "")},
        {{"ALL_PROXY=http://carol:hunter2@ap.lan:3128/", "no_proxy=localhost"},
         report("environment", "ap.lan:3128", "localhost", "ap.lan", "3128", "ap.lan", "3128")},
        {{"ftp_proxy=fp:21", "https_proxy=https://sp"},
         report("environment", "ftp=fp:21;https=sp:443", "", "fp", "21", "sp", "443")},
        {{"http_proxy=hp:80", "NO_PROXY=*"}, report("environment", "", "*", "", "", "", "")},
    };
    for (const auto& c : cases) {
        const ToolRun run = runOrvctl({"proxy"}, c.environment);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, c.expected);
        EXPECT_EQ(run.err, "");
    }
}

TEST(OrvctlProxy, TheDesktopsManualProxiesComeFirst)
{
    if (!GnomeProxySource::schemaInstalled())
        ORV_SKIP_MISSING() << "the schema org.gnome.system.proxy is not installed (gsettings-desktop-schemas)";
    TempDir home;
    std::filesystem::create_directories(home.file("config/glib-2.0/settings"));
    home.write("config/glib-2.0/settings/keyfile",
               "[system/proxy]\nmode='manual'\nignore-hosts=['*.lan']\n"
               "[system/proxy/ftp]\nhost='fp'\nport=21\n[system/proxy/http]\nhost='hp'\nport=80\n");
    const std::vector<std::string> desktop{"GSETTINGS_BACKEND=keyfile", "XDG_CONFIG_HOME=" + home.dir() + "config",
                                           "http_proxy=env:1"};
    const ToolRun run = runOrvctl({"proxy"}, desktop);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, report("desktop", "ftp=fp:21;http=hp:80", "*.lan", "fp", "21", "hp", "80"));
    EXPECT_EQ(run.err, "");

    home.write("config/glib-2.0/settings/keyfile", "[system/proxy]\nmode='none'\n");
    EXPECT_EQ(runOrvctl({"proxy"}, desktop).out, report("environment", "http=env:1", "", "env", "1", "env", "1"));
}

TEST(OrvctlProxy, WithoutTheDesktopsSchemaTheEnvironmentAnswersSilently)
{
    TempDir empty;
    const ToolRun run = runOrvctl({"proxy"}, {"XDG_DATA_DIRS=" + empty.dir(), "XDG_DATA_HOME=" + empty.dir(),
                                              "GSETTINGS_SCHEMA_DIR=" + empty.dir(), "GSETTINGS_BACKEND=",
                                              "http_proxy=hp:3128"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, report("environment", "http=hp:3128", "", "hp", "3128", "hp", "3128"));
    EXPECT_EQ(run.err, "");
}

// The entry NetworkManager brings up by itself is the default of "RAS",
// for orvctl as for the dialog; a stored name keeps its place.
TEST(OrvctlProxy, TheSystemsAutomaticDialUpEntryIsTheDefaultEntry)
{
    if (const std::string missing = test::NetworkManagerMock::missingPrograms(); !missing.empty())
        ORV_SKIP_MISSING() << missing;
    test::NetworkManagerMock nm;
    ASSERT_TRUE(nm.ready()) << nm.problem();
    nm.addConnection("Manual GSM", "gsm");
    nm.addConnection("Orange GSM", "gsm", {}, "'autoconnect': <true>");
    const std::vector<std::string> bus{"DBUS_SYSTEM_BUS_ADDRESS=" + nm.address()};

    ToolRun run = runOrvctl({"proxy"}, bus);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find("\nDefaultDialUpEntry=Orange GSM\n"), std::string::npos) << run.out;

    TempDir dir;
    run = runOrvctl({"settings", dir.dir()}, bus);
    EXPECT_NE(run.out.find("\nRAS=Orange GSM\n"), std::string::npos) << run.out;
    dir.write("Orv_NET.DAT", "[Setup]\r\nRAS=Manual GSM\r\n");
    run = runOrvctl({"settings", dir.dir()}, bus);
    EXPECT_NE(run.out.find("\nRAS=Manual GSM\n"), std::string::npos) << run.out;
}

TEST(OrvctlProxy, TakesNoArguments)
{
    const ToolRun run = runOrvctl({"proxy", "x"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.err.find("usage: orvctl proxy"), std::string::npos);
}

} // namespace
} // namespace orv
