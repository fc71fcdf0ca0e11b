// The FFmpeg camera source on real streams: recordings made by the ffmpeg
// tool at test time, FFmpeg's lavfi scenes, and (below) network cameras on
// loopback.

#include "CameraPeers.h"
#include "ManualClock.h"
#include "MissingPeer.h"
#include "TempDir.h"

#include "core/base/StopEvent.h"
#include "core/scan/ffmpeg/FfmpegSource.h"
#include "core/scan/ffmpeg/SourceName.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <numeric>
#include <thread>

namespace orv::scan {
namespace {

using namespace std::chrono_literals;
using orv::test::TempDir;

// Recordings shared by the cases of this file, made once.
struct Recordings {
    TempDir dir;
    std::string mjpeg;   // 320x240, 10/s, 1 s
    std::string h264;    // 320x240, 10/s, 2 s, B-frames nothing refers to
    std::string damaged; // 5 MJPEG pictures, the third damaged
    std::string error;
};

Recordings& recordings()
{
    static Recordings* r = [] {
        auto* rec = new Recordings;
        const std::string scene = orv::test::movingScene(320, 240, 10);
        std::string log;
        rec->mjpeg = rec->dir.file("scene.avi").string();
        if (!orv::test::runFfmpeg({"-f", "lavfi", "-i", scene, "-t", "1", "-c:v", "mjpeg", "-q:v", "5", rec->mjpeg},
                                  rec->mjpeg, log))
            rec->error += "MJPEG: " + log;
        rec->h264 = rec->dir.file("scene.mkv").string();
        if (!orv::test::runFfmpeg({"-f", "lavfi", "-i", scene, "-t", "2", "-c:v", "libx264", "-preset", "veryfast",
                                   "-x264-params", "bframes=3:b-pyramid=0:keyint=20", "-pix_fmt", "yuv420p",
                                   rec->h264},
                                  rec->h264, log))
            rec->error += "H.264: " + log;
        const auto raw = rec->dir.file("raw.mjpeg");
        if (!orv::test::runFfmpeg({"-f", "lavfi", "-i", orv::test::movingScene(), "-frames:v", "5", "-c:v", "mjpeg",
                                   "-f", "mjpeg", raw.string()},
                                  raw, log))
            rec->error += "raw MJPEG: " + log;
        // The third picture's coded data (after its start of scan) turned
        // into noise, as a bad USB transfer leaves it.
        std::string bytes = orv::test::readFile(raw);
        std::size_t soi = 0;
        for (int i = 0; i < 3; ++i)
            soi = bytes.find("\xFF\xD8", i == 0 ? 0 : soi + 2);
        const std::size_t sos = bytes.find("\xFF\xDA", soi);
        if (soi == std::string::npos || sos == std::string::npos) {
            rec->error += "no third picture in the raw MJPEG";
        } else {
            for (std::size_t i = sos + 20; i < sos + 400 && i < bytes.size(); ++i)
                bytes[i] = static_cast<char>((i * 37) & 0xFE);
        }
        rec->damaged = rec->dir.file("damaged.mjpeg").string();
        orv::test::writeFile(rec->damaged, bytes);
        return rec;
    }();
    return *r;
}

class FfmpegSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!orv::test::programAvailable("ffmpeg"))
            ORV_SKIP_MISSING() << "the ffmpeg tool is not installed (scripts/setup.sh --test)";
        ASSERT_EQ(recordings().error, "");
    }

    FfmpegSourceOptions optionsFor(const std::string& name, bool paced = false)
    {
        FfmpegSourceOptions o;
        o.name = name;
        o.paced = paced;
        o.clock = &m_clock;
        o.stop = &m_stop;
        return o;
    }

    // Reads to the end (or `limit` pictures); the statuses in order.
    std::vector<ReadStatus> readAll(FrameSource& source, std::vector<SourceFrame>* frames = nullptr,
                                    std::vector<std::pair<int, int>>* sizes = nullptr, int limit = 200)
    {
        std::vector<ReadStatus> statuses;
        for (int i = 0; i < limit; ++i) {
            SourceFrame frame;
            std::string reason;
            const ReadStatus st = source.read(frame, 5s, m_stop, reason);
            statuses.push_back(st);
            if (st == ReadStatus::Frame) {
                if (sizes)
                    sizes->emplace_back(frame.luma.width, frame.luma.height);
                if (frames)
                    frames->push_back(frame);
            }
            if (st != ReadStatus::Frame && st != ReadStatus::Skipped)
                break;
        }
        return statuses;
    }

    static double meanLuma(const LumaView& v)
    {
        double sum = 0;
        for (int y = 0; y < v.height; ++y)
            sum += std::accumulate(v.data + y * v.stride, v.data + y * v.stride + v.width, 0.0);
        return sum / (v.width * v.height);
    }

    orv::test::ManualClock m_clock;
    StopEvent m_stop;
};

int count(const std::vector<ReadStatus>& statuses, ReadStatus which)
{
    return static_cast<int>(std::count(statuses.begin(), statuses.end(), which));
}

TEST_F(FfmpegSourceTest, MjpegIsAnalysedAtReducedScaleAndStoredAtFullSize)
{
    FfmpegSource source(optionsFor(recordings().mjpeg));
    std::string reason;
    ASSERT_TRUE(source.open(80, reason)) << reason;
    // 320 / 4 = 80: the decoder itself works at a quarter.
    EXPECT_EQ(source.lowres(), 2);
    EXPECT_NE(source.description().find("MJPEG 320x240 at 10/s from " + recordings().mjpeg), std::string::npos)
        << source.description();
    EXPECT_TRUE(source.isRecording());

    SourceFrame frame;
    ASSERT_EQ(source.read(frame, 5s, m_stop, reason), ReadStatus::Frame) << reason;
    EXPECT_EQ(frame.luma.width, 80);
    EXPECT_EQ(frame.luma.height, 60);
    EXPECT_EQ(frame.timestamp, 0ms);
    RgbImage full;
    ASSERT_TRUE(frame.fullPicture(full, reason)) << reason;
    ASSERT_EQ(full.width, 320);
    ASSERT_EQ(full.height, 240);
    ASSERT_EQ(full.pixels.size(), 320u * 240 * 3);
    // The stored picture is the analysed one: the same scene, brightness for
    // brightness (luma from RGB against the reduced decode).
    double sum = 0;
    for (std::size_t i = 0; i < full.pixels.size(); i += 3)
        sum += 0.299 * full.pixels[i] + 0.587 * full.pixels[i + 1] + 0.114 * full.pixels[i + 2];
    EXPECT_NEAR(sum / (320 * 240), meanLuma(frame.luma), 6.0);

    std::vector<SourceFrame> rest;
    const auto statuses = readAll(source, &rest);
    EXPECT_EQ(statuses.back(), ReadStatus::EndOfStream);
    ASSERT_EQ(rest.size(), 9u);
    EXPECT_EQ(rest.back().timestamp, 900ms);
}

TEST_F(FfmpegSourceTest, AnalysisWidthTable)
{
    struct Case {
        std::string name;
        int maxWidth;
        int lowres;
        int width;
        int height;
    };
    const std::vector<Case> cases = {
        {recordings().mjpeg, 0, 0, 320, 240},    // no limit: full size
        {recordings().mjpeg, 400, 0, 320, 240},  // smaller than the limit
        {recordings().mjpeg, 160, 1, 160, 120},  // half
        {recordings().mjpeg, 100, 1, 100, 75},   // half, then scaled down to the limit
        {recordings().mjpeg, 10, 3, 10, 7},      // an eighth at most, then scaled
        {recordings().h264, 160, 0, 160, 120},   // no lowres for H.264: scaled once
        {"lavfi:" + orv::test::movingScene(64, 48, 5), 320, 0, 64, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " at " + std::to_string(c.maxWidth));
        FfmpegSource source(optionsFor(c.name));
        std::string reason;
        ASSERT_TRUE(source.open(c.maxWidth, reason)) << reason;
        EXPECT_EQ(source.lowres(), c.lowres);
        SourceFrame frame;
        ASSERT_EQ(source.read(frame, 5s, m_stop, reason), ReadStatus::Frame) << reason;
        EXPECT_EQ(frame.luma.width, c.width);
        EXPECT_EQ(frame.luma.height, c.height);
        EXPECT_GE(frame.luma.stride, frame.luma.width);
        RgbImage full;
        ASSERT_TRUE(frame.fullPicture(full, reason)) << reason;
        EXPECT_EQ(full.width * full.height * 3, static_cast<int>(full.pixels.size()));
        EXPECT_GE(full.width, frame.luma.width);
    }
}

TEST_F(FfmpegSourceTest, H264LeavesUnneededPicturesUndecoded)
{
    std::vector<SourceFrame> every;
    {
        FfmpegSource source(optionsFor(recordings().h264));
        std::string reason;
        ASSERT_TRUE(source.open(160, reason)) << reason;
        EXPECT_NE(source.description().find("H264 320x240"), std::string::npos) << source.description();
        EXPECT_EQ(readAll(source, &every).back(), ReadStatus::EndOfStream);
        EXPECT_EQ(every.size(), 20u);
    }
    auto options = optionsFor(recordings().h264);
    options.interval = 500ms;
    FfmpegSource source(options);
    std::string reason;
    ASSERT_TRUE(source.open(160, reason)) << reason;
    std::vector<SourceFrame> some;
    EXPECT_EQ(readAll(source, &some).back(), ReadStatus::EndOfStream);
    // The B-frames go undecoded; what the analysis needs (one picture every
    // half second) is still there.
    EXPECT_LT(some.size(), every.size());
    ASSERT_GE(some.size(), 4u);
    EXPECT_EQ(some.front().timestamp, 0ms);
    for (std::size_t i = 1; i < some.size(); ++i)
        EXPECT_LE(some[i].timestamp - some[i - 1].timestamp, 500ms) << "after " << some[i - 1].timestamp.count();
}

TEST_F(FfmpegSourceTest, DamagedPictureIsSkippedAndTheNextOnesRead)
{
    FfmpegSource source(optionsFor(recordings().damaged));
    std::string reason;
    ASSERT_TRUE(source.open(160, reason)) << reason;
    const auto statuses = readAll(source);
    EXPECT_EQ(count(statuses, ReadStatus::Frame), 4);
    EXPECT_EQ(count(statuses, ReadStatus::Skipped), 1);
    EXPECT_EQ(statuses.back(), ReadStatus::EndOfStream);
}

TEST_F(FfmpegSourceTest, PicturesBeyondTheDecodersPixelLimitAreSkipped)
{
    // 8192x2112 (17.3 million pixels) is more than any camera sends.
    TempDir dir;
    const std::string big = dir.file("big.avi").string();
    std::string log;
    ASSERT_TRUE(orv::test::runFfmpeg({"-f", "lavfi", "-i", "color=c=gray:s=8192x2112:r=5:d=0.4", "-c:v", "mjpeg",
                                      "-q:v", "20", big},
                                     big, log))
        << log;
    FfmpegSource source(optionsFor(big));
    std::string reason;
    if (source.open(160, reason)) {
        const auto statuses = readAll(source);
        EXPECT_EQ(count(statuses, ReadStatus::Frame), 0);
        EXPECT_EQ(statuses.back(), ReadStatus::EndOfStream);
    }
}

TEST_F(FfmpegSourceTest, FileIsReadAtItsOwnRateOnTheClock)
{
    FfmpegSource source(optionsFor(recordings().mjpeg, /*paced=*/true));
    std::string reason;
    ASSERT_TRUE(source.open(160, reason)) << reason;
    EXPECT_FALSE(source.isRecording());
    const auto start = m_clock.steady();
    std::vector<SourceFrame> frames;
    EXPECT_EQ(readAll(source, &frames).back(), ReadStatus::EndOfStream);
    ASSERT_EQ(frames.size(), 10u);
    // Nine gaps of 100 ms waited on the clock.
    EXPECT_EQ(m_clock.steady() - start, 900ms);

    // A wait shorter than the gap to the next picture ends as a time-out;
    // the picture comes on a later read.
    FfmpegSource again(optionsFor(recordings().mjpeg, true));
    ASSERT_TRUE(again.open(160, reason)) << reason;
    SourceFrame frame;
    ASSERT_EQ(again.read(frame, 50ms, m_stop, reason), ReadStatus::Frame);
    EXPECT_EQ(again.read(frame, 50ms, m_stop, reason), ReadStatus::Timeout);
    EXPECT_EQ(again.read(frame, 50ms, m_stop, reason), ReadStatus::Frame);
    EXPECT_EQ(frame.timestamp, 100ms);
}

TEST_F(FfmpegSourceTest, FilterSceneWithAnEndEndsLikeARecording)
{
    FfmpegSource source(optionsFor("lavfi:testsrc2=s=64x48:r=10:d=0.5"));
    std::string reason;
    ASSERT_TRUE(source.open(64, reason)) << reason;
    std::vector<SourceFrame> frames;
    EXPECT_EQ(readAll(source, &frames).back(), ReadStatus::EndOfStream);
    EXPECT_EQ(frames.size(), 5u);
}

TEST_F(FfmpegSourceTest, StopEndsAWaitForTheNextPicture)
{
    // A scene of one picture every ten seconds, paced on the real clock.
    FfmpegSourceOptions options;
    options.name = "lavfi:testsrc2=s=64x48:r=1/10";
    options.paced = true;
    FfmpegSource source(options);
    std::string reason;
    ASSERT_TRUE(source.open(64, reason)) << reason;
    SourceFrame frame;
    ASSERT_EQ(source.read(frame, 5s, m_stop, reason), ReadStatus::Frame) << reason;
    std::thread stopper([this] {
        std::this_thread::sleep_for(100ms);
        m_stop.signal();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(source.read(frame, 30s, m_stop, reason), ReadStatus::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    stopper.join();
}

TEST_F(FfmpegSourceTest, SourcesThatCannotBeOpenedSayWhy)
{
    TempDir dir;
    dir.write("notes.avi", "these are not pictures\n");
    struct Case {
        std::string name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {dir.file("missing.avi").string(), "cannot open " + dir.file("missing.avi").string() + ": No such file"},
        {dir.file("notes.avi").string(), "cannot open " + dir.file("notes.avi").string()},
        // A refused connection, with the password of the address hidden.
        {"http://admin:hunter2@127.0.0.1:" + std::to_string(orv::test::freeLoopbackPort()) + "/video",
         "cannot open http://admin:****@127.0.0.1:"},
        {"lavfi:nosuchfilter", "cannot open lavfi:nosuchfilter"},
        // No camera name: the first capture device, of which there is none.
        {"", "no video capture device found"},
        {"Microsoft WDM Image Capture (Win32)",
         "\"Microsoft WDM Image Capture (Win32)\" is no camera name and no video capture device was found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto options = optionsFor(c.name);
        options.deviceDir = dir.path().string(); // holds no videoN
        FfmpegSource source(options);
        std::string reason;
        EXPECT_FALSE(source.open(160, reason));
        EXPECT_NE(reason.find(c.expected), std::string::npos) << reason;
        EXPECT_EQ(reason.find("hunter2"), std::string::npos) << reason;
        EXPECT_EQ(source.description().find("hunter2"), std::string::npos);
        SourceFrame frame;
        EXPECT_EQ(source.read(frame, 1s, m_stop, reason), ReadStatus::Lost);
    }
}

TEST(SourceNameTest, DriverNamesAreClassified)
{
    struct Case {
        std::string driver;
        SourceKind kind;
        std::string location;
    };
    const std::vector<Case> cases = {
        {"", SourceKind::FirstCamera, ""},
        {"   ", SourceKind::FirstCamera, ""},
        {"Microsoft WDM Image Capture (Win32)", SourceKind::FirstCamera, ""},
        {"/dev/video2", SourceKind::V4l2Device, "/dev/video2"},
        {"/dev/v4l/by-id/usb-046d_HD_Webcam-video-index0", SourceKind::V4l2Device,
         "/dev/v4l/by-id/usb-046d_HD_Webcam-video-index0"},
        {"rtsp://u:p@cam.local:554/stream1", SourceKind::Rtsp, "rtsp://u:p@cam.local:554/stream1"},
        {"RTSP://cam/x", SourceKind::Rtsp, "RTSP://cam/x"},
        {"http://cam/video.mjpg", SourceKind::Http, "http://cam/video.mjpg"},
        {"https://cam/snapshot.jpg", SourceKind::Http, "https://cam/snapshot.jpg"},
        {" /home/me/door.mkv ", SourceKind::File, "/home/me/door.mkv"},
        {"file:///home/me/door.mkv", SourceKind::File, "/home/me/door.mkv"},
        {"clips/door.mkv", SourceKind::File, "clips/door.mkv"},
        {"lavfi:testsrc2", SourceKind::Lavfi, "testsrc2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        const SourceName n = classifySource(c.driver);
        EXPECT_EQ(n.kind, c.kind);
        EXPECT_EQ(n.location, c.location);
    }
    EXPECT_EQ(maskedSourceName("rtsp://admin:s3cret@cam/x"), "rtsp://admin:****@cam/x");
    EXPECT_EQ(maskedSourceName("rtsp://cam/x?user=a"), "rtsp://cam/x?user=a");
}

} // namespace
} // namespace orv::scan
