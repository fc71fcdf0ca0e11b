/*
 * Both directories come from the environment, with a fixed fallback for each. printSources lists
 * the devices found under them and exits with 1 when there are none. For each device it prints
 * either its problem text or its modes grouped by format, followed by the mode chooseCaptureMode
 * picks.
 */
#include "SourceList.h"

#include "core/scan/ffmpeg/V4l2Devices.h"

#include <cstdlib>
#include <map>
#include <ostream>

namespace orv::scan {

namespace {

std::string fromEnvironment(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    // An empty variable counts as unset, so ORV_DEVICE_DIR="" still gives /dev.
    return value && *value ? value : fallback;
}

} // namespace

std::string deviceDir() { return fromEnvironment("ORV_DEVICE_DIR", "/dev"); }

std::string sysfsDir() { return fromEnvironment("ORV_SYSFS_DIR", "/sys"); }

int printSources(std::ostream& out, std::ostream& err)
{
    const auto devices = listCaptureDevices(deviceDir(), true, sysfsDir());
    if (devices.empty()) {
        err << "orvscan: no video device under " << deviceDir() << "\n";
        return 1;
    }
    for (const CaptureDevice& d : devices) {
        out << d.path << ": " << (d.name.empty() ? "(no name)" : d.name) << "\n";
        // A device with a problem gets no format lines and no chosen line.
        if (!d.problem.empty()) {
            out << "  " << d.problem << "\n";
            continue;
        }
        // One line per format: its sizes with their highest rate.
        std::map<std::string, std::string> sizes;
        // The map sorts formats by name, while order keeps them as first reported. For example,
        // MJPG 640x480@30, YUYV 320x240, MJPG 1280x720@15 prints "MJPG: 640x480@30, 1280x720@15"
        // and then "YUYV: 320x240".
        std::vector<std::string> order;
        for (const CaptureMode& m : d.modes) {
            if (!sizes.count(m.formatName))
                order.push_back(m.formatName);
            std::string& line = sizes[m.formatName];
            line += (line.empty() ? "" : ", ") + std::to_string(m.width) + "x" + std::to_string(m.height);
            // A rate of zero or less is left out of the size.
            if (m.rate > 0)
                line += "@" + std::to_string(m.rate);
        }
        for (const std::string& f : order)
            out << "  " << f << ": " << sizes[f] << "\n";
        // Nothing is printed when no mode is chosen.
        if (const auto chosen = chooseCaptureMode(d.modes))
            out << "  chosen: " << chosen->formatName << " " << chosen->width << "x" << chosen->height << " at "
                << chosen->rate << "/s\n";
    }
    return 0;
}

} // namespace orv::scan
