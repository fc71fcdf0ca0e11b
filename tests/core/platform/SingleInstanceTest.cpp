/*
 * Exercises the single-instance pieces: the lock name built from a program name, the per-user
 * runtime folder and its fallback under the home folder, the lock that one process holds and
 * others see, and the socket channel through which a second copy sends the running one a request.
 * Cross-process cases use Holder, which spawns the ORV_LOCK_HOLDER helper. Holder reads the
 * helper's one-line verdict from a pipe and ends the helper by closing its stdin. Most tests work
 * in their own TempDir, so lock files and sockets stay apart.
 */
#include "TempDir.h"
#include "core/platform/SingleInstance.h"
#include "core/platform/Spawn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

extern char** environ;

namespace orv {
namespace {

using test::TempDir;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

TEST(InstanceLockName, UpperCasesAndReplacesEverythingElse)
{
    // Letters are upper-cased, digits and underscores kept, and every other byte becomes one
    // underscore. Each two-byte sequence in the fifth case therefore turns into two underscores,
    // giving __T__.
    const std::pair<const char*, const char*> cases[] = {
        {"i-Orvalis", "I_ORVALIS"},
        {"Setup i-Orvalis", "SETUP_I_ORVALIS"},
        {"abc_09XYZ", "ABC_09XYZ"},
        {"a.b/c\\d", "A_B_C_D"},
        {"\xC3\xA9t\xC3\xA9", "__T__"},
        {"", ""},
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ(instanceLockName(name), expected) << name;
}

TEST(UserRuntimeDir, IsXdgRuntimeDirElseAFolderOfTheUsersOwnInTmp)
{
    // The test changes XDG_RUNTIME_DIR for the whole process, so it saves the old value and puts
    // it back once the calls are done.
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    const std::string mine = "/tmp/i-Orvalis-" + std::to_string(::geteuid());
    ::setenv("XDG_RUNTIME_DIR", "/run/user/1234", 1);
    EXPECT_EQ(userRuntimeDir(), "/run/user/1234");
    ::setenv("XDG_RUNTIME_DIR", "", 1);
    // An empty XDG_RUNTIME_DIR must be treated like an unset one: both calls have to give the same
    // fallback folder.
    const std::string unsetDir = userRuntimeDir();
    ::unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(userRuntimeDir(), unsetDir);
    if (previous)
        ::setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
    struct stat st{};
    // /tmp/i-Orvalis-<euid> is only required when it already exists and is ours. Otherwise the
    // fallback may lie elsewhere, and only its type, owner and mode are checked.
    if (::lstat(mine.c_str(), &st) == 0 && st.st_uid == ::geteuid()) {
        EXPECT_EQ(unsetDir, mine); // else someone else holds the name on this machine
    }
    ASSERT_EQ(::lstat(unsetDir.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 077, 0u);
}

std::string hostName()
{
    // The buffer starts zeroed and gethostname gets one byte less than its size, so the name stays
    // terminated even if it is cut short.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    return host;
}

TEST(UserRuntimeDir, NameTakenInTmpByAnotherMeansAFolderInTheHome)
{
    const std::string name = "i-Orvalis-" + std::to_string(::geteuid());
    struct Squat {
        const char* what;
        std::function<void(const TempDir&)> make;
    };
    const Squat squats[] = {
        {"nothing there", [](const TempDir&) {}},
        {"a link to a folder", [&](const TempDir& t) {
             fs::create_directories(t.file("theirs"));
             fs::create_symlink(t.file("theirs"), t.file(name));
         }},
        {"a file", [&](const TempDir& t) { t.write(name, ""); }},
        {"a folder others may enter", [&](const TempDir& t) {
             fs::create_directories(t.file(name));
             fs::permissions(t.file(name), fs::perms(0777));
         }},
        {"another user's folder", [&](const TempDir& t) {
             fs::create_directories(t.file(name));
             fs::permissions(t.file(name), fs::perms(0700));
             if (::geteuid() == 0 && ::chown(t.file(name).c_str(), 65534, 65534) != 0)
                 ADD_FAILURE() << "chown";
         }},
    };
    for (const auto& squat : squats) {
        TempDir tmp, home;
        squat.make(tmp);
        const std::string dir = privateRuntimeDir(tmp.path(), home.path());
        // A folder in tmp is kept only when it is a real directory of ours with mode 0700. A link,
        // a file or an open folder sends privateRuntimeDir to HOME/.i-Orvalis/<host>. Without root
        // the chown is skipped, so the other user's folder is simply ours and counts as free.
        const bool taken = std::string(squat.what) != "nothing there" &&
                           !(std::string(squat.what) == "another user's folder" && ::geteuid() != 0);
        const std::string expected =
            taken ? (home.path() / ".i-Orvalis" / hostName()).string() : tmp.file(name).string();
        EXPECT_EQ(dir, expected) << squat.what;
        EXPECT_EQ(privateRuntimeDir(tmp.path(), home.path()), dir) << "every copy finds the same place";
        struct stat st{};
        ASSERT_EQ(::lstat(dir.c_str(), &st), 0) << squat.what;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << squat.what;
    }
    TempDir tmp;
    tmp.write(name, "");
    // With the tmp name taken and no home, nothing is usable: the lock reports no other copy, the
    // channel has no socket and a request fails.
    EXPECT_EQ(privateRuntimeDir(tmp.path(), ""), "") << "no home: nowhere of our own";
    EXPECT_FALSE(SingleInstance("i-Orvalis", "").anotherRunning());
    EXPECT_EQ(InstanceChannel("").fd(), -1);
    EXPECT_FALSE(InstanceChannel::sendRequest("", 100));
}

// The lock holder in a process of its own, talking through pipes.
class Holder {
public:
    // Both pipes are close-on-exec. The dup2 actions give the child copies on its stdin and stdout
    // without that flag. The parent then closes the child's ends, so that closing m_in later
    // leaves no writer and the child reads end of file.
    explicit Holder(const std::string& dir)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string program = ORV_LOCK_HOLDER;
        char* argv[] = {program.data(), const_cast<char*>(dir.c_str()), nullptr};
        const int rc = ::posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
        if (rc != 0)
            throw std::runtime_error("cannot start the lock holder");
    }
    ~Holder()
    {
        ::close(m_in);
        ::close(m_out);
        // Closing m_in ends the helper's read loop; if it has not exited within 5 s it is killed
        // and reaped. A pid of -1, left by crash, skips this.
        if (m_pid > 0 && !waitForExit(m_pid, 5000)) {
            ::kill(m_pid, SIGKILL);
            waitForExit(m_pid, -1);
        }
    }
    // "held" or "busy"; "" when it said nothing within 5 s.
    std::string status()
    {
        std::string line;
        char c;
        pollfd p{m_out, POLLIN, 0};
        // Each byte may take up to 5 s. A time-out, end of file or newline ends the line, and the
        // newline is not kept.
        while (::poll(&p, 1, 5000) == 1 && ::read(m_out, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    void crash()
    {
        ::kill(m_pid, SIGKILL);
        // Death by SIGKILL is expected as 128 + 9, that is 137. m_pid is then cleared so the
        // destructor does not signal a reaped pid.
        EXPECT_EQ(waitForExit(m_pid, 5000), 128 + SIGKILL);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
};

TEST(SingleInstance, ASecondProcessSeesTheLockAndACrashedHolderFreesIt)
{
    TempDir runtime;
    Holder first(runtime.path());
    // The helper has taken the lock, so its lock file I_ORVALIS exists in the runtime folder
    // before any in-process check.
    ASSERT_EQ(first.status(), "held");
    EXPECT_TRUE(fs::exists(runtime.file("I_ORVALIS")));
    {
        SingleInstance here("i-Orvalis", runtime.path());
        EXPECT_TRUE(here.anotherRunning());
        Holder second(runtime.path());
        EXPECT_EQ(second.status(), "busy");
    }

    // Killed without a chance to clean up; the lock file stays behind.
    first.crash();
    // The helper is dead but its file remains: the lock is judged by whether a live process holds
    // it, not by the file being there.
    EXPECT_TRUE(fs::exists(runtime.file("I_ORVALIS")));
    {
        SingleInstance next("i-Orvalis", runtime.path());
        EXPECT_FALSE(next.anotherRunning());
        Holder other(runtime.path());
        EXPECT_EQ(other.status(), "busy") << "the new start holds it now";
        // Another name is another lock.
        SingleInstance unrelated("Another program", runtime.path());
        EXPECT_FALSE(unrelated.anotherRunning());
    }
    Holder after(runtime.path());
    EXPECT_EQ(after.status(), "held") << "released when the object goes";
}

TEST(SingleInstance, AnotherUsersFilesInTmpNeitherBlockNorBypassTheLock)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of another user";
    TempDir tmp, home;
    const fs::path squat = tmp.file("i-Orvalis-" + std::to_string(::geteuid()));
    fs::create_directories(squat);
    fs::permissions(tmp.path(), fs::perms(0777));
    ASSERT_EQ(::chown(squat.c_str(), 65534, 65534), 0);
    // Their copy holds a lock and listens where ours would be.
    Holder theirs(squat);
    ASSERT_EQ(theirs.status(), "held");
    InstanceChannel theirChannel(squat);
    ASSERT_GE(theirChannel.fd(), 0);

    // privateRuntimeDir must step around the foreign folder. Locks and requests in the folder it
    // picks must not reach the helper and socket living in the foreign one.
    const std::string dir = privateRuntimeDir(tmp.path(), home.path());
    ASSERT_NE(dir, squat.string());
    Holder first(dir);
    EXPECT_EQ(first.status(), "held") << "their lock does not block ours";
    Holder second(dir);
    EXPECT_EQ(second.status(), "busy") << "and ours still stops a second copy";
    EXPECT_FALSE(InstanceChannel::sendRequest(dir, 200)) << "their socket never gets our request";
}

TEST(SingleInstance, WithoutALockFileTheProgramRunsAsTheOnlyCopy)
{
    TempDir runtime;
    // A runtime folder that does not exist yields no lock, and the program carries on as the only
    // copy.
    EXPECT_FALSE(SingleInstance("i-Orvalis", runtime.file("missing")).anotherRunning());
    // Someone else's link in our place is not followed.
    fs::create_symlink(runtime.file("elsewhere"), runtime.file("I_ORVALIS"));
    EXPECT_FALSE(SingleInstance("i-Orvalis", runtime.path()).anotherRunning());
    EXPECT_FALSE(fs::exists(runtime.file("elsewhere")));
}

bool waitReadable(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

int connectTo(const std::string& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Binds and listens with a backlog of 4, playing a listener that is not an InstanceChannel;
// returns -1 on failure.
int listenAt(const std::string& path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(InstanceChannel, TheRunningCopyAnswersARequest)
{
    TempDir runtime;
    InstanceChannel channel(runtime.path());
    ASSERT_GE(channel.fd(), 0);
    EXPECT_TRUE(fs::is_socket(runtime.file("WM_Orvalis")));
    EXPECT_EQ(fs::status(runtime.file("WM_Orvalis")).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);

    for (int round = 0; round < 2; ++round) {
        std::atomic<bool> answered{false};
        // sendRequest waits for the answer, so it runs on a thread while this one accepts. The two
        // rounds show the channel keeps serving after a request.
        std::thread second([&] { answered = InstanceChannel::sendRequest(runtime.path(), 5000); });
        ASSERT_TRUE(waitReadable(channel.fd(), 5000));
        EXPECT_TRUE(channel.acceptRequest());
        second.join();
        EXPECT_TRUE(answered);
    }
    EXPECT_FALSE(channel.acceptRequest()) << "nothing pending";
}

TEST(InstanceChannel, ARequestThatIsNotOursGetsNoAnswer)
{
    TempDir runtime;
    InstanceChannel channel(runtime.path());
    const int peer = connectTo(runtime.file("WM_Orvalis"));
    ASSERT_GE(peer, 0);
    ASSERT_EQ(::write(peer, "HELLO\n", 6), 6);
    ASSERT_TRUE(waitReadable(channel.fd(), 5000));
    // A line other than the channel's own request is refused, and the peer then reads end of file
    // instead of a reply.
    EXPECT_FALSE(channel.acceptRequest());
    char c;
    EXPECT_EQ(::read(peer, &c, 1), 0) << "closed without an answer";
    ::close(peer);
}

TEST(InstanceChannel, AStaleSocketOfACrashedCopyIsReplaced)
{
    TempDir runtime;
    const int stale = listenAt(runtime.file("WM_Orvalis"));
    ASSERT_GE(stale, 0);
    ::close(stale); // the file stays, nobody listens
    InstanceChannel channel(runtime.path());
    ASSERT_GE(channel.fd(), 0);
    std::thread second([&] { EXPECT_TRUE(InstanceChannel::sendRequest(runtime.path(), 5000)); });
    ASSERT_TRUE(waitReadable(channel.fd(), 5000));
    EXPECT_TRUE(channel.acceptRequest());
    second.join();
}

TEST(InstanceChannel, TheSecondCopyDoesNotWaitLongForAnAnswer)
{
    TempDir runtime;
    auto start = Clock::now();
    EXPECT_FALSE(InstanceChannel::sendRequest(runtime.path(), 5000)) << "nobody listens";
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(1));

    // A listener that never answers, then one that sends a byte now and
    // then but never a whole line: the time-out bounds both.
    const int silent = listenAt(runtime.file("WM_Orvalis"));
    ASSERT_GE(silent, 0);
    start = Clock::now();
    // The silent listener's backlog lets the connect succeed, so the wait runs to the 200 ms
    // time-out; the 190 ms bound leaves 10 ms of slack.
    EXPECT_FALSE(InstanceChannel::sendRequest(runtime.path(), 200));
    auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(190));
    EXPECT_LT(elapsed, std::chrono::seconds(2));

    ::close(silent);

    TempDir other;
    const int slow = listenAt(other.file("WM_Orvalis"));
    ASSERT_GE(slow, 0);
    std::atomic<bool> stop{false};
    std::thread trickler([&] {
        const int conn = ::accept4(slow, nullptr, nullptr, SOCK_CLOEXEC);
        // The trickler sends one byte every 20 ms, up to 100 times, about 2 s in all. MSG_NOSIGNAL
        // turns a closed peer into a send error instead of SIGPIPE, and stop ends the loop early.
        for (int i = 0; i < 100 && !stop && conn >= 0; ++i) {
            if (::send(conn, "x", 1, MSG_NOSIGNAL) != 1)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (conn >= 0)
            ::close(conn);
    });
    start = Clock::now();
    // The 300 ms limit must hold for the whole exchange and must not restart with each byte, or
    // the wait would stretch toward the trickler's full 2 s.
    EXPECT_FALSE(InstanceChannel::sendRequest(other.path(), 300));
    elapsed = Clock::now() - start;
    stop = true;
    trickler.join();
    ::close(slow);
    EXPECT_LT(elapsed, std::chrono::seconds(1)) << "a trickling peer stretched the wait";
}

TEST(InstanceChannel, APathTooLongForASocketFailsQuietly)
{
    // "/tmp/" plus 120 characters is 125 bytes, and adding /WM_Orvalis gives 136, beyond the
    // 108-byte sun_path on Linux. Every call must then fail without throwing.
    const std::string dir = "/tmp/" + std::string(120, 'd');
    InstanceChannel channel(dir);
    EXPECT_EQ(channel.fd(), -1);
    EXPECT_FALSE(channel.acceptRequest());
    EXPECT_FALSE(InstanceChannel::sendRequest(dir, 100));
}

} // namespace
} // namespace orv
