#pragma once

// Runs the FTP worker against the tests' FTP server (and proxies) and keeps
// what the run produced.

#include "FtpPeers.h"
#include "TempDir.h"
#include "WorkerRun.h"

#include "core/actions/TFTPThread.h"
#include "core/base/Clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orv::test {

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct FtpRun : WorkerRun {
    NetError failure;
    std::string failureText;
    std::string logFile; // Orv_FTP.LOG after the worker was freed

    bool succeeded() const { return end && end->lParam == 1 && failure.ok(); }
    // The steps without "In progress..." (6), whose number depends on time.
    std::vector<std::intptr_t> stepsWithoutTransferProgress() const;
    // The last line of the run, before the closing lines.
    std::string lastRunLine() const;
};

class FtpUploadTest : public ::testing::Test {
protected:
    FtpUploadTest();

    // Starts the server and points the client at it (its CA file too); false
    // (with a failure) when it does not start.
    bool startServer(FtpServerPeer::Options options = {});
    // One run of the worker as the Test button sets it up, with these files;
    // `clock` replaces the worker's.
    FtpRun run(std::vector<std::string> files, Clock* clock = nullptr);

    // A file of the program folder, by name (made by the constructor:
    // "ORV0001.jpg" 300 KB of noise and "index.htm").
    std::string local(const std::string& name) const { return dir.file(name).string(); }
    // What the server stored under that path of its root ("" when nothing).
    std::string stored(const std::string& path) const;

    TempDir dir;
    FtpClientTemplate client;
    bool lowercase = false;
    bool mobile = false;
    std::string stopAfter;
    std::optional<std::chrono::milliseconds> timeout;
    std::unique_ptr<FtpServerPeer> server;
    std::string picture; // the bytes of ORV0001.jpg
};

} // namespace orv::test
