// Network cameras on loopback: an HTTP camera sending an MJPEG stream or
// snapshots (and misbehaving), and GStreamer's RTSP server.

#include "CameraPeers.h"
#include "ManualClock.h"
#include "MissingPeer.h"
#include "TempDir.h"

#include "core/base/StopEvent.h"
#include "core/scan/ffmpeg/FfmpegSource.h"
#include "core/scan/ffmpeg/SourceProbe.h"

#include <gtest/gtest.h>

#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv::scan {
namespace {

using namespace std::chrono_literals;
using orv::test::TempDir;

// Ten 160x120 JPEG pictures of a moving scene, made once.
const std::filesystem::path& framesDir()
{
    static TempDir* dir = [] {
        auto* d = new TempDir;
        std::string log;
        const auto pattern = d->file("%03d.jpg");
        orv::test::runFfmpeg({"-f", "lavfi", "-i", orv::test::movingScene(), "-frames:v", "10", pattern.string()},
                             d->file("010.jpg"), log);
        return d;
    }();
    return dir->path();
}

class HttpCameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!orv::test::programAvailable("ffmpeg"))
            ORV_SKIP_MISSING() << "the ffmpeg tool is not installed (scripts/setup.sh --test)";
        ASSERT_TRUE(std::filesystem::exists(framesDir() / "010.jpg"));
    }

    FfmpegSourceOptions optionsFor(const std::string& url)
    {
        FfmpegSourceOptions o;
        o.name = url;
        o.clock = &m_clock;
        o.stop = &m_stop;
        return o;
    }

    orv::test::ManualClock m_clock;
    StopEvent m_stop;
};

TEST_F(HttpCameraTest, MjpegStreamIsDecodedAtReducedScale)
{
    orv::test::HttpCameraPeer camera({.frames = framesDir(), .rate = 20});
    ASSERT_TRUE(camera.ready()) << camera.log();
    FfmpegSource source(optionsFor(camera.url("/stream")));
    std::string reason;
    ASSERT_TRUE(source.open(80, reason)) << reason;
    EXPECT_EQ(source.lowres(), 1);
    EXPECT_NE(source.description().find("MJPEG 160x120"), std::string::npos) << source.description();
    EXPECT_NE(source.description().find("from " + camera.url("/stream")), std::string::npos);
    EXPECT_FALSE(source.isRecording());
    for (int i = 0; i < 12; ++i) {
        SourceFrame frame;
        ASSERT_EQ(source.read(frame, 5s, m_stop, reason), ReadStatus::Frame) << i << ": " << reason;
        EXPECT_EQ(frame.luma.width, 80);
        // A camera's pictures carry their arrival time on the clock.
        EXPECT_EQ(frame.timestamp, m_clock.steady());
        if (i == 11) {
            RgbImage full;
            ASSERT_TRUE(frame.fullPicture(full, reason)) << reason;
            EXPECT_EQ(full.width, 160);
            EXPECT_EQ(full.height, 120);
        }
    }
    EXPECT_EQ(camera.requests(), std::vector<std::string>{"/stream"});
}

TEST_F(HttpCameraTest, SnapshotUrlIsPolledAtTheInterval)
{
    orv::test::HttpCameraPeer camera({.frames = framesDir()});
    ASSERT_TRUE(camera.ready()) << camera.log();
    auto options = optionsFor(camera.url("/snapshot"));
    options.interval = 5s;
    FfmpegSource source(options);
    std::string reason;
    ASSERT_TRUE(source.open(160, reason)) << reason;
    EXPECT_NE(source.description().find("snapshots"), std::string::npos) << source.description();
    const auto start = m_clock.steady();
    for (int i = 0; i < 3; ++i) {
        SourceFrame frame;
        ASSERT_EQ(source.read(frame, 10s, m_stop, reason), ReadStatus::Frame) << i << ": " << reason;
        EXPECT_EQ(frame.luma.width, 160);
        RgbImage full;
        ASSERT_TRUE(frame.fullPicture(full, reason)) << reason;
        EXPECT_EQ(full.width, 160);
    }
    // The first answer came with the opening; two more, five seconds apart.
    EXPECT_EQ(m_clock.steady() - start, 10s);
    EXPECT_EQ(camera.requests().size(), 3u);
    // A wait shorter than the interval ends without a request.
    SourceFrame frame;
    EXPECT_EQ(source.read(frame, 1s, m_stop, reason), ReadStatus::Timeout);
    EXPECT_EQ(camera.requests().size(), 3u);
}

TEST_F(HttpCameraTest, ASlowSnapshotIsWaitedForBeyondTheReadsWait)
{
    // Each answer takes a second: a read given half a second must still get
    // it whole rather than cut it and never get a picture.
    orv::test::HttpCameraPeer camera({.frames = framesDir()});
    ASSERT_TRUE(camera.ready()) << camera.log();
    FfmpegSource source(optionsFor(camera.url("/slowsnapshot")));
    std::string reason;
    ASSERT_TRUE(source.open(160, reason)) << reason;
    for (int i = 0; i < 2; ++i) {
        SourceFrame frame;
        ASSERT_EQ(source.read(frame, 500ms, m_stop, reason), ReadStatus::Frame) << i << ": " << reason;
        EXPECT_EQ(frame.luma.width, 160);
    }
    EXPECT_EQ(camera.requests().size(), 2u);
}

TEST_F(HttpCameraTest, StalledStreamTimesOutAndStopEndsTheWait)
{
    orv::test::HttpCameraPeer camera({.frames = framesDir()});
    ASSERT_TRUE(camera.ready()) << camera.log();
    // A network read waits for the open time-out, not the read's wait.
    auto options = optionsFor(camera.url("/stall"));
    options.openTimeout = 1s;
    FfmpegSource source(options);
    std::string reason;
    ASSERT_TRUE(source.open(160, reason)) << reason;
    SourceFrame frame;
    // The opening saw the one picture; after it, nothing comes.
    EXPECT_EQ(source.read(frame, 5s, m_stop, reason), ReadStatus::Frame) << reason;
    EXPECT_EQ(source.read(frame, 300ms, m_stop, reason), ReadStatus::Timeout) << reason;

    std::thread stopper([this] {
        std::this_thread::sleep_for(200ms);
        m_stop.signal();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(source.read(frame, 60s, m_stop, reason), ReadStatus::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    stopper.join();
}

TEST_F(HttpCameraTest, NoiseInTheStreamIsSkippedAndTheCameraGoesOn)
{
    orv::test::HttpCameraPeer camera({.frames = framesDir(), .rate = 20});
    ASSERT_TRUE(camera.ready()) << camera.log();
    FfmpegSource source(optionsFor(camera.url("/noisy")));
    std::string reason;
    ASSERT_TRUE(source.open(160, reason)) << reason;
    int frames = 0;
    int skipped = 0;
    while (frames < 8) {
        SourceFrame frame;
        const ReadStatus st = source.read(frame, 5s, m_stop, reason);
        ASSERT_TRUE(st == ReadStatus::Frame || st == ReadStatus::Skipped) << static_cast<int>(st) << ": " << reason;
        (st == ReadStatus::Frame ? frames : skipped)++;
    }
    EXPECT_GE(skipped, 1);
    EXPECT_EQ(camera.requests(), std::vector<std::string>{"/noisy"});
}

TEST_F(HttpCameraTest, DroppedConnectionIsALostCamera)
{
    orv::test::HttpCameraPeer camera({.frames = framesDir(), .rate = 20, .drop = 3});
    ASSERT_TRUE(camera.ready()) << camera.log();
    FfmpegSource source(optionsFor(camera.url("/drop")));
    std::string reason;
    ASSERT_TRUE(source.open(160, reason)) << reason;
    int frames = 0;
    ReadStatus st;
    SourceFrame frame;
    while ((st = source.read(frame, 5s, m_stop, reason)) == ReadStatus::Frame)
        ++frames;
    EXPECT_EQ(st, ReadStatus::Lost);
    EXPECT_EQ(frames, 3);
    EXPECT_NE(reason.find("ended"), std::string::npos) << reason;
}

TEST_F(HttpCameraTest, AddressesThatAreNoCameraAreRefusedWithTheirReason)
{
    orv::test::HttpCameraPeer camera({.frames = framesDir(), .user = "admin", .password = "hunter2"});
    ASSERT_TRUE(camera.ready()) << camera.log();
    const std::string base = "http://admin:hunter2@127.0.0.1:" + std::to_string(camera.port());
    const std::string wrong = "http://admin:wrong@127.0.0.1:" + std::to_string(camera.port());
    struct Case {
        std::string url;
        std::string expected;
    };
    for (const Case& c : std::vector<Case>{
             {base + "/garbage", "admin:****@"},
             {base + "/nothing-here", "404"},
             {wrong + "/stream", "401"},
         }) {
        SCOPED_TRACE(c.url);
        FfmpegSource source(optionsFor(c.url));
        std::string reason;
        EXPECT_FALSE(source.open(160, reason));
        EXPECT_NE(reason.find(c.expected), std::string::npos) << reason;
        EXPECT_EQ(reason.find("hunter2"), std::string::npos) << reason;
        EXPECT_EQ(reason.find("wrong"), std::string::npos) << reason;
    }
    // The right credentials open it; the description hides them.
    FfmpegSource source(optionsFor(base + "/stream"));
    std::string reason;
    ASSERT_TRUE(source.open(160, reason)) << reason;
    EXPECT_NE(source.description().find("http://admin:****@127.0.0.1"), std::string::npos) << source.description();
    EXPECT_EQ(source.description().find("hunter2"), std::string::npos);
}

// A server that takes connections and never answers: the opening ends at
// its time-out, or at once when stopped.
TEST_F(HttpCameraTest, SilentServerEndsTheOpeningAtItsTimeOutOrAtTheStop)
{
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/video";

    auto options = optionsFor(url);
    options.openTimeout = 300ms;
    {
        FfmpegSource source(options);
        std::string reason;
        EXPECT_FALSE(source.open(160, reason));
        EXPECT_EQ(reason, "no answer from " + url);
    }
    options.openTimeout = 60s;
    FfmpegSource source(options);
    std::thread stopper([this] {
        std::this_thread::sleep_for(200ms);
        m_stop.signal();
    });
    const auto start = std::chrono::steady_clock::now();
    std::string reason;
    EXPECT_FALSE(source.open(160, reason));
    EXPECT_EQ(reason, "stopped");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    stopper.join();
    ::close(listener);
}

TEST(RtspCameraTest, H264OverTcpWithTheCredentialsMasked)
{
    if (const std::string missing = orv::test::RtspCameraPeer::missing(); !missing.empty())
        ORV_SKIP_MISSING() << "needs " << missing << " (scripts/setup.sh --test)";
    orv::test::RtspCameraPeer camera("viewer", "s3cret");
    ASSERT_TRUE(camera.ready()) << camera.log();
    StopEvent stop;
    FfmpegSourceOptions options;
    options.name = "rtsp://viewer:s3cret@127.0.0.1:" + std::to_string(camera.port()) + "/cam";
    options.stop = &stop;
    FfmpegSource source(options);
    std::string reason;
    ASSERT_TRUE(source.open(80, reason)) << reason << "\n" << camera.log();
    EXPECT_NE(source.description().find("H264 160x120"), std::string::npos) << source.description();
    EXPECT_NE(source.description().find("rtsp://viewer:****@127.0.0.1"), std::string::npos) << source.description();
    EXPECT_EQ(source.description().find("s3cret"), std::string::npos);
    int frames = 0;
    for (int i = 0; i < 20 && frames < 5; ++i) {
        SourceFrame frame;
        const ReadStatus st = source.read(frame, 5s, stop, reason);
        ASSERT_TRUE(st == ReadStatus::Frame || st == ReadStatus::Skipped) << reason;
        if (st == ReadStatus::Frame) {
            ++frames;
            EXPECT_EQ(frame.luma.width, 80);
            EXPECT_EQ(frame.luma.height, 60);
        }
    }
    EXPECT_EQ(frames, 5);

    // Wrong credentials: refused, and the password is not in the reason.
    options.name = "rtsp://viewer:nope@127.0.0.1:" + std::to_string(camera.port()) + "/cam";
    FfmpegSource refused(options);
    EXPECT_FALSE(refused.open(80, reason));
    EXPECT_EQ(reason.find("nope"), std::string::npos) << reason;
}

// The chooser's test of a typed address: a picture within the limit, or a
// clear reason once the limit has passed, whatever the server does.
TEST_F(HttpCameraTest, AProbeWantsAPictureWithinItsLimit)
{
    orv::test::HttpCameraPeer camera({.frames = framesDir(), .rate = 20, .user = "admin", .password = "hunter2"});
    ASSERT_TRUE(camera.ready()) << camera.log();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const std::string silent = "http://admin:hunter2@127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/video";
    const auto withPassword = [&](const std::string& path) {
        return "http://admin:hunter2@127.0.0.1:" + std::to_string(camera.port()) + path;
    };
    const struct {
        std::string source;
        bool camera;
    } cases[] = {
        {withPassword("/stream"), true},
        {withPassword("/snapshot"), true},
        {withPassword("/garbage"), false}, // a web page
        {"http://admin:wrong@127.0.0.1:" + std::to_string(camera.port()) + "/stream", false},
        {silent, false}, // takes the connection, never answers
    };
    constexpr auto limit = 1500ms;
    for (const auto& c : cases) {
        StopEvent stop;
        std::string reason;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(probeSource(c.source, limit, stop, reason), c.camera) << c.source << ": " << reason;
        // The limit, and some room for a loaded machine; never twice it.
        EXPECT_LT(std::chrono::steady_clock::now() - started, limit + 1000ms) << c.source;
        if (!c.camera) {
            EXPECT_FALSE(reason.empty()) << c.source;
            EXPECT_EQ(reason.find("hunter2"), std::string::npos) << reason;
        }
    }
    ::close(listener);
}

} // namespace
} // namespace orv::scan
