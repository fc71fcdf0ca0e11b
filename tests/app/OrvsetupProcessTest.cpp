// The real program, started as a process of its own on the offscreen
// platform: it holds the single-instance lock while it runs, and a copy
// killed outright does not keep the next one from starting.
#include "TempDir.h"
#include "core/platform/SingleInstance.h"
#include "core/platform/Spawn.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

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

    pid_t start()
    {
        SpawnRequest r;
        r.argv = {m_program.file("orvsetup").string()};
        r.extraEnvironment = {"XDG_RUNTIME_DIR=" + m_runtime.path().string(), "QT_QPA_PLATFORM=offscreen"};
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

} // namespace
} // namespace orv
