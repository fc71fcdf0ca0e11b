#pragma once

#include "PeerProcess.h"
#include "TempDir.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orv::test {

// Runs the ffmpeg tool with these arguments (after "-y -loglevel error") to
// its end; true when it succeeded and made `output`. Its messages go to
// `log` for the failure message.
bool runFfmpeg(const std::vector<std::string>& args, const std::filesystem::path& output, std::string& log);

// Filter graphs of small test scenes (160x120 unless said), for lavfi
// inputs of the tool and of the scanner.
// testsrc2: a moving pattern with a counter.
std::string movingScene(int width = 160, int height = 120, int rate = 10);

// camera_peer.py serving the JPEG files of a folder (see the script's
// routes) on a free loopback port.
class HttpCameraPeer {
public:
    struct Options {
        std::filesystem::path frames{};
        double rate = 10;
        int drop = 5;
        std::string user{};
        std::string password{};
    };
    explicit HttpCameraPeer(Options options);

    bool ready() const { return m_ready; }
    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" + path.
    std::string url(const std::string& path) const;
    std::vector<std::string> requests() const;
    std::string log() const;

private:
    int m_port = 0;
    std::unique_ptr<PeerProcess> m_process;
    bool m_ready = false;
};

// rtsp_peer.py: an H.264 test scene at rtsp://127.0.0.1:<port>/cam.
class RtspCameraPeer {
public:
    explicit RtspCameraPeer(const std::string& user = "", const std::string& password = "");
    // What is missing to run it (the GStreamer RTSP server's bindings), or
    // empty.
    static std::string missing();

    bool ready() const { return m_ready; }
    int port() const { return m_port; }
    std::string log() const;

private:
    int m_port = 0;
    std::unique_ptr<PeerProcess> m_process;
    bool m_ready = false;
};

} // namespace orv::test
