// The real program, started as a process of its own on the offscreen
// platform: it holds the single-instance lock while it runs, and a copy
// killed outright does not keep the next one from starting. On a display
// without a session bus it starts no bus daemon.
#include "PeerProcess.h"
#include "TempDir.h"
#include "core/platform/SingleInstance.h"
#include "core/platform/Spawn.h"

#include "MissingPeer.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace orv {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

class OrvsetupProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The build's own bin folder unless the caller names another one.
        const char* env = std::getenv("ORV_BIN_DIR");
        const fs::path bin = (env && *env) ? env : ORV_BUILT_BIN_DIR;
        ASSERT_TRUE(fs::exists(bin / "orvsetup")) << bin;
        // A program directory of its own, so that the run leaves the build's
        // bin folder alone.
        fs::copy_file(fs::path(bin) / "orvsetup", m_program.file("orvsetup"));
    }

    pid_t start(std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen"},
                std::vector<std::string> unset = {})
    {
        SpawnRequest r;
        // env(1) removes the variables our environment has.
        r.argv = {"env"};
        for (const auto& name : unset)
            r.argv.insert(r.argv.end(), {"-u", name});
        r.argv.push_back(m_program.file("orvsetup").string());
        r.searchPath = true;
        environment.push_back("XDG_RUNTIME_DIR=" + m_runtime.path().string());
        r.extraEnvironment = environment;
        const auto child = spawnProcess(r);
        EXPECT_TRUE(child.ok());
        return child.pid;
    }

    // Until the copy answers a front request (so it is up and holds the
    // lock); false when it ended or did not answer within 30 s.
    bool waitUntilRunning(pid_t pid)
    {
        for (int i = 0; i < 300; ++i) {
            if (InstanceChannel::sendRequest(m_runtime.path(), 1000))
                return true;
            if (waitForExit(pid, 100))
                return false;
        }
        return false;
    }

    TempDir m_program;
    TempDir m_runtime;
};

TEST_F(OrvsetupProcess, HoldsTheLockAndAKilledCopyDoesNotBlockTheNextStart)
{
    const pid_t first = start();
    ASSERT_TRUE(waitUntilRunning(first));
    EXPECT_TRUE(SingleInstance("i-Orvalis", m_runtime.path()).anotherRunning());

    ::kill(first, SIGKILL);
    EXPECT_EQ(waitForExit(first, 10000), 128 + SIGKILL);
    EXPECT_TRUE(fs::exists(m_runtime.file("I_ORVALIS")));
    EXPECT_TRUE(fs::exists(m_runtime.file("WM_Orvalis"))) << "a crash leaves the socket behind";
    EXPECT_FALSE(SingleInstance("i-Orvalis", m_runtime.path()).anotherRunning());

    const pid_t next = start();
    ASSERT_TRUE(waitUntilRunning(next)) << "the next start came up and answers";
    EXPECT_TRUE(SingleInstance("i-Orvalis", m_runtime.path()).anotherRunning());
    ::kill(next, SIGTERM);
    if (!waitForExit(next, 10000)) {
        ::kill(next, SIGKILL);
        waitForExit(next, -1);
    }
}

// A new Xvfb display: its name, or nothing when it did not come up in 10 s.
std::optional<std::string> startXvfb(pid_t& pid)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    SpawnRequest r;
    r.argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
    r.searchPath = true;
    r.inheritFiles = true;
    pid = spawnProcess(r).pid;
    ::close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (pid > 0 && ::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    return number.empty() ? std::nullopt : std::optional<std::string>(":" + number);
}

// The processes named dbus-launch or dbus-daemon that run for a display.
std::vector<pid_t> busProcessesOf(const std::string& display)
{
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        std::ifstream environ(entry.path() / "environ");
        const std::string command((std::istreambuf_iterator<char>(cmdline)), {});
        const std::string variables((std::istreambuf_iterator<char>(environ)), {});
        const bool bus = command.find("dbus-launch") != std::string::npos ||
                         command.find("dbus-daemon") != std::string::npos;
        if (bus && variables.find(std::string("DISPLAY=") + display + '\0') != std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}

TEST_F(OrvsetupProcess, OnADisplayWithoutASessionBusStartsNoBusDaemon)
{
    if (!test::programAvailable("Xvfb") || !test::programAvailable("dbus-launch"))
        ORV_SKIP_MISSING() << "Xvfb or dbus-launch is not installed";
    pid_t xvfb = -1;
    const auto display = startXvfb(xvfb);
    ASSERT_TRUE(display) << "Xvfb did not start";

    const pid_t app = start({"QT_QPA_PLATFORM=xcb", "DISPLAY=" + *display}, {"DBUS_SESSION_BUS_ADDRESS"});
    EXPECT_TRUE(waitUntilRunning(app));
    // The dialog is up; a bus daemon would have been asked for by now.
    waitForExit(app, 500);
    const std::vector<pid_t> started = busProcessesOf(*display);
    EXPECT_TRUE(started.empty()) << started.size() << " bus processes started for the display";

    for (const pid_t pid : {app, xvfb}) {
        ::kill(pid, SIGTERM);
        if (!waitForExit(pid, 10000)) {
            ::kill(pid, SIGKILL);
            waitForExit(pid, -1);
        }
    }
    for (const pid_t pid : started)
        ::kill(pid, SIGKILL);
}

} // namespace
} // namespace orv
