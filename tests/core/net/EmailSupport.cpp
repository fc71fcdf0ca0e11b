#include "EmailSupport.h"

#include "core/net/MailText.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace orv::test {

bool EmailRun::logHas(const std::string& fragment) const
{
    for (const auto& line : log)
        if (line.find(fragment) != std::string::npos)
            return true;
    return false;
}

::testing::AssertionResult EmailRun::logInOrder(const std::vector<std::string>& prefixes) const
{
    std::size_t at = 0;
    for (const auto& prefix : prefixes) {
        while (at < log.size() && log[at].rfind(prefix, 0) != 0)
            ++at;
        if (at == log.size()) {
            std::string all;
            for (const auto& l : log)
                all += l + "\n";
            return ::testing::AssertionFailure() << "no \"" << prefix << "\" in order in the log:\n" << all;
        }
        ++at;
    }
    return ::testing::AssertionSuccess();
}

std::vector<std::intptr_t> EmailRun::steps() const
{
    std::vector<std::intptr_t> s;
    for (const auto& m : progress)
        s.push_back(m.wParam);
    return s;
}

EmailTest::EmailTest()
{
    client.host = "127.0.0.1";
    client.from = "cam@home.test";
    client.reply = "owner@home.test";
    client.to = "to1@dest.test; to2@dest.test";
    client.subject = "Alarm at home";
}

bool EmailTest::startPeer(SmtpPeerOptions options)
{
    if (const auto missing = SmtpPeer::unavailable()) {
        ADD_FAILURE() << "the mail server cannot run: " << *missing;
        return false;
    }
    peer = std::make_unique<SmtpPeer>(options, dir.path() / "mail");
    if (!peer->started()) {
        ADD_FAILURE() << "the mail server did not start:\n" << peer->process().output();
        return false;
    }
    client.port = std::to_string(peer->port());
    return true;
}

std::optional<TestCertificates> EmailTest::certificates(const std::string& name)
{
    auto made = makeTestCertificates(dir.path() / ("certs-" + name), name);
    if (!made)
        ADD_FAILURE() << "openssl could not make the test certificates";
    return made;
}

EmailRun EmailTest::run(std::vector<std::string> attachments, Clock* clock)
{
    using namespace std::chrono;
    EmailRun result;
    std::mutex linesMutex;
    std::atomic<bool> stopSeen{false};
    MessageQueue queue;
    const std::string logPath = (dir.path() / "Orv_SMTP.LOG").string();
    auto worker = std::make_unique<TSMTPThread>(&queue, logPath, client);
    setUpEmailTest(*worker, message, addSendDate, std::move(attachments));
    worker->setLogEnabled(true);
    worker->setHostName(hostName);
    if (clock)
        worker->setClock(*clock);
    worker->activityLog().setLineObserver([&](const std::string& line) {
        std::lock_guard lk(linesMutex);
        result.log.push_back(line);
        if (!stopAfter.empty() && line.rfind(stopAfter, 0) == 0)
            stopSeen = true;
    });
    worker->start();
    std::optional<steady_clock::time_point> stopAt;
    const auto deadline = steady_clock::now() + seconds(60);
    while (steady_clock::now() < deadline) {
        if (stopSeen && !stopAt) {
            stopAt = steady_clock::now();
            worker->requestTerminate();
        }
        if (auto m = queue.take(milliseconds(20))) {
            if (m->message == WM_EMAIL_PROGRESS) {
                result.progress.push_back(*m);
                continue;
            }
            result.end = *m;
            break;
        }
        if (worker->ended())
            break;
    }
    worker->join();
    if (stopAt)
        result.stopDelay = duration_cast<milliseconds>(steady_clock::now() - *stopAt);
    while (auto m = queue.take(milliseconds(0))) {
        if (m->message == WM_EMAIL_END)
            result.end = *m;
        else
            result.progress.push_back(*m);
    }
    result.failure = worker->failure();
    worker.reset();
    if (dir.exists("Orv_SMTP.LOG"))
        result.logFile = dir.read("Orv_SMTP.LOG");
    return result;
}

std::vector<std::string> secretForms(const std::string& user, const std::string& password)
{
    return {password, base64Encode(password), base64Encode(std::string(1, '\0') + user + '\0' + password)};
}

} // namespace orv::test
