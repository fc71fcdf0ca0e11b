/*
 * Runs the splash probe in a child process whose library search path is either the folder of a
 * fake splash library or an empty folder. The fake appends each call to the file named by
 * ORV_SPLASH_RECORD, and the probe's exit code says whether the library was loaded.
 */
#include "TempDir.h"
#include "core/platform/Spawn.h"

#include <gtest/gtest.h>

#include <string>

namespace orv {
namespace {

using test::TempDir;

int runProbe(const std::vector<std::string>& environment)
{
    SpawnRequest r;
    r.argv = {ORV_SPLASH_PROBE};
    r.extraEnvironment = environment;
    const auto child = spawnProcess(r);
    EXPECT_TRUE(child.ok());
    // A timeout gives -1, which matches neither expected exit code.
    return waitForExit(child.pid, 10000).value_or(-1);
}

TEST(SplashLibrary, IsCalledOnceWithTheWindowWhenPresentAndSkippedWhenNot)
{
    TempDir dir;
    const std::string record = dir.file("calls");
    EXPECT_EQ(runProbe({"LD_LIBRARY_PATH=" + std::string(ORV_FAKE_SPLASH_DIR), "ORV_SPLASH_RECORD=" + record}), 0);
    EXPECT_EQ(dir.read("calls"), "4660\n");

    dir.write("calls", "");
    // The empty temp folder holds no library, so the probe exits 3 and nothing is recorded.
    EXPECT_EQ(runProbe({"LD_LIBRARY_PATH=" + dir.dir(), "ORV_SPLASH_RECORD=" + record}), 3) << "not loaded";
    EXPECT_EQ(dir.read("calls"), "");
}

} // namespace
} // namespace orv
