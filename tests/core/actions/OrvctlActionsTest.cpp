// The headless trials of orvctl, run as a user would run them.
#include "core/platform/AlarmWave.h"

#include "SoundTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sys/wait.h>

namespace orv {
namespace {

namespace fs = std::filesystem;

// ORV_BIN_DIR names where the built tools are; without it they are looked for beside the running
// test binary, found through /proc/self/exe on Linux.
fs::path binDir()
{
    const char* bin = std::getenv("ORV_BIN_DIR");
    return bin ? fs::path(bin) : fs::read_symlink("/proc/self/exe").parent_path();
}

// The code stays -1 when the tool could not be started or did not end with a normal exit.
struct ToolRun {
    int code = -1;
    std::string out;
};

// Our own test paths contain no quote, so single quotes are enough here.
ToolRun orvctl(const std::string& args)
{
    ToolRun r;
    // The command goes through the shell, hence the quoting; 2>&1 merges stderr into the captured
    // text, so the checks see both streams.
    const std::string command = "'" + (binDir() / "orvctl").string() + "' " + args + " 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return r;
    std::array<char, 4096> buf{};
    // Reads until end of output; pclose then waits for the tool and returns its wait status.
    while (const std::size_t n = std::fread(buf.data(), 1, buf.size(), p))
        r.out.append(buf.data(), n);
    const int status = ::pclose(p);
    // A tool killed by a signal counts as -1, never as an exit code.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class OrvctlActionsTest : public ::testing::Test {
protected:
    std::string dirArg() const { return "'" + dir.path().string() + "'"; }
    test::TempDir dir;
};

TEST_F(OrvctlActionsTest, SoundOncePlaysTheBuiltInAlarmAndSucceeds)
{
    test::AlsaFileSink sink(dir); // the child inherits ALSA_CONFIG_PATH
    dir.write("Orv_ALERTE.DAT", "[Setup]\r\nWav=\r\nLoop=0\r\nLog=1\r\n");
    const ToolRun r = orvctl("sound " + dirArg());
    EXPECT_EQ(r.code, 0) << r.out;
    // An empty "Wav" loads as the page's "Default sound" text.
    EXPECT_NE(r.out.find("log: Request play sound: Default sound\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("log: WAV file: Default sound not defined !\n"), std::string::npos);
    EXPECT_NE(r.out.find("log: Default WAV sound will be used\n"), std::string::npos);
    EXPECT_NE(r.out.find("Result: success"), std::string::npos);
    const auto image = alarmWave();
    // The sink must have received exactly the samples of the built-in alarm wave.
    EXPECT_EQ(sink.played(), test::decodeWav({image.begin(), image.end()}));
    // Log=1 in the settings makes the tool keep its sound log in the directory.
    EXPECT_NE(dir.read("Orv_SOUND.LOG").find("End of Thread \"Sound Alarm\""), std::string::npos);
}

TEST_F(OrvctlActionsTest, SoundLoopStopsAfterItsTime)
{
    test::AlsaFileSink sink(dir);
    dir.write("Orv_ALERTE.DAT", "[Setup]\r\nWav=\r\nLoop=1\r\nLog=0\r\n");
    // With a loop time of 0 seconds, the looping sound is stopped at once; Log=0 leaves no log
    // file behind.
    const ToolRun r = orvctl("sound " + dirArg() + " --loop-seconds 0");
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("Stop\n"), std::string::npos);
    EXPECT_FALSE(dir.exists("Orv_SOUND.LOG"));
}

TEST_F(OrvctlActionsTest, SoundWithoutADeviceFails)
{
    // The sink setup leaves no sound device, so the tool must report it and exit with 1.
    test::AlsaFileSink::useNoDevice(dir);
    dir.write("Orv_ALERTE.DAT", "[Setup]\r\nLoop=0\r\n");
    const ToolRun r = orvctl("sound " + dirArg());
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("log: # Error: no sound output"), std::string::npos) << r.out;
}

TEST_F(OrvctlActionsTest, ProgramRunsAndWaits)
{
    ::setenv("ORV_RECORD_OUT", dir.file("record.txt").c_str(), 1);
    dir.write("Orv_PROG.DAT", "[Setup]\r\nProgram=" + (binDir() / "orv_record_args").string() +
                                  "\r\nParameter=one two\r\nStart=" + dir.path().string() + "\r\n");
    // Wait=1 makes the tool wait for the program to end, as the log lines below require.
    dir.write("Orv_ALERTE.DAT", "[Setup]\r\nWait=1\r\n");
    const ToolRun r = orvctl("program " + dirArg());
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("Test result: Wait end of program\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("log: End of process\n"), std::string::npos);
    EXPECT_NE(r.out.find("Test result: Succes\n"), std::string::npos);
    EXPECT_TRUE(dir.exists("record.txt"));

    // "%f" in a trial is the newest picture, as the alarm gives its own.
    dir.write("Orv_PROG.DAT", "[Setup]\r\nProgram=" + (binDir() / "orv_record_args").string() +
                                  "\r\nParameter=--picture=%f\r\nStart=" + dir.path().string() + "\r\n");
    dir.write("Orv_IMAGE.DAT", "[Setup]\r\nLastImage=/pics/ORV_2026_12_16_22_00_00_000.jpg\r\n");
    EXPECT_EQ(orvctl("program " + dirArg()).code, 0);
    // The %f in Parameter must have been replaced by the LastImage path written just above.
    EXPECT_NE(dir.read("record.txt").find("arg=--picture=/pics/ORV_2026_12_16_22_00_00_000.jpg\n"), std::string::npos)
        << dir.read("record.txt");
}

TEST_F(OrvctlActionsTest, ProgramThatCannotRunFails)
{
    // A program path that does not exist gives exit 1 and the failed test result.
    dir.write("Orv_PROG.DAT", "[Setup]\r\nProgram=" + dir.file("missing").string() + "\r\n");
    const ToolRun r = orvctl("program " + dirArg());
    EXPECT_EQ(r.code, 1) << r.out;
    EXPECT_NE(r.out.find("log: Command: undefined or not valid !\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Test result: Not tested or Failed\n"), std::string::npos);
}

TEST_F(OrvctlActionsTest, UsageErrors)
{
    // Exit code 2 marks a usage error: an extra argument, or a loop time that is not a number.
    EXPECT_EQ(orvctl("sound a b").code, 2);
    EXPECT_EQ(orvctl("sound " + dirArg() + " --loop-seconds x").code, 2);
    EXPECT_EQ(orvctl("program a b").code, 2);
}

} // namespace
} // namespace orv
