// fax_page_bench: the alarm page at quality "High" with six 640 x 480
// camera pictures, composed and turned into black and white by us (pauses
// left out), against netpbm doing the same heavy work on the same pictures
// (per picture: jpegtopnm | pamscale -width 640 | pamditherbw -fs, the
// six run one after the other, process start-up included). Then the
// whole fax job for that page, in a process of its own, against the modem
// simulator: its peak resident memory.
//
//   fax_page_bench [ROUNDS]
//
// Exit status 0 when both goals are met, 1 otherwise.
#include "FaxTestSupport.h"

#include "core/actions/FaxPage.h"
#include "core/actions/FaxPageComposer.h"
#include "core/actions/TFaxThread.h"
#include "core/fax/TFax.h"
#include "core/worker/MessageQueue.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr int kPictures = 6;
constexpr double kMemoryGoalMb = 64.0;

// A street scene of sorts: sky and ground gradients, a building with
// windows, a car-sized block and grain, different in each picture.
void writeScene(const std::string& ppm, unsigned seed)
{
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n640 480\n255\n";
    unsigned state = seed * 2654435761u + 1;
    std::vector<unsigned char> row(640 * 3);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            state = state * 1103515245u + 12345u;
            const int grain = static_cast<int>((state >> 16) % 21) - 10;
            int r, g, b;
            if (y < 200) {
                r = 120 + y / 3;
                g = 160 + y / 4;
                b = 230 - y / 5;
            } else {
                r = g = b = 90 + (y - 200) / 4;
            }
            const int left = 60 + static_cast<int>(seed % 4) * 70;
            if (x > left && x < left + 220 && y > 80 && y < 420) {
                const bool window = ((x - left) / 20) % 2 && ((y - 80) / 30) % 2;
                r = g = b = window ? 230 : 110;
            }
            if (x > 400 && x < 560 && y > 330 + static_cast<int>(seed % 3) * 10 && y < 430)
                r = 180, g = 30, b = 40;
            const auto c = [&](int v) { return static_cast<unsigned char>(std::clamp(v + grain, 0, 255)); };
            row[static_cast<std::size_t>(x) * 3] = c(r);
            row[static_cast<std::size_t>(x) * 3 + 1] = c(g);
            row[static_cast<std::size_t>(x) * 3 + 2] = c(b);
        }
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }
}

// Runs a shell command line and waits for it (blocking, so the wait itself
// costs nothing). The lines are ours, made of our own temporary paths.
bool runShell(const std::string& line)
{
    char sh[] = "/bin/sh", c[] = "-c";
    std::string text = line;
    char* argv[] = {sh, c, text.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class Silent : public orv::FaxPageHost {
public:
    void log(const std::string&) override {}
    void preparing(int, int) override {}
    void pause(std::chrono::milliseconds) override {}
    bool stopRequested() const override { return false; }
    orv::WorkerLock* lock() override { return nullptr; }
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::vector<std::string> pictureFiles(const fs::path& dir)
{
    std::vector<std::string> files;
    for (int i = 0; i < kPictures; ++i)
        files.push_back((dir / ("ORV_2024_06_0" + std::to_string(i + 1) + "_12_00_00_000.jpg")).string());
    return files;
}

// This process's own peak resident memory (since it started this
// program: the kernel's rusage figure of a spawned child also holds its
// parent's), written to DIR/peak in kB.
int notePeak(const fs::path& dir)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) {
            std::ofstream(dir / "peak") << std::atol(line.c_str() + 6) << "\n";
            return 0;
        }
    return 1;
}

// --job DIR: the whole job for the page, alone in this process.
int runJob(const fs::path& dir)
{
    orv::test::ModemSimulator modem;
    orv::test::FastClock clock(50);
    orv::TFax modemTemplate;
    modemTemplate.setDeviceName(modem.devicePath());
    modemTemplate.setScaleAuto(false);
    modemTemplate.setScaleFactorX(1);
    modemTemplate.setScaleFactorY(1);
    const std::vector<std::string> pictures = pictureFiles(dir);
    const std::vector<std::string> numbers{"0123456"};
    orv::MessageQueue queue;
    orv::TFaxThread job(&queue, (dir / "Orv_FAX.LOG").string(), (dir / "FAXTEMP.BMP").string(), &pictures, &numbers,
                        &modemTemplate);
    job.setClock(clock);
    job.setIsTest(true);
    job.start();
    bool sent = false;
    while (const auto m = queue.take(std::chrono::minutes(5))) {
        if (m->message == orv::WM_FAX_END) {
            sent = m->lParam == 1;
            break;
        }
    }
    job.join();
    if (!sent || modem.pages().size() != 1) {
        std::fprintf(stderr, "fax_page_bench: the job did not send its page\n");
        return 1;
    }
    return notePeak(dir);
}

// The peak resident memory of this program run with args, in MB.
double peakOfChild(const std::vector<std::string>& args, const fs::path& dir)
{
    std::vector<std::string> all{"/proc/self/exe"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    std::ifstream in(dir / "peak");
    long kb = -1;
    in >> kb;
    return kb < 0 ? -1 : static_cast<double>(kb) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--job")
        return runJob(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "--idle")
        return notePeak(argv[2]);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

    const fs::path dir = fs::temp_directory_path() / ("orv-fax-page-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::vector<std::string> pictures = pictureFiles(dir);
    for (int i = 0; i < kPictures; ++i) {
        const std::string ppm = (dir / "scene.ppm").string();
        writeScene(ppm, static_cast<unsigned>(i + 1));
        if (!runShell("pnmtojpeg --quality=85 '" + ppm + "' > '" + pictures[static_cast<std::size_t>(i)] + "' 2>/dev/null")) {
            std::fprintf(stderr, "fax_page_bench: pnmtojpeg (netpbm) is needed\n");
            return 1;
        }
    }

    std::vector<double> ours, netpbm;
    orv::FaxPageText text;
    text.identification = "CAMERA 1";
    text.comment = "Entrance";
    text.date = "01 June 2024 12:00:00";
    for (int r = 0; r < rounds; ++r) {
        const auto start = Steady::now();
        orv::FaxPage page(1);
        Silent host;
        orv::FaxPageComposer composer(page, 1, host);
        if (composer.compose(text, pictures) != orv::FaxPageComposer::Result::Composed) {
            std::fprintf(stderr, "fax_page_bench: the page was not composed\n");
            return 1;
        }
        composer.prepareForSending();
        ours.push_back(ms(Steady::now() - start));

        double total = 0;
        for (const auto& picture : pictures) {
            const auto t = Steady::now();
            if (!runShell("jpegtopnm '" + picture + "' 2>/dev/null | pamscale -width 640 | pamditherbw -fs > /dev/null")) {
                std::fprintf(stderr, "fax_page_bench: netpbm's jpegtopnm, pamscale and pamditherbw are needed\n");
                return 1;
            }
            total += ms(Steady::now() - t);
        }
        netpbm.push_back(total);
    }
    const double oursMs = median(ours), netpbmMs = median(netpbm);
    std::printf("High page, six 640 x 480 pictures, median of %d rounds:\n", rounds);
    std::printf("  ours   (compose, dither, one bit)      %8.1f ms\n", oursMs);
    std::printf("  netpbm (6 x jpegtopnm|pamscale|pamditherbw) %8.1f ms\n", netpbmMs);
    const bool fastEnough = oursMs <= netpbmMs;
    std::printf("  ratio ours / netpbm: %.2f (goal <= 1.0) %s\n", oursMs / netpbmMs, fastEnough ? "OK" : "MISSED");

    const double idle = peakOfChild({"--idle", dir.string()}, dir);
    const double job = peakOfChild({"--job", dir.string()}, dir);
    std::printf("Fax job for that page (compose, send to the modem simulator), own process:\n");
    // No figure (the job failed, its peak unreadable) meets nothing.
    const bool smallEnough = job > 0 && job <= kMemoryGoalMb;
    std::printf("  peak resident memory %.1f MB (the same program idle: %.1f MB), goal <= %.0f MB %s\n", job, idle,
                kMemoryGoalMb, smallEnough ? "OK" : "MISSED");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return fastEnough && smallEnough ? 0 : 1;
}
