// startup_bench [--runs N] [--offscreen]
//
// Time from the start of the process to the first paint of its window: the
// dialog program (orvsetup's own main(), built with a first-paint probe)
// against a bare Qt dialog, each started N times (default 11) in turn, on a
// new virtual display (Xvfb; --offscreen or without Xvfb: the offscreen
// platform). Two sessions: with a session bus (a private dbus-daemon at
// $XDG_RUNTIME_DIR/bus, as a desktop has) and without one (a minimal window
// manager, ssh -X). Prints the medians and their ratio. Goals: the dialog
// is drawn at most 1.3 times as late as the bare dialog with a session bus,
// and within 1 s on the virtual display either way. Exit status 0 when
// every goal is met.
#include "core/platform/Spawn.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <csignal>
#include <ctime>
#include <poll.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        if (::access((dirs.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

void stop(pid_t pid)
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    if (!orv::waitForExit(pid, 5000)) {
        ::kill(pid, SIGKILL);
        orv::waitForExit(pid, -1);
    }
}

// A folder of our own under the temporary folder, removed at the end.
struct ScratchDir {
    ScratchDir()
    {
        std::string pattern = (fs::temp_directory_path() / "orv-startup-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            path = pattern;
    }
    ~ScratchDir()
    {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// A new Xvfb display; its number, or nothing when it did not come up in 10 s.
std::optional<std::string> startXvfb(pid_t& pid)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::nullopt;
    orv::SpawnRequest r;
    r.argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    r.searchPath = true;
    r.inheritFiles = true;
    const orv::SpawnResult child = orv::spawnProcess(r);
    ::close(fds[1]);
    pid = child.pid;
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char buffer[32];
    while (child.ok() && ::poll(&p, 1, 10000) > 0) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        number.append(buffer, static_cast<std::size_t>(n));
        if (number.find('\n') != std::string::npos)
            break;
    }
    ::close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' '))
        number.pop_back();
    if (number.empty())
        return std::nullopt;
    return ":" + number;
}

// A private session bus listening at dir/bus; its pid, or -1.
pid_t startSessionBus(const fs::path& dir)
{
    orv::SpawnRequest r;
    r.argv = {"dbus-daemon", "--session", "--nofork", "--syslog-only", "--address=unix:path=" + (dir / "bus").string()};
    r.searchPath = true;
    const orv::SpawnResult child = orv::spawnProcess(r);
    if (!child.ok())
        return -1;
    for (int i = 0; i < 100 && !fs::exists(dir / "bus"); ++i)
        if (orv::waitForExit(child.pid, 50))
            return -1;
    return fs::exists(dir / "bus") ? child.pid : -1;
}

// Milliseconds from the start to the first paint; nothing when the program
// did not paint within 30 s.
std::optional<double> firstPaintMs(const std::string& program, const fs::path& scratch,
                                   std::vector<std::string> environment = {})
{
    const fs::path out = scratch / "first-paint";
    fs::remove(out);
    orv::SpawnRequest r;
    r.argv = {program};
    environment.push_back("ORV_FIRST_PAINT_FILE=" + out.string());
    r.extraEnvironment = environment;
    const long long start = monotonicNs();
    const orv::SpawnResult child = orv::spawnProcess(r);
    if (!child.ok())
        return std::nullopt;
    if (!orv::waitForExit(child.pid, 30000)) {
        stop(child.pid);
        return std::nullopt;
    }
    long long painted = 0;
    if (!(std::ifstream(out) >> painted))
        return std::nullopt;
    return static_cast<double>(painted - start) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Result {
    bool ok = false;
    double bare = 0, dialog = 0;
};

Result measure(const fs::path& bin, int runs, const fs::path& scratch, bool withBus)
{
    // Without a session bus the dialog tells its D-Bus clients there is
    // none; the bare dialog is told the same, or Qt's client would start a
    // bus daemon on the display that outlives it.
    std::vector<std::string> bareEnvironment;
    if (!withBus)
        bareEnvironment.push_back("DBUS_SESSION_BUS_ADDRESS=disabled:");
    std::vector<double> bare, dialog;
    // One start of each first, unmeasured: the programs' files are then in
    // the page cache as they are for a user's second start.
    for (int i = -1; i < runs; ++i) {
        const auto b = firstPaintMs((bin / "startup_bare_dialog").string(), scratch, bareEnvironment);
        const auto d = firstPaintMs((bin / "startup_orvsetup").string(), scratch);
        if (!b || !d)
            return {};
        if (i >= 0) {
            bare.push_back(*b);
            dialog.push_back(*d);
        }
    }
    return {true, median(bare), median(dialog)};
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 11;
    bool offscreen = !onPath("Xvfb");
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--offscreen") == 0)
            offscreen = true;
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [--offscreen]\n", argv[0]);
            return 2;
        }
    }
    const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
    ScratchDir scratch;
    if (scratch.path.empty()) {
        std::perror("mkdtemp");
        return 1;
    }

    pid_t xvfb = -1;
    std::string platform = "offscreen";
    if (offscreen) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::unsetenv("DISPLAY");
    } else {
        const auto display = startXvfb(xvfb);
        if (!display) {
            std::fprintf(stderr, "Xvfb did not start\n");
            stop(xvfb);
            return 1;
        }
        ::setenv("DISPLAY", display->c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        platform = "a new Xvfb display " + *display;
    }
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("XDG_CONFIG_HOME", (scratch.path / "config").c_str(), 1);

    std::printf("Start to first paint, median of %d starts, on %s:\n", runs, platform.c_str());
    bool met = true;
    for (const bool withBus : {true, false}) {
        const fs::path runtime = scratch.path / (withBus ? "bus-session" : "no-bus-session");
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        pid_t bus = -1;
        if (withBus) {
            if (!onPath("dbus-daemon") || (bus = startSessionBus(runtime)) < 0) {
                std::printf("  with a session bus: skipped, dbus-daemon did not start\n");
                continue;
            }
            ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (runtime / "bus").string()).c_str(), 1);
        }
        const Result r = measure(bin, runs, scratch.path, withBus);
        stop(bus);
        if (!r.ok) {
            std::printf("  %s: a program did not paint within 30 s\n", withBus ? "with a session bus" : "without one");
            met = false;
            continue;
        }
        const double ratio = r.dialog / r.bare;
        const bool ratioMet = !withBus || ratio <= 1.3;
        const bool timeMet = offscreen || r.dialog <= 1000;
        met = met && ratioMet && timeMet;
        std::printf("  %-22s dialog %6.0f ms, bare Qt dialog %6.0f ms: %.2fx%s%s\n",
                    withBus ? "with a session bus:" : "without a session bus:", r.dialog, r.bare, ratio,
                    withBus ? (ratioMet ? " (goal <= 1.3x: met)" : " (goal <= 1.3x: NOT met)") : "",
                    offscreen ? "" : (timeMet ? " (goal <= 1 s: met)" : " (goal <= 1 s: NOT met)"));
    }
    stop(xvfb);
    return met ? 0 : 1;
}
