/*
 * Sets up FTP test runs. The constructor builds a program folder with a 300 KB noise picture and a
 * page. startServer starts an FtpServerPeer and copies its address, credentials, security and CA
 * file into the client template. run() hands that template and the files to a TFTPThread, drives
 * it through runWorker and gathers its messages, failure and log file into an FtpRun. Tests that
 * need the server call startServer before run.
 */
#include "FtpUploadSupport.h"

#include <algorithm>
#include <filesystem>
#include <random>

namespace orv::test {

std::vector<std::intptr_t> FtpRun::stepsWithoutTransferProgress() const
{
    std::vector<std::intptr_t> s = steps();
    // Step 6 is dropped because how often it appears depends on timing.
    s.erase(std::remove(s.begin(), s.end(), std::intptr_t{6}), s.end());
    return s;
}

std::string FtpRun::lastRunLine() const { return log.empty() ? std::string() : log.back(); }

FtpUploadTest::FtpUploadTest()
{
    // The fixed seed gives the same 300 KB of bytes on every run, so stored() can be compared with
    // picture.
    std::mt19937 rng(5);
    picture.resize(300 * 1024);
    for (char& c : picture)
        c = static_cast<char>(rng());
    dir.write("ORV0001.jpg", picture);
    dir.write("index.htm", "<html><img src=\"image01.jpg\"></html>\r\n");
}

bool FtpUploadTest::startServer(FtpServerPeer::Options options)
{
    server = std::make_unique<FtpServerPeer>(std::move(options));
    if (!server->ready()) {
        ADD_FAILURE() << "the FTP server did not start:\n" << server->log();
        return false;
    }
    client.hostName = server->address();
    client.port = std::to_string(server->port());
    client.userName = server->options().user;
    client.passWord = server->options().password;
    client.security = static_cast<int>(server->options().security);
    client.caFile = server->caFile();
    return true;
}

FtpRun FtpUploadTest::run(std::vector<std::string> files, Clock* clock)
{
    MessageQueue queue;
    const std::string logPath = (dir.path() / "Orv_FTP.LOG").string();
    auto worker = std::make_unique<TFTPThread>(&queue, logPath, client, std::move(files));
    worker->setIsTest(true);
    worker->setLogEnabled(true);
    worker->setForceLowercase(lowercase);
    worker->setMobileFormat(mobile);
    worker->setMobileTarget((dir.path() / "tmp" / "ORV_iMODE_TMP.jpg").string());
    std::filesystem::create_directories(dir.path() / "tmp");
    if (timeout)
        worker->setTimeout(*timeout);
    if (clock)
        worker->setClock(*clock);
    FtpRun result;
    // Only the WorkerRun part is assigned here; the failure fields are filled in from the worker
    // afterwards.
    static_cast<WorkerRun&>(result) = runWorker(*worker, queue, WM_FTP_END, stopAfter);
    result.failure = worker->failure();
    result.failureText = worker->failureText();
    // The worker is freed before the log file is read, so the file includes what is written at its
    // end, such as the "End of thread" line the tests look for.
    worker.reset();
    if (dir.exists("Orv_FTP.LOG"))
        result.logFile = dir.read("Orv_FTP.LOG");
    return result;
}

std::string FtpUploadTest::stored(const std::string& path) const
{
    const auto file = server->root() / std::filesystem::u8path(path);
    // A missing file yields an empty string, which tests read as "nothing stored".
    return std::filesystem::exists(file) ? readFile(file) : std::string();
}

} // namespace orv::test
