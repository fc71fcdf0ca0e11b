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
#include "NetBench.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

} // namespace

int main(int argc, char** argv)
{
    int megabytes = 100;
    int runs = 5;
    orv::bench::readSizeAndRuns(argc, argv, megabytes, runs);

    setenv("ORV_TEST_PYTHON", "/usr/bin/python3", 0); // the one that sees pyftpdlib
    orv::test::FtpServerPeer server;
    if (!server.ready()) {
        std::fprintf(stderr, "the FTP server did not start:\n%s\n", server.log().c_str());
        return 2;
    }
    orv::test::TempDir dir;
    const fs::path picture = dir.file("ORV0001.jpg");
    orv::bench::writeNoiseFile(picture, megabytes);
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

    return orv::bench::comparePairs(runs, "upload of a " + std::to_string(megabytes) + " MB picture", ours, theirs);
}
