// net_email_bench [--mb N] [--runs N]
//
// Wall time to send the test e-mail with an N MB picture (default 20) to a
// mail server on loopback (the tests' smtp_peer.py, which reads and drops the
// message): the e-mail worker as the Test button runs it (activity
// log and progress messages on) against the curl command-line tool sending
// the same text and picture as MIME (base64) to the same server. Runs come
// in pairs of alternating order; the median of the pairs' ratios is the
// result, with the processor time each side used. Goal: ours / curl <= 1.2
// (default 5 runs). A run counts only when the server received the message
// with the whole picture in it (whatever the worker's end message says).
// Exit status 0 when it is met, 1 when not, 2 when something could not run.
#include "core/actions/TSMTPThread.h"
#include "core/platform/Spawn.h"
#include "core/worker/MessageQueue.h"

#include "NetBench.h"
#include "SmtpPeer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

} // namespace

int main(int argc, char** argv)
{
    int megabytes = 20;
    int runs = 5;
    orv::bench::readSizeAndRuns(argc, argv, megabytes, runs);

    const fs::path dir = fs::temp_directory_path() / ("orv-email-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path picture = dir / "ORV0001.jpg";
    orv::bench::writeNoiseFile(picture, megabytes);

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
    int delivered = 0; // messages the server received so far

    const std::string text = "Someone is here.\r\nLook at the pictures.";
    orv::SmtpClientTemplate client;
    client.host = "127.0.0.1";
    client.port = std::to_string(port);
    client.from = "cam@home.test";
    client.reply = client.from;
    client.to = "owner@dest.test";
    client.subject = "Bench";

    // The message of a run reached the server whole: one more message, to
    // the recipient, at least as large as the picture in base64.
    const auto arrived = [&](const char* who) {
        const int n = server.messageCount();
        const auto mail = n > 0 ? server.message(n, seconds(10)) : std::nullopt;
        const std::size_t least = fs::file_size(picture) / 3 * 4;
        if (n != ++delivered || !mail || mail->rcpt != std::vector<std::string>{client.to} || mail->size < least) {
            std::fprintf(stderr, "%s run: the server did not get the message with the picture (%d messages, last %zu "
                                 "bytes, at least %zu expected)\n",
                         who, n, mail ? mail->size : 0, least);
            delivered = n;
            return false;
        }
        return true;
    };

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
        return arrived("our") && ok ? s : -1;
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
        return arrived("curl's") && code && *code == 0 ? s : -1;
    };

    const int status = orv::bench::comparePairs(
        runs, "test e-mail with a " + std::to_string(megabytes) + " MB picture", ours, theirs);
    cleanup();
    return status;
}
