#pragma once

// Runs the e-mail worker against the test mail server and keeps what the
// run produced: every log line, every message posted, the failure.

#include "SmtpPeer.h"
#include "TempDir.h"
#include "WorkerRun.h"

#include "core/actions/TSMTPThread.h"
#include "core/base/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <memory>
#include <string>
#include <vector>

namespace orv::test {

// The system's clock at a fixed date: real time-outs, a known "Send on".
class FixedDateClock : public SystemClock {
public:
    LocalDateTime local() const override { return {2024, 3, 5, 14, 7, 9, 3}; }
};

// The system's clock until fastForward(); from then on time flies: a sleep
// lets its time pass at once (as the manual clock's does), and every look
// at the clock finds kPerLook more gone, so that a wait that only looks
// (libcurl blocking inside one call, our progress hook watching once a
// second) ends too. A server's silence is then waited out in
// little real time, after a conversation at the real pace.
class FastForwardClock : public SystemClock {
public:
    static constexpr std::chrono::milliseconds kPerLook{10000};

    std::chrono::milliseconds steady() const override
    {
        if (m_fast)
            m_skipped += kPerLook.count();
        return SystemClock::steady() + std::chrono::milliseconds(m_skipped.load());
    }
    bool sleep(std::chrono::milliseconds d, const Block& block) override
    {
        if (!m_fast)
            return block(d);
        const bool woken = block(std::chrono::milliseconds(0));
        if (!woken)
            m_skipped += d.count();
        return woken;
    }
    void fastForward() { m_fast = true; }

private:
    std::atomic<bool> m_fast{false};
    mutable std::atomic<long long> m_skipped{0};
};

struct EmailRun : WorkerRun {
    NetError failure;
    std::string logFile; // Orv_SMTP.LOG after the worker was freed

    bool succeeded() const { return end && end->lParam == 1 && failure.ok(); }
};

class EmailTest : public ::testing::Test {
protected:
    EmailTest();

    // Starts the mail server; false (and the test skipped) when it cannot.
    bool startPeer(SmtpPeerOptions options = {});
    // Certificates for "localhost" / 127.0.0.1 (or another name).
    std::optional<TestCertificates> certificates(const std::string& name = "localhost");

    // One run of the worker with `client`, the message text and the files,
    // as the Test button sets it up; `clock` replaces the worker's. When
    // stopAfter is set, the test asks the worker to end (as the dialog's
    // close does) once a log line begins with it.
    EmailRun run(std::vector<std::string> attachments = {}, Clock* clock = nullptr);

    TempDir dir;
    SmtpClientTemplate client;
    std::string message = "Someone is here.\r\nLook at the pictures.";
    bool addSendDate = true;
    std::string hostName = "cambox"; // not qualified: EHLO takes the sender's domain
    std::string stopAfter;
    std::unique_ptr<SmtpPeer> peer;
};

// The password, its base64 and the base64 of AUTH PLAIN's blob.
std::vector<std::string> secretForms(const std::string& user, const std::string& password);

} // namespace orv::test
