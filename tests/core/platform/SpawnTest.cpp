/*
 * Checks spawnProcess and waitForExit together: each test fills a SpawnRequest, starts a child and
 * waits for it with a timeout in milliseconds. waitForExit returns the child's exit code, 128 plus
 * the signal number when a signal ended it, or nullopt when the timeout passes first. A program
 * that cannot start gives a result whose ok() is false, with the errno value in error.
 */
#include "TempDir.h"
#include "core/platform/Spawn.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>

namespace orv {
namespace {

using test::TempDir;

// Runs the command through /bin/sh -c, so shell syntax such as $$ (the shell's own pid) works in
// the cases below.
SpawnResult shell(const std::string& command)
{
    SpawnRequest r;
    r.argv = {"/bin/sh", "-c", command};
    return spawnProcess(r);
}

TEST(Spawn, ReportsTheExitCodeOrTheSignal)
{
    // In "kill -9 $$" the shell kills itself, so the expected value is 128 + SIGKILL, e.g. 128 + 9
    // = 137.
    const std::pair<const char*, int> cases[] = {
        {"exit 0", 0},
        {"exit 7", 7},
        {"kill -9 $$", 128 + SIGKILL},
        {"kill -TERM $$", 128 + SIGTERM},
    };
    for (const auto& [command, code] : cases) {
        const auto child = shell(command);
        ASSERT_TRUE(child.ok()) << command;
        EXPECT_EQ(waitForExit(child.pid, 5000), code) << command;
    }
}

TEST(Spawn, WaitingTimesOutWithoutEndingTheChild)
{
    // exec makes sleep replace the shell, so the pid that is waited on and killed is the sleep
    // itself.
    const auto child = shell("exec sleep 10");
    ASSERT_TRUE(child.ok());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waitForExit(child.pid, 100), std::nullopt);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The bounds allow for scheduling slack: at least 90 ms of the 100 ms timeout, and far less
    // than the 10 s sleep.
    EXPECT_GE(waited, std::chrono::milliseconds(90));
    EXPECT_LT(waited, std::chrono::seconds(2));
    ::kill(child.pid, SIGKILL);
    EXPECT_EQ(waitForExit(child.pid, -1), 128 + SIGKILL);
}

TEST(Spawn, AProgramThatCannotStartIsAnError)
{
    SpawnRequest r;
    r.argv = {"/nonexistent/program"};
    const auto missing = spawnProcess(r);
    EXPECT_FALSE(missing.ok());
    EXPECT_EQ(missing.error, ENOENT);

    // Without a slash, "sh" is only found because searchPath is set.
    r.argv = {"sh", "-c", "exit 3"};
    r.searchPath = true;
    const auto found = spawnProcess(r);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(waitForExit(found.pid, 5000), 3);

    EXPECT_FALSE(spawnProcess(SpawnRequest{}).ok());
}

TEST(Spawn, RunsInTheWorkingFolderWithTheExtraEnvironment)
{
    TempDir dir;
    SpawnRequest r;
    r.argv = {"/bin/sh", "-c", "pwd > out; echo \"$ORV_EXTRA\" >> out; echo \"$HOME\" >> out"};
    r.workingDir = dir.path();
    r.extraEnvironment = {"ORV_EXTRA=value with spaces", "HOME=/replaced/home"};
    const auto child = spawnProcess(r);
    ASSERT_TRUE(child.ok());
    ASSERT_EQ(waitForExit(child.pid, 5000), 0);
    EXPECT_EQ(dir.read("out"), dir.path().string() + "\nvalue with spaces\n/replaced/home\n");
}

} // namespace
} // namespace orv
