#pragma once

// The V4L2 capture devices of the machine and the mode the scanner asks of
// one. Only the listing and the ioctls here touch a device; the choice of a
// mode is a plain function of what the device reports.

#include <optional>
#include <string>
#include <vector>

namespace orv::scan {

enum class CaptureFormat { Mjpeg, Yuyv, Other };

struct CaptureMode {
    CaptureFormat format = CaptureFormat::Other;
    std::string formatName; // "MJPG", "YUYV", as the device names it
    int width = 0;
    int height = 0;
    int rate = 0; // pictures a second, the highest the device offers at that size
};

struct CaptureDevice {
    std::string path;  // /dev/videoN
    std::string name;  // the driver's card name ("HD Webcam C270")
    std::vector<CaptureMode> modes;
    std::string problem; // why the modes could not be read, when empty
};

// The capture devices under devDir ("/dev": video0, video1... in number
// order, those answering as video capture devices; with sysfsDir, the names
// of sysfs's video4linux class). A device that cannot be queried is listed
// with its problem when listAll is set.
std::vector<CaptureDevice> listCaptureDevices(const std::string& devDir, bool listAll = false,
                                              const std::string& sysfsDir = "/sys");

// The largest MJPEG size up to 1280x720 offered at 10 pictures a second or
// more; else the largest such YUYV size; else the largest MJPEG, then YUYV,
// size at any rate. Nothing when the device offers neither.
std::optional<CaptureMode> chooseCaptureMode(const std::vector<CaptureMode>& modes);
// What a device offers, queried now; empty when it cannot be asked.
std::vector<CaptureMode> captureModes(const std::string& devicePath);

// "Orv_USER.VID", the scanner's own video file: the device and the mode it
// was opened with ([Setup] Device, Format, Width, Height, Rate). The mode
// kept there is asked again of the same device while the device offers it
// (so an administrator may set another one); otherwise the choice above.
std::optional<CaptureMode> storedCaptureMode(const std::string& videoFile, const std::string& devicePath,
                                             const std::vector<CaptureMode>& offered);
// Keeps the mode; false when the file cannot be written (the scan goes on).
bool storeCaptureMode(const std::string& videoFile, const std::string& devicePath, const CaptureMode& mode);

} // namespace orv::scan
