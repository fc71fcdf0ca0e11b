// net_email_bench [--mb N] [--runs N]
//
// Wall time to send the test e-mail with an N MB picture (default 20) to a
// mail server on loopback (the tests' smtp_peer.py, which reads and drops the
// message): the e-mail worker as the Test button runs it (activity
// log and progress messages on) against the curl command-line tool sending
// the same text and picture as MIME (base64) to the same server. Runs come
// in pairs of alternating order; the median of the pairs' ratios is the
// result, with the processor time each side used. Goal: ours / curl <= 1.2
// (default 5 runs). Exit status
// 0 when it is met, 1 when not, 2 when something could not run.
#include "core/actions/TSMTPThread.h"
#include "core/platform/Spawn.h"
#include "core/worker/MessageQueue.h"

#include "SmtpPeer.h"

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
#include <unistd.h>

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
    int megabytes = 20;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--mb"))
            megabytes = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
    }

    const fs::path dir = fs::temp_directory_path() / ("orv-email-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path picture = dir / "ORV0001.jpg";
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

    setenv("ORV_SOURCE_DIR", ORV_SOURCE_DIR, 0); // where the server's script is
    const auto cleanup = [&] {
        std::error_code ec;
        fs::remove_all(dir, ec);
    };
    if (const auto missing = orv::test::SmtpPeer::unavailable()) {
        std::fprintf(stderr, "the mail server cannot run: %s\n", missing->c_str());
        cleanup();
        return 2;
    }
    orv::test::SmtpPeer server({.discard = true, .sizeLimit = 4L * (megabytes + 1) << 20}, dir / "mail");
    if (!server.started()) {
        std::fprintf(stderr, "the mail server did not start:\n%s\n", server.process().output().c_str());
        cleanup();
        return 2;
    }
    const int port = server.port();

    const std::string text = "Someone is here.\r\nLook at the pictures.";
    orv::SmtpClientTemplate client;
    client.host = "127.0.0.1";
    client.port = std::to_string(port);
    client.from = "cam@home.test";
    client.reply = client.from;
    client.to = "owner@dest.test";
    client.subject = "Bench";

    const auto ours = [&]() -> double {
        orv::MessageQueue queue;
        auto worker = std::make_unique<orv::TSMTPThread>(&queue, (dir / "Orv_SMTP.LOG").string(), client);
        orv::setUpEmailTest(*worker, text, true, {picture.string()});
        worker->setLogEnabled(true);
        const auto start = steady_clock::now();
        worker->start();
        bool ok = false;
        while (auto m = queue.take(minutes(5))) {
            if (m->message == orv::WM_EMAIL_END) {
                ok = m->lParam == 1;
                break;
            }
        }
        worker->join();
        const double s = duration<double>(steady_clock::now() - start).count();
        if (!ok)
            std::fprintf(stderr, "our run failed: %s\n", worker->failure().reason().c_str());
        return ok ? s : -1;
    };
    const auto theirs = [&]() -> double {
        orv::SpawnRequest curl;
        curl.searchPath = true;
        curl.argv = {"curl", "-sS", "--url", "smtp://127.0.0.1:" + std::to_string(port) + "/home.test",
                     "--mail-from", client.from, "--mail-rcpt", client.to,
                     "-H", "Subject: SENDING TEST: Bench", "-F", "=" + text + ";type=text/plain",
                     "-F", "=@" + picture.string() + ";type=image/jpeg;encoder=base64"};
        const auto start = steady_clock::now();
        const orv::SpawnResult child = orv::spawnProcess(curl);
        const auto code = child.ok() ? orv::waitForExit(child.pid, 300000) : std::nullopt;
        const double s = duration<double>(steady_clock::now() - start).count();
        return code && *code == 0 ? s : -1;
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
            cleanup();
            return 2;
        }
        oursTimes.push_back(a);
        curlTimes.push_back(b);
        ratios.push_back(a / b);
        std::printf("run %d: ours %.3f s, curl %.3f s, ratio %.2f\n", i + 1, a, b, a / b);
    }
    const double ratio = median(ratios);
    std::printf("test e-mail with a %d MB picture, %d runs: ours %.3f s, curl %.3f s (medians); "
                "processor time ours %.2f s, curl %.2f s per run; ratio %.2f (median of the runs), goal <= 1.2\n",
                megabytes, runs, median(oursTimes), median(curlTimes), oursCpu / runs, curlCpu / runs, ratio);
    cleanup();
    return ratio <= 1.2 ? 0 : 1;
}
