#include "EmailSupport.h"

#include "core/net/MailText.h"
#include "core/settings/PasswordCodec.h"

namespace orv::test {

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
    MessageQueue queue;
    const std::string logPath = (dir.path() / "Orv_SMTP.LOG").string();
    auto worker = std::make_unique<TSMTPThread>(&queue, logPath, client);
    setUpEmailTest(*worker, message, addSendDate, std::move(attachments));
    worker->setLogEnabled(true);
    worker->setHostName(hostName);
    if (clock)
        worker->setClock(*clock);
    EmailRun result;
    static_cast<WorkerRun&>(result) = runWorker(*worker, queue, WM_EMAIL_END, stopAfter);
    result.failure = worker->failure();
    worker.reset();
    if (dir.exists("Orv_SMTP.LOG"))
        result.logFile = dir.read("Orv_SMTP.LOG");
    return result;
}

std::vector<std::string> secretForms(const std::string& user, const std::string& password)
{
    return {password, Base64Encode(password), Base64Encode(std::string(1, '\0') + user + '\0' + password)};
}

} // namespace orv::test
