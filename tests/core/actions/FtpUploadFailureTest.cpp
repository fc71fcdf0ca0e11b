// How an upload fails, and that it says why: refusals of the server, a
// server that never answers, settings that would smuggle in a command, and
// a stop in the middle of a transfer.

#include "FtpUploadSupport.h"
#include "ManualClock.h"

#include <filesystem>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv::test {
namespace {

namespace fs = std::filesystem;

class FtpFailure : public FtpUploadTest {};

TEST_F(FtpFailure, ARefusalFailsTheTestAndSaysWhatWasRefused)
{
    ASSERT_TRUE(startServer());
    const std::string refused = FtpServerPeer::kRefusedFolder, readOnly = FtpServerPeer::kReadOnlyFolder;
    // Each case changes one thing: a wrong password, a folder the server refuses, or a read-only
    // folder. It expects its log lines in order, the start of the failure text and that text
    // repeated as the last run line.
    struct Case {
        const char* what;
        std::string password, folder;
        std::vector<std::string> logLines;
        std::string reason; // beginning of the failure text
    } cases[] = {
        {"login refused", "wrong", "", {"# Request FTP \"ConnectAsync\" ended", "# Error: 530 ", "# Fail to connect !"},
         "Login refused: The server answered: 530"},
        {"folder refused", "", refused + "/",
         {"> CWD " + refused + "/", "# Request FTP \"CwdAsync\" ended", "# Error: 550 ",
          "# Error to change for remote directory " + refused + "/"},
         "Folder refused: \"" + refused + "/\": The server answered: 550"},
        {"upload refused", "", readOnly + "/",
         {"> STOR IMAGE01.jpg", "# Request FTP \"PutAsync\" ended", "# Error: 550 ", "# Fail to transfer !",
          "# Request FTP \"RqAbort\" ended"},
         "Upload refused: The server answered: 550"},
    };
    // The server's real password is kept so that every case with an empty password uses it,
    // including the cases after "login refused".
    const std::string password = client.passWord;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        client.passWord = c.password.empty() ? password : c.password;
        client.hostDirName = c.folder;
        const FtpRun r = run({local("ORV0001.jpg")});
        ASSERT_TRUE(r.end);
        EXPECT_EQ(r.end->lParam, 0);
        EXPECT_TRUE(r.logInOrder(c.logLines));
        EXPECT_EQ(r.failureText.rfind(c.reason, 0), 0u) << r.failureText;
        EXPECT_EQ(r.lastRunLine(), "# Reason: " + r.failureText);
        EXPECT_FALSE(r.logHas("# End with success"));
        EXPECT_FALSE(r.logHas(c.password.empty() ? password : c.password));
    }
    // Neither special folder may hold a file after all the cases.
    EXPECT_TRUE(fs::is_empty(server->root() / refused));
    EXPECT_TRUE(fs::is_empty(server->root() / readOnly));
}

// Accepts connections (the kernel does) and never says a word.
class SilentServer {
public:
    // Binds loopback port 0 so the kernel picks a free port, then reads the port back with
    // getsockname. m_port stays 0 if any step fails, which the test asserts against. The kernel
    // completes the handshakes, but nothing is ever read or written.
    SilentServer()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), size) == 0 && ::listen(m_fd, 4) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &size) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~SilentServer() { ::close(m_fd); }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

TEST_F(FtpFailure, AServerThatNeverAnswersIsCountedDownToTheTimeOut)
{
    SilentServer silent;
    ASSERT_NE(silent.port(), 0);
    client.hostName = "127.0.0.1";
    client.port = std::to_string(silent.port());
    client.userName = "orv";
    client.passWord = "secret";
    // The worker's timeout runs on this manual clock, so the test does not wait in real time.
    ManualClock clock; // the 30 s pass without being waited for
    const FtpRun r = run({local("ORV0001.jpg")}, &clock);
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->lParam, 0);
    EXPECT_EQ(r.failure.kind, NetErrorKind::TimedOut);
    EXPECT_TRUE(r.logInOrder({"# Request connection to 127.0.0.1", "# Timeout !", "# Fail to connect !",
                              "# Request FTP \"RqAbort\" ended", "# Reason: Time-out: "}));
    EXPECT_FALSE(r.logHas("# Session connected"));
    EXPECT_GE(clock.steady(), std::chrono::milliseconds(1000000) + TFTPThread::kTimeout);

    // The label counts the seconds left down, from below 30 to 0.
    std::vector<std::intptr_t> left;
    // Progress messages with wParam 9 carry the seconds left in lParam. At least ten must arrive,
    // the first under 30 and the last at most 1.
    for (const auto& m : r.progress)
        if (m.wParam == 9)
            left.push_back(m.lParam);
    ASSERT_GE(left.size(), 10u);
    EXPECT_LT(left.front(), 30);
    EXPECT_LE(left.back(), 1);
    // is_sorted over the reverse iterators checks that the values never rise from one message to
    // the next.
    EXPECT_TRUE(std::is_sorted(left.rbegin(), left.rend())) << "the seconds only go down";
}

TEST_F(FtpFailure, SettingsThatWouldSmuggleInACommandAreRefused)
{
    ASSERT_TRUE(startServer());
    // The CR LF would start a second command after CWD. The run must fail as BadSettings before
    // any CWD, and the server must never see DELE.
    client.hostDirName = "pub\r\nDELE IMAGE01.jpg";
    const FtpRun r = run({local("ORV0001.jpg")});
    ASSERT_TRUE(r.end);
    EXPECT_EQ(r.end->lParam, 0);
    EXPECT_EQ(r.failure.kind, NetErrorKind::BadSettings);
    EXPECT_FALSE(r.logHas("> CWD"));
    EXPECT_FALSE(has(server->log(), "DELE"));

    // And nothing at all is sent when the user name would.
    client.hostDirName.clear();
    client.userName = "orv\r\nDELE x";
    // No PEER line after mark means the worker never even connected for the bad user name.
    const std::size_t mark = server->log().size();
    const FtpRun again = run({local("ORV0001.jpg")});
    EXPECT_EQ(again.failure.kind, NetErrorKind::BadSettings);
    EXPECT_FALSE(has(server->log().substr(mark), "PEER"));
}

TEST_F(FtpFailure, AStopDuringTheTransferEndsItAtOnce)
{
    // 300 KB at 10 KB a second: half a minute if nothing stopped it.
    ASSERT_TRUE(startServer({.readLimit = 10 * 1024}));
    // stopAfter is handed to runWorker as the point at which the worker is stopped, here once STOR
    // is logged. The stop must take under 5 s, with no end message, an Aborted failure and no "#
    // Reason: " line.
    stopAfter = "> STOR";
    const FtpRun r = run({local("ORV0001.jpg")});
    ASSERT_TRUE(r.stopDelay);
    EXPECT_LT(*r.stopDelay, std::chrono::seconds(5));
    EXPECT_FALSE(r.end) << "no end message once termination was asked for";
    EXPECT_EQ(r.failure.kind, NetErrorKind::Aborted);
    EXPECT_TRUE(r.logInOrder({"> STOR IMAGE01.jpg", "# Fail to transfer !"}));
    EXPECT_FALSE(r.logHas("# Reason: "));
}

} // namespace
} // namespace orv::test
