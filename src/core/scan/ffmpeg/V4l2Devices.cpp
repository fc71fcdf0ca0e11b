/*
 * Finds the V4L2 capture nodes under a device directory, reads the formats, frame sizes and
 * fastest rates each one reports through ioctls, and picks or recalls the mode to capture with.
 * listCaptureDevices sorts the videoN entries by number, checks that each is a character device
 * reporting video capture, and fills its modes through queryModes, which calls bestRate for each
 * size. chooseCaptureMode works only on that list. storedCaptureMode prefers the mode kept in the
 * video file while the same device still offers it, and otherwise falls back to chooseCaptureMode;
 * storeCaptureMode writes the mode back.
 */
#include "V4l2Devices.h"

#include "core/settings/ProfileFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orv::scan {

namespace {

// The size cap applies both to the size taken from a stepwise range and to every mode
// chooseCaptureMode accepts; kMinRate is only the threshold of its strict passes.
constexpr int kMaxWidth = 1280;
constexpr int kMaxHeight = 720;
constexpr int kMinRate = 10;

// Owns a descriptor and closes it on destruction, so every return path of the callers releases the
// device; copying is deleted so it is never closed twice.
class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Repeats the ioctl while a signal interrupts it (EINTR); any other failure returns -1 with errno
// left for the caller, so an interrupted call does not end an enumeration early.
int xioctl(int fd, unsigned long request, void* arg)
{
    int rc;
    do
        rc = ::ioctl(fd, request, arg);
    while (rc < 0 && errno == EINTR);
    return rc;
}

// Spells the four-character code from its lowest byte up, dropping spaces and NUL bytes, so a code
// padded with a space comes out as three letters.
std::string fourcc(std::uint32_t f)
{
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char c = static_cast<char>((f >> (8 * i)) & 0xff);
        if (c != ' ' && c != '\0')
            s += c;
    }
    return s;
}

// Returns the highest whole rate over the frame intervals for one format and size, or 0 when none
// is listed. An interval is seconds per picture, so the rate is denominator / numerator in integer
// division: 1/30 gives 30, 1001/30000 gives 29.
int bestRate(int fd, std::uint32_t pixelFormat, std::uint32_t width, std::uint32_t height)
{
    int best = 0;
    v4l2_frmivalenum ival{};
    ival.pixel_format = pixelFormat;
    ival.width = width;
    ival.height = height;
    for (ival.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0; ++ival.index) {
        // For a stepwise or continuous range the shortest interval is the fastest rate, and index
        // 0 already describes the whole range, hence the break below.
        const v4l2_fract f = ival.type == V4L2_FRMIVAL_TYPE_DISCRETE ? ival.discrete : ival.stepwise.min;
        if (f.numerator > 0)
            best = std::max(best, static_cast<int>(f.denominator / f.numerator));
        if (ival.type != V4L2_FRMIVAL_TYPE_DISCRETE)
            break;
    }
    return best;
}

// What the device offers: every format, size and its highest rate.
std::vector<CaptureMode> queryModes(int fd)
{
    std::vector<CaptureMode> modes;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (desc.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) {
        CaptureMode mode;
        mode.formatName = fourcc(desc.pixelformat);
        // Both JPEG codes count as Mjpeg; every format other than YUYV is Other, which is listed
        // but never chosen by chooseCaptureMode.
        mode.format = desc.pixelformat == V4L2_PIX_FMT_MJPEG || desc.pixelformat == V4L2_PIX_FMT_JPEG
                          ? CaptureFormat::Mjpeg
                      : desc.pixelformat == V4L2_PIX_FMT_YUYV ? CaptureFormat::Yuyv
                                                               : CaptureFormat::Other;
        v4l2_frmsizeenum size{};
        size.pixel_format = desc.pixelformat;
        for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                mode.width = static_cast<int>(size.discrete.width);
                mode.height = static_cast<int>(size.discrete.height);
                mode.rate = bestRate(fd, desc.pixelformat, size.discrete.width, size.discrete.height);
                modes.push_back(mode);
            } else {
                // A range: its largest size within our limit and its smallest.
                const std::uint32_t w = std::min<std::uint32_t>(size.stepwise.max_width, kMaxWidth);
                const std::uint32_t h = std::min<std::uint32_t>(size.stepwise.max_height, kMaxHeight);
                // Two modes are pushed for the range, its maximum clamped to 1280x720 and its
                // minimum, each with its own rate; the break then ends the size loop, since a
                // non-discrete answer stands for the whole range.
                for (const auto& [sw, sh] : {std::pair{w, h}, std::pair{size.stepwise.min_width, size.stepwise.min_height}}) {
                    mode.width = static_cast<int>(sw);
                    mode.height = static_cast<int>(sh);
                    mode.rate = bestRate(fd, desc.pixelformat, sw, sh);
                    modes.push_back(mode);
                }
                break;
            }
        }
    }
    return modes;
}

std::string firstLine(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

// video0, video2, video10: by number, not by text.
int deviceNumber(const std::string& name)
{
    // Reads the digits after "video"; a name with nothing parsable there, such as "video" alone,
    // gives -1 and is skipped by the caller.
    try {
        return std::stoi(name.substr(5));
    } catch (...) {
        return -1;
    }
}

} // namespace

std::vector<CaptureDevice> listCaptureDevices(const std::string& devDir, bool listAll, const std::string& sysfsDir)
{
    std::vector<std::pair<int, std::string>> names;
    std::error_code ec;
    // With the error_code overload a directory that cannot be read yields no entries instead of
    // throwing, so the result is then empty.
    for (const auto& entry : std::filesystem::directory_iterator(devDir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("video", 0) == 0 && deviceNumber(name) >= 0)
            names.emplace_back(deviceNumber(name), name);
    }
    // Pairs sort by number first, so video2 comes before video10.
    std::sort(names.begin(), names.end());

    std::vector<CaptureDevice> devices;
    for (const auto& [number, name] : names) {
        CaptureDevice device;
        device.path = (std::filesystem::path(devDir) / name).string();
        device.name = firstLine(std::filesystem::path(sysfsDir) / "class/video4linux" / name / "name");
        struct stat st{};
        // Each check records a problem and stops: not a character device, cannot be opened (the
        // errno text), no answer to VIDIOC_QUERYCAP, or no capture capability. The non-blocking
        // open keeps a busy device from stalling the listing.
        if (::stat(device.path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) {
            device.problem = "not a device";
        } else {
            Fd fd(::open(device.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
            v4l2_capability cap{};
            if (fd.get() < 0) {
                device.problem = std::strerror(errno);
            } else if (xioctl(fd.get(), VIDIOC_QUERYCAP, &cap) != 0) {
                device.problem = "not a video device";
            } else {
                // When V4L2_CAP_DEVICE_CAPS is set, device_caps describes this node alone rather
                // than the whole hardware, which tells a capture node from a metadata node of the
                // same camera.
                const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
                if (!(caps & V4L2_CAP_VIDEO_CAPTURE)) {
                    device.problem = "no video capture (a metadata or output node)";
                } else {
                    // The sysfs name wins; the driver's card name is used only when the sysfs file
                    // was missing or empty.
                    if (device.name.empty())
                        device.name = reinterpret_cast<const char*>(cap.card);
                    device.modes = queryModes(fd.get());
                }
            }
        }
        // Devices with a problem are dropped unless listAll is set; such devices never carry
        // modes.
        if (device.problem.empty() || listAll)
            devices.push_back(std::move(device));
    }
    return devices;
}

// Runs four passes in order (strict MJPEG, strict YUYV, then MJPEG and YUYV at any rate) and
// returns the first that finds anything. Within a pass the larger area wins, then the higher rate;
// an exact tie keeps the earlier mode. Example: MJPEG 1280x720 at 5 and YUYV 640x480 at 30 give
// the YUYV mode, because the strict MJPEG pass finds nothing.
std::optional<CaptureMode> chooseCaptureMode(const std::vector<CaptureMode>& modes)
{
    const auto pick = [&modes](CaptureFormat format, bool strict) -> std::optional<CaptureMode> {
        std::optional<CaptureMode> best;
        for (const CaptureMode& m : modes) {
            if (m.format != format || m.width > kMaxWidth || m.height > kMaxHeight)
                continue;
            if (strict && m.rate < kMinRate)
                continue;
            const long long area = static_cast<long long>(m.width) * m.height;
            if (!best || area > static_cast<long long>(best->width) * best->height ||
                (area == static_cast<long long>(best->width) * best->height && m.rate > best->rate))
                best = m;
        }
        return best;
    };
    for (const bool strict : {true, false})
        for (const CaptureFormat f : {CaptureFormat::Mjpeg, CaptureFormat::Yuyv})
            if (auto m = pick(f, strict))
                return m;
    return std::nullopt;
}

// A device that cannot be opened and one that lists no formats both give an empty list.
std::vector<CaptureMode> captureModes(const std::string& devicePath)
{
    Fd fd(::open(devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0)
        return {};
    return queryModes(fd.get());
}

// The stored mode is reused only when the stored path equals devicePath and an offered mode has
// the same format name and size, with a highest rate at or above a positive stored rate; the copy
// carries the stored rate. Example: stored 30 with 60 offered gives the mode at 30; stored 0 or 90
// falls through to chooseCaptureMode.
std::optional<CaptureMode> storedCaptureMode(const std::string& videoFile, const std::string& devicePath,
                                             const std::vector<CaptureMode>& offered)
{
    const ProfileFile f = ProfileFile::load(videoFile);
    if (f.readString("Setup", "Device", "") == devicePath) {
        const std::string format = f.readString("Setup", "Format", "");
        const int width = f.readInteger("Setup", "Width", 0);
        const int height = f.readInteger("Setup", "Height", 0);
        const int rate = f.readInteger("Setup", "Rate", 0);
        for (const CaptureMode& m : offered)
            if (m.formatName == format && m.width == width && m.height == height && rate > 0 && rate <= m.rate) {
                CaptureMode kept = m;
                kept.rate = rate;
                return kept;
            }
    }
    return chooseCaptureMode(offered);
}

// Any std::exception from loading, writing or saving the profile becomes false; nothing is thrown
// to the caller.
bool storeCaptureMode(const std::string& videoFile, const std::string& devicePath, const CaptureMode& mode)
{
    try {
        ProfileFile f = ProfileFile::loadForUpdate(videoFile);
        f.writeString("Setup", "Device", devicePath);
        f.writeString("Setup", "Format", mode.formatName);
        f.writeInteger("Setup", "Width", mode.width);
        f.writeInteger("Setup", "Height", mode.height);
        f.writeInteger("Setup", "Rate", mode.rate);
        f.save(videoFile);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace orv::scan
