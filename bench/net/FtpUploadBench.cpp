// net_ftp_bench [--mb N] [--runs N]
//
// Wall time to upload an N MB picture (default 100) to the tests' FTP server
// (pyftpdlib) on loopback: the FTP worker as the Test button runs it
// (activity log and progress messages on) against the curl command-line
// tool uploading the same file to the same server with the same account.
// Runs come in pairs of alternating order; the median of the pairs' ratios
// is the result, with the processor time each side used. Goal: ours / curl
// <= 1.2 (default 5 runs). Exit status 0 when it is met, 1 when not, 2 when
// something could not run.
#include "core/actions/TFTPThread.h"
#include "core/platform/Spawn.h"
#include "core/worker/MessageQueue.h"

#include "FtpPeers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

double cpuSeconds(int who)
{
    rusage u{};
    ::getrusage(who, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int megabytes = 100;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--mb"))
            megabytes = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
    }

    setenv("ORV_TEST_PYTHON", "/usr/bin/python3", 0); // the one that sees pyftpdlib
    orv::test::FtpServerPeer server;
    if (!server.ready()) {
        std::fprintf(stderr, "the FTP server did not start:\n%s\n", server.log().c_str());
        return 2;
    }
    orv::test::TempDir dir;
    const fs::path picture = dir.file("ORV0001.jpg");
    {
        std::mt19937_64 gen(1);
        std::vector<std::uint64_t> block(1 << 17);
        std::ofstream out(picture, std::ios::binary);
        for (std::size_t written = 0; written < static_cast<std::size_t>(megabytes) << 20;
             written += block.size() * 8) {
            for (auto& v : block)
                v = gen();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    const auto expected = fs::file_size(picture);

    orv::FtpClientTemplate client;
    client.hostName = server.address();
    client.port = std::to_string(server.port());
    client.userName = server.options().user;
    client.passWord = server.options().password;

    const auto arrived = [&](const std::string& name) {
        std::error_code ec;
        const bool whole = fs::file_size(server.root() / name, ec) == expected;
        fs::remove(server.root() / name, ec);
        return whole;
    };
    const auto ours = [&]() -> double {
        orv::MessageQueue queue;
        auto worker = std::make_unique<orv::TFTPThread>(&queue, dir.file("Orv_FTP.LOG").string(), client,
                                                        std::vector<std::string>{picture.string()});
        worker->setIsTest(true);
        worker->setLogEnabled(true);
        const auto start = steady_clock::now();
        worker->start();
        bool ok = false;
        while (auto m = queue.take(minutes(5))) {
            if (m->message == orv::WM_FTP_END) {
                ok = m->lParam == 1;
                break;
            }
        }
        worker->join();
        const double s = duration<double>(steady_clock::now() - start).count();
        if (!ok)
            std::fprintf(stderr, "our run failed: %s\n", worker->failureText().c_str());
        return ok && arrived("IMAGE01.jpg") ? s : -1;
    };
    const auto theirs = [&]() -> double {
        orv::SpawnRequest curl;
        curl.searchPath = true;
        curl.argv = {"curl", "-sS", "-T", picture.string(), "--user", client.userName + ":" + client.passWord,
                     server.url("/IMAGE02.jpg")};
        const auto start = steady_clock::now();
        const orv::SpawnResult child = orv::spawnProcess(curl);
        const auto code = child.ok() ? orv::waitForExit(child.pid, 300000) : std::nullopt;
        const double s = duration<double>(steady_clock::now() - start).count();
        return code && *code == 0 && arrived("IMAGE02.jpg") ? s : -1;
    };

    // Pairs in alternating order, so that a change of the machine's load
    // falls on both; the median of the pairs' ratios is the result.
    std::vector<double> oursTimes, curlTimes, ratios;
    double oursCpu = 0, curlCpu = 0;
    for (int i = 0; i < runs; ++i) {
        double a = -1, b = -1;
        const double selfBefore = cpuSeconds(RUSAGE_SELF), childBefore = cpuSeconds(RUSAGE_CHILDREN);
        if (i % 2 == 0) {
            a = ours();
            b = theirs();
        } else {
            b = theirs();
            a = ours();
        }
        oursCpu += cpuSeconds(RUSAGE_SELF) - selfBefore;
        curlCpu += cpuSeconds(RUSAGE_CHILDREN) - childBefore;
        if (a < 0 || b < 0) {
            std::fprintf(stderr, "a run failed (ours %.3f s, curl %.3f s)\n", a, b);
            return 2;
        }
        oursTimes.push_back(a);
        curlTimes.push_back(b);
        ratios.push_back(a / b);
        std::printf("run %d: ours %.3f s, curl %.3f s, ratio %.2f\n", i + 1, a, b, a / b);
    }
    const double ratio = median(ratios);
    std::printf("upload of a %d MB picture, %d runs: ours %.3f s, curl %.3f s (medians); "
                "processor time ours %.2f s, curl %.2f s per run; ratio %.2f (median of the runs), goal <= 1.2\n",
                megabytes, runs, median(oursTimes), median(curlTimes), oursCpu / runs, curlCpu / runs, ratio);
    return ratio <= 1.2 ? 0 : 1;
}
