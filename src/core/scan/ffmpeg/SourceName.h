#pragma once

// What the "Driver" setting (or orvscan --source) names, classified once.

#include <string>

namespace orv::scan {

enum class SourceKind {
    V4l2Device,  // /dev/video0, /dev/v4l/by-id/...
    Rtsp,        // rtsp:// (read over TCP)
    Http,        // http(s)://: an MJPEG stream or a JPEG snapshot, told by the answer
    File,        // a video file
    Lavfi,       // "lavfi:" + an FFmpeg filter graph (test scenes)
    FirstCamera, // empty, or a name that is none of these (a Windows driver name)
};

struct SourceName {
    SourceKind kind = SourceKind::FirstCamera;
    std::string location; // the path, URL or filter graph to open
};

SourceName classifySource(const std::string& driver);

// The name as it may be shown or logged: a password in a URL masked.
std::string maskedSourceName(const std::string& driver);

} // namespace orv::scan
