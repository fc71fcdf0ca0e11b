// "orvctl scan status|start|pause|stop|stop-alarm" against a running orvscan, and the
// old "come to the front" request on the same channel.
#include "PeerProcess.h"
#include "TempDir.h"
#include "SoundTestSupport.h"
#include "ToolRun.h"

#include "core/platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <fstream>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <poll.h>

namespace orv {
namespace {

using namespace std::chrono_literals;
using test::PeerProcess;
using test::TempDir;
using test::ToolRun;
namespace fs = std::filesystem;

class OrvctlScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directory(m_dir.path() / "run");
        fs::permissions(m_dir.path() / "run", fs::perms::owner_all);
        fs::create_directory(m_dir.path() / "prog");
    }

    std::string runtimeDir() const { return (m_dir.path() / "run").string(); }

    ToolRun orvctl(const std::vector<std::string>& args)
    {
        return test::runOrvctl(args, {"XDG_RUNTIME_DIR=" + runtimeDir()});
    }

    std::unique_ptr<PeerProcess> startScanner(const std::string& source = "lavfi:testsrc2=s=64x48:r=5")
    {
        const char* bin = std::getenv("ORV_BIN_DIR");
        return std::make_unique<PeerProcess>(PeerProcess::Options{
            .argv = {std::string(bin ? bin : ".") + "/orvscan", "--headless", "--dir", (m_dir.path() / "prog").string(),
                     "--source", source},
            .environment = {"XDG_RUNTIME_DIR=" + runtimeDir()}});
    }

    // Asks for the status until it contains text (the engine changes state
    // on its own thread).
    bool statusReaches(const std::string& text)
    {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            if (orvctl({"scan", "status"}).out.find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    TempDir m_dir;
};

TEST_F(OrvctlScan, UsageAndNoScanner)
{
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"scan"}, {"scan", "go"}, {"scan", "start", "now"}, {"scan", "stop-alarm", "now"}}) {
        const ToolRun run = orvctl(args);
        EXPECT_EQ(run.exitCode, 2) << run.err;
        EXPECT_NE(run.err.find("usage: orvctl scan status|start|pause|stop|stop-alarm\n"), std::string::npos)
            << run.err;
    }
    for (const char* command : {"status", "stop-alarm"}) {
        const ToolRun none = orvctl({"scan", command});
        EXPECT_EQ(none.exitCode, 1);
        EXPECT_EQ(none.err, "orvctl scan: no scanner is running\n");
    }
}

TEST_F(OrvctlScan, StartsPausesReportsAndStopsTheRunningScanner)
{
    auto scanner = startScanner();
    ASSERT_TRUE(scanner->waitForOutput("Scanner started")) << scanner->output();

    // Neither a start delay nor a schedule: idle until the user starts it.
    ASSERT_TRUE(statusReaches("State: Idle")) << orvctl({"scan", "status"}).out;
    ToolRun run = orvctl({"scan", "start"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "started\n");
    ASSERT_TRUE(statusReaches("Source: ")) << orvctl({"scan", "status"}).out;
    run = orvctl({"scan", "status"});
    EXPECT_NE(run.out.find("State: Scanning\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Source: RAWVIDEO 64x48 at 5/s from lavfi:testsrc2"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Pictures today: "), std::string::npos) << run.out;

    // No alarm sounds: stop-alarm says so and changes nothing.
    run = orvctl({"scan", "stop-alarm"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "no alarm sounding\n");
    EXPECT_NE(orvctl({"scan", "status"}).out.find("State: Scanning\n"), std::string::npos);

    EXPECT_EQ(orvctl({"scan", "pause"}).out, "paused\n");
    ASSERT_TRUE(statusReaches("State: Paused")) << orvctl({"scan", "status"}).out;

    // The old request of a refused copy still gets its answer.
    EXPECT_TRUE(InstanceChannel::sendRequest(runtimeDir()));

    run = orvctl({"scan", "stop"});
    EXPECT_EQ(run.out, "stopping\n");
    const auto exit = scanner->waitForExit(10s);
    ASSERT_TRUE(exit.has_value()) << scanner->output();
    EXPECT_EQ(*exit, 0) << scanner->output();
}

TEST_F(OrvctlScan, StopAlarmEndsTheLoopingSoundOfARealDetection)
{
    // The sound goes to a file: what would have been heard is checked.
    const TempDir sound;
    test::AlsaFileSink sink(sound); // the scanner inherits ALSA_CONFIG_PATH
    std::ofstream(m_dir.path() / "prog" / "Orv_ALERTE.DAT") << "[Setup]\r\nBeep=1\r\nWav=\r\nLoop=1\r\nLog=1\r\n";
    // A box crossing the scene again and again.
    auto scanner = startScanner("lavfi:testsrc2=s=160x120:r=10,drawbox=x='mod(t*120,200)-40':y=20:w=40:h=70:"
                                "c=white:t=fill");
    ASSERT_TRUE(scanner->waitForOutput("Scanner started")) << scanner->output();
    ASSERT_EQ(orvctl({"scan", "start"}).out, "started\n");

    ASSERT_TRUE(statusReaches("Alarm: sounding")) << orvctl({"scan", "status"}).out << scanner->output();
    ToolRun run = orvctl({"scan", "stop-alarm"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "alarm stopped\n");
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (orvctl({"scan", "status"}).out.find("Alarm: sounding") != std::string::npos &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(orvctl({"scan", "status"}).out.find("Alarm: sounding"), std::string::npos);
    // Still scanning: the stop ends the sound, not the scanner.
    EXPECT_NE(orvctl({"scan", "status"}).out.find("State: Scanning"), std::string::npos);

    EXPECT_EQ(orvctl({"scan", "stop"}).out, "stopping\n");
    const auto exit = scanner->waitForExit(10s);
    ASSERT_TRUE(exit.has_value()) << scanner->output();
    EXPECT_EQ(*exit, 0) << scanner->output();
    EXPECT_FALSE(sink.played().empty()) << "the alarm was heard";
    EXPECT_NE(scanner->output().find("Alarm: Sound stopped"), std::string::npos) << scanner->output();
}

TEST_F(OrvctlScan, TheDialogTakesNoScanCommands)
{
    // A lock holder listening without commands, as the options dialog does.
    const SingleInstance instance(kInstanceName, runtimeDir());
    InstanceChannel channel(runtimeDir());
    ASSERT_GE(channel.fd(), 0);
    std::thread answer([&channel] {
        pollfd p{channel.fd(), POLLIN, 0};
        if (::poll(&p, 1, 20000) == 1)
            channel.acceptRequest();
    });
    const ToolRun run = orvctl({"scan", "status"});
    answer.join();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "orvctl scan: the options dialog is running, not the scanner\n");
}

} // namespace
} // namespace orv
