/*
 * Starts helper processes for camera tests: ffmpeg to make media files, and Python scripts that
 * serve an HTTP or RTSP camera on a free loopback port. Each peer picks its port first, launches
 * its script through PeerProcess and counts as ready only once the script prints "READY <port>".
 * Logs and the list of requests are read from the process's collected output, and
 * RtspCameraPeer::missing says which system package a test would lack.
 */
#include "CameraPeers.h"

#include <sstream>

namespace orv::test {

namespace {

using namespace std::chrono_literals;

// Path of a helper script in the folder named by ORV_CAMERA_PEERS_DIR.
std::string script(const char* name) { return std::string(ORV_CAMERA_PEERS_DIR) + "/" + name; }

} // namespace

// Runs ffmpeg without reading stdin, overwriting its output and logging errors only, for at most
// 60 s; success needs an exit code of 0 and the output file present, and the error_code form keeps
// exists from throwing.
bool runFfmpeg(const std::vector<std::string>& args, const std::filesystem::path& output, std::string& log)
{
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error"};
    argv.insert(argv.end(), args.begin(), args.end());
    PeerProcess tool(PeerProcess::Options{.argv = argv});
    const auto code = tool.waitForExit(60s);
    log = tool.output();
    std::error_code ec;
    return code && *code == 0 && std::filesystem::exists(output, ec);
}

// movingScene(640, 480, 10) gives "testsrc2=s=640x480:r=10".
std::string movingScene(int width, int height, int rate)
{
    return "testsrc2=s=" + std::to_string(width) + "x" + std::to_string(height) + ":r=" + std::to_string(rate);
}

// The port is chosen before launch and passed to the script; user and password are passed only
// when a user is set.
HttpCameraPeer::HttpCameraPeer(Options options) : m_port(freeLoopbackPort())
{
    std::vector<std::string> argv = {testPython(), script("camera_peer.py"), "--port", std::to_string(m_port),
                                     "--frames", options.frames.string(), "--rate", std::to_string(options.rate),
                                     "--drop", std::to_string(options.drop)};
    if (!options.user.empty())
        argv.insert(argv.end(), {"--user", options.user, "--password", options.password});
    m_process = std::make_unique<PeerProcess>(PeerProcess::Options{.argv = argv});
    // m_ready stays false when the script never prints its READY line.
    m_ready = m_process->waitForOutput("READY " + std::to_string(m_port));
}

std::string HttpCameraPeer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::string HttpCameraPeer::log() const { return m_process ? m_process->output() : std::string(); }

// Keeps the lines starting with "REQUEST ", with those 8 characters removed.
std::vector<std::string> HttpCameraPeer::requests() const
{
    std::vector<std::string> lines;
    std::istringstream in(log());
    for (std::string line; std::getline(in, line);)
        if (line.rfind("REQUEST ", 0) == 0)
            lines.push_back(line.substr(8));
    return lines;
}

// Empty when the RTSP server and x264enc are both there; exit code 3 means only x264enc is
// missing, and any other outcome, a timeout included, is blamed on the RTSP server bindings for
// Python.
std::string RtspCameraPeer::missing()
{
    PeerProcess probe(PeerProcess::Options{
        .argv = {testPython(), "-c",
                 "import gi; gi.require_version('GstRtspServer', '1.0'); "
                 "from gi.repository import Gst, GstRtspServer; Gst.init(None); "
                 "import sys; sys.exit(0 if Gst.ElementFactory.find('x264enc') else 3)"}});
    const auto code = probe.waitForExit(30s);
    if (code && *code == 0)
        return {};
    if (code && *code == 3)
        return "GStreamer's x264enc (gstreamer1.0-plugins-ugly)";
    return "GStreamer's RTSP server for Python (gir1.2-gst-rtsp-server-1.0, python3-gi)";
}

// Same launch and readiness rules as HttpCameraPeer, with optional credentials.
RtspCameraPeer::RtspCameraPeer(const std::string& user, const std::string& password) : m_port(freeLoopbackPort())
{
    std::vector<std::string> argv = {testPython(), script("rtsp_peer.py"), "--port", std::to_string(m_port)};
    if (!user.empty())
        argv.insert(argv.end(), {"--user", user, "--password", password});
    m_process = std::make_unique<PeerProcess>(PeerProcess::Options{.argv = argv});
    m_ready = m_process->waitForOutput("READY " + std::to_string(m_port));
}

// Empty when no process was started.
std::string RtspCameraPeer::log() const { return m_process ? m_process->output() : std::string(); }

} // namespace orv::test
