// scan_process_bench: what the scanner costs as a whole.
// - CPU: orvscan scanning a 640x480, 10 pictures/s MJPEG recording read at
//   its own rate (as from a camera), against decoding the same stream at the
//   scale the analysis uses (FfmpegSource alone, as fast as it goes). Goal:
//   at most 1.5x.
// - Peak memory (maximum resident set) of orvscan replaying 1920x1080
//   recordings: at most 64 MB for MJPEG, 128 MB for H.264.
// The recordings (a still scene with noise and one crossing) are made by the
// ffmpeg tool first.
#include "core/base/StopEvent.h"
#include "core/scan/ffmpeg/FfmpegSource.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kSeconds = 20;
constexpr int kAnalysisWidth = 640; // the engine's

pid_t spawn(const std::vector<std::string>& args, bool quiet)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (quiet) {
            std::FILE* null = std::fopen("/dev/null", "w");
            if (null) {
                ::dup2(::fileno(null), 1);
                ::dup2(::fileno(null), 2);
            }
        }
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}

// Waits for the child; its CPU seconds and peak memory in MB.
bool reap(pid_t pid, double& cpu, double& peakMb)
{
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid)
        return false;
    cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    peakMb = usage.ru_maxrss / 1024.0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool record(const std::string& out, const std::string& size, int seconds, bool h264)
{
    // A still, textured scene with sensor noise in every picture, and a
    // block crossing it for one second in the middle: what a camera
    // watching a room mostly sees.
    const std::string scene = "smptebars=s=" + size + ":r=10,noise=alls=6:allf=t,drawbox=x='if(between(t," +
                              std::to_string(seconds / 2) + "," + std::to_string(seconds / 2 + 1) +
                              "),iw*(t-" + std::to_string(seconds / 2) + "),-iw)':y=ih/4:w=iw/5:h=ih/2:c=white:t=fill";
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-f", "lavfi", "-i", scene,
                                     "-t", std::to_string(seconds)};
    if (h264)
        args.insert(args.end(), {"-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p"});
    else
        args.insert(args.end(), {"-c:v", "mjpeg", "-q:v", "4"});
    args.push_back(out);
    double cpu, mb;
    return reap(spawn(args, false), cpu, mb);
}

double selfCpu()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

fs::path programDir(const fs::path& base, const char* name)
{
    const fs::path dir = base / name;
    fs::create_directories(dir);
    // Armed at once; pictures stored as they would be.
    std::ofstream(dir / "Orv_PARAM.DAT") << "[Setup]\r\nAuto=1\r\nDelay=0\r\n";
    return dir;
}

} // namespace

int main()
{
    const fs::path work = fs::temp_directory_path() / ("orv-scan-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string vga = (work / "vga.avi").string();
    const std::string hdMjpeg = (work / "hd.avi").string();
    const std::string hdH264 = (work / "hd.mkv").string();
    if (!record(vga, "640x480", kSeconds, false) || !record(hdMjpeg, "1920x1080", 5, false) ||
        !record(hdH264, "1920x1080", 5, true)) {
        std::fprintf(stderr, "the ffmpeg tool could not make the recordings\n");
        return 1;
    }
    const std::string orvscan = std::string(ORV_BIN_DIR) + "/orvscan";
    const std::string runtime = "XDG_RUNTIME_DIR=" + (work / "run").string();
    fs::create_directories(work / "run");
    fs::permissions(work / "run", fs::perms::owner_all);
    ::putenv(const_cast<char*>(runtime.c_str()));

    // Decoding alone, at the analysis scale.
    double decodeCpu = 0;
    int decoded = 0;
    {
        orv::StopEvent stop;
        orv::scan::FfmpegSourceOptions o;
        o.name = vga;
        o.paced = false;
        orv::scan::FfmpegSource source(o);
        std::string reason;
        const double start = selfCpu();
        if (!source.open(kAnalysisWidth, reason)) {
            std::fprintf(stderr, "%s\n", reason.c_str());
            return 1;
        }
        orv::scan::SourceFrame frame;
        orv::scan::ReadStatus st;
        while ((st = source.read(frame, 5s, stop, reason)) == orv::scan::ReadStatus::Frame ||
               st == orv::scan::ReadStatus::Skipped)
            decoded += st == orv::scan::ReadStatus::Frame;
        decodeCpu = selfCpu() - start;
    }

    // The scanner on the same stream at its own rate, stopped at its end.
    double scanCpu = 0, scanMb = 0;
    {
        const pid_t pid = spawn({orvscan, "--headless", "--dir", programDir(work, "vga").string(), "--source", vga}, true);
        std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
        ::kill(pid, SIGTERM);
        if (!reap(pid, scanCpu, scanMb))
            std::fprintf(stderr, "orvscan did not end cleanly\n");
    }
    // What starting the program costs before any picture (its libraries
    // loaded and relocated), shown apart.
    double startCpu = 0, startMb = 0;
    reap(spawn({orvscan, "--help"}, true), startCpu, startMb);
    std::printf("orvscan start alone: %.2f s CPU, %.1f MB\n", startCpu, startMb);
    const double ratio = decodeCpu > 0 ? scanCpu / decodeCpu : 0;
    std::printf("640x480 MJPEG, %d pictures: decoding at the analysis scale %.2f s CPU, orvscan %.2f s CPU: %.2fx "
                "(goal <= 1.5x) %s\n",
                decoded, decodeCpu, scanCpu, ratio, ratio <= 1.5 ? "OK" : "OVER");

    bool ok = ratio <= 1.5;
    for (const auto& [file, limit, name, folder] : {std::tuple{hdMjpeg, 64.0, "1920x1080 MJPEG", "mjpeg"},
                                                   std::tuple{hdH264, 128.0, "1920x1080 H.264", "h264"}}) {
        double cpu = 0, mb = 0;
        const pid_t pid = spawn({orvscan, "--replay", file, "--no-actions", "--dir",
                                 programDir(work, folder).string()},
                                true);
        const bool clean = reap(pid, cpu, mb);
        std::printf("%s replay: peak memory %.1f MB (goal <= %.0f MB) %s%s\n", name, mb, limit,
                    mb <= limit ? "OK" : "OVER", clean ? "" : " (orvscan failed)");
        ok = ok && mb <= limit && clean;
    }
    fs::remove_all(work);
    return ok ? 0 : 1;
}
