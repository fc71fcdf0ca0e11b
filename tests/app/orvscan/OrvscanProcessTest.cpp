// orvscan run as a user runs it, on a program directory of its own and a
// runtime folder of its own (the single-instance lock lives there).
#include "CameraPeers.h"
#include "MissingPeer.h"
#include "PeerProcess.h"
#include "TempDir.h"

#include "core/platform/SingleInstance.h"
#include "core/settings/ProfileFile.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::PeerProcess;
using test::TempDir;
namespace fs = std::filesystem;

// Builds the scanner's path from ORV_BIN_DIR, or from the current folder when it is unset: with
// ORV_BIN_DIR=/b/bin it is "/b/bin/orvscan".
std::string orvscan()
{
    const char* bin = std::getenv("ORV_BIN_DIR");
    return std::string(bin ? bin : ".") + "/orvscan";
}

// Each test has its own program directory and its own runtime folder, so a lock or channel left by
// one run of the scanner cannot reach another test.
class OrvscanProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Checked first, so a missing binary fails once with its path instead of as a timeout or
        // an odd exit code in every case.
        ASSERT_TRUE(fs::exists(orvscan())) << orvscan();
        fs::create_directory(m_runtime.path() / "run");
        // The XDG rules want a runtime folder reachable by its owner only (mode 0700), and the
        // scanner is given this one as XDG_RUNTIME_DIR.
        fs::permissions(m_runtime.path() / "run", fs::perms::owner_all);
    }

    // The folder passed as XDG_RUNTIME_DIR, and the one the tests hand to SingleInstance and
    // InstanceChannel so that they look where the child looks.
    std::string runtimeDir() const { return (m_runtime.path() / "run").string(); }

    std::unique_ptr<PeerProcess> start(std::vector<std::string> args)
    {
        // The arguments are taken by value, so the binary goes in as argv[0] of a copy and the
        // caller's list stays as it was.
        args.insert(args.begin(), orvscan());
        return std::make_unique<PeerProcess>(
            // No display: without --headless it runs headless all the same.
            PeerProcess::Options{.argv = args,
                                 .environment = {"XDG_RUNTIME_DIR=" + runtimeDir(), "DISPLAY=", "WAYLAND_DISPLAY="}});
    }

    // Runs to the end; the exit code (or -1) and the output.
    std::pair<int, std::string> run(const std::vector<std::string>& args)
    {
        // A child that does not exit within 60 s gives -1 with the output it printed so far.
        auto p = start(args);
        const auto code = p->waitForExit(60s);
        return {code.value_or(-1), p->output()};
    }

    // Makes an MJPEG recording from an ffmpeg lavfi filter graph in the program folder; a failed
    // ffmpeg run is only an EXPECT, so the path is still returned and the test goes on to show its
    // own failure.
    std::string record(const std::string& name, const std::string& graph, const std::string& seconds)
    {
        std::string log;
        const fs::path out = m_program.file(name);
        EXPECT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", graph, "-t", seconds, "-c:v", "mjpeg", "-q:v", "5",
                                     out.string()},
                                    out, log))
            << log;
        return out.string();
    }

    TempDir m_program;
    TempDir m_runtime;
};

TEST_F(OrvscanProcess, UsageErrorsExitWithTwo)
{
    // An unknown option, --dir with no value, --dir naming a folder that does not exist,
    // --no-actions on its own, and --replay or --list-sources combined with --source.
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--dir"},
        {"--dir", (m_program.path() / "nowhere").string()},
        {"--no-actions"},
        {"--replay", "a.avi", "--source", "/dev/video0"},
        {"--list-sources", "--source", "/dev/video0"},
    };
    for (const auto& args : cases) {
        const auto [code, output] = run(args);
        EXPECT_EQ(code, 2) << args[0] << "\n" << output;
        EXPECT_NE(output.find("usage: orvscan"), std::string::npos) << output;
    }
    // A refused command line leaves no file or folder behind.
    EXPECT_TRUE(test::namesIn(m_program.path()).empty());
}

TEST_F(OrvscanProcess, ReplayStoresPicturesAndPrintsEachEventInSecondsOfTheRecording)
{
    if (!test::programAvailable("ffmpeg"))
        ORV_SKIP_MISSING() << "the ffmpeg tool is not installed (scripts/setup.sh --test)";
    // Two still seconds, then a bright box crossing the scene.
    const std::string recording = record(
        "door.avi", "testsrc2=s=160x120:r=10,drawbox=x='if(lt(t,2),-100,(t-2)*150)':y=20:w=50:h=80:c=white:t=fill",
        "3");
    // --no-actions keeps the alarm actions out of it, so only detection and the storing of
    // pictures are checked.
    const auto [code, output] = run({"--replay", recording, "--no-actions", "--dir", m_program.path().string()});
    ASSERT_EQ(code, 0) << output;
    EXPECT_NE(output.find("Event 1: "), std::string::npos) << output;
    const auto pictures = test::namesIn(m_program.path() / "Captures");
    ASSERT_FALSE(pictures.empty()) << output;
    // Orv_IMAGE.DAT records under [Setup] LastImage the path of the last picture stored, which
    // must be a file that exists inside Captures.
    const std::string last = ProfileFile::load(m_program.file("Orv_IMAGE.DAT").string()).readString("Setup", "LastImage", "");
    EXPECT_EQ(fs::path(last).parent_path(), m_program.path() / "Captures");
    EXPECT_TRUE(fs::exists(last)) << last;
}

TEST_F(OrvscanProcess, ListSourcesShowsTheDevicesOfTheTreeItIsGiven)
{
    fs::create_directories(m_program.path() / "dev");
    fs::create_directories(m_program.path() / "sys/class/video4linux/video0");
    // An empty regular file, not a device node: the name still comes from the sysfs tree, and
    // opening it gives the indented "not a device" line.
    m_program.write("dev/video0", "");
    m_program.write("sys/class/video4linux/video0/name", "HD Webcam C270\n");
    auto p = std::make_unique<PeerProcess>(PeerProcess::Options{
        .argv = {orvscan(), "--list-sources"},
        .environment = {"ORV_DEVICE_DIR=" + (m_program.path() / "dev").string(),
                        "ORV_SYSFS_DIR=" + (m_program.path() / "sys").string()}});
    EXPECT_EQ(p->waitForExit(30s), 0);
    // One line per device, "<path>: <name>", then its problem indented by two spaces.
    EXPECT_EQ(p->output(), (m_program.path() / "dev/video0").string() + ": HD Webcam C270\n  not a device\n");

    // Pointing the device folder at the sys tree, which holds no video entry at its top, makes the
    // listing empty, and that exits with 1.
    auto none = std::make_unique<PeerProcess>(PeerProcess::Options{
        .argv = {orvscan(), "--list-sources"},
        .environment = {"ORV_DEVICE_DIR=" + (m_program.path() / "sys").string()}});
    EXPECT_EQ(none->waitForExit(30s), 1);
    EXPECT_NE(none->output().find("no video device under"), std::string::npos) << none->output();
}

TEST_F(OrvscanProcess, ReplayOfASourceThatCannotBeOpenedExitsWithOneAndItsReason)
{
    // The relative name is looked up from the test's working folder, where it does not exist; the
    // reason printed is the system's text for a missing file.
    const auto [code, output] = run({"--replay", "missing.avi", "--dir", m_program.path().string()});
    EXPECT_EQ(code, 1) << output;
    EXPECT_NE(output.find("missing.avi: No such file or directory"), std::string::npos) << output;
}

TEST_F(OrvscanProcess, SharesTheSingleInstanceLockWithTheDialogAndStopsOnASignal)
{
    // Idle (no start delay, no schedule): waits for the user with the lock.
    auto scanner = start({"--headless", "--dir", m_program.path().string(), "--source", "lavfi:testsrc2=s=64x48:r=5"});
    // Waits for the start line before looking at the lock, so the check does not race the child
    // taking it.
    ASSERT_TRUE(scanner->waitForOutput("Scanner started")) << scanner->output();
    // The lock is found under the same name and runtime folder that the dialog uses, so the two
    // programs exclude each other.
    EXPECT_TRUE(SingleInstance(kInstanceName, runtimeDir()).anotherRunning());

    // A second copy is refused with the dialog's message.
    const auto [code, output] = run({"--dir", m_program.path().string()});
    // The second copy shares the runtime folder, finds the lock taken and exits with 1.
    EXPECT_EQ(code, 1);
    EXPECT_NE(output.find("\"i-Orvalis\" or \"Setup i-Orvalis\"\nalready in use"), std::string::npos) << output;

    for (const int sig : {SIGTERM}) {
        const auto sent = std::chrono::steady_clock::now();
        // Only SIGTERM is listed, but each signal added to the list gets the same checks: exit 0,
        // within 5 s, with the lock released.
        ASSERT_EQ(::kill(scanner->pid(), sig), 0);
        const auto exit = scanner->waitForExit(10s);
        ASSERT_TRUE(exit.has_value()) << scanner->output();
        EXPECT_EQ(*exit, 0) << scanner->output();
        // Within a second on an idle machine; generous here.
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 5s);
    }
    EXPECT_NE(scanner->output().find("Scanner stopped"), std::string::npos) << scanner->output();
    // After a clean exit on the signal the lock is free again.
    EXPECT_FALSE(SingleInstance(kInstanceName, runtimeDir()).anotherRunning());

    // While the dialog (or anyone) holds the lock, the scanner does not start.
    const SingleInstance dialog(kInstanceName, runtimeDir());
    ASSERT_FALSE(dialog.anotherRunning());
    // x.avi does not exist, so getting "already in use" rather than the missing-file reason shows
    // that the lock is checked before the source is opened.
    const auto [refused, text] = run({"--replay", "x.avi", "--dir", m_program.path().string()});
    EXPECT_EQ(refused, 1);
    EXPECT_NE(text.find("already in use"), std::string::npos) << text;

    // The start-up entry's copy at log-in: a line, no refusal, no error.
    const auto [atLogin, line] = run({"--autostart", "--dir", m_program.path().string()});
    EXPECT_EQ(atLogin, 0);
    EXPECT_NE(line.find("another scanner runs: nothing to do"), std::string::npos) << line;
    EXPECT_EQ(line.find("already in use"), std::string::npos) << line;
}

TEST_F(OrvscanProcess, InterruptWhileScanningStopsIt)
{
    // The profile file, with CRLF line ends, tells the scanner to start scanning by itself at
    // once, so the camera opens without any command.
    m_program.write("Orv_PARAM.DAT", "[Setup]\r\nAuto=1\r\nDelay=0\r\n");
    auto scanner = start({"--dir", m_program.path().string(), "--source", "lavfi:testsrc2=s=64x48:r=5"});
    // SIGINT is sent only after the camera is open, so the stop happens in the middle of a scan,
    // not during start-up.
    ASSERT_TRUE(scanner->waitForOutput("Camera opened")) << scanner->output();
    EXPECT_NE(scanner->output().find("orvscan: no display: running without a window"), std::string::npos)
        << scanner->output();
    ASSERT_EQ(::kill(scanner->pid(), SIGINT), 0);
    const auto exit = scanner->waitForExit(10s);
    ASSERT_TRUE(exit.has_value()) << scanner->output();
    EXPECT_EQ(*exit, 0) << scanner->output();
}

// With a display (offscreen here) it runs with its window, reached through
// the same channel as without one; `orvctl scan stop` quits it.
TEST_F(OrvscanProcess, WithADisplayItRunsItsWindowAndStopsOnTheChannelsStop)
{
    // DISPLAY is set to a name with no server behind it, while Qt's offscreen platform plugin lets
    // the window be created anyway.
    auto scanner = std::make_unique<PeerProcess>(PeerProcess::Options{
        .argv = {orvscan(), "--dir", m_program.path().string(), "--source", "lavfi:testsrc2=s=64x48:r=5"},
        .environment = {"XDG_RUNTIME_DIR=" + runtimeDir(), "DISPLAY=:window-test", "QT_QPA_PLATFORM=offscreen"}});
    ASSERT_TRUE(scanner->waitForOutput("Scanner started")) << scanner->output();
    EXPECT_EQ(scanner->output().find("running without a window"), std::string::npos) << scanner->output();
    EXPECT_TRUE(SingleInstance(kInstanceName, runtimeDir()).anotherRunning());
    // With no settings file written the scanner waits idle, and the channel in the runtime folder
    // reports that state.
    const auto status = InstanceChannel::sendCommand("scan status", runtimeDir(), 10000);
    ASSERT_TRUE(status.has_value());
    EXPECT_NE(status->find("State: Idle"), std::string::npos) << *status;
    // The reply "stopping\n" comes back before the process ends, so the exit is waited for on its
    // own.
    EXPECT_EQ(InstanceChannel::sendCommand("scan stop", runtimeDir(), 10000).value_or(""), "stopping\n");
    const auto exit = scanner->waitForExit(20s);
    ASSERT_TRUE(exit.has_value()) << scanner->output();
    EXPECT_EQ(*exit, 0) << scanner->output();
    EXPECT_NE(scanner->output().find("Scanner stopped"), std::string::npos) << scanner->output();
    EXPECT_FALSE(SingleInstance(kInstanceName, runtimeDir()).anotherRunning());
}

} // namespace
} // namespace orv
