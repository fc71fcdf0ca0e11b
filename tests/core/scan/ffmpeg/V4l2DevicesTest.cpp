// The V4L2 camera's mode: the choice among what a device offers, the mode
// kept in "Orv_USER.VID", and the device listing on a made-up tree (no
// machine here has a camera).
#include "TempDir.h"

#include "core/scan/ffmpeg/V4l2Devices.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace orv::scan {
namespace {

using test::TempDir;

// Builders for offered modes that keep the case tables short. The name string is passed in by
// hand, and it is what shown() prints, not something derived from the format value.
CaptureMode mjpeg(int w, int h, int rate) { return {CaptureFormat::Mjpeg, "MJPG", w, h, rate}; }
CaptureMode yuyv(int w, int h, int rate) { return {CaptureFormat::Yuyv, "YUYV", w, h, rate}; }

// Turns a chosen mode into one comparable string, so that a wrong choice prints readably:
// mjpeg(1280, 720, 30) becomes "MJPG 1280x720@30", and an empty optional becomes "none".
std::string shown(const std::optional<CaptureMode>& m)
{
    return m ? m->formatName + " " + std::to_string(m->width) + "x" + std::to_string(m->height) + "@" +
                   std::to_string(m->rate)
             : "none";
}

// As the cases pin it, "everything slow" picks MJPG 640x480@5 over YUYV 1280x720@5, so MJPEG wins
// there even against a larger YUYV mode. Sizes above 1280x720 and formats marked Other never
// qualify, even when they are the only ones offered.
TEST(CaptureModeChoice, LargestMjpegUpTo720pAtTenPerSecondElseYuyv)
{
    struct Case {
        const char* what;
        std::vector<CaptureMode> offered;
        std::string chosen;
    };
    // In the usual webcam, 1920x1080 is over the 720p cap, so MJPG 1280x720@30 beats YUYV
    // 1280x720@10 and the smaller MJPEG; in the second case MJPEG 720p at 5 per second is under
    // ten, so 800x600@15 wins.
    const std::vector<Case> cases = {
        {"the usual webcam", {yuyv(640, 480, 30), yuyv(1280, 720, 10), mjpeg(640, 480, 30), mjpeg(1280, 720, 30),
                              mjpeg(1920, 1080, 30)}, "MJPG 1280x720@30"},
        {"MJPEG too slow at 720p", {mjpeg(1280, 720, 5), mjpeg(800, 600, 15), yuyv(1280, 720, 10)}, "MJPG 800x600@15"},
        {"no MJPEG", {yuyv(320, 240, 30), yuyv(640, 480, 30), yuyv(1280, 720, 8)}, "YUYV 640x480@30"},
        {"MJPEG slow everywhere", {mjpeg(640, 480, 5), yuyv(320, 240, 30)}, "YUYV 320x240@30"},
        {"everything slow", {mjpeg(640, 480, 5), yuyv(1280, 720, 5)}, "MJPG 640x480@5"},
        {"only sizes above 720p", {mjpeg(1920, 1080, 30)}, "none"},
        {"other formats only", {{CaptureFormat::Other, "H264", 640, 480, 30}}, "none"},
        {"equal sizes: the faster", {mjpeg(640, 480, 15), mjpeg(640, 480, 30)}, "MJPG 640x480@30"},
    };
    // The case label is streamed into any failure, so a single loop still names the case that
    // broke.
    for (const Case& c : cases)
        EXPECT_EQ(shown(chooseCaptureMode(c.offered)), c.chosen) << c.what;
}

TEST(CaptureModeChoice, TheModeKeptInTheVideoFileIsAskedAgainWhileTheDeviceOffersIt)
{
    TempDir dir;
    const std::string file = dir.file("Orv_USER.VID").string();
    const std::vector<CaptureMode> offered = {mjpeg(640, 480, 30), mjpeg(1280, 720, 30), yuyv(640, 480, 30)};

    // Nothing kept: the rule's choice, which is then kept.
    auto mode = storedCaptureMode(file, "/dev/video0", offered);
    // With no file present yet, the result is the rule's choice from the offered list.
    EXPECT_EQ(shown(mode), "MJPG 1280x720@30");
    // Storing rewrites the file as one [Setup] section with CRLF line ends, in the order device,
    // format, width, height, rate.
    ASSERT_TRUE(storeCaptureMode(file, "/dev/video0", *mode));
    EXPECT_EQ(dir.read("Orv_USER.VID"),
              "[Setup]\r\nDevice=/dev/video0\r\nFormat=MJPG\r\nWidth=1280\r\nHeight=720\r\nRate=30\r\n");

    // An administrator's choice for this device, kept beside other lines.
    dir.write("Orv_USER.VID", "; set by hand\r\n[Setup]\r\nDevice=/dev/video0\r\nFormat=YUYV\r\nWidth=640\r\n"
                              "Height=480\r\nRate=15\r\n");
    // The stored rate of 15 comes back even though YUYV 640x480 is offered only at 30 per second,
    // so the match here does not need the rate; the leading comment line is skipped while reading.
    EXPECT_EQ(shown(storedCaptureMode(file, "/dev/video0", offered)), "YUYV 640x480@15");
    // Not for another device, nor a mode the device does not offer.
    EXPECT_EQ(shown(storedCaptureMode(file, "/dev/video2", offered)), "MJPG 1280x720@30");
    dir.write("Orv_USER.VID", "[Setup]\r\nDevice=/dev/video0\r\nFormat=MJPG\r\nWidth=1920\r\nHeight=1080\r\nRate=30\r\n");
    // 1920x1080 is not among the offered sizes, so the kept mode is ignored and the rule's
    // 1280x720 comes back.
    EXPECT_EQ(shown(storedCaptureMode(file, "/dev/video0", offered)), "MJPG 1280x720@30");
    // The file after this store holds exactly the new section; none of the 1920x1080 values
    // remain.
    ASSERT_TRUE(storeCaptureMode(file, "/dev/video0", mjpeg(640, 480, 30)));
    EXPECT_EQ(dir.read("Orv_USER.VID"),
              "[Setup]\r\nDevice=/dev/video0\r\nFormat=MJPG\r\nWidth=640\r\nHeight=480\r\nRate=30\r\n");
}

TEST(CaptureDevices, MadeUpTreeIsListedInNumberOrderWithItsNames)
{
    TempDir root;
    const auto write = [&root](const std::string& name, const std::string& bytes) {
        std::filesystem::create_directories(root.file(name).parent_path());
        root.write(name, bytes);
    };
    // Created out of order on purpose. "videoX" has no number and "vbi0" is not a video entry, so
    // only three are listed; the order is numeric, which puts video10 after video2, unlike string
    // order.
    for (const char* n : {"video10", "video2", "video0", "videoX", "vbi0"})
        write(std::string("dev/") + n, "");
    // Names come from the sysfs tree's per-device name file, with the trailing newline dropped.
    write("sys/class/video4linux/video0/name", "HD Webcam C270\n");
    write("sys/class/video4linux/video2/name", "USB2.0 PC CAMERA\n");
    // The true argument asks for entries that are not real device nodes to be listed as well; here
    // they are all plain files.
    const auto devices = listCaptureDevices((root.path() / "dev").string(), true, (root.path() / "sys").string());
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].path, (root.path() / "dev/video0").string());
    EXPECT_EQ(devices[0].name, "HD Webcam C270");
    EXPECT_EQ(devices[1].name, "USB2.0 PC CAMERA");
    EXPECT_EQ(devices[2].path, (root.path() / "dev/video10").string());
    // video10 has no name file, so its name is empty rather than an error.
    EXPECT_EQ(devices[2].name, "");
    // Files are no devices: listed on request with the reason, never chosen.
    EXPECT_EQ(devices[0].problem, "not a device");
    // Without that flag the plain files are left out, and nothing remains.
    EXPECT_TRUE(listCaptureDevices((root.path() / "dev").string(), false, (root.path() / "sys").string()).empty());
    // A missing folder gives an empty list instead of failing; the other arguments take their
    // defaults.
    EXPECT_TRUE(listCaptureDevices((root.path() / "none").string()).empty());
}

} // namespace
} // namespace orv::scan
